// The Device menu's settings dialogs against a simulated card (its control
// server) whose disk is full: small file systems of its own under the
// card's data folder and its clock record. The card cannot keep what it is
// sent and answers nothing; each dialog, and a batch send's line, gives its
// own failure text and what is known, and the card's log names the file and
// the system's reason.
#include "ctiming.h"
#include "cardroad.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "sampleareas.h"
#include "serverkit.h"
#include "smallfs.h"
#include "tcplinktestutil.h"
#include "vdevicedirectory.h"
#include "vrebootplan.h"
#include "vsearchpools.h"
#include "vxmldataaccess.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QProcess>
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
    void programNotKept();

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

// The batch send of a program that fills the card's disk part-way: one
// line, the result's own text, then why, told once.
void FullCardRoadTest::programNotKept() {
    // Room for the send to begin; its music is far more than that and than
    // the socket buffers on the way hold: the card fails while the PC still
    // sends, whatever the load.
    data_.Unfill();
    const auto full = qScopeGuard([this] {
        data_.Unfill();
        data_.Fill();
    });
    QVERIFY(data_.Fill(128 * 1024));
    const QString music = app_.filePath("song.mp3");
    QVERIFY(VlTest::writeFile(music, QByteArray(24 << 20, 'm')));
    const QSize size(96, 32);
    const QString picture = app_.filePath("red.png");
    QImage red(size, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture));
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Lobby");
    screen.SetAttribute("width", size.width());
    screen.SetAttribute("height", size.height());
    screen.SetAttribute("DeviceModel", QString::fromLatin1(kCardId).left(2));
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "Main");
    program->SetAttribute("playmusic", 1);
    program->SetAttribute("musicpath", music);
    screen.AddChild(program);
    program->AddChild(VlTest::PictureArea("Photo", {picture}, "1", "41", "6000", QRect(QPoint(0, 0), size)));
    const QString project = app_.filePath("lobby.qvx");
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, project));

    QProcess editor;
    editor.start(VlTest::binary("vleditor"),
                 CardRoad::BatchArguments(kit_.get(), project, app_.filePath("batch"), 3000, 30000));
    QVERIFY(editor.waitForFinished(60000));
    const QString out = QString::fromUtf8(editor.readAllStandardOutput());
    const QString report =
        out + "\n--- errors ---\n" + QString::fromUtf8(editor.readAllStandardError().right(2000));
    QVERIFY2(editor.exitStatus() == QProcess::NormalExit && editor.exitCode() == 1, qPrintable(report));
    const QString why =
        "The connection to the card broke part-way: the card ends a transfer it cannot store (a full disk, "
        "for one); its log says why, and /var/log/last_refusal keeps the last such reason.";
    const QRegularExpression line(
        "^Lobby " + QString::fromLatin1(kCardId) +
        " \\(.*\\): " + QRegularExpression::escape("Device Disconnect: Send Data Fail! " + why) + "$");
    QVERIFY2(out.split('\n').filter(line).size() == 1, qPrintable(report));
    QVERIFY2(out.count(why) == 1, qPrintable(report));
    QVERIFY2(kit_->child().waitForOutput("No space left on device"), kit_->output().right(2000).constData());
}

QTEST_MAIN(FullCardRoadTest)
#include "tst_fullcardroad.moc"
