// The player's brightness against a fake server on loopback, offscreen, on
// an injected clock: the time table as the clock passes its times, the
// occasions that reload the file, the light sensor, the remote's keys and
// the file they write, and the stick's file kept in flash.
#include "fakeserver.h"
#include "playerfixture.h"
#include "screenfixture.h"

#include "fpgawatch.h"
#include "sensorinterface.h"
#include "vdravo.h"
#include "tips.h"
#include "brightness.h"
#include "vmonitorusb.h"
#include "vplay.h"

#include "vl/time/vclock.h"
#include "vltestsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

using DravoTest::Attributes;
using DravoTest::FakeServer;
using DravoTest::Msg;

namespace {

constexpr uint32_t kLuminance = Vl::Wire::EN_Luminance;

const char kFlash[] = "/home/root/dravo_data/luminance_file";
const char kStick[] = "/home/root/usb_dev/vorel/luminance_file";

Attributes Default(int percent) {
    return {{"bs_setting", "bs_default"}, {"bs_default_brightness", QString::number(percent)}};
}

// Local 06:00 -> 80 and 18:00 -> 40 on a screen one hour east of UTC.
const Attributes kDayNight{{"bs_setting", "bs_custom"},
                           {"bs_custom_time_1", "05:00:00"},
                           {"bs_custom_brightness_1", "80"},
                           {"bs_en_1", "1"},
                           {"bs_custom_time_2", "17:00:00"},
                           {"bs_custom_brightness_2", "40"},
                           {"bs_en_2", "1"},
                           {"bs_default_brightness", "55"}};
constexpr int kZone = 3600;

}  // namespace

class TestDravoBrightness : public QObject, private DravoTest::PlayerFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void timeTable();
    void reloads_data();
    void reloads();
    void missingOrDamagedFile_data();
    void missingOrDamagedFile();
    void sensor();
    void keys_data();
    void keys();
    void keyBeforeAnyLoad();
    void stickFileKeptInFlash();
    void stickFileReplacedInOneStep();

private:
    void WriteFile(const Attributes& attributes, const char* where = kFlash) {
        QVERIFY(DravoTest::WriteScreen(DravoTest::MakeBrightFile(attributes).get(), root_.cardPath(where)));
    }
    Attributes ReadFile(const char* where = kFlash) {
        Vl::VXmlDataAccess reader;
        std::unique_ptr<Vl::VNode> file(reader.Read(root_.cardPath(where), nullptr));
        Attributes a;
        if (file)
            for (auto it = file->attributes().begin(); it != file->attributes().end(); ++it)
                a[it.key()] = it.value();
        return a;
    }
    void Load() { QVERIFY(QMetaObject::invokeMethod(dravo_.get(), "Load", Qt::DirectConnection)); }
    QList<uint32_t> Sent() const { return server_->values(kLuminance); }
};

void TestDravoBrightness::initTestCase() {
    QVERIFY(PrepareCard());
    QVERIFY(QDir().mkpath(root_.cardPath("/home/root/usb_dev/vorel/tips")));
}

void TestDravoBrightness::init() {
    // Device clock 11:00, the screen's local time 12:00.
    clock_.SetNow(QDateTime(QDate(2026, 12, 14), QTime(11, 0)));
    auto screen = DravoTest::MakeScreen({{"TimeZone", QString::number(kZone)}});
    DravoTest::AddProgram(screen.get());
    QVERIFY(DravoTest::WriteScreen(screen.get(), root_.cardPath("/home/root/dravo_data/factory/config.qvx")));
    QVERIFY(StartPlayer());
}

void TestDravoBrightness::cleanup() {
    StopPlayer();
    for (const char* f : {kFlash, kStick, "/home/root/usb_dev/vorel/tips/OfflinePlay.flag"})
        QFile::remove(root_.cardPath(f));
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
}

