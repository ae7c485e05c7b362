// The editor window while the office suite converts a sheet: a slow
// stand-in takes the suite's place, and a repaint probe (a 5 ms timer, as the
// cluster benchmark uses) sees the window's event loop turn while a sheet is
// added, a program with a sheet is duplicated and a screen is exported to a
// USB stick (its worst stall goes to the log). Cancel in the progress
// dialog stops the converter and leaves the area and the stick as they were.
//
// VL_SHOT_DIR=DIR keeps a picture of the window with the progress dialog.
// VL_OFFICE=real runs the installed LibreOffice and pdftoppm instead of the
// stand-ins, to measure the stalls with them (slow: minutes under load).
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "mainwindow.h"
#include "pluginregistry.h"
#include "sampleareas.h"
#include "sendprep.h"
#include "stallmeter.h"
#include "standinoffice.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "windowfixture.h"

namespace {

const char kWait[] = "1.5";

bool RealOffice() { return qEnvironmentVariable("VL_OFFICE") == QLatin1String("real"); }

// How long one piece of work may take: the real suite needs a minute or
// more a conversion on a loaded machine.
int WorkMs() { return RealOffice() ? 900000 : 60000; }

QStringList PageNames(Vl::VNode* area) {
    QStringList names;
    if (Vl::VList* list = area->GetList("FileList"))
        for (const auto* item : *list->items())
            names << item->value("FileName");
    return names;
}

bool PagesThere(Vl::VNode* area) {
    const QStringList names = PageNames(area);
    for (const QString& name : names)
        if (!QFileInfo::exists(Vl::VAppConfig::ExcelImageDir() + name))
            return false;
    return !names.isEmpty();
}

QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QProgressDialog* Progress() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(widget))
            if (dialog->isVisible())
                return dialog;
    return nullptr;
}

}  // namespace

class TstSlowConversion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void addSheet();
    void cancelAddingASheet();
    void duplicateProgram();
    void exportToStick_data();
    void exportToStick();
    void cancelledSend();

private:
    // Runs action with the probe on and checks that the window's loop
    // turned before done() (the work the action started has ended).
    void Measure(const char* what, const std::function<void()>& action, const std::function<bool()>& done);
    // Presses Cancel once the progress shows and a conversion runs.
    void CancelWhenShown();
    Vl::VNode* AddSheetArea();
    void PickSheet(Vl::VNode* area, const QString& sheet);
    void Shot(const QString& name);
    // The stand-in's runs and live processes; with the real suite, one run
    // once the progress shows and none listed.
    int Runs() const { return office_ ? office_->runs() : 1; }
    QStringList Alive() const { return office_ ? office_->Alive() : QStringList(); }

    QTemporaryDir dir_;
    std::unique_ptr<VlTest::StandInOffice> office_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    std::unique_ptr<VMainWindow> window_;
    Vl::VNode* screen_ = nullptr;
    QString picked_;  // what the file dialogs answer
    QStringList messages_;
    QTimer canceller_;
    bool cancelled_ = false;
    QWidget* progress_parent_ = nullptr;
};

void TstSlowConversion::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", QFile::encodeName(dir_.filePath("app")));
    qputenv("VL_SETTINGS_FILE", QFile::encodeName(dir_.filePath("settings.ini")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
    // The converters' work folders: nothing may stay behind there.
    qputenv("TMPDIR", QFile::encodeName(dir_.filePath("tmp")));
    QDir().mkpath(dir_.filePath("app"));
    QDir().mkpath(dir_.filePath("tmp"));
    if (!RealOffice()) {
        office_.reset(new VlTest::StandInOffice(kWait));
        office_->Install();
    }
    for (const char* name : {"first.fods", "second.fods"}) {
        QFile sheet(dir_.filePath(name));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write(VlTest::ColouredRowsSheet());
    }
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        messages_ << request.title + ": " + request.text;
        Vl::VDialogs::Answer answer;
        answer.path = picked_;
        answer.button = QMessageBox::Yes;
        return answer;
    });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(3, 8));
    canceller_.setInterval(20);
    connect(&canceller_, &QTimer::timeout, this, [this] {
        QProgressDialog* dialog = Progress();
        if (!dialog || Runs() == 0)
            return;
        Shot("progress");
        progress_parent_ = dialog->parentWidget();
        canceller_.stop();
        cancelled_ = true;
        QPushButton* cancel = dialog->findChild<QPushButton*>();
        if (cancel)
            cancel->click();
    });
}

