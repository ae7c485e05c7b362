// Card settings from the editor to a simulated card (its control server and
// player): the Device menu's brightness and time dialogs, driven as a user
// would, and a batch send of a screen of another size. What counts is what
// the card keeps and what reaches its display hardware.
#include "ctiming.h"
#include "cardroad.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "serverkit.h"
#include "tcplinktestutil.h"
#include "vbrightsetting.h"
#include "vcorefunctions.h"
#include "vdevicedirectory.h"
#include "vicom.h"
#include "vlinksettings.h"
#include "vlist.h"
#include "vnode.h"
#include "vsearchpools.h"
#include "vxmldataaccess.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

namespace {

using Frames = QList<QPair<int, uint32_t>>;
using Records = std::vector<Vl::Wire::SettingRecord>;

const QString kId = QString::fromLatin1(kCardId);

QByteArray Settings(const Records& records) {
    Vl::Wire::SettingFile f;
    f.records = records;
    return ServerKit::bytes(f.Encode());
}

uint32_t RecordValue(const QByteArray& file, uint32_t key) {
    Vl::Wire::SettingFile f;
    if (Vl::Wire::SettingFile::Decode(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()),
                                      &f))
        for (const Vl::Wire::SettingRecord& r : f.records)
            if (r.key == key)
                return r.value;
    return 0xDEADBEEF;
}

}  // namespace

class SettingsRoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void batchSendOfAnotherSize();
    void brightnessThenClock();
    void sendWaitsForTheDialog();

private:
    // The percents the card passed to its display hardware since the last
    // call: (254, p), (9, v), then 28, 29 and 30 with p's level.
    QList<uint32_t> Percents(int count, int timeout_ms);

    QTemporaryDir app_;
    std::unique_ptr<ServerKit> kit_;
    VlTest::Child dravo_;
    Frames frames_;
};

void SettingsRoadTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    kit_.reset(new ServerKit);
    kit_->root().setSetting("server_address", kit_->address().toString());
    kit_->root().setSetting("device_plugin_dir", qEnvironmentVariable("VL_DEVICE_PLUGIN_DIR"));
    kit_->writeCardFile(
        "/home/root/dravo_data/setting.ss",
        Settings({{11, 5}, {12, 0}, {18, 9}, {3, (128u << 16) | 128u}, {9, 500}, {254, 1000}}));
    QVERIFY(kit_->start());
    QVERIFY(dravo_.start(VlTest::binary("dravo"), {}, VlTest::cardEnvironment(kit_->root().path())));
    QVERIFY(dravo_.waitForOutput("Login server success", 10000));

    // The PC hears the card at the card's own address.
    CardRoad::HearCard(kit_.get());
}

void SettingsRoadTest::cleanup() {
    // A dialog left open holds its card's session.
    QList<QPointer<QDialog>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w))
            dialogs << d;
    for (const QPointer<QDialog>& d : dialogs)
        delete d.data();
    LinkTest::FinishLinkWork();
}

void SettingsRoadTest::cleanupTestCase() {
    dravo_.stop();
    kit_.reset();
    VSearchPools::Shutdown();
}

QList<uint32_t> SettingsRoadTest::Percents(int count, int timeout_ms) {
    QList<uint32_t> percents;
    QElapsedTimer t;
    t.start();
    while (percents.size() < count && t.elapsed() < timeout_ms) {
        frames_ += kit_->serialFrames(100);
        while (frames_.size() >= 5) {
            const uint32_t p = frames_[0].second, level = p * 255 / 100;
            if (frames_[0].first == 254 && frames_[1].first == 9 && frames_[2] == qMakePair(28, level) &&
                frames_[3] == qMakePair(29, level) && frames_[4] == qMakePair(30, level)) {
                percents << p;
                frames_ = frames_.mid(5);
            } else {
                frames_.removeFirst();
            }
        }
    }
    return percents;
}

