// The player's watch over the display hardware's FPGA and its heartbeat to
// the device watchdog, on a simulated card and a hand-driven clock.
#include "screenfixture.h"

#include "fpgawatch.h"
#include "heartbeat.h"
#include "vdravo.h"
#include "rotation.h"
#include "vltestsupport.h"

#include "vl/card/cardconfig.h"
#include "vl/card/commandrunner.h"
#include "vl/card/simdevices.h"
#include "vl/time/vclock.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Builds an image file: eight header bytes, then the data. The declared size goes in low byte
// first, so 3000 (0x0BB8) becomes B8 0B 00 00. It is not checked against the data's length, which
// lets a row declare more or less than the file holds.
QByteArray FpgaImage(uint32_t declared, const QByteArray& data) {
    QByteArray image;
    image.append(char(7)).append(char(2));        // id 7, version 2.
    image.append(char(0x34)).append(char(0x12));  // minor 0x1234
    for (int i = 0; i < 4; ++i)
        image.append(char((declared >> (8 * i)) & 0xff));
    return image + data;
}

// Byte i is i * 7 + 1 cut to eight bits: 1, 8, 15 and so on. As 7 is odd, values repeat only after
// 256 bytes, so a shift by fewer bytes shows up in a comparison.
QByteArray Pattern(int n) {
    QByteArray data(n, '\0');
    for (int i = 0; i < n; ++i)
        data[i] = char(i * 7 + 1);
    return data;
}

// Replaces whatever the path held; a short write also counts as failure. The file is closed on
// return, so readers see the full content.
bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Stands in for the device watchdog: collects what every link sends.
class Watchdog {
public:
    bool listen(quint16 port = 0) { return server_.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return server_.serverPort(); }
    // Takes new links and their bytes; the bytes of all links so far.
    QByteArray received() {
        // Links are accepted only here, so a caller has to keep asking while the event loop runs,
        // as QTRY_COMPARE does.
        while (server_.hasPendingConnections())
            links_ << server_.nextPendingConnection();
        for (QTcpSocket* link : links_)
            bytes_ += link->readAll();
        // readAll() empties each socket, so the bytes are gathered in a member and repeated calls
        // return the whole history.
        return bytes_;
    }
    int links() {
        // Takes in waiting links first. Closed links stay in the list, so a reconnect would raise
        // the count.
        received();
        return links_.size();
    }

private:
    QTcpServer server_;
    // The sockets are children of server_, which deletes them; this list doesn't own them.
    QList<QTcpSocket*> links_;
    QByteArray bytes_;
};

}  // namespace

class TestDravoDevices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fpgaReload_data();
    void fpgaReload();
    void fpgaWatch_data();
    void fpgaWatch();
    void heartbeatOncePerSecond();
    void windowRunsWatchAndHeartbeat();

private:
    // The settings script went through the watch's own runner.
    bool ScriptRan() const { return ScriptRanOn(runner_); }
    // Compares only the end of argv[0], so a directory prefix before the script's path doesn't
    // matter. Empty command lines are skipped before their first element is read.
    static bool ScriptRanOn(const Vl::Card::VCommandRunner& runner) {
        for (const auto& argv : runner.Recorded())
            if (!argv.empty() &&
                QString::fromStdString(argv[0]).endsWith("/home/root/dravo/write_setting.sh"))
                return true;
        return false;
    }
    QString device() const { return root_.cardPath("/dev/ep4ce60"); }
    // Clears both runners first, so that later checks see only this watch's commands. The watch
    // takes ownership of the loader but gets plain pointers to runner_ and clock_, which must
    // outlive it.
    std::unique_ptr<Vl::VFpgaWatch> NewWatch() {
        runner_.ClearRecorded();
        Vl::Card::VCommandRunner::instance().ClearRecorded();
        return std::make_unique<Vl::VFpgaWatch>(std::make_unique<Vl::Card::VSimFpgaLoader>(), &runner_,
                                                &clock_);
    }
    // Call this before creating the heartbeat or window: the variable must be set and the
    // configuration reloaded by then. cleanup() undoes both.
    void UseWatchdogPort(quint16 port) {
        qputenv("VL_WATCHDOG_PORT", QByteArray::number(port));
        Vl::Card::VCardConfig::Reload();
    }

    VlTest::TempCardRoot root_;
    // Shared by the tests and not reset between them, so they rely on time advanced, not on
    // absolute times.
    Vl::VManualClock clock_;
    Vl::Card::VCommandRunner runner_;
};

