// A booted card (vl-cardboot, the real server and player, the real send)
// when something goes wrong on its side: its server killed in the middle
// of a send, a program whose screen file it cannot play, a disk that fills
// up during a send. The sign keeps what it had, and the card's logs say why.
#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include "bootedcard.h"
#include "cardscreen.h"
#include "screenfixture.h"
#include "serverkit.h"
#include "smallfs.h"
#include "vltestsupport.h"
#include "vl/card/screencheck.h"

using DravoTest::Differences;
using DravoTest::Page;
using VlTest::readFile;
using VlTest::writeFile;

class TstCardFaults : public QObject {
    Q_OBJECT
private slots:
    void serverKilledMidSend();
    void relaySendLeftToResumeOutlivesServer();
    void refusedProgramKeepsOldOne_data();
    void refusedProgramKeepsOldOne();
    void playerRefusesScreenInFlash();
    void serverMemoryStaysSmall();
    void fullDiskIsNamedInLog_data();
    void fullDiskIsNamedInLog();
    void fullStickKeepsItsInformationFile();
    void pulledStickIsNotPlayed_data();
    void pulledStickIsNotPlayed();
};

namespace {

const char kFactory[] = "/home/root/dravo_data/factory";
const char kStaging[] = "/home/root/dravo_data/factory.recv";
// The area of the programs below on the composed screen: the window stands
// at (128, 0), the area at (32, 16) of it.
const QRect kArea(128 + 32, 16, 64, 32);

// A program folder as the PC sends it: config.qvx for a screen of width x
// 64 with one area showing page, and a filler file of filler bytes.
QString MakeProgram(const QString& folder, const QImage& page, int width = 128, int filler = 0) {
    DravoTest::WritePageProgram(folder, page, {{"width", QString::number(width)}});
    if (filler > 0)
        writeFile(folder + "/filler.bin", QByteArray(filler, 'f'));
    return folder;
}

// The same for a screen of width x height whose screen file has at least
// bytes (the one page listed again and again, as a long text's pages are).
QString MakeProgram(const QString& folder, const QImage& page, int width, int height, qint64 bytes) {
    DravoTest::WritePageProgram(folder, page,
                                {{"width", QString::number(width)}, {"height", QString::number(height)}});
    if (bytes > 0)
        DravoTest::GrowWithPages(folder + "/config.qvx", bytes);
    return folder;
}

bool Shows(BootedCard& card, const QImage& page) {
    return VlTest::waitUntil(
        [&] { return Differences(Vl::Card::ComposeScreen(card.root().path(), kArea), page) == 0; }, 10000);
}

qint64 Pid(BootedCard& card, const char* program) {
    return readFile(card.cardPath(QStringLiteral("/var/run/%1.pid").arg(program))).trimmed().toLongLong();
}

// The card started and playing a first program, which shows page; relay
// gets vl-send's options for a card behind a relay server.
bool StartWithProgram(BootedCard& card, const QString& work, const QImage& page,
                      const QStringList& relay = {}) {
    if (!card.start() || card.send(work + "/app", MakeProgram(work + "/old", page), nullptr, relay) != 0)
        return false;
    return Shows(card, page);
}

// Makes the card, before it starts, one that a relay server stand-in
// (started here) alone brings to the PC; relay gets vl-send's options.
bool ThroughRelay(BootedCard& card, const QString& work, VlTest::Child* server, QStringList* relay) {
    const QString pc = QHostAddress(card.address().toIPv4Address() + 1).toString();
    if (!writeFile(work + "/users",
                   "road " + QCryptographicHash::hash("pw", QCryptographicHash::Md5).toHex() + "\n") ||
        !writeFile(work + "/pw", "pw\n") ||
        !server->start(VlTest::binary("vl-relay"),
                       {"--address", pc, "--port", "0", "--users", work + "/users"}) ||
        !server->waitForOutput("ready "))
        return false;
    const QString port = QRegularExpression("ready (\\d+)").match(server->output()).captured(1);
    card.root().setSetting("relay_retry_seconds", "1");
    // The search does not reach it.
    card.root().setSetting("udp_port", QString::number(VlTest::freePort(card.address())));
    *relay = QStringList{"--relay", pc + ":" + port,         "--relay-user",
                         "road",    "--relay-password-file", work + "/pw"};
    return writeFile(card.cardPath("/home/root/dravo_data/remote_server"),
                     QStringLiteral("ip=%1\nport=%2\nusername=road\n").arg(pc, port).toUtf8());
}

QString Logs(BootedCard& card) {
    return QString::fromLocal8Bit(card.boot().output() + card.log("server.log").right(3000) +
                                  card.log("dravo.log").right(3000));
}

}  // namespace