// Slots at 08:00, 12:00 and 20:00 on the PC: the card's clock is put at
// 10:00 first, so slot 1 is in force when the file arrives; then just before
// 12:00, and slot 2 takes over.
void SettingsRoadTest::brightnessThenClock() {
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    window.show();
    const QDate today = QDate::currentDate();

    QPointer<CTiming> timing = OpenDialog<CTiming>(&window, "time_correction_action");
    QVERIFY(timing);
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(timing, "Tips")->text(), QStringLiteral("Get Success!"), 10000);
    Find<QRadioButton>(timing, "ManuallyAdjust")->click();
    Find<QDateTimeEdit>(timing, "SettingTime")->setDateTime(QDateTime(today, QTime(10, 0)));
    Find<QPushButton>(timing, "OK")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(timing, "Tips")->text(), QStringLiteral("Time Correct Success!"),
                              10000);
    timing->close();
    QTRY_VERIFY(!timing);

    QPointer<Vl::VBrightSetting> bright = OpenDialog<Vl::VBrightSetting>(&window, "brightness_action");
    QVERIFY(bright);
    // The card has no brightness file yet: it plays at full brightness.
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(bright, "Tips")->text(),
                              QStringLiteral("No brightness set on the card yet: it uses 100 %."), 10000);
    Find<QRadioButton>(bright, "bs_custom")->click();
    const QTime times[] = {QTime(8, 0), QTime(12, 0), QTime(20, 0)};
    const int levels[] = {30, 60, 90};
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        Find<QTimeEdit>(bright, "bs_custom_time_" + n)->setTime(times[i]);
        Find<QSlider>(bright, "bs_custom_brightness_" + n)->setValue(levels[i]);
        Find<QCheckBox>(bright, "bs_en_" + n)->click();
    }
    Percents(0, 300);  // what came before
    Find<QPushButton>(bright, "OK")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(bright, "Tips")->text(), QStringLiteral("Set Bright Success!"),
                              10000);
    // The card takes one settings session besides its player's.
    bright->close();
    QTRY_VERIFY(!bright);

    // The card keeps the dialog's choice, times in UTC.
    const QString stored = kit_->cardPath("/home/root/dravo_data/luminance_file");
    std::unique_ptr<Vl::VNode> node(Vl::VXmlDataAccess().Read(stored, nullptr));
    QVERIFY(node);
    QCOMPARE(node->GetAttribute("bs_setting"), QStringLiteral("bs_custom"));
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        QCOMPARE(node->GetAttribute("bs_custom_time_" + n), Vl::Local2UTC(times[i]).toString("hh:mm:ss"));
        QCOMPARE(node->GetAttributeToInt("bs_custom_brightness_" + n), levels[i]);
        QCOMPARE(node->GetAttributeToInt("bs_en_" + n), 1);
    }
    QVERIFY(dravo_.waitForOutput("EN_RecvBrightFile"));
    const QList<uint32_t> loaded = Percents(1, 5000);
    QVERIFY2(!loaded.isEmpty() && loaded.last() == 30, qPrintable(QString::number(loaded.size())));

    timing = OpenDialog<CTiming>(&window, "time_correction_action");
    QVERIFY(timing);
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(timing, "Tips")->text(), QStringLiteral("Get Success!"), 10000);
    Find<QRadioButton>(timing, "ManuallyAdjust")->click();
    Find<QDateTimeEdit>(timing, "SettingTime")->setDateTime(QDateTime(today, QTime(11, 59, 59)));
    Find<QPushButton>(timing, "OK")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(timing, "Tips")->text(), QStringLiteral("Time Correct Success!"),
                              10000);
    // Noon on the card's clock, a second on: the switch comes, however
    // late a loaded machine lets the player see it.
    QCOMPARE(Percents(1, 30000), QList<uint32_t>{60});
}

