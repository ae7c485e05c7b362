/*
 * Tests the card platform on a PC, with a temporary folder as the card's root. Most tests create a
 * TempCardRoot and activate it; from then on the paths, settings and command runner, which the
 * whole process shares, work on that folder. Commands are recorded instead of run, and a test
 * compares the record, the files below the root, or both. Tools such as the tick simulator run as
 * child processes and are judged by their messages, files and exit codes.
 */
#include "cardscreen.h"
#include "vltestsupport.h"

#include "vl/card/cardclock.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/console.h"
#include "vl/card/framebuffer.h"
#include "vl/card/simcardroot.h"
#include "vl/card/simplatform.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/fpgaimage.h"
#include "vl/wire/setting.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <ctime>
#include <limits>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Vl::Card;

// Qt Test runs the private slots in the order of their declaration, and fills a test's table from
// the slot of the same name ending in _data. They share one process, so an environment variable or
// runner state that one test leaves behind is seen by the next.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void cardRootPaths();
    void createdCardHoldsItsFiles();
    void fpgaImageHeaderCarriesTheKind();
    void settingsFromFileAndEnvironment();
    void runnerRecordsExactArgv_data();
    void runnerRecordsExactArgv();
    void runnerScriptedResults();
    void runnerMemoryStaysBounded();
    void runnerNeverRunsForRealOffCard();
    void runnerFileOperationsStayInTheRoot_data();
    void runnerFileOperationsStayInTheRoot();
    void simulatedClockSet_data();
    void simulatedClockSet();
    void clockText_data();
    void clockText();
    void framebufferRoundTrip();
    void framebufferRejectsBadGeometry();
    void composedScreenIsPixelExact();
    void tickReachesSubscriber();
    void watchdogRecordsNames();
    void serialSinkStampsFrames();
    void simulatedConsoleLeavesTerminals();
};

void TestPlatform::cardRootPaths() {
    // The root belongs to the whole process, so it is kept here and put back at the end; otherwise
    // later tests would start with /x/y.
    const std::string saved = VCardRoot::Root();
    VCardRoot::SetRoot("/tmp/card/");
    QCOMPARE(QString::fromStdString(VCardRoot::Path("/boot/setting.ss")),
             QString("/tmp/card/boot/setting.ss"));
    // Only absolute paths move below the root; a relative one comes back unchanged.
    QCOMPARE(QString::fromStdString(VCardRoot::Path("relative/x")), QString("relative/x"));
    QCOMPARE(QString::fromStdString(VCardRoot::Root()), QString("/tmp/card"));
    // With "/" as root a card path is the machine's own path, with no doubled slash in front.
    VCardRoot::SetRoot("/");
    QCOMPARE(QString::fromStdString(VCardRoot::Path("/dev/fb0")), QString("/dev/fb0"));

    char a0[] = "prog", a1[] = "--card-root", a2[] = "/x/y", a3[] = "-v";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    int argc = 4;
    // The option and its value are taken out of the caller's argv: argc falls from 4 to 2 and "-v"
    // moves from index 3 to 1, so a later parser does not meet them.
    VCardRoot::ParseArgs(argc, argv);
    QCOMPARE(argc, 2);
    QCOMPARE(QByteArray(argv[1]), QByteArray("-v"));
    QCOMPARE(QString::fromStdString(VCardRoot::Root()), QString("/x/y"));
    VCardRoot::SetRoot(saved);
}