void TestDravoDevices::initTestCase() {
    QVERIFY(root_.isValid());
    root_.setSetting("tcp_port", QString::number(VlTest::freePort()));
    // Tests without a watchdog of their own beat nowhere.
    root_.setSetting("watchdog_port", QString::number(VlTest::freePort()));
    root_.setSetting("screen_test_address", "127.0.0.1");
    root_.setSetting("screen_test_port", QString::number(VlTest::freePort()));
    root_.activate();
}

// Runs after each data row too, so no row inherits a device, status or image from the one before.
void TestDravoDevices::cleanup() {
    qunsetenv("VL_WATCHDOG_PORT");
    Vl::Card::VCardConfig::Reload();
    // Where the device is a link to /dev/full, this removes the link and not its target.
    QFile::remove(device());
    QFile::remove(device() + ".status");
    QFile::remove(root_.cardPath("/boot/fpga.img"));
}

// A device that takes writes ends up with the smaller of declared and present bytes. The script
// runs only when all declared bytes arrived: 2100 of 5000 are written but bring no script, while 0
// of 0 counts as complete.
void TestDravoDevices::fpgaReload_data() {
    QTest::addColumn<bool>("image");  // /boot/fpga.img exists
    QTest::addColumn<uint32_t>("declared");
    QTest::addColumn<int>("present");      // image bytes in the file
    QTest::addColumn<bool>("fullDevice");  // every write fails
    QTest::addColumn<int>("written");      // bytes the device holds after
    QTest::addColumn<bool>("script");
    QTest::newRow("exact") << true << 3000u << 3000 << false << 3000 << true;
    QTest::newRow("file longer than declared") << true << 1500u << 4096 << false << 1500 << true;
    QTest::newRow("declared a block exactly") << true << 1024u << 2048 << false << 1024 << true;
    QTest::newRow("file shorter than declared") << true << 5000u << 2100 << false << 2100 << false;
    QTest::newRow("empty image") << true << 0u << 100 << false << 0 << true;
    QTest::newRow("device refuses the writes") << true << 3000u << 3000 << true << 0 << false;
    QTest::newRow("no image file") << false << 0u << 0 << false << 0 << false;
}

void TestDravoDevices::fpgaReload() {
    QFETCH(bool, image);
    QFETCH(uint32_t, declared);
    QFETCH(int, present);
    QFETCH(bool, fullDevice);
    QFETCH(int, written);
    QFETCH(bool, script);
    const QByteArray data = Pattern(present);
    if (image)
        QVERIFY(WriteFile(root_.cardPath("/boot/fpga.img"), FpgaImage(declared, data)));
    if (fullDevice)
        QVERIFY(QFile::link("/dev/full", device()));
    else
        QVERIFY(WriteFile(device(), QByteArray()));
    auto watch = NewWatch();
    QSignalSpy reloaded(watch.get(), &Vl::VFpgaWatch::Reloaded);
    QCOMPARE(watch->RestartFpga(), script);
    QCOMPARE(ScriptRan(), script);
    // The watch must use the runner it was given, not the process-wide one.
    QVERIFY(!ScriptRanOn(Vl::Card::VCommandRunner::instance()));
    QCOMPARE(reloaded.count(), script ? 1 : 0);
    // Reading /dev/full yields zeros without end, so readAll() must not be tried there.
    if (!fullDevice) {
        QFile f(device());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Only the data is expected on the device, without the eight header bytes.
        QCOMPARE(f.readAll(), data.left(written));
    }
}

void TestDravoDevices::fpgaWatch_data() {
    QTest::addColumn<QByteArray>("status");  // empty: no status file
    QTest::addColumn<bool>("device");        // the loader device exists
    QTest::addColumn<bool>("reload");
    QTest::newRow("configured") << QByteArray("1") << true << false;
    QTest::newRow("no status: configured") << QByteArray() << true << false;
    // 0x81 is binary 10000001: bit 0 is set, so the other bits don't matter. In the next row 2 is
    // binary 10, with bit 0 clear.
    QTest::newRow("other bits, bit 0 set") << QByteArray("0x81") << true << false;
    QTest::newRow("bit 0 clear") << QByteArray("2") << true << true;
    QTest::newRow("bit 0 clear, no device") << QByteArray("0") << false << false;
}