void TstSlowConversion::init() {
    messages_.clear();
    cancelled_ = false;
    window_.reset(new VMainWindow(&plugins_, &directory_));
    window_->resize(900, 600);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    screen_ = WindowTest::AddScreenWithProgram(&plugins_, window_.get(), 192, 64);
}

void TstSlowConversion::cleanup() {
    canceller_.stop();
    window_.reset();
    QVERIFY2(Alive().isEmpty(), qPrintable(Alive().join(' ')));
}

void TstSlowConversion::Shot(const QString& name) {
    const QString dir = qEnvironmentVariable("VL_SHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        window_->grab().save(dir + "/" + name + ".png");
}

void TstSlowConversion::Measure(const char* what, const std::function<void()>& action,
                                const std::function<bool()>& done) {
    VlTest::StallMeter meter;
    meter.While([&done] { return !done(); });
    meter.Start();
    action();
    QTRY_VERIFY_WITH_TIMEOUT(done(), WorkMs());
    const VlTest::StallMeter::Stall stall = meter.Settle(qPrintable(QString("%1: ").arg(what)));
    // The stand-in takes 1.5 s a run: a window held for it turns once, after.
    QVERIFY2(stall.turns >= 5,
             qPrintable(QString("%1: the window turned %2 times meanwhile").arg(what).arg(stall.turns)));
}

void TstSlowConversion::CancelWhenShown() { canceller_.start(); }

Vl::VNode* TstSlowConversion::AddSheetArea() {
    window_->AddArea(plugins_.Find(3, 8));
    return screen_->children().first()->children().last();
}

void TstSlowConversion::PickSheet(Vl::VNode* area, const QString& sheet) {
    if (window_->CurrentNode() != area)
        window_->Select(area);
    picked_ = sheet;
    window_->findChild<QWidget*>("panel_dock")->findChild<QPushButton*>("pushButton_addFile")->click();
}

void TstSlowConversion::addSheet() {
    Vl::VNode* area = AddSheetArea();
    window_->Select(area);
    const int runs = Runs();
    Measure(
        "adding a sheet", [&] { PickSheet(area, dir_.filePath("first.fods")); },
        [&] { return PagesThere(area); });
    QVERIFY(Runs() > runs || RealOffice());
    QCOMPARE(area->GetAttribute("SouceFilePath"), dir_.filePath("first.fods"));
    QCOMPARE(area->GetAttributeToInt("Talready"), 1);
}

// Cancel while another sheet is converted: the converter and what it
// started are gone, and the area keeps its sheet, its pages and their files.
void TstSlowConversion::cancelAddingASheet() {
    Vl::VNode* area = AddSheetArea();
    PickSheet(area, dir_.filePath("first.fods"));
    QTRY_VERIFY_WITH_TIMEOUT(PagesThere(area), WorkMs());
    const QStringList pages = PageNames(area);
    const QStringList images = Entries(Vl::VAppConfig::ExcelImageDir());
    const QStringList temporary = Entries(dir_.filePath("tmp"));

    CancelWhenShown();
    PickSheet(area, dir_.filePath("second.fods"));
    QTRY_VERIFY_WITH_TIMEOUT(cancelled_ && !Progress(), WorkMs());
    // Over the window, not over the canvas preview that converts.
    QCOMPARE(progress_parent_, window_.get());
    QTRY_VERIFY2(Alive().isEmpty(), qPrintable(Alive().join(' ')));
    QCOMPARE(area->GetAttribute("SouceFilePath"), dir_.filePath("first.fods"));
    QCOMPARE(area->GetAttributeToInt("Talready"), 1);
    QCOMPARE(PageNames(area), pages);
    QCOMPARE(Entries(Vl::VAppConfig::ExcelImageDir()), images);
    QCOMPARE(Entries(dir_.filePath("tmp")), temporary);
    auto* path = window_->findChild<QWidget*>("panel_dock")->findChild<QLineEdit*>("lineEdit_path");
    QCOMPARE(path->text(), dir_.filePath("first.fods"));
    QVERIFY2(messages_.filter("Warning").isEmpty(), qPrintable(messages_.join('\n')));
}

// The copy makes pages of its own.
void TstSlowConversion::duplicateProgram() {
    Vl::VNode* area = AddSheetArea();
    PickSheet(area, dir_.filePath("first.fods"));
    QTRY_VERIFY_WITH_TIMEOUT(PagesThere(area), WorkMs());
    Vl::VNode* program = screen_->children().first();
    window_->Select(program);
    Measure(
        "duplicating a program", [&] { window_->findChild<QAction*>("duplicate_action")->trigger(); },
        [&] {
            return screen_->children().size() == 2 &&
                   PagesThere(screen_->children().at(1)->children().first());
        });
    const QStringList copied = PageNames(screen_->children().at(1)->children().first());
    for (const QString& name : PageNames(area))
        QVERIFY(!copied.contains(name));
}

void TstSlowConversion::exportToStick_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("exported") << false;
    QTest::newRow("cancelled") << true;
}