void TestPlatform::createdCardHoldsItsFiles() {
    VlTest::TempCardRoot card("ABC-123", 256, 64);
    QVERIFY(card.isValid());
    QFile id(card.cardPath("/usr/share/id/config"));
    QVERIFY(id.open(QIODevice::ReadOnly));
    QCOMPARE(id.readAll(), QByteArray("ABC-123"));
    QFile ss(card.cardPath("/boot/setting.ss"));
    QVERIFY(ss.open(QIODevice::ReadOnly));
    const QByteArray s = ss.readAll();
    // Header: magic, count 15 (the leading nine and the other six inputs of
    // the luminance limit), 120 record bytes; record 3 at byte 32 holds the size.
    QCOMPARE(s.size(), 8 + 15 * 8);
    QCOMPARE(quint8(s[0]), quint8(0x6D));
    QCOMPARE(quint8(s[1]), quint8(0x48));
    QCOMPARE(qFromLittleEndian<quint32>(s.constData() + 4), quint32(120));
    // Each record is a 32-bit number followed by its 32-bit value, so record 3 starts at 8 + 3 * 8
    // = 32 and its value at 36.
    QCOMPARE(qFromLittleEndian<quint32>(s.constData() + 32), quint32(3));
    // Width in the low half, height in the high half: 256 | (64 << 16) is 4194560.
    QCOMPARE(qFromLittleEndian<quint32>(s.constData() + 36), quint32(256 | (64 << 16)));
    QVERIFY(QFileInfo(card.cardPath("/home/root/dravo_data/factory")).isDir());
    QVERIFY(QFileInfo::exists(card.cardPath("/dev/fb2.geometry")));
}

// A card made with a driver kind has an FPGA image whose header holds it
// where the server reads it; one made without has none.
void TestPlatform::fpgaImageHeaderCarriesTheKind() {
    QTemporaryDir dir;
    Vl::Card::VSimCardOptions opt;
    QVERIFY(Vl::Card::CreateSimulatedCardRoot((dir.path() + "/plain").toStdString(), opt));
    QVERIFY(!QFile::exists(dir.path() + "/plain/boot/fpga.img"));
    opt.fpga_kind = 9;
    QVERIFY(Vl::Card::CreateSimulatedCardRoot((dir.path() + "/kind9").toStdString(), opt));
    QFile image(dir.path() + "/kind9/boot/fpga.img");
    QVERIFY(image.open(QIODevice::ReadOnly));
    const QByteArray bytes = image.readAll();
    Vl::Wire::FpgaImageHeader header;
    QVERIFY(Vl::Wire::FpgaImageHeader::Decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                              size_t(bytes.size()), &header));
    // The kind is in bits 16 to 23 of the version word. The shift binds tighter than the mask, so
    // 0x00090000 first becomes 9 and is then cut to one byte.
    QCOMPARE(int(header.VersionWord() >> 16 & 0xFF), 9);
}

// A setting is looked for in the environment first, then in the card's file, and last in the
// built-in default; the port is followed through all three.
void TestPlatform::settingsFromFileAndEnvironment() {
    VlTest::TempCardRoot card;
    card.activate();
    QCOMPARE(VCardConfig::TcpPort(), 8870);
    card.setSetting("tcp_port", "18870");
    card.setSetting("bind_address", "127.3.4.5");
    QCOMPARE(VCardConfig::TcpPort(), 18870);
    QCOMPARE(QString::fromStdString(VCardConfig::BindAddress()), QString("127.3.4.5"));
    qputenv("VL_TCP_PORT", "28870");
    QCOMPARE(VCardConfig::TcpPort(), 28870);
    // Left set, the variable would override the file in every later test of this process.
    qunsetenv("VL_TCP_PORT");
    // Text that is no number must not become port 0: the default holds.
    card.setSetting("udp_port", "not-a-number");
    QCOMPARE(VCardConfig::UdpPort(), 8878);
}

// In the log a tab parts the arguments and a newline ends the command, so a tab, newline,
// backslash or empty argument comes back intact only if it was written with care. The row with ";
// reboot" shows that no shell splits an argument.
void TestPlatform::runnerRecordsExactArgv_data() {
    QTest::addColumn<QStringList>("argv");
    QTest::newRow("ifconfig") << QStringList{"ifconfig", "eth0", "192.168.1.10", "netmask", "255.255.255.0"};
    QTest::newRow("value with shell text") << QStringList{"date", "-s", "2020-01-01; reboot"};
    QTest::newRow("tab and newline") << QStringList{"echo", "a\tb\nc\\d"};
    QTest::newRow("empty argument") << QStringList{"route", "", "x"};
}