// The server dies while a large program comes in: the player leaves the
// loading picture and plays the program the card had, the card starts its
// server again, and that server removes the half-received files.
void TstCardFaults::serverKilledMidSend() {
    BootedCard card(QStringLiteral("Z6-0000000051"), 128, 64);
    QTemporaryDir pc;
    const QImage old = Page(Qt::blue, Qt::yellow);
    QVERIFY2(StartWithProgram(card, pc.path(), old), qPrintable(Logs(card)));
    const QByteArray oldScreen = readFile(card.cardPath(QString(kFactory) + "/config.qvx"));

    QProcess send;
    card.startSend(send, pc.path() + "/app",
                   MakeProgram(pc.path() + "/big", Page(Qt::green, Qt::magenta), 128, 64 << 20));
    const QString part = card.cardPath(QString(kStaging) + "/filler.bin");
    QVERIFY2(VlTest::waitUntil([&] { return QFileInfo(part).size() >= (1 << 20); }, 30000),
             qPrintable(Logs(card)));
    const qint64 server = Pid(card, "server");
    QVERIFY(server > 0);
    QCOMPARE(::kill(pid_t(server), SIGKILL), 0);
    QVERIFY(send.waitForFinished(60000));
    QVERIFY2(send.exitCode() != 0, send.readAll().constData());

    // Back to the old program within seconds, while the server is down and
    // after it is back.
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
    QVERIFY2(card.boot().waitForOutput("server ended by signal 9 (Killed)", 5000), qPrintable(Logs(card)));
    QVERIFY2(card.boot().waitForOutput("restarting server in 1 s", 5000), qPrintable(Logs(card)));
    QVERIFY2(card.logSays("dravo.log", "Login server success", 2, 15000), qPrintable(Logs(card)));
    QVERIFY(Pid(card, "server") != server);
    QVERIFY2(!QFileInfo::exists(card.cardPath(kStaging)), qPrintable(Logs(card)));
    QCOMPARE(readFile(card.cardPath(QString(kFactory) + "/config.qvx")), oldScreen);
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
}

// What a cut relay send left to resume from is kept by a server that
// starts again.
void TstCardFaults::relaySendLeftToResumeOutlivesServer() {
    BootedCard card(QStringLiteral("Z6-0000000052"), 128, 64);
    QVERIFY(card.start());
    const QString staging = card.cardPath(kStaging);
    QVERIFY(writeFile(staging + "/.vorel.relay", QByteArray()));
    QVERIFY(writeFile(staging + "/big.mp4", QByteArray(8192 * 3, 'v')));
    QVERIFY(writeFile(staging + "/big.mp4.vorel.bak", QByteArray(3, '\1')));
    const qint64 server = Pid(card, "server");
    QCOMPARE(::kill(pid_t(server), SIGKILL), 0);
    QVERIFY2(card.logSays("server.log", "Wait for Accept Client.", 2, 15000), qPrintable(Logs(card)));
    QVERIFY(Pid(card, "server") != server);
    QCOMPARE(QDir(staging).entryList(QDir::Files | QDir::Hidden),
             QStringList({".vorel.relay", "big.mp4", "big.mp4.vorel.bak"}));
}

