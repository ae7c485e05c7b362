// The player's watch over the display hardware's FPGA and its heartbeat to
// the device watchdog, on a simulated card.
#include "screenfixture.h"

#include "vdravo.h"
#include "vltestsupport.h"

#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

QByteArray FpgaImage(uint32_t declared, const QByteArray& data) {
    QByteArray image;
    image.append(char(7)).append(char(2));        // id 7, version 2.
    image.append(char(0x34)).append(char(0x12));  // minor 0x1234
    for (int i = 0; i < 4; ++i)
        image.append(char((declared >> (8 * i)) & 0xff));
    return image + data;
}

QByteArray Pattern(int n) {
    QByteArray data(n, '\0');
    for (int i = 0; i < n; ++i)
        data[i] = char(i * 7 + 1);
    return data;
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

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
    void heartbeat();

private:
    bool ScriptRan() const {
        for (const auto& argv : Vl::Card::VCommandRunner::instance().Recorded())
            if (!argv.empty() &&
                QString::fromStdString(argv[0]).endsWith("/home/root/dravo/write_setting.sh"))
                return true;
        return false;
    }
    QString device() const { return root_.cardPath("/dev/ep4ce60"); }

    VlTest::TempCardRoot root_;
    std::unique_ptr<Vl::VDravo> dravo_;
};

void TestDravoDevices::initTestCase() {
    QVERIFY(root_.isValid());
    root_.setSetting("tcp_port", QString::number(VlTest::freePort()));
    // Windows of tests without a watchdog of their own beat nowhere.
    root_.setSetting("watchdog_port", QString::number(VlTest::freePort()));
    root_.activate();
}

void TestDravoDevices::cleanup() {
    dravo_.reset();
    qunsetenv("VL_WATCHDOG_PORT");
    Vl::Card::VCardConfig::Reload();
    QFile::remove(device());
    QFile::remove(device() + ".status");
    QFile::remove(root_.cardPath("/boot/fpga.img"));
}

void TestDravoDevices::fpgaReload_data() {
    QTest::addColumn<uint32_t>("declared");
    QTest::addColumn<int>("present");      // image bytes in the file
    QTest::addColumn<bool>("fullDevice");  // every write fails
    QTest::addColumn<int>("written");      // bytes the device holds after
    QTest::addColumn<bool>("script");
    QTest::newRow("exact") << 3000u << 3000 << false << 3000 << true;
    QTest::newRow("file longer than declared") << 1500u << 4096 << false << 1500 << true;
    QTest::newRow("declared a block exactly") << 1024u << 2048 << false << 1024 << true;
    QTest::newRow("file shorter than declared") << 5000u << 2100 << false << 2100 << false;
    QTest::newRow("empty image") << 0u << 100 << false << 0 << true;
    QTest::newRow("device refuses the writes") << 3000u << 3000 << true << 0 << false;
}

void TestDravoDevices::fpgaReload() {
    QFETCH(uint32_t, declared);
    QFETCH(int, present);
    QFETCH(bool, fullDevice);
    QFETCH(int, written);
    QFETCH(bool, script);
    const QByteArray data = Pattern(present);
    QVERIFY(WriteFile(root_.cardPath("/boot/fpga.img"), FpgaImage(declared, data)));
    if (fullDevice)
        QVERIFY(QFile::link("/dev/full", device()));
    else
        QVERIFY(WriteFile(device(), QByteArray()));
    dravo_.reset(new Vl::VDravo);
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    dravo_->RestartFpga();
    QCOMPARE(ScriptRan(), script);
    if (!fullDevice) {
        QFile f(device());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), data.left(written));
    }
}

void TestDravoDevices::fpgaWatch_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("reload");
    QTest::newRow("configured") << QByteArray("1") << false;
    QTest::newRow("other bits, bit 0 set") << QByteArray("0x81") << false;
    QTest::newRow("bit 0 clear") << QByteArray("2") << true;
}

void TestDravoDevices::fpgaWatch() {
    QFETCH(QByteArray, status);
    QFETCH(bool, reload);
    QVERIFY(WriteFile(root_.cardPath("/boot/fpga.img"), FpgaImage(64, Pattern(64))));
    QVERIFY(WriteFile(device(), QByteArray()));
    QVERIFY(WriteFile(device() + ".status", status));
    // Each tick of the window's 1 s timer beats to the watchdog after it
    // looked at the status: the first beat shows that one tick is over.
    QTcpServer watchdog;
    QVERIFY(watchdog.listen(QHostAddress::LocalHost));
    qputenv("VL_WATCHDOG_PORT", QByteArray::number(watchdog.serverPort()));
    Vl::Card::VCardConfig::Reload();
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    dravo_.reset(new Vl::VDravo);
    QList<QTcpSocket*> links;  // a link can also be dropped and made again
    const auto beaten = [&] {
        while (watchdog.hasPendingConnections())
            links << watchdog.nextPendingConnection();
        for (QTcpSocket* link : links)
            if (link->bytesAvailable() >= 5)
                return link->read(5) == "dravo";
        return false;
    };
    QVERIFY(VlTest::waitUntil(beaten, 5000));
    QCOMPARE(ScriptRan(), reload);
    QCOMPARE(QFileInfo(device()).size(), reload ? 64 : 0);
}

void TestDravoDevices::heartbeat() {
    auto screen = DravoTest::MakeScreen();
    DravoTest::AddProgram(screen.get());
    QVERIFY(DravoTest::WriteScreen(screen.get(), root_.cardPath("/home/root/dravo_data/factory/config.qvx")));
    const quint16 port = VlTest::freePort();
    qputenv("VL_WATCHDOG_PORT", QByteArray::number(port));
    Vl::Card::VCardConfig::Reload();

    // No watchdog yet: the player starts and plays all the same.
    dravo_.reset(new Vl::VDravo);
    QVERIFY(dravo_->current_program());
    QTest::qWait(1200);

    const QString log = root_.path() + "/watchdog.log";
    VlTest::Child watchdog;
    QVERIFY(watchdog.start(VlTest::binary("vl-watchdog"),
                           {"--address", "127.0.0.1", "--port", QString::number(port), "--log", log}));
    auto beats = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("dravo") : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(beats() >= 1, 4000);
    const int first = beats();
    QTest::qWait(3000);
    const int more = beats() - first;
    QVERIFY2(more >= 2 && more <= 4, qPrintable(QString::number(more)));  // once a second
}

QTEST_MAIN(TestDravoDevices)
#include "tst_dravo_devices.moc"