// A dialog keeps its card's settings session; with the player's that is all
// the card takes, so a program send is turned away until the dialog closes.
void SettingsRoadTest::sendWaitsForTheDialog() {
    const QString folder = app_.filePath("program");
    QDir().mkpath(folder);
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("width", 128);
    screen.SetAttribute("height", 128);
    screen.SetAttribute("DeviceModel", "Z6");
    screen.AddChild(new Vl::VNode(Vl::EN_Program, 0));
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, folder + "/config.qvx"));
    auto send = [&] {
        VICom com;
        com.set_id(kId);
        int code = -1;
        QObject::connect(&com, &VICom::OnSendStatus, [&](VICom* c, int r) {
            code = r;
            c->Reset();
        });
        com.SendFile(folder, QString());
        VlTest::waitUntil([&] { return code != -1; }, 20000);
        return code;
    };

    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    QPointer<Vl::VBrightSetting> bright = OpenDialog<Vl::VBrightSetting>(&window, "brightness_action");
    QVERIFY(bright);
    // The card's file arrives: the session stays open.
    QTRY_VERIFY_WITH_TIMEOUT(Find<QRadioButton>(bright, "bs_custom")->isChecked(), 10000);
    QCOMPARE(send(), 3);
    const int ends = kit_->output().count("cmd: end.");
    bright->close();
    QTRY_COMPARE_WITH_TIMEOUT(kit_->output().count("cmd: end."), ends + 1, 5000);
    QCOMPARE(send(), 10);
}

// The player reports the new size when it loads the screen: the card writes
// record 3, a new limit and luminance, and its search answer follows.
void SettingsRoadTest::batchSendOfAnotherSize() {
    // One text area: the player plays it, and a playing player follows the
    // brightness table (the next test).
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Tall");
    screen.SetAttribute("width", 64);
    screen.SetAttribute("height", 96);
    screen.SetAttribute("DeviceModel", "Z6");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen.AddChild(program);
    auto* text = new Vl::VNode(Vl::EN_Area, 2);
    text->SetAttribute("Width", 64);
    text->SetAttribute("Height", 96);
    text->SetAttribute("FileName", app_.filePath("hello.html"));
    text->SetList("EffectsList", new Vl::VList("EffectsList"));
    program->AddChild(text);
    QFile html(app_.filePath("hello.html"));
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write("<p style=\"font-size:12px; color:#fff\">Hello</p>");
    html.close();
    const QString project = app_.filePath("tall.qvx");
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, project));
    kit_->serialFrames(200);

    QTemporaryDir out;
    QProcess editor;
    editor.start(VlTest::binary("vleditor"),
                 CardRoad::BatchArguments(kit_.get(), project, out.path(), 3000, 20000));
    QVERIFY(VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 40000));
    const QByteArray report = editor.readAllStandardOutput();
    QVERIFY2(editor.exitCode() == 0, report.constData());
    QVERIFY(report.contains("Send Success!"));

    const uint32_t size = (96u << 16) | 64u;
    // Record 3, then the luminance of the new limit.
    Frames frames;
    auto after_size = [&] {
        const int at = frames.indexOf(qMakePair(3, size));
        return at < 0 ? Frames() : frames.mid(at + 1);
    };
    QVERIFY(VlTest::waitUntil(
        [&] {
            frames += kit_->serialFrames(100);
            const Frames later = after_size();
            return std::any_of(later.begin(), later.end(),
                               [](const QPair<int, uint32_t>& f) { return f.first == 9; });
        },
        10000));
    QTRY_COMPARE_WITH_TIMEOUT(RecordValue(kit_->readCardFile("/home/root/dravo_data/setting.ss"), 3), size,
                              5000);
    const QByteArray working = kit_->readCardFile("/home/root/dravo_data/setting.ss");
    QCOMPARE(RecordValue(kit_->readCardFile("/boot/setting.ss"), 3), size);
    // A new limit for the new size, and the luminance within it.
    QVERIFY(RecordValue(working, 254) != 1000);  // computed for the new size, not the stored one
    QVERIFY(RecordValue(working, 9) <= qMax(1u, RecordValue(working, 254)));
    const Vl::Wire::VDevice device = kit_->search().device;
    QCOMPARE(device.width, 64);
    QCOMPARE(device.height, 96);
}

QTEST_MAIN(SettingsRoadTest)
#include "tst_settingsroad.moc"