// A program whose screen file the card cannot play, sent by a peer over
// the one on show, directly or through the relay server: the card refuses
// it before it replaces anything, the PC is told so, the old program stays
// on the disk byte for byte and on the sign, also once the player has
// started again. Program B's page sits where program A's does: had B's
// files gone in, the sign would show B's page in A's layout.
// The player's memory stays as it was, and the next program sent shows.
void TstCardFaults::refusedProgramKeepsOldOne_data() {
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<qint64>("bytes");  // the screen file's size at least
    QTest::newRow("width -5") << false << -5 << 64 << qint64(0);
    QTest::newRow("width 0, through the relay") << true << 0 << 64 << qint64(0);
    QTest::newRow("65535 x 65535") << false << 65535 << 65535 << qint64(0);
    QTest::newRow("65535 x 65535, through the relay") << true << 65535 << 65535 << qint64(0);
    QTest::newRow("a screen file larger than the card reads")
        << false << 128 << 64 << Vl::Card::kMostScreenFileBytes + 1;
}

void TstCardFaults::refusedProgramKeepsOldOne() {
    QFETCH(bool, relayed);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(qint64, bytes);
    BootedCard card(QStringLiteral("Z6-0000000053"), 128, 64);
    QTemporaryDir pc;
    const QString app = pc.path() + "/app";
    QStringList relay;
    VlTest::Child relayServer;
    if (relayed)
        QVERIFY(ThroughRelay(card, pc.path(), &relayServer, &relay));
    const QImage old = Page(Qt::blue, Qt::yellow);
    QVERIFY2(StartWithProgram(card, pc.path(), old, relay), qPrintable(Logs(card)));
    const QString factory = card.cardPath(kFactory);
    const QMap<QString, QByteArray> kept = FolderContents(factory);
    const QByteArray loaded = "screen::width = [128]";
    const int loads = card.log("dravo.log").count(loaded);

    const long playerMemory = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:");
    QVERIFY(playerMemory > 0);

    QByteArray output;
    QVERIFY2(
        card.send(app, MakeProgram(pc.path() + "/bad", Page(Qt::green, Qt::magenta), width, height, bytes),
                  &output, relay) != 0,
        output.constData());
    // One line says why, and no result text beside it adds a failure that
    // did not happen (a lost connection, a system error).
    QVERIFY2(output.contains("The card did not take the program"), output.constData());
    QVERIFY2(!output.contains("Device Disconnect") && !output.contains("System Error!"), output.constData());
    QVERIFY2(card.logSays("server.log", "program refused"), qPrintable(Logs(card)));
    QCOMPARE(FolderContents(factory), kept);
    QVERIFY(!QFileInfo::exists(card.cardPath(kStaging)));
    // The player went back to the program it had.
    QVERIFY2(card.logSays("dravo.log", loaded, loads + 1, 15000), qPrintable(Logs(card)));
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
    // Nothing of the refused screen was allocated (its frame alone would
    // take GiBs).
    const long grown = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:") - playerMemory;
    QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown)));

    // A player that starts again reads the folder as it stands.
    const qint64 player = Pid(card, "dravo");
    QVERIFY(player > 0);
    QCOMPARE(::kill(pid_t(player), SIGKILL), 0);
    QVERIFY2(card.logSays("dravo.log", "Login server success", 2, 15000), qPrintable(Logs(card)));
    QVERIFY2(card.logSays("dravo.log", loaded, loads + 2, 15000), qPrintable(Logs(card)));
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
    // The sign itself, for a look by hand.
    if (qEnvironmentVariableIsSet("VL_REFUSED_SHOT"))
        Vl::Card::ComposeScreen(card.root().path(), QRect(128, 0, 128, 64))
            .save(qEnvironmentVariable("VL_REFUSED_SHOT"), "PNG");
    QCOMPARE(FolderContents(factory), kept);

    // The next program goes in and shows. Its screen file differs from the
    // one on show (more entries of its page): the relay road sends only the
    // screen file of a screen the card already has.
    const QImage next = Page(Qt::red, Qt::cyan);
    QVERIFY2(card.send(app, MakeProgram(pc.path() + "/next", next, 128, 64, 2048), &output, relay) == 0,
             output.constData());
    QVERIFY2(Shows(card, next), qPrintable(Logs(card)));
}