void TestPlatform::runnerRecordsExactArgv() {
    QFETCH(QStringList, argv);
    VlTest::TempCardRoot card;
    card.activate();
    VCommandRunner& r = VCommandRunner::instance();
    // Checked before anything runs: outside Record mode the rows would set this machine's network
    // and date.
    QCOMPARE(r.mode(), VCommandRunner::Mode::Record);
    r.ClearRecorded();
    Argv a;
    for (const QString& s : argv)
        a.push_back(s.toStdString());
    QCOMPARE(r.Run(a), 0);
    QCOMPARE(int(r.Recorded().size()), 1);
    QVERIFY(r.Recorded()[0] == a);
    // The same command is read a second time from the card's log, which goes through writing and
    // parsing, while Recorded() only shows the copy in memory.
    QCOMPARE(card.recordedCommands(), QList<QStringList>{argv});
}

// A simulated card that records a command a second for weeks must not grow:
// memory keeps the newest commands, the log those of its last two rounds
// under the card's log bound (until then, every one).
void TestPlatform::runnerMemoryStaysBounded() {
    VlTest::TempCardRoot card;
    card.activate();
    VCommandRunner& r = VCommandRunner::instance();
    r.ClearRecorded();
    // Three times the guaranteed number, so the memory has to be trimmed at least once.
    const int total = int(3 * VCommandRunner::kRecordedKept);
    for (int i = 0; i < total; ++i)
        r.Run({"sync", std::to_string(i)});
    const std::vector<Argv> kept = r.Recorded();
    QVERIFY(kept.size() >= VCommandRunner::kRecordedKept);
    // Up to twice the number may stay, which leaves the runner free to trim in batches instead of
    // at each command.
    QVERIFY(kept.size() <= 2 * VCommandRunner::kRecordedKept);
    QCOMPARE(kept.back(), (Argv{"sync", std::to_string(total - 1)}));
    QCOMPARE(card.recordedCommands().size(), total);

    card.setSetting("log_max_bytes", "4096");
    VCardConfig::Reload();
    for (int i = 0; i < 2000; ++i)
        r.Run({"sync", std::to_string(i)});
    VCardConfig::Reload();
    const QString log = card.cardPath("/var/log/vl-commands.log");
    // The longest line of this run, 10 bytes. A file may pass its bound by the line that fills it,
    // so up to 4106 bytes are accepted.
    const qint64 line = qint64(strlen("sync\t1999\n"));
    QVERIFY(QFileInfo(log).size() <= 4096 + line);
    QVERIFY(QFileInfo(log + ".1").size() <= 4096 + line);
    const QList<QStringList> read = card.recordedCommands();
    // Two files of at most 4106 bytes hold no more than 820 lines of 10 bytes, well under 1000 of
    // the 2000 written; more than 409 shows that at least a full file's worth survived the change
    // of files.
    QVERIFY2(read.size() < 1000 && read.size() > 4096 / line, qPrintable(QString::number(read.size())));
    QCOMPARE(read.last(), (QStringList{"sync", "1999"}));
    r.ClearRecorded();
}

void TestPlatform::runnerScriptedResults() {
    VlTest::TempCardRoot card;
    card.activate();
    VCommandRunner& r = VCommandRunner::instance();
    // A scripted program gives this exit code and output without running, so failures can be
    // tested as well.
    r.SetScripted("udhcpc", 1, "no lease\n");
    std::string out;
    QCOMPARE(r.RunCapture({"udhcpc", "-i", "eth0"}, &out), 1);
    QCOMPARE(QString::fromStdString(out), QString("no lease\n"));
    QFile rc(card.cardPath("/var/lib/vlcard/scripted/ethtool.rc"));
    QVERIFY(rc.open(QIODevice::WriteOnly));
    rc.write("3\n");
    // Closed before the run, as the text could otherwise still sit in the buffer when the runner
    // looks for the file.
    rc.close();
    // The file is named after the program alone, so a call by its full path finds it too.
    QCOMPARE(r.Run({"/sbin/ethtool", "eth0"}), 3);
    // Writing an enable file records the command and changes the file.
    QCOMPARE(r.WriteToFile(OverlayEnableFile(1), "1\n"), 0);
    QVERIFY(OverlayEnabled(1));
    // The record holds the path as the card knows it, without the temporary root in front, and so
    // reads the same for every root.
    QCOMPARE(card.recordedCommands().last(),
             (QStringList{"echo", "1", ">", "/sys/devices/platform/omapdss/overlay1/enabled"}));
}