void TestDravoBrightness::timeTable() {
    WriteFile(kDayNight);
    Load();
    QCOMPARE(int(dravo_->brightness()->schedule().mode()), 1);
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
    Settle();
    QCOMPARE(Sent(), QList<uint32_t>{80});

    // One second at a time up to local 18:00, on to 06:00 the next day.
    clock_.Advance(qint64(6 * 3600 - 1) * 1000);
    Settle();
    QCOMPARE(Sent(), QList<uint32_t>{80});
    clock_.Advance(1000);
    Settle();
    QCOMPARE(Sent(), (QList<uint32_t>{80, 40}));
    clock_.Advance(qint64(12 * 3600) * 1000);
    Settle();
    QCOMPARE(Sent(), (QList<uint32_t>{80, 40, 80}));

    // While play is paused the table waits; a load puts the entry in force.
    Vl::VPlay::instance()->SetState(Vl::EN_Pause);
    clock_.Advance(qint64(12 * 3600) * 1000);
    Settle();
    QCOMPARE(Sent(), (QList<uint32_t>{80, 40, 80}));
    Load();
    Settle();
    QCOMPARE(Sent(), (QList<uint32_t>{80, 40, 80, 40}));
}

void TestDravoBrightness::reloads_data() {
    QTest::addColumn<QString>("occasion");
    QTest::addColumn<bool>("onStick");
    for (const char* occasion : {"screen load", "server message 3", "FPGA reload", "stick pulled out"})
        QTest::newRow(occasion) << occasion << false;
    QTest::newRow("the stick's file first") << "server message 3" << true;
}

void TestDravoBrightness::reloads() {
    QFETCH(QString, occasion);
    QFETCH(bool, onStick);
    WriteFile(Default(70));
    if (onStick)
        WriteFile(Default(45), kStick);
    if (occasion == "screen load")
        Load();
    else if (occasion == "server message 3")
        server_->player()->write(Msg(Vl::Wire::EN_RecvBrightFile));
    else if (occasion == "FPGA reload")
        emit dravo_->fpga_watch()->Reloaded();
    else
        emit Vl::VMonitorUsb::instance()->UsbPullOut();
    const uint32_t expected = onStick ? 45 : 70;
    QTRY_COMPARE(Sent(), QList<uint32_t>{expected});
}

// What was loaded before stays; only a missing file puts the screen at full
// brightness.
void TestDravoBrightness::missingOrDamagedFile_data() {
    QTest::addColumn<QByteArray>("contents");  // empty: no file
    QTest::addColumn<QList<uint32_t>>("sent");
    QTest::newRow("missing") << QByteArray() << QList<uint32_t>{100};
    QTest::newRow("cut off") << QByteArray(
                                    "<Node Level=\"1\" Type=\"1\"><Attribute Name=\"bs_setting\">bs_de")
                             << QList<uint32_t>{};
    QTest::newRow("not a node file") << QByteArray("\x01\x02garbage") << QList<uint32_t>{};
}