// A screen no card composes already in flash when the player starts (put
// there before the card refused such programs): the player does not play
// it and allocates nothing for it, and the next program sent shows.
void TstCardFaults::playerRefusesScreenInFlash() {
    BootedCard card(QStringLiteral("Z6-0000000055"), 128, 64);
    QTemporaryDir pc;
    MakeProgram(card.cardPath(kFactory), Page(Qt::green, Qt::magenta), 65535, 65535, 0);
    QVERIFY(card.start());
    QVERIFY2(card.logSays("dravo.log", "is for a screen of 65535 x 65535", 1, 15000), qPrintable(Logs(card)));
    QVERIFY2(card.logSays("dravo.log", "Login server success", 1, 15000), qPrintable(Logs(card)));
    const long memory = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:");
    QVERIFY2(memory > 0 && memory < 256 * 1024, qPrintable(QString::number(memory)));

    const QImage next = Page(Qt::blue, Qt::yellow);
    QByteArray output;
    QVERIFY2(card.send(pc.path() + "/app", MakeProgram(pc.path() + "/next", next), &output) == 0,
             output.constData());
    QVERIFY2(Shows(card, next), qPrintable(Logs(card)));
}

// The server links no GUI library and keeps to a few MiB idle; a screen
// file as large as the card reads (a long text's pages, many times over)
// is checked as a stream: the server's peak stays where it was.
void TstCardFaults::serverMemoryStaysSmall() {
    BootedCard card(QStringLiteral("Z6-0000000056"), 128, 64);
    QTemporaryDir pc;
    QVERIFY(card.start());
    QVERIFY2(card.logSays("dravo.log", "Login server success", 1, 15000), qPrintable(Logs(card)));
    const qint64 server = Pid(card, "server");
    const QByteArray maps = readFile(QStringLiteral("/proc/%1/maps").arg(server));
    QVERIFY(maps.contains("libQt5Core"));
    QVERIFY2(!maps.contains("libQt5Gui"), maps.constData());
    const long idle = VlTest::procStatusKib(server, "VmRSS:");
    if (!VlTest::kSanitized)
        QVERIFY2(idle > 0 && idle < 8 * 1024, qPrintable(QString::number(idle)));

    const QImage old = Page(Qt::blue, Qt::yellow);
    QVERIFY(card.send(pc.path() + "/app", MakeProgram(pc.path() + "/old", old)) == 0);
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
    const long peak = VlTest::procStatusKib(server, "VmHWM:");
    const QImage next = Page(Qt::red, Qt::cyan);
    const QString program =
        MakeProgram(pc.path() + "/long", next, 128, 64, Vl::Card::kMostScreenFileBytes - 64 * 1024);
    QVERIFY(QFileInfo(program + "/config.qvx").size() <= Vl::Card::kMostScreenFileBytes);
    QByteArray output;
    QVERIFY2(card.send(pc.path() + "/app", program, &output) == 0, output.constData());
    QVERIFY2(Shows(card, next), qPrintable(Logs(card)));
    // AddressSanitizer holds freed blocks back in its quarantine, so only a
    // plain build shows what the server really keeps.
    const long grown = VlTest::procStatusKib(server, "VmHWM:") - peak;
    if (!VlTest::kSanitized)
        QVERIFY2(grown < 8 * 1024, qPrintable(QString::number(grown)));
}

// The card's program folder on a disk that fills during the send, directly
// and through the relay: the send fails, the sign keeps the program it had,
// and the card's log names the file and the system's reason. The relay's
// answer says only that the block was not written: the PC says which file
// and where the reason is; directly, the card only ends the connection.
void TstCardFaults::fullDiskIsNamedInLog_data() {
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<QByteArray>("said");  // by the PC, in place of its result text
    QTest::newRow("direct") << false
                            << QByteArray(
                                   "The connection to the card broke part-way: the card ends a transfer it "
                                   "cannot store (a full disk, for one); its log says why.");
    QTest::newRow("through the relay")
        << true << QByteArray("The card answered that it could not write filler.bin; its log says why.");
}

