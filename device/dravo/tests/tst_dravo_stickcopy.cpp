// The stick monitor's copy into flash, in-process, cut in the ways a card
// meets: the stick pulled once the copy has begun, and flash running out of
// room (a file-size limit stands in for a full flash: every write past it
// fails). Either way the old program stays whole, nothing is left of the
// staging folder and the copy is not announced as done.
#include "screenfixture.h"

#include "vltestsupport.h"
#include "vappconfig.h"
#include "vmonitorusb.h"

#include "vl/card/commandrunner.h"
#include "vl/card/simdevices.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

const char kFactory[] = "/home/root/dravo_data/factory";

bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program folder: its screen file names the card's model.
bool MakeProgram(const QString& folder, const QString& page) {
    auto screen = DravoTest::MakeScreen({{"DeviceModel", "Z6"}});
    DravoTest::AddProgram(screen.get());
    return QDir().mkpath(folder) && DravoTest::WriteScreen(screen.get(), folder + "/config.qvx") &&
           WriteFile(folder + "/page.bin", page.toLatin1());
}

}  // namespace

class TestDravoStickCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cutCopy_data();
    void cutCopy();

private:
    bool Stick(const QStringList& args);

    VlTest::TempCardRoot root_{QStringLiteral("Z6-0000000001")};
    QTemporaryDir work_;
};

void TestDravoStickCopy::initTestCase() {
    QVERIFY(root_.isValid() && work_.isValid());
    root_.setSetting("usb_scan_ms", "100");
    root_.activate();
    // Writes past the limit fail with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    Vl::VMonitorUsb::instance()->UseStick(std::make_unique<Vl::Card::VSimUsbStick>(),
                                          Vl::VAppConfig::instance(), &Vl::Card::VCommandRunner::instance());
}

bool TestDravoStickCopy::Stick(const QStringList& args) {
    QProcess p;
    p.start(VlTest::binary("vl-stick"), QStringList{"--card-root", root_.path()} + args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

void TestDravoStickCopy::cutCopy_data() {
    QTest::addColumn<QString>("cut");  // "", "pulled", "full"
    QTest::newRow("whole copy") << "";
    QTest::newRow("stick pulled") << "pulled";
    QTest::newRow("flash full") << "full";
}

void TestDravoStickCopy::cutCopy() {
    QFETCH(QString, cut);
    const QString factory = root_.cardPath(kFactory);
    QDir(factory).removeRecursively();
    QVERIFY(MakeProgram(factory, "old"));
    const QByteArray oldScreen = ReadFile(factory + "/config.qvx");

    const QString stick = work_.path() + "/" + QString(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(MakeProgram(stick + "/vorel", "new"));
    QVERIFY(WriteFile(stick + "/vorel/tips/OfflinePlay.flag", ""));
    QVERIFY(WriteFile(stick + "/vorel/sub/video.bin", QByteArray(256 * 1024, 'v')));

    Vl::VMonitorUsb* monitor = Vl::VMonitorUsb::instance();
    QStringList tips;
    int finished = 0, pulled = 0;
    QObject context;
    connect(monitor, &Vl::VMonitorUsb::USBTips, &context, [&](QString image) { tips << image; });
    connect(monitor, &Vl::VMonitorUsb::FinishCopy, &context, [&] { ++finished; });
    connect(monitor, &Vl::VMonitorUsb::UsbPullOut, &context, [&] { ++pulled; });
    // The player's part, in the monitor's thread: it stops playing and lets
    // the copy go on; the cut comes at that moment.
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    bool pulledOk = false;
    connect(
        monitor, &Vl::VMonitorUsb::BeginCopy, &context,
        [&] {
            if (cut == "pulled")
                pulledOk = Stick({"remove", "--node", "sda1"});
            if (cut == "full") {
                rlimit small = unlimited;
                small.rlim_cur = 64 * 1024;
                setrlimit(RLIMIT_FSIZE, &small);
            }
            monitor->CopyMayStart();
        },
        Qt::DirectConnection);

    QVERIFY(Stick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "0", "--free", "0", stick}));
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 20000);
    setrlimit(RLIMIT_FSIZE, &unlimited);
    if (cut.isEmpty()) {
        QCOMPARE(ReadFile(factory + "/page.bin"), QByteArray("new"));
        QCOMPARE(QFileInfo(factory + "/sub/video.bin").size(), 256 * 1024);
        QVERIFY(tips.contains("/home/root/usb_dev/vorel/tips/CopyFinish.png"));
    } else {
        QVERIFY(cut != "pulled" || pulledOk);
        QCOMPARE(ReadFile(factory + "/config.qvx"), oldScreen);
        QCOMPARE(ReadFile(factory + "/page.bin"), QByteArray("old"));
        QVERIFY(!QFileInfo::exists(factory + "/sub"));
        QVERIFY(!tips.contains("/home/root/usb_dev/vorel/tips/CopyFinish.png"));
    }
    QVERIFY(!QFileInfo::exists(factory + ".recv"));
    if (cut != "pulled")
        QVERIFY(Stick({"remove", "--node", "sda1"}));
    QTRY_COMPARE_WITH_TIMEOUT(pulled, 1, 10000);
}

QTEST_MAIN(TestDravoStickCopy)
#include "tst_dravo_stickcopy.moc"