void TestDravoBrightness::missingOrDamagedFile() {
    QFETCH(QByteArray, contents);
    QFETCH(QList<uint32_t>, sent);
    WriteFile(kDayNight);
    Load();
    Settle();
    server_->clearReceived();
    QFile::remove(root_.cardPath(kFlash));
    if (!contents.isEmpty()) {
        QFile f(root_.cardPath(kFlash));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    Load();
    Settle();
    QCOMPARE(Sent(), sent);
    QCOMPARE(int(dravo_->brightness()->schedule().mode()), 1);
}

void TestDravoBrightness::sensor() {
    WriteFile({{"bs_setting", "bs_automatic"}});
    Load();
    QCOMPARE(int(dravo_->brightness()->schedule().mode()), 2);
    Settle();
    QCOMPARE(Sent(), QList<uint32_t>{});

    QSignalSpy readings(Vl::SensorInterface::GetInstance(), &Vl::SensorInterface::RecvLuminance);
    QVERIFY(Vl::SendSensorDatagram("lum 210"));
    QVERIFY(readings.wait(5000));
    // Every tick sends, changed or not.
    clock_.Advance(2000);
    Settle();
    QCOMPARE(Sent(), (QList<uint32_t>{31, 31}));
    QVERIFY(Vl::SendSensorDatagram("lum 900"));
    QVERIFY(readings.wait(5000));
    clock_.Advance(1000);
    Settle();
    QCOMPARE(Sent(), (QList<uint32_t>{31, 31, 100}));
}

// A key after a load: what is sent, the level tip asked for and what the
// file holds afterwards.
void TestDravoBrightness::keys_data() {
    QTest::addColumn<Attributes>("file");  // empty: no file
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<uint32_t>>("sent");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<Attributes>("stored");

    QTest::newRow("47 up") << Default(47) << 5 << QList<uint32_t>{50} << "lumi3.png" << Default(50);
    QTest::newRow("50 up") << Default(50) << 5 << QList<uint32_t>{60} << "lumi4.png" << Default(60);
    QTest::newRow("100 up") << Default(100) << 5 << QList<uint32_t>{100} << "lumi8.png" << Default(100);
    QTest::newRow("47 down") << Default(47) << 6 << QList<uint32_t>{40} << "lumi2.png" << Default(40);
    QTest::newRow("30 down") << Default(30) << 6 << QList<uint32_t>{30} << "lumi1.png" << Default(30);
    Attributes day = kDayNight;
    day["bs_custom_brightness_1"] = "90";
    QTest::newRow("custom: the entry in force")
        << kDayNight << 5 << QList<uint32_t>{90} << "lumi7.png" << day;
    const Attributes automatic{{"bs_setting", "bs_automatic"}};
    QTest::newRow("automatic: only a tip")
        << automatic << 6 << QList<uint32_t>{} << "invalid.png" << automatic;
    QTest::newRow("down without a file")
        << Attributes{} << 6 << QList<uint32_t>{90} << "lumi7.png" << Default(90);
}

void TestDravoBrightness::keys() {
    QFETCH(Attributes, file);
    QFETCH(int, key);
    QFETCH(QList<uint32_t>, sent);
    QFETCH(QString, tip);
    QFETCH(Attributes, stored);
    if (!file.isEmpty())
        WriteFile(file);
    Load();
    Settle();
    server_->clearReceived();
    QSignalSpy tips(dravo_->tips(), &Vl::VTips::Requested);
    DravoTest::PressKey(key);
    Settle();
    QCOMPARE(Sent(), sent);
    QCOMPARE(tips.count(), 1);
    QCOMPARE(QFileInfo(tips.at(0).at(0).toString()).fileName(), tip);
    QCOMPARE(QFileInfo(tips.at(0).at(1).toString()).fileName(), QString(tip).replace(".png", "_small.png"));
    QCOMPARE(ReadFile(), stored);
}

// A screen made for another model loads no brightness: a key then steps
// from full brightness.
void TestDravoBrightness::keyBeforeAnyLoad() {
    dravo_.reset();
    auto screen = DravoTest::MakeScreen({{"DeviceModel", "XX"}});
    QVERIFY(DravoTest::WriteScreen(screen.get(), root_.cardPath("/home/root/dravo_data/factory/config.qvx")));
    dravo_.reset(new Vl::VDravo(Vl::VDravoPlatform::Simulated(&clock_)));
    QTRY_COMPARE(server_->logins(), 2);
    Settle();
    QCOMPARE(Sent(), QList<uint32_t>{});
    DravoTest::PressKey(6);
    Settle();
    QCOMPARE(Sent(), QList<uint32_t>{90});
}

void TestDravoBrightness::stickFileKeptInFlash() {
    WriteFile(Default(70));
    WriteFile(Default(45), kStick);
    Load();
    QCOMPARE(ReadFile(), Default(70));  // not playing offline: flash untouched
    QFile flag(root_.cardPath("/home/root/usb_dev/vorel/tips/OfflinePlay.flag"));
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    Load();
    QCOMPARE(ReadFile(), Default(45));
}

// Another reader of the flash file sees the old file or the new one whole,
// never a gap or a part.
void TestDravoBrightness::stickFileReplacedInOneStep() {
    Attributes big = Default(45);
    big["padding"] = QString(256 * 1024, 'x');
    WriteFile(big, kStick);
    WriteFile(Default(70));
    const qint64 old_size = QFileInfo(root_.cardPath(kFlash)).size();
    const qint64 new_size = QFileInfo(root_.cardPath(kStick)).size();
    QFile flag(root_.cardPath("/home/root/usb_dev/vorel/tips/OfflinePlay.flag"));
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    const std::string flash = root_.cardPath(kFlash).toStdString();
    std::thread watcher([&] {
        while (!done) {
            QFile f(QString::fromStdString(flash));
            const qint64 size = f.open(QIODevice::ReadOnly) ? f.readAll().size() : -1;
            if (size != old_size && size != new_size)
                ++torn;
        }
    });
    for (int i = 0; i < 20; ++i)
        Load();
    done = true;
    watcher.join();
    QCOMPARE(torn.load(), 0);
    QCOMPARE(QFileInfo(root_.cardPath(kFlash)).size(), new_size);
}

QTEST_MAIN(TestDravoBrightness)
#include "tst_dravo_brightness.moc"