// The sheet changed since its pages were made: the export makes them again.
// A cancelled export leaves the stick as it was.
void TstSlowConversion::exportToStick() {
    QFETCH(bool, cancel);
    Vl::VNode* area = AddSheetArea();
    const QString sheet = dir_.filePath(cancel ? "second.fods" : "first.fods");
    PickSheet(area, sheet);
    QTRY_VERIFY_WITH_TIMEOUT(PagesThere(area), WorkMs());
    QFile touched(sheet);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(
        touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    const QString stick = dir_.filePath(cancel ? "stick2" : "stick1");
    QDir().mkpath(stick + "/vorel");
    QFile earlier(stick + "/vorel/earlier.txt");
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    window_->Select(screen_);
    picked_ = stick;
    messages_.clear();
    const int runs = Runs();
    if (cancel) {
        CancelWhenShown();
        window_->findChild<QAction*>("export_usb_action")->trigger();
        QVERIFY(cancelled_);
        QTRY_VERIFY2(Alive().isEmpty(), qPrintable(Alive().join(' ')));
        QCOMPARE(Entries(stick + "/vorel"), QStringList{"earlier.txt"});
        QVERIFY2(messages_.filter("cancelled").size() == 1, qPrintable(messages_.join('\n')));
        return;
    }
    Measure(
        "exporting to a USB stick", [&] { window_->findChild<QAction*>("export_usb_action")->trigger(); },
        [&] { return QFileInfo::exists(stick + "/vorel/config.qvx"); });
    QVERIFY(Runs() > runs || RealOffice());
    QVERIFY(!QFileInfo::exists(stick + "/vorel/earlier.txt"));
    for (const QString& name : PageNames(area))
        QVERIFY2(
            QFileInfo::exists(stick + "/vorel/sub/" + name) || QFileInfo::exists(stick + "/vorel/" + name),
            qPrintable(name));
}

// A send whose sheet changed, cancelled while the sheet is converted: no
// send folder is left, the area keeps its pages (all there), and the next
// send converts again.
void TstSlowConversion::cancelledSend() {
    Vl::VNode* area = AddSheetArea();
    const QString sheet = dir_.filePath("second.fods");
    PickSheet(area, sheet);
    QTRY_VERIFY_WITH_TIMEOUT(PagesThere(area), WorkMs());
    // With the area shown, its panel looks for a changed sheet every few
    // seconds and would make new pages of the touched file on its own once
    // the cancelled send put the old stamp back; only the send is tried here.
    window_->Select(screen_);
    const QStringList pages = PageNames(area);
    const QStringList images = Entries(Vl::VAppConfig::ExcelImageDir());
    const QStringList temporary = Entries(dir_.filePath("tmp"));
    QFile touched(sheet);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(
        touched.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime));
    touched.close();
    const QString stamp = area->GetAttribute("FileEditLastTime");

    VSendPreparer preparer(&plugins_, &window_->screens());
    const QString folder = preparer.SendFolder(screen_);
    QDir().mkpath(folder + "/sub");  // an earlier send's
    CancelWhenShown();
    QVERIFY(!preparer.Prepare(screen_));
    QVERIFY(cancelled_);
    QVERIFY2(preparer.errorString().contains("cancelled"), qPrintable(preparer.errorString()));
    QVERIFY(!QFileInfo::exists(folder));
    QTRY_VERIFY2(Alive().isEmpty(), qPrintable(Alive().join(' ')));
    QCOMPARE(PageNames(area), pages);
    QVERIFY(PagesThere(area));
    QCOMPARE(Entries(Vl::VAppConfig::ExcelImageDir()), images);
    QCOMPARE(Entries(dir_.filePath("tmp")), temporary);
    QCOMPARE(area->GetAttribute("FileEditLastTime"), stamp);
}

QTEST_MAIN(TstSlowConversion)
#include "tst_slowconversion.moc"