void TestPlatform::runnerNeverRunsForRealOffCard() {
    VlTest::TempCardRoot card;
    card.activate();
    VCommandRunner& r = VCommandRunner::instance();
    // The request for Real is refused while the root is a simulated card's, and mode() goes on
    // reporting Record.
    r.SetMode(VCommandRunner::Mode::Real);
    QCOMPARE(r.mode(), VCommandRunner::Mode::Record);
    // touch would make the file if it ran.
    const QString marker = card.cardPath("/tmp/ran");
    QCOMPARE(r.Run({"touch", marker.toStdString()}), 0);
    QVERIFY(!QFile::exists(marker));
    // Exec answers -1 where Run answers 0 for a recorded command, and here too the marker must be
    // missing.
    QCOMPARE(r.Exec({"touch", marker.toStdString()}), -1);
    QVERIFY(!QFile::exists(marker));
}

// A simulated card's file operations change its own files as a real card's
// do; one that would reach outside the root ("..", a link, a path of this
// machine, an option naming another place) is only recorded. "@" is the
// card root, "$" a folder of this machine beside it.
void TestPlatform::runnerFileOperationsStayInTheRoot_data() {
    QTest::addColumn<QStringList>("argv");
    QTest::addColumn<QString>("check");  // a path whose existence tells whether it ran
    QTest::addColumn<bool>("exists");
    QTest::newRow("cp inside") << QStringList{"cp", "-rf", "@/src.txt", "@/boot/dst.txt"} << "@/boot/dst.txt"
                               << true;
    QTest::newRow("mkdir -p inside") << QStringList{"mkdir", "-p", "@/a/b"} << "@/a/b" << true;
    QTest::newRow("rm with its options last")
        << QStringList{"rm", "@/src.txt", "-rf"} << "@/src.txt" << false;
    // "$$" is only the name of the outside folder. With the card in /tmp/A and the folder in
    // /tmp/B the target becomes /tmp/A/../B/escaped.txt, a path that begins with the root and
    // still leaves it.
    QTest::newRow("cp out through ..")
        << QStringList{"cp", "@/src.txt", "@/../$$/escaped.txt"} << "$/escaped.txt" << false;
    // "@/out" is a link to the outside folder, made by the test itself; the text of the path looks
    // harmless, so the link has to be resolved to notice it.
    QTest::newRow("cp out through a link")
        << QStringList{"cp", "@/src.txt", "@/out/linked.txt"} << "$/linked.txt" << false;
    QTest::newRow("cp in from outside")
        << QStringList{"cp", "$/keep.txt", "@/boot/taken.txt"} << "@/boot/taken.txt" << false;
    // For rm the check reads the other way round: a file that still exists means the command did
    // not run.
    QTest::newRow("rm outside") << QStringList{"rm", "-f", "$/keep.txt"} << "$/keep.txt" << true;
    QTest::newRow("rm of the root itself") << QStringList{"rm", "-rf", "@"} << "@/src.txt" << true;
    // Both paths lie inside the root, but an option that carries a path is refused as a whole.
    QTest::newRow("an option naming a folder")
        << QStringList{"cp", "-t", "@/boot", "@/src.txt"} << "@/boot/src.txt" << false;
    // A relative path would be resolved against the test's working directory, which is not on the
    // card.
    QTest::newRow("relative path") << QStringList{"mkdir", "vl-relative"} << "vl-relative" << false;
    QTest::newRow("not a file operation") << QStringList{"touch", "@/touched"} << "@/touched" << false;
}