void TstCardFaults::fullDiskIsNamedInLog() {
    QFETCH(bool, relayed);
    QFETCH(QByteArray, said);
    BootedCard card(QStringLiteral("Z6-0000000054"), 128, 64);
    QTemporaryDir pc;
    QStringList relay;
    VlTest::Child relayServer;
    if (relayed)
        QVERIFY(ThroughRelay(card, pc.path(), &relayServer, &relay));
    VlTest::SmallFs disk;
    QString why;
    if (!disk.MountOver(card.cardPath("/home/root/dravo_data"), 4 << 20, &why))
        QSKIP(qPrintable(why));
    const QImage old = Page(Qt::blue, Qt::yellow);
    QVERIFY2(StartWithProgram(card, pc.path(), old, relay), qPrintable(Logs(card)));
    const QString factory = card.cardPath(kFactory);
    const QMap<QString, QByteArray> kept = FolderContents(factory);
    QVERIFY(disk.Fill(1 << 20));

    QByteArray output;
    QVERIFY(card.send(pc.path() + "/app",
                      MakeProgram(pc.path() + "/big", Page(Qt::green, Qt::magenta), 128, 3 << 20), &output,
                      relay) != 0);
    QVERIFY2(output.contains(said), output.constData());
    QVERIFY2(!output.contains("Device Disconnect") && !output.contains("System Error!"), output.constData());
    const QByteArray log = card.log("server.log");
    QVERIFY2(log.contains("dravo_data/factory/filler.bin: No space left on device, errno: 28."),
             (output + log.right(3000)).constData());
    QCOMPARE(FolderContents(factory), kept);
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
}

// A stick with no room left: the player's information file on it stays as
// it was, whole, and its log says why the new one was not written.
void TstCardFaults::fullStickKeepsItsInformationFile() {
    BootedCard card(QStringLiteral("Z6-0000000055"), 128, 64);
    card.root().setSetting("usb_scan_ms", "200");
    // The stick's folder is moved onto the mount point when it goes in:
    // both on the one small file system.
    VlTest::SmallFs disk;
    QString why;
    if (!disk.MountOver(card.cardPath("/home/root"), 4 << 20, &why))
        QSKIP(qPrintable(why));
    QTemporaryDir pc;
    const QImage old = Page(Qt::blue, Qt::yellow);
    QVERIFY2(StartWithProgram(card, pc.path(), old), qPrintable(Logs(card)));
    const QString stick = card.cardPath("/home/root/stick");
    const QByteArray kept = "new dravo version:1.0.3.9\nID:Z6-0000000055\nuImage:\n";
    QVERIFY(writeFile(stick + "/vl_info.txt", kept));
    QVERIFY(disk.Fill());

    QProcess insert;
    insert.start(VlTest::binary("vl-stick"), {"--card-root", card.root().path(), "insert", "--node", "sda1",
                                              "--blocks", "1000", "--size", "0", "--free", "0", stick});
    QVERIFY(insert.waitForFinished(10000));
    QCOMPARE(insert.exitCode(), 0);
    QVERIFY2(card.logSays("dravo.log", "vl_info.txt not written", 1, 15000), qPrintable(Logs(card)));
    QVERIFY2(card.log("dravo.log").contains("/home/root/usb_dev/vl_info.txt: No space left on device"),
             card.log("dravo.log").right(3000).constData());
    QCOMPARE(readFile(card.cardPath("/home/root/usb_dev/vl_info.txt")), kept);
    QCOMPARE(QDir(card.cardPath("/home/root/usb_dev")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"vl_info.txt"});
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
}

