// The Device menu's settings dialogs against a simulated card (its control
// server) whose disk is full: small file systems of its own under the
// card's data folder and its clock record. The card cannot keep what it is
// sent and answers nothing; each dialog gives its own failure text and what
// is known, and the card's log names the file and the system's reason.
#include "ctiming.h"
#include "cardroad.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "serverkit.h"
#include "smallfs.h"
#include "tcplinktestutil.h"
#include "vdevicedirectory.h"
#include "vrebootplan.h"
#include "vsearchpools.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

class FullCardRoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void settingNotKept_data();
    void settingNotKept();

private:
    QTemporaryDir app_;
    std::unique_ptr<ServerKit> kit_;
    VlTest::SmallFs data_, clock_;
};

void FullCardRoadTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    kit_.reset(new ServerKit);
    QString why;
    if (!data_.MountOver(kit_->cardPath("/home/root/dravo_data"), 256 * 1024, &why) ||
        !clock_.Mount(kit_->cardPath("/var/lib/vlcard"), 64 * 1024, &why))
        QSKIP(qPrintable(why));
    QVERIFY(kit_->start());
    QVERIFY(data_.Fill() && clock_.Fill());
    CardRoad::HearCard(kit_.get());
}

// The case's window and its dialogs went; their links end in their thread.
void FullCardRoadTest::cleanup() { LinkTest::FinishLinkWork(); }

void FullCardRoadTest::cleanupTestCase() {
    kit_.reset();
    VSearchPools::Shutdown();
}

void FullCardRoadTest::settingNotKept_data() {
    QTest::addColumn<bool>("clock");  // else the reboot plan
    QTest::addColumn<QString>("said");
    QTest::addColumn<QByteArray>("logged");
    QTest::newRow("time correction")
        << true << "Time Correct Failure! The card did not answer within 10 s; its log says why."
        << QByteArray("the clock cannot be kept: No space left on device.");
    QTest::newRow("reboot plan") << false
                                 << "Set Failed! The card did not answer within 10 s; its log says why."
                                 << QByteArray("home/root/dravo_data/reboot_ploy: No space left on device.");
}

void FullCardRoadTest::settingNotKept() {
    QFETCH(bool, clock);
    QFETCH(QString, said);
    QFETCH(QByteArray, logged);
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    window.show();
    QPointer<QWidget> dialog;
    if (clock)
        dialog = OpenDialog<CTiming>(&window, "time_correction_action");
    else
        dialog = OpenDialog<VRebootplan>(&window, "reboot_plan_action");
    QVERIFY(dialog);
    auto* status = Find<QLabel>(dialog, clock ? "Tips" : "Info");
    QTRY_COMPARE_WITH_TIMEOUT(
        status->text(), clock ? QStringLiteral("Get Success!") : QStringLiteral("Readback Success!"), 10000);
    if (clock) {
        Find<QRadioButton>(dialog, "ManuallyAdjust")->click();
        Find<QDateTimeEdit>(dialog, "SettingTime")->setDateTime(QDateTime(QDate(2030, 5, 6), QTime(7, 8)));
    } else {
        Find<QTimeEdit>(dialog, "TimeValue")->setTime(QTime(4, 30));
    }
    Find<QPushButton>(dialog, "OK")->click();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), said, 20000);
    QVERIFY2(kit_->child().waitForOutput(logged), kit_->output().right(2000).constData());
    QVERIFY(!QFileInfo::exists(kit_->cardPath("/home/root/dravo_data/reboot_ploy")));
    delete dialog.data();
}

QTEST_MAIN(FullCardRoadTest)
#include "tst_fullcardroad.moc"