void TestPlatform::runnerFileOperationsStayInTheRoot() {
    QFETCH(QStringList, argv);
    QFETCH(QString, check);
    QFETCH(bool, exists);
    VlTest::TempCardRoot card;
    card.activate();
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QVERIFY(QFile(card.path() + "/src.txt").open(QIODevice::WriteOnly));
    QVERIFY(QFile(outside.path() + "/keep.txt").open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(outside.path(), card.path() + "/out"));
    // The order matters: "$$" has to go before "$", or each of its two signs would be replaced by
    // the full path of the outside folder.
    const auto place = [&](QString s) {
        return s.replace("$$", QFileInfo(outside.path()).fileName())
            .replace("@", card.path())
            .replace("$", outside.path());
    };
    Argv a;
    for (const QString& s : argv)
        a.push_back(place(s).toStdString());
    VCommandRunner::instance().Run(a);
    QCOMPARE(QFileInfo::exists(place(check)), exists);
    // Carried out or refused, the command is recorded either way, with the paths as they were
    // given.
    QCOMPARE(card.recordedCommands().last().join(' '), QString::fromStdString(VCommandRunner::Join(a)));
}

// Setting a simulated card's clock records the commands a real card runs,
// moves the card's clock and leaves this machine's alone; instants outside
// 1970-2099 change nothing.
void TestPlatform::simulatedClockSet_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("dateText");
    QTest::newRow("2030") << Q_INT64_C(1893553445000) << true << "2030-01-02 03:04:05";
    QTest::newRow("epoch") << Q_INT64_C(0) << true << "1970-01-01 00:00:00";
    // The last accepted millisecond; its text drops the 999 ms. One millisecond more is the first
    // instant of 2100, in a row below, and is refused.
    QTest::newRow("last of 2099") << Q_INT64_C(4102444799999) << true << "2099-12-31 23:59:59";
    QTest::newRow("before 1970") << Q_INT64_C(-1) << false << "";
    QTest::newRow("2100") << Q_INT64_C(4102444800000) << false << "";
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << false << "";
}

void TestPlatform::simulatedClockSet() {
    QFETCH(qint64, ms);
    QFETCH(bool, accepted);
    QFETCH(QString, dateText);
    // The expected texts are local time, so the zone is fixed; tzset makes the C library read the
    // changed variable.
    qputenv("TZ", "UTC");
    tzset();
    VlTest::TempCardRoot card;
    card.activate();
    VCommandRunner::instance().ClearRecorded();
    QCOMPARE(VCardClock::OffsetMs(), int64_t(0));
    const qint64 systemBefore = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(VCardClock::Set(ms), accepted);
    // A refusal leaves no trace: no command, no offset file, and a card clock that still follows
    // the system's.
    if (!accepted) {
        QVERIFY(VCommandRunner::instance().Recorded().empty());
        QVERIFY(!QFile::exists(card.cardPath(VCardClock::kOffsetFile)));
        QVERIFY(qAbs(VCardClock::NowMs() - systemBefore) < 5000);
        return;
    }
    // The order is part of the check: hwclock -w copies the system time to the hardware clock, so
    // it has to come after date has set it.
    const std::vector<Argv> expected = {{"date", "-s", dateText.toStdString()}, {"hwclock", "-w"}};
    QVERIFY(VCommandRunner::instance().Recorded() == expected);
    // The clock runs on during the test, so a match within five seconds is enough.
    QVERIFY(qAbs(VCardClock::NowMs() - ms) < 5000);
    QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - systemBefore) < 5000);
    // Set again: the new offset is read, not the cached one.
    QVERIFY(VCardClock::Set(ms / 2));
    // For the 2030 row the second instant is 946776722500, in January 2000, so an offset still
    // cached from the first call would be off by decades.
    QVERIFY(qAbs(VCardClock::NowMs() - ms / 2) < 5000);
}