// Programs sent after a stick has gone are the ones the sign shows, also
// when the stick's files are still at its mount point: a stick pulled
// while the player was down leaves them there, and so does a card that
// does not unmount what was pulled. A stick left in that is too full to
// take programs gets none, so its old program is not played either. One
// near its margin takes the program (its old program counts as room) and
// shows it, though the new files leave less room than the rule asks: where
// the program went was decided when the send began. Its next program goes
// to flash, and shows too.
void TstCardFaults::pulledStickIsNotPlayed_data() {
    QTest::addColumn<QString>("stick");  // vl-stick's "size:free" in bytes, empty: none plugged in
    QTest::addColumn<int>("filler");     // bytes of a filler file in the stick's program
    QTest::addColumn<bool>("pulled");
    QTest::addColumn<bool>("relayed");
    QTest::newRow("stick plugged in, played and pulled") << "0:0" << 0 << true << false;
    QTest::newRow("its files left at the mount point") << "" << 0 << false << false;
    QTest::newRow("a full stick left in") << "8000000000:104857600" << 0 << false << false;
    // 1 MiB short of 300 MiB free, with 2 MiB of program.
    QTest::newRow("a stick near its margin") << "8000000000:313524224" << (2 << 20) << false << false;
    QTest::newRow("a stick near its margin, through the relay")
        << "8000000000:313524224" << (2 << 20) << false << true;
}

void TstCardFaults::pulledStickIsNotPlayed() {
    QFETCH(QString, stick);
    QFETCH(int, filler);
    QFETCH(bool, pulled);
    QFETCH(bool, relayed);
    BootedCard card(QStringLiteral("Z6-0000000056"), 128, 64);
    card.root().setSetting("usb_scan_ms", "200");
    QTemporaryDir pc;
    QStringList relay;
    VlTest::Child relayServer;
    if (relayed)
        QVERIFY(ThroughRelay(card, pc.path(), &relayServer, &relay));
    const QImage stickPage = Page(Qt::red, Qt::white);
    if (stick.isEmpty())
        MakeProgram(card.cardPath("/home/root/usb_dev/vorel"), stickPage);
    QVERIFY2(StartWithProgram(card, pc.path(), Page(Qt::blue, Qt::yellow), relay), qPrintable(Logs(card)));
    if (!stick.isEmpty()) {
        MakeProgram(pc.path() + "/stick/vorel", stickPage, 128, filler);
        const auto run = [&](const QStringList& args) {
            QProcess p;
            p.start(VlTest::binary("vl-stick"), QStringList{"--card-root", card.root().path()} + args);
            return p.waitForFinished(10000) && p.exitCode() == 0;
        };
        QVERIFY(run({"insert", "--node", "sda1", "--blocks", "1000", "--size", stick.section(':', 0, 0),
                     "--free", stick.section(':', 1), pc.path() + "/stick"}));
        QVERIFY2(Shows(card, stickPage), qPrintable(Logs(card)));
        // The server has heard of the stick, as a relay send finds it.
        QVERIFY2(card.logSays("server.log", "usb mount."), qPrintable(Logs(card)));
        if (pulled) {
            QVERIFY(run({"remove", "--node", "sda1"}));
            QVERIFY2(card.logSays("dravo.log", "USB Pull Out"), qPrintable(Logs(card)));
        }
    }
    const QColor colours[] = {Qt::green, Qt::cyan, Qt::magenta};
    for (int i = 0; i < 3; ++i) {
        const QImage page = Page(colours[i], Qt::black);
        // Screen files that differ: the relay road sends only the screen
        // file of a screen the card already has.
        const QString program =
            MakeProgram(pc.path() + "/" + colours[i].name(), page, 128, 64, 2048 * (i + 1));
        QByteArray output;
        QVERIFY2(card.send(pc.path() + "/app", program, &output, relay) == 0, output.constData());
        QVERIFY2(Shows(card, page), qPrintable(Logs(card)));
    }
}

QTEST_MAIN(TstCardFaults)
#include "tst_cardfaults.moc"