void TestDravoDevices::fpgaWatch() {
    QFETCH(QByteArray, status);
    QFETCH(bool, device);
    QFETCH(bool, reload);
    QVERIFY(WriteFile(root_.cardPath("/boot/fpga.img"), FpgaImage(64, Pattern(64))));
    // The fetched local hides the method of the same name, hence this->.
    if (device)
        QVERIFY(WriteFile(this->device(), QByteArray()));
    if (!status.isEmpty())
        QVERIFY(WriteFile(this->device() + ".status", status));
    auto watch = NewWatch();
    clock_.Advance(999);
    QVERIFY(!ScriptRan());  // the first look comes a second after the start
    clock_.Advance(1);
    QCOMPARE(ScriptRan(), reload);
    // QFileInfo gives size 0 for a missing file, so the row without a device passes the same
    // comparison.
    QCOMPARE(QFileInfo(this->device()).size(), reload ? 64 : 0);
    // While bit 0 stays clear, the image is loaded again every second.
    runner_.ClearRecorded();
    clock_.Advance(1000);
    QCOMPARE(ScriptRan(), reload);
}

void TestDravoDevices::heartbeatOncePerSecond() {
    const quint16 port = VlTest::freePort();
    UseWatchdogPort(port);
    Vl::VHeartbeat beat("dravo", &clock_);
    // No watchdog yet: every second tries again, and nothing stops.
    for (int i = 0; i < 3; ++i) {
        clock_.Advance(1000);
        // The manual clock doesn't run the event loop; this lets the socket's connection results
        // be delivered.
        QCoreApplication::processEvents();
    }

    Watchdog watchdog;
    QVERIFY(watchdog.listen(port));
    clock_.Advance(1000);  // the beat finds no link and makes one
    QTRY_VERIFY(beat.linked());
    QTRY_COMPARE(watchdog.links(), 1);
    // The beat that makes the link sends no name; the first one goes out a second later.
    QVERIFY(watchdog.received().isEmpty());
    for (int n = 1; n <= 3; ++n) {
        clock_.Advance(1000);
        // Waits for each beat's bytes before time moves on: after two beats, "dravodravo".
        QTRY_COMPARE(watchdog.received(), QByteArray("dravo").repeated(n));
    }
    // 999 ms bring nothing: had they, the next beat would show six names.
    clock_.Advance(999);
    clock_.Advance(1);
    QTRY_COMPARE(watchdog.received(), QByteArray("dravo").repeated(4));
    // Still one link, so the beats reused it.
    QCOMPARE(watchdog.links(), 1);
}

void TestDravoDevices::windowRunsWatchAndHeartbeat() {
    auto screen = DravoTest::MakeScreen();
    DravoTest::AddProgram(screen.get());
    QVERIFY(DravoTest::WriteScreen(screen.get(), root_.cardPath("/home/root/dravo_data/factory/config.qvx")));
    QVERIFY(WriteFile(root_.cardPath("/boot/fpga.img"), FpgaImage(64, Pattern(64))));
    QVERIFY(WriteFile(device(), QByteArray()));
    QVERIFY(WriteFile(device() + ".status", "0"));
    Watchdog watchdog;
    // Port 0 lets the system choose a free port, which is then passed on through the
    // configuration.
    QVERIFY(watchdog.listen());
    UseWatchdogPort(watchdog.port());
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    Vl::VDravo dravo(Vl::VDravoPlatform::Simulated(&clock_));
    QVERIFY(dravo.rotation()->current_program());
    // The link comes up before the clock moves, so the first second's beat already carries the
    // name, unlike in heartbeatOncePerSecond().
    QTRY_VERIFY(dravo.heartbeat()->linked());
    // The window's watch runs the script through the platform's runner.
    QVERIFY(!ScriptRanOn(Vl::Card::VCommandRunner::instance()));
    // This one second triggers both the watch's first look and the first beat.
    clock_.Advance(1000);
    QVERIFY(ScriptRanOn(Vl::Card::VCommandRunner::instance()));
    QTRY_COMPARE(watchdog.received(), QByteArray("dravo"));
}

QTEST_MAIN(TestDravoDevices)
#include "tst_dravo_devices.moc"