// Instants before 1970 round down to the whole second; the bottom of the
// range gives some text (a PC may send any instant).
void TestPlatform::clockText_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");  // empty: only its shape is known
    QTest::newRow("epoch") << Q_INT64_C(0) << "1970-01-01 00:00:00";
    QTest::newRow("last ms of the first second") << Q_INT64_C(999) << "1970-01-01 00:00:00";
    // Plain integer division would turn -1 ms into second 0 and give 1970. Rounding down gives
    // second -1, and for -1001 ms second -2.
    QTest::newRow("1 ms before") << Q_INT64_C(-1) << "1969-12-31 23:59:59";
    QTest::newRow("1 s before") << Q_INT64_C(-1000) << "1969-12-31 23:59:59";
    QTest::newRow("1001 ms before") << Q_INT64_C(-1001) << "1969-12-31 23:59:58";
    QTest::newRow("int64 minimum") << std::numeric_limits<qint64>::min() << "";
}

void TestPlatform::clockText() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    qputenv("TZ", "UTC");
    tzset();
    const QString got = QString::fromStdString(VCardClock::LocalText(ms));
    // The pattern is tied to the end of the text only, so the year may have any sign and length.
    if (text.isEmpty())
        QVERIFY2(QRegularExpression("-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(got).hasMatch(), qPrintable(got));
    else
        QCOMPARE(got, text);
}

void TestPlatform::framebufferRoundTrip() {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/fb").toStdString();
    FbGeometry g;
    g.xres = 5;
    g.yres = 3;
    g.bits_per_pixel = 16;
    // Three lines of 12 bytes make the 36 checked below; counted from the pixels alone it would be
    // 30.
    g.line_length = 12;  // padded: 10 bytes of pixels a line
    QVERIFY(FbCreateFile(path, g));
    {
        // The inner scope ends this mapping before the file is opened again, so what is read back
        // has gone through the file. The largest value is 35 * 7 = 245, so no two bytes are alike
        // and a shifted one shows.
        VFbMapping fb;
        QVERIFY(fb.Open(path));
        QCOMPARE(int(fb.length()), 36);
        QCOMPARE(fb.geometry().line_length, 12);
        for (size_t i = 0; i < fb.length(); ++i)
            fb.data()[i] = uint8_t(i * 7);
    }
    VFbMapping again;
    QVERIFY(again.Open(path));
    for (size_t i = 0; i < again.length(); ++i)
        QCOMPARE(again.data()[i], uint8_t(i * 7));
    QCOMPARE(QFileInfo(QString::fromStdString(path)).size(), qint64(36));
}

void TestPlatform::framebufferRejectsBadGeometry() {
    QTemporaryDir dir;
    const QString path = dir.path() + "/fb";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 64 bytes would hold two lines of 8 pixels at 4 bytes each, so the refusal cannot come from a
    // file that is too short, only from the line length of 16.
    f.write(QByteArray(64, 0));
    f.close();
    QFile geo(path + ".geometry");
    QVERIFY(geo.open(QIODevice::WriteOnly));
    geo.write("8 2 32 16\n");  // lines shorter than their pixels
    geo.close();
    VFbMapping fb;
    std::string error;
    QVERIFY(!fb.Open(path.toStdString(), &error));
    QVERIFY(!fb.IsOpen());
    // The error text is optional: this call fails without a place to put it.
    QVERIFY(!fb.Open((dir.path() + "/missing").toStdString()));
}

// Writes pixel(x, y) to every pixel of a 32-bit framebuffer, with x and y in memory order, not as
// seen on the screen. Lines are stepped by line_length, so padding is left alone. A failed check
// returns from this helper only; the calling test goes on, though it is marked as failed.
static void Fill(const QString& path, QRgb (*pixel)(int x, int y)) {
    VFbMapping fb;
    QVERIFY(fb.Open(path.toStdString()));
    const FbGeometry& g = fb.geometry();
    for (int y = 0; y < g.yres; ++y)
        for (int x = 0; x < g.xres; ++x)
            reinterpret_cast<quint32*>(fb.data() + y * g.line_length)[x] = pixel(x, y);
}

void TestPlatform::composedScreenIsPixelExact() {
    VlTest::TempCardRoot card;
    card.activate();
    // The screen stands in memory a quarter turn clockwise: its point (x, y)
    // is pixel 639 - y of line x, so the screen is 480 wide and 640 high.
    // fb0: opaque red square at screen (10,10)-(19,19), transparent elsewhere.
    Fill(card.cardPath("/dev/fb0"), [](int x, int y) -> QRgb {
        // Memory x 620 to 629 is screen y 19 down to 10, as 639 - 620 = 19, and memory y is screen
        // x.
        return (x >= 620 && x < 630 && y >= 10 && y < 20) ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 0, 0);
    });
    // Overlay 1 is not switched on in this test, so any blue in a picture means that the wrong
    // layer was drawn.
    Fill(card.cardPath("/dev/fb1"), [](int x, int) -> QRgb { return qRgb(0, 0, x % 256); });
    Fill(card.cardPath("/dev/fb2"), [](int, int y) -> QRgb { return qRgb(0, y % 256, 0); });

    // No overlay enabled: black under fb0.
    QImage img = ComposeScreen(card.path());
    QCOMPARE(img.size(), QSize(480, 640));
    QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(15, 15), qRgb(255, 0, 0));
    QCOMPARE(img.pixel(15, 25), qRgb(0, 0, 0));

    VCommandRunner::instance().WriteToFile(OverlayEnableFile(2), "1\n");
    // With a rectangle the picture starts at its corner: pixel (0, 0) is screen point (5, 5),
    // hence the offsets in the loop.
    img = ComposeScreen(card.path(), QRect(5, 5, 20, 20));
    QCOMPARE(img.size(), QSize(20, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const int sx = x + 5, sy = y + 5;
            // fb2's memory line is the screen's column.
            const QRgb want = (sx >= 10 && sx < 20 && sy >= 10 && sy < 20) ? qRgb(255, 0, 0) : qRgb(0, sx, 0);
            QCOMPARE(img.pixel(x, y), want);
        }

    // Through the tool: the PNG holds the same pixels.
    const QString png = card.cardPath("/tmp/screen.png");
    QProcess tool;
    tool.start(VlTest::binary("vl-fbcompose"), {"--card-root", card.path(), "--out", png, "--x", "5", "--y",
                                                "5", "--width", "20", "--height", "20"});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    QImage fromFile(png);
    // Images of different pixel formats do not compare equal, and a loaded PNG may come in another
    // one, so it is converted first.
    QCOMPARE(fromFile.convertToFormat(QImage::Format_ARGB32), img);
}

void TestPlatform::tickReachesSubscriber() {
    VlTest::TempCardRoot card;
    card.activate();
    const int a = OpenTickSocket();
    const int b = OpenTickSocket();
    QVERIFY(a >= 0 && b >= 0);
    // The result is the number of readers reached, here both sockets.
    QCOMPARE(SendTickMessage(kTickCodeDisplay, 1), 2);
    for (int fd : {a, b}) {
        pollfd p{fd, POLLIN, 0};
        QCOMPARE(::poll(&p, 1, 1000), 1);
        uint8_t buf[144];
        // One message is 24 bytes, with the code at byte 16 and the value at byte 20, both
        // little-endian.
        QCOMPARE(int(::recv(fd, buf, sizeof buf, 0)), 24);
        QCOMPARE(qFromLittleEndian<qint32>(buf + 16), 98);
        QCOMPARE(qFromLittleEndian<qint32>(buf + 20), 1);
    }
    // A reader that went away is dropped by the next send.
    CloseTickSocket(b);
    QCOMPARE(SendTickMessage(kTickCodeTestKey, 1), 1);

    // The simulator delivers ticks by itself.
    VlTest::Child sim;
    QVERIFY(
        sim.start(VlTest::binary("vl-ticksim"), {"--card-root", card.path(), "--hz", "50", "--count", "5"}));
    int received = 0;
    QElapsedTimer t;
    t.start();
    // Five ticks at 50 Hz need about 100 ms; the three seconds allow for a slow start. The test
    // key message sent above is still unread on this socket, so each message is checked for its
    // code before it counts.
    while (received < 5 && t.elapsed() < 3000) {
        pollfd p{a, POLLIN, 0};
        if (::poll(&p, 1, 100) == 1) {
            uint8_t buf[144];
            if (::recv(a, buf, sizeof buf, 0) == 24 && qFromLittleEndian<qint32>(buf + 16) == 98)
                ++received;
        }
    }
    QCOMPARE(received, 5);
    CloseTickSocket(a);
}

void TestPlatform::watchdogRecordsNames() {
    QTemporaryDir dir;
    const QHostAddress addr = VlTest::uniqueLoopbackAddress();
    const quint16 port = VlTest::freePort(addr);
    const QString log = dir.path() + "/watchdog.log";
    VlTest::Child dog;
    QVERIFY(dog.start(VlTest::binary("vl-watchdog"),
                      {"--address", addr.toString(), "--port", QString::number(port), "--log", log}));
    // A connection made before the tool listens would be refused.
    QVERIFY(dog.waitForOutput("listening"));
    for (const char* name : {"server", "dravo"}) {
        QTcpSocket s;
        s.connectToHost(addr, port);
        QVERIFY(s.waitForConnected(2000));
        s.write(name);
        QVERIFY(s.waitForBytesWritten(1000));
        // Waiting for each name in the log before the next connection fixes the order of the
        // numbered lines compared below. The file is opened afresh on each try, as another process
        // writes it.
        QVERIFY(VlTest::waitUntil([&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(name);
        }));
    }
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("1 server\n2 dravo\n"));

    VlTest::Child refused;
    // Given an address that is not a loopback one, the tool has to end by itself with status 2.
    QVERIFY(refused.start(VlTest::binary("vl-watchdog"), {"--address", "10.0.0.1", "--port", "1"}));
    QVERIFY(refused.process().waitForFinished(3000));
    QCOMPARE(refused.process().exitCode(), 2);
}

// The display hardware's log, one line a frame, with the instant it came
// when asked for.
void TestPlatform::serialSinkStampsFrames() {
    QTemporaryDir dir;
    const QString link = dir.path() + "/ttyO0", log = dir.path() + "/serial.log";
    VlTest::Child sink;
    QVERIFY(sink.start(VlTest::binary("vl-serialsink"), {"--link", link, "--log", log, "--stamp"}));
    // The arrow is printed with the link, so the port can be opened from here on.
    QVERIFY(sink.waitForOutput("->"));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QFile port(link);
    // Unbuffered, because the port stays open while the log is awaited and the bytes would
    // otherwise wait in QFile.
    QVERIFY(port.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const auto frame = Vl::Wire::EncodeSerialFrame(254, 80);
    QCOMPARE(port.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size())),
             qint64(frame.size()));
    QByteArray line;
    QVERIFY(VlTest::waitUntil([&] {
        QFile f(log);
        line = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // Only a finished line is taken; a partly written one would give too few parts.
        return line.endsWith('\n');
    }));
    const QList<QByteArray> parts = line.trimmed().split(' ');
    QCOMPARE(parts.size(), 8);
    // The stamp must lie between the instant taken before the write and now, which also shows that
    // it is in milliseconds since the epoch.
    QVERIFY(parts[0].toLongLong() >= before && parts[0].toLongLong() <= QDateTime::currentMSecsSinceEpoch());
    // The two values appear in hexadecimal as the second and third byte: 254 is fe and 80 is 50.
    QCOMPARE(parts.mid(1).join(' '), QByteArray("a5 fe 50 00 00 00 a5"));
}

// The screen test's terminal switch never reaches this machine's consoles.
void TestPlatform::simulatedConsoleLeavesTerminals() {
    VlTest::TempCardRoot card;
    card.activate();
    const std::unique_ptr<VCardPlatform> platform = NewSimulatedCardPlatform();
    platform->console().Take();
    // Still false after Take(): the simulated console does not claim a terminal, and GiveBack()
    // without one must change nothing either.
    QVERIFY(!platform->console().Taken());
    platform->console().GiveBack();
    QVERIFY(!platform->console().Taken());
}

// Makes a main() with a QCoreApplication: sockets and child processes work, and no display is
// needed.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
