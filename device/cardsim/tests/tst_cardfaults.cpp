// A booted card (vl-cardboot, the real server and player, the real send)
// when something goes wrong on its side: its server killed in the middle
// of a send, a program whose screen file it cannot play, a disk that fills
// up during a send. The sign keeps what it had, and the card's logs say why.
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>

#include "bootedcard.h"
#include "cardscreen.h"
#include "hugepng.h"
#include "screenfixture.h"
#include "serverkit.h"
#include "smallfs.h"
#include "vltestsupport.h"
#include "vl/card/picturereader.h"
#include "vl/card/screencheck.h"
#include "vl/wire/session.h"
#include "vl/wire/setting.h"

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
    void checkAndPlayerJudgeAlike();
    void sameScreenFileNewPicture_data();
    void sameScreenFileNewPicture();
    void playerRefusesScreenInFlash();
    void largePicturesKeepPlayerMemory();
    void largePicturesElsewhereKeepPlayerMemory_data();
    void largePicturesElsewhereKeepPlayerMemory();
    void stripsHeldAtOnceAreBounded_data();
    void stripsHeldAtOnceAreBounded();
    void serverMemoryStaysSmall();
    void failingDiskIsNamed_data();
    void failingDiskIsNamed();
    void programLogsAFewLines();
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
// bytes (the one page listed again and again, as a long text's pages are),
// its area of area's size where that is valid.
QString MakeProgram(const QString& folder, const QImage& page, int width, int height, qint64 bytes,
                    const QSize& area = QSize()) {
    DravoTest::Attributes size;
    if (area.isValid())
        size = {{"Width", QString::number(area.width())}, {"Height", QString::number(area.height())}};
    DravoTest::WritePageProgram(
        folder, page, {{"width", QString::number(width)}, {"height", QString::number(height)}}, size);
    if (bytes > 0)
        DravoTest::GrowWithPages(folder + "/config.qvx", bytes);
    return folder;
}

// Adds pages more files to a program folder, as a long text's pages.
QString WithPages(const QString& folder, int pages) {
    const QByteArray png = readFile(folder + "/sub/page0.png");
    for (int i = 1; i <= pages; ++i)
        writeFile(QStringLiteral("%1/sub/page%2.png").arg(folder).arg(i), png);
    return folder;
}

// The last refusal the card keeps, and what the PC says of where it is.
const char kLastRefusal[] = "/var/log/last_refusal";
const QByteArray kSaysWhere = "its log says why, and /var/log/last_refusal keeps the last such reason.";

// vl-send's result line, the one before its send time; empty when there is
// none.
QByteArray ResultLine(const QByteArray& output) {
    const QList<QByteArray> lines = output.split('\n');
    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].startsWith("send time "))
            return lines[i - 1];
    return QByteArray();
}

// A wait, not a bound: a program of long strips takes the player seconds
// of decoding, and many more on a loaded machine (ten were too few beside a
// suite run at -j8 and a build). It ends as soon as the page shows.
bool Shows(BootedCard& card, const QImage& page) {
    return VlTest::waitUntil(
        [&] { return Differences(Vl::Card::ComposeScreen(card.root().path(), kArea), page) == 0; }, 60000);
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
    if (send.exitCode() == 0)
        QFAIL(send.readAll().constData());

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
    QTest::addColumn<QSize>("area");    // invalid: the area as the editor makes it
    QTest::addColumn<int>("pages");     // files besides the screen file's one page
    QTest::newRow("width -5") << false << -5 << 64 << qint64(0) << QSize() << 0;
    QTest::newRow("width 0, through the relay") << true << 0 << 64 << qint64(0) << QSize() << 0;
    QTest::newRow("65535 x 65535") << false << 65535 << 65535 << qint64(0) << QSize() << 0;
    QTest::newRow("65535 x 65535, through the relay") << true << 65535 << 65535 << qint64(0) << QSize() << 0;
    QTest::newRow("a screen file larger than the card reads, and its pages")
        << false << 128 << 64 << Vl::Card::kMostScreenFileBytes + 1 << QSize() << 5000;
    QTest::newRow("a screen file larger than the card reads, through the relay")
        << true << 128 << 64 << Vl::Card::kMostScreenFileBytes + 1 << QSize() << 300;
    // Its widget alone would take GiBs.
    QTest::newRow("an area of 20000 x 20000") << false << 128 << 64 << qint64(0) << QSize(20000, 20000) << 0;
    QTest::newRow("an area of 20000 x 20000, through the relay")
        << true << 128 << 64 << qint64(0) << QSize(20000, 20000) << 0;
    QTest::newRow("an area one column wider than any screen")
        << false << 128 << 64 << qint64(0) << QSize(865, 32) << 0;
}

void TstCardFaults::refusedProgramKeepsOldOne() {
    QFETCH(bool, relayed);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(qint64, bytes);
    QFETCH(QSize, area);
    QFETCH(int, pages);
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
    const QString bad =
        MakeProgram(pc.path() + "/bad", Page(Qt::green, Qt::magenta), width, height, bytes, area);
    QVERIFY2(card.send(app, WithPages(bad, pages), &output, relay) != 0, output.constData());
    // One line: the result's own text, then why; the reason is told once.
    const QByteArray why =
        "The card did not take the program (it cannot show its screen file, or could not put it in place) "
        "and keeps the one it had; " +
        kSaysWhere;
    QCOMPARE(ResultLine(output),
             QByteArray(relayed ? "System Error! " : "Device Disconnect: Send Data Fail! ") + why);
    QVERIFY2(output.count(why) == 1, output.constData());
    QVERIFY2(card.logSays("server.log", "program refused"), qPrintable(Logs(card)));
    // The PC heard the refusal before the received files went (the check
    // that removes them logs the reason): thousands of pages take long.
    const QByteArray log = card.log("server.log");
    const int answered = log.lastIndexOf("program not taken: answered");
    QVERIFY2(answered >= 0 && answered < log.lastIndexOf("program refused"), log.right(3000).constData());
    QVERIFY2(readFile(card.cardPath(kLastRefusal)).startsWith("program refused"),
             readFile(card.cardPath(kLastRefusal)).constData());
    QCOMPARE(FolderContents(factory), kept);
    // Its files go once the PC has heard of it.
    QVERIFY2(VlTest::waitUntil([&] { return !QFileInfo::exists(card.cardPath(kStaging)); }, 30000),
             qPrintable(Logs(card)));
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

namespace {

// A screen file as the editor writes it, told another way.
struct Told {
    const char* name;
    std::function<QByteArray(QByteArray)> edit;
    int width;  // what the player plays it at; 0: the server refuses it
};

// text put in before the screen's first program: after its attributes and lists.
QByteArray InScreen(QByteArray file, const QByteArray& text) {
    return file.insert(file.indexOf("<Node Level=\"2\""), text);
}

QByteArray Utf16(const QByteArray& file) {
    const QString text = QString::fromUtf8(file).replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text)
        bytes += char(c.unicode() & 0xFF), bytes += char(c.unicode() >> 8);
    return bytes;
}

// The area's list given twice: the first names a page that is not there.
QByteArray ListTwice(QByteArray file) {
    const int from = file.indexOf("<List Name=\"EffectsList\"");
    const int to = file.indexOf("</List>", from) + int(strlen("</List>"));
    const QByteArray list = file.mid(from, to - from);
    return file.insert(from, QByteArray(list).replace("/sub/page0.png", "/sub/none.png"));
}

// count more areas of size at (0, 0) put in after the program's one: they
// hold no pages and show nothing.
QByteArray MoreAreas(QByteArray file, int count, const QSize& size) {
    const QByteArray area = QStringLiteral(
                                "<Node Level=\"3\" Type=\"2\"><Attribute Name=\"Width\">%1</Attribute>"
                                "<Attribute Name=\"Height\">%2</Attribute></Node>\n")
                                .arg(size.width())
                                .arg(size.height())
                                .toUtf8();
    const int end = file.lastIndexOf("</Node>", file.lastIndexOf("</Node>") - 1);
    return file.insert(end, area.repeated(count));
}

// A peer that sends a folder as it stands, with no check of its own (the
// PC's link sends no file it cannot read); true when the card took it.
bool PeerSend(BootedCard& card, const QString& folder) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(card.tcpPort());
    to.sin_addr.s_addr = htonl(card.address().toIPv4Address());
    bool taken = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const auto login = Vl::Wire::EncodeSessionLogIn(Vl::Wire::kSubTypeTransfer);
        const QByteArray back =
            ServerKit::sendAll(fd, QByteArray(reinterpret_cast<const char*>(login.data()), int(login.size())))
                ? ServerKit::recvExact(fd, 8)
                : QByteArray();
        uint8_t status = 0;
        taken = Vl::Wire::DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(back.constData()),
                                                 size_t(back.size()), &status) &&
                status == Vl::Wire::kLogInAccepted && ProgramSender(fd).sendFolder(folder);
    }
    close(fd);
    return taken;
}

const QList<Told> kTold = {
    {"a CR inside a name, the size named again",
     [](QByteArray f) {
         return InScreen(
             f, "<Attribute Name=\"wid\rth\">96</Attribute><Attribute Name=\"hei\rght\">32</Attribute>");
     },
     128},
    {"CR LF line ends", [](QByteArray f) { return f.replace("\n", "\r\n"); }, 128},
    {"CR line ends", [](QByteArray f) { return f.replace("\n", "\r"); }, 128},
    {"the width named twice",
     [](QByteArray f) { return InScreen(f, "<Attribute Name=\"width\">96</Attribute>"); }, 96},
    {"the width as a character reference",
     [](QByteArray f) { return f.replace("\"width\">128<", "\"width\">&#57;6<"); }, 96},
    {"the width from an entity the file declares",
     [](QByteArray f) {
         f.replace("\"width\">128<", "\"width\">&w;<");
         return f.insert(f.indexOf("<Node"), "<!DOCTYPE Node [<!ENTITY w \"96\">]>\n");
     },
     96},
    {"a UTF-8 byte order mark", [](QByteArray f) { return f.prepend("\xEF\xBB\xBF"); }, 128},
    {"UTF-16", [](QByteArray f) { return Utf16(f); }, 128},
    {"Latin-1 declared",
     [](QByteArray f) {
         f.replace("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
         return InScreen(f, "<Attribute Name=\"note\">caf\xE9</Attribute>");
     },
     128},
    {"a byte that is no UTF-8",
     [](QByteArray f) { return InScreen(f, "<Attribute Name=\"note\">caf\xE9</Attribute>"); }, 0},
    {"a NUL",
     [](QByteArray f) { return InScreen(f, QByteArray("<Attribute Name=\"note\">a\0b</Attribute>", 36)); },
     0},
    {"a screen after the screen's end",
     [](QByteArray f) {
         return f.append("<Node Level=\"1\" Type=\"0\"><Attribute Name=\"width\">96</Attribute></Node>");
     },
     128},
    {"bytes that are no text after the screen's end", [](QByteArray f) { return f.append("\xFF\xFE"); }, 0},
    {"the area's list given twice", [](QByteArray f) { return ListTwice(f); }, 128},
    {"a CR inside the area's width, named again",
     [](QByteArray f) {
         return f.replace(
             "<Attribute Name=\"Width\">64</Attribute>",
             "<Attribute Name=\"Width\">64</Attribute><Attribute Name=\"Wid\rth\">600</Attribute>");
     },
     128},
    {"cut off", [](QByteArray f) { return f.left(f.size() / 2); }, 0},
    // The program has one area already.
    {"the most areas a program shows",
     [](QByteArray f) { return MoreAreas(f, Vl::Wire::kMostAreasInProgram - 1, QSize(8, 8)); }, 128},
    {"an area more", [](QByteArray f) { return MoreAreas(f, Vl::Wire::kMostAreasInProgram, QSize(0, 0)); },
     0},
    {"areas covering more than a program shows",
     [](QByteArray f) {
         return MoreAreas(f, 4, QSize(Vl::Wire::kLargestScreenWidth, Vl::Wire::kLargestScreenHeight));
     },
     0},
};

}  // namespace

// Whatever a screen file holds, the server's check and the player read it
// alike: a file the check takes plays with the values it judged (a key
// given twice, another encoding, bytes after the end, line ends of any
// kind), and one it refuses never reaches the player, which plays on what
// it had. The player's memory stays flat.
void TstCardFaults::checkAndPlayerJudgeAlike() {
    BootedCard card(QStringLiteral("Z6-0000000057"), 128, 64);
    QTemporaryDir pc;
    QImage shown = Page(Qt::blue, Qt::yellow);
    QVERIFY2(StartWithProgram(card, pc.path(), shown), qPrintable(Logs(card)));
    const long memory = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:");
    QVERIFY(memory > 0);
    for (int i = 0; i < kTold.size(); ++i) {
        const Told& told = kTold.at(i);
        const QImage page = Page(QColor::fromHsv(i * 360 / kTold.size(), 255, 255), Qt::black);
        const QString folder = MakeProgram(pc.path() + QStringLiteral("/told%1").arg(i), page);
        QVERIFY(writeFile(folder + "/config.qvx", told.edit(readFile(folder + "/config.qvx"))));
        const QByteArray loaded =
            QByteArray("screen::width = [") + QByteArray::number(told.width) + "], height = [64]";
        const int loads = card.log("dravo.log").count(loaded);
        const int refusals = card.log("server.log").count("program refused");
        const bool taken = PeerSend(card, folder);
        const QString what = QStringLiteral("%1:\n%2").arg(told.name, Logs(card));
        if (told.width == 0) {
            QVERIFY2(!taken, qPrintable(what));
            QVERIFY2(card.logSays("server.log", "program refused", refusals + 1), qPrintable(what));
        } else {
            QVERIFY2(taken, qPrintable(what));
            QVERIFY2(card.logSays("dravo.log", loaded, loads + 1, 15000), qPrintable(what));
            shown = page;
        }
        QVERIFY2(Shows(card, shown), qPrintable(what));
    }
    const long grown = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:") - memory;
    QVERIFY2(grown < 64 * 1024, qPrintable(QString::number(grown)));
}

// Program B after program A with a screen file byte for byte A's, but
// another picture under the same name, or none: the card shows B's, or the
// send fails. The card's copy of a file is taken
// for the program's own only when the PC knows it put it there.
void TstCardFaults::sameScreenFileNewPicture_data() {
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<bool>("pictured");  // B has a picture of its own
    QTest::newRow("directly, another picture") << false << true;
    QTest::newRow("through the relay, another picture") << true << true;
    QTest::newRow("through the relay, no picture") << true << false;
}

void TstCardFaults::sameScreenFileNewPicture() {
    QFETCH(bool, relayed);
    QFETCH(bool, pictured);
    BootedCard card(QStringLiteral("Z6-0000000057"), 128, 64);
    QTemporaryDir pc;
    QStringList relay;
    VlTest::Child relayServer;
    if (relayed)
        QVERIFY(ThroughRelay(card, pc.path(), &relayServer, &relay));
    // The send writes the program's size into the screen file it sends: B's
    // files add up to A's (a filler makes up the difference), so that the
    // card is sent the same screen file twice.
    const int filler = 4096;
    const QImage a = Page(Qt::red, Qt::yellow);
    QVERIFY(card.start());
    const QString old = MakeProgram(pc.path() + "/old", a, 128, filler);
    QVERIFY(card.send(pc.path() + "/app", old, nullptr, relay) == 0);
    QVERIFY2(Shows(card, a), qPrintable(Logs(card)));
    const QString factory = card.cardPath(kFactory);
    const QByteArray screen = readFile(old + "/config.qvx");
    const QByteArray onCard = readFile(factory + "/config.qvx");
    QVERIFY(!onCard.isEmpty());

    const QString b = pc.path() + "/b";
    const QImage green = Page(Qt::green, Qt::blue);
    MakeProgram(b, green);
    QVERIFY(writeFile(b + "/config.qvx", screen));
    if (!pictured)
        QVERIFY(QFile::remove(b + "/sub/page0.png"));
    const qint64 pageA = QFileInfo(old + "/sub/page0.png").size();
    const qint64 pageB = pictured ? QFileInfo(b + "/sub/page0.png").size() : 0;
    QVERIFY(writeFile(b + "/filler.bin", QByteArray(int(filler + pageA - pageB), 'f')));
    QByteArray output;
    const int sent = card.send(pc.path() + "/app", b, &output, relay);
    if (sent == 0) {
        QCOMPARE(readFile(factory + "/config.qvx"), onCard);
        QCOMPARE(QFileInfo::exists(factory + "/sub/page0.png"), pictured);
        if (pictured) {
            QCOMPARE(readFile(factory + "/sub/page0.png"), readFile(b + "/sub/page0.png"));
            QVERIFY2(Shows(card, green), qPrintable(Logs(card)));
        } else {
            QVERIFY2(
                VlTest::waitUntil(
                    [&] { return Differences(Vl::Card::ComposeScreen(card.root().path(), kArea), a) != 0; },
                    10000),
                qPrintable(Logs(card)));
        }
    } else {
        QVERIFY2(!output.contains("Send Success!"), output.constData());
    }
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

// Pictures the editor never makes, far larger than their area (one is
// 20000 x 20000, 1.6 GB decoded, under 2 MB on disk), sent as a program's
// first page before a page as the editor makes it. The player never decodes
// one at its own size: within what the card decodes it is scaled to its area
// as it is decoded and shows, past that it is not decoded and its page shows
// nothing. The player's memory stays flat and the next page shows.
void TstCardFaults::largePicturesKeepPlayerMemory() {
    const struct {
        const char* name;
        QSize size;
        int effect;
        QColor colour;  // invalid: not shown
    } pictures[] = {
        {"four times its area", QSize(256, 128), 1, Qt::green},
        {"5000 x 5000", QSize(5000, 5000), 1, Qt::magenta},
        {"20000 x 20000", QSize(20000, 20000), 1, QColor()},
        {"a strip of 20000 x 20000", QSize(20000, 20000), 43, QColor()},
    };
    BootedCard card(QStringLiteral("Z6-0000000058"), 128, 64);
    QTemporaryDir pc;
    QVERIFY2(StartWithProgram(card, pc.path(), Page(Qt::blue, Qt::yellow)), qPrintable(Logs(card)));
    const long memory = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:");
    QVERIFY(memory > 0);
    int i = 0;
    for (const auto& picture : pictures) {
        const QImage next = Page(QColor::fromHsv(60 * i, 255, 255), Qt::black);
        const QString folder = MakeProgram(pc.path() + QStringLiteral("/picture%1").arg(i++), next);
        QVERIFY(VlTest::WriteHugePng(folder + "/sub/picture.png", picture.size.width(), picture.size.height(),
                                     picture.colour.isValid() ? picture.colour : Qt::red));
        QByteArray screen = readFile(folder + "/config.qvx");
        const int from = screen.indexOf("<ListItem");
        const QByteArray page = screen.mid(from, screen.indexOf('\n', from) + 1 - from);
        screen.insert(from, QByteArray(page)
                                .replace("/sub/page0.png", "/sub/picture.png")
                                .replace("DisplayEffects=\"1\"",
                                         "DisplayEffects=\"" + QByteArray::number(picture.effect) + '"')
                                .replace("RemainInterval=\"50\"", "RemainInterval=\"30\""));
        // A strip not shown still runs through the area: at the fastest speed.
        screen.replace("<Attribute Name=\"Width\">64</Attribute>",
                       "<Attribute Name=\"Speed\">8</Attribute><Attribute Name=\"Width\">64</Attribute>");
        QVERIFY(writeFile(folder + "/config.qvx", screen));
        const int refusals = card.log("dravo.log").count("more than the card decodes");
        QByteArray output;
        QVERIFY2(card.send(pc.path() + "/app", folder, &output) == 0, output.constData());
        const QString what = QStringLiteral("%1:\n%2").arg(picture.name, Logs(card));
        if (picture.colour.isValid()) {
            QImage shown(next.size(), QImage::Format_ARGB32);
            shown.fill(picture.colour);
            QVERIFY2(Shows(card, shown), qPrintable(what));
        } else {
            QVERIFY2(card.logSays("dravo.log", "more than the card decodes", refusals + 1), qPrintable(what));
        }
        QVERIFY2(Shows(card, next), qPrintable(what));
        const long grown = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:") - memory;
        QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("%1: %2 KiB").arg(picture.name).arg(grown)));
    }
}

// The other pictures the player decodes from what it is sent or a stick
// holds, each far larger than what the card decodes (8000 x 8000, 256 MB
// decoded, a few KB on disk): a clock's glyph, the tip a stick shows once
// it has copied its program, the tip of a stick made for another card
// model. None is decoded, the log says so, the player's memory stays flat
// and the rest of the sign, or the next program, shows.
void TstCardFaults::largePicturesElsewhereKeepPlayerMemory_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("a clock's glyph beside a page") << "clock";
    QTest::newRow("the stick's copied tip, then its program") << "copied";
    QTest::newRow("the stick's tip for another model, then a sent program") << "other model";
}

void TstCardFaults::largePicturesElsewhereKeepPlayerMemory() {
    QFETCH(QString, road);
    BootedCard card(QStringLiteral("Z6-0000000059"), 128, 64);
    card.root().setSetting("usb_scan_ms", "200");
    QTemporaryDir pc;
    QVERIFY2(StartWithProgram(card, pc.path(), Page(Qt::blue, Qt::yellow)), qPrintable(Logs(card)));
    const long memory = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:");
    QVERIFY(memory > 0);
    const QImage next = Page(Qt::green, Qt::black);
    const auto huge = [](const QString& path) { return VlTest::WriteHugePng(path, 8000, 8000, Qt::red); };
    const auto insert = [&](const QString& stick) {
        QProcess p;
        p.start(VlTest::binary("vl-stick"), {"--card-root", card.root().path(), "insert", "--node", "sda1",
                                             "--blocks", "1000", "--size", "0", "--free", "0", stick});
        return p.waitForFinished(10000) && p.exitCode() == 0;
    };
    if (road == "clock") {
        // The page's area and, beside it, a digital clock whose digit strip
        // is the huge glyph.
        const QString folder = pc.path() + "/clock";
        QVERIFY(QDir().mkpath(folder + "/sub"));
        auto screen = DravoTest::MakeScreen({{"width", "128"}, {"height", "64"}, {"DeviceModel", "Z6"}});
        Vl::VNode* area = DravoTest::AddProgram(screen.get(), {}, 1, 2)->children().at(0);
        const DravoTest::Attributes place{{"X", "32"}, {"Y", "16"}, {"Width", "64"}, {"Height", "32"}};
        for (auto it = place.begin(); it != place.end(); ++it)
            area->SetAttribute(it.key(), it.value());
        DravoTest::AddPage(area, folder, "sub/page0.png", next, 50);
        area->GetList("EffectsList")->items()->first()->insert("FileName", "/sub/page0.png");
        auto* clock = new Vl::VNode(Vl::EN_Area, 3);
        const DravoTest::Attributes keys{{"x", "96"},           {"y", "0"},         {"width", "32"},
                                         {"height", "32"},      {"ClockType", "1"}, {"ImageNo", "1000"},
                                         {"timeZone", "+08:00"}};
        for (auto it = keys.begin(); it != keys.end(); ++it)
            clock->SetAttribute(it.key(), it.value());
        area->parent()->AddChild(clock);
        QVERIFY(DravoTest::WriteScreen(screen.get(), folder + "/config.qvx"));
        QVERIFY(huge(folder + "/digital_1000_timeNumber.png"));
        QByteArray output;
        QVERIFY2(card.send(pc.path() + "/app", folder, &output) == 0, output.constData());
    } else {
        const bool copied = road == "copied";
        const QString stick = pc.path() + "/stick";
        QVERIFY(DravoTest::WritePageProgram(stick + "/vorel", next, {{"DeviceModel", copied ? "Z6" : "Z9"}}));
        QVERIFY(QDir().mkpath(stick + "/vorel/tips"));
        QVERIFY(!copied || writeFile(stick + "/vorel/tips/OfflinePlay.flag", QByteArray()));
        QVERIFY(huge(stick + (copied ? "/vorel/tips/CopyFinish.png" : "/vorel/tips/DevNotMatch.png")));
        QVERIFY(insert(stick));
    }
    if (road == "copied")
        QVERIFY2(card.logSays("dravo.log", "End To Copy<<<<<<<<<<<<<<<<<<<<< done", 1, 30000),
                 qPrintable(Logs(card)));
    if (road == "other model") {
        // The tip is not shown: the program the card had goes on, and the
        // next one sent shows.
        QVERIFY2(card.logSays("dravo.log", "Dev NOT the same", 1, 30000), qPrintable(Logs(card)));
        QVERIFY2(Shows(card, Page(Qt::blue, Qt::yellow)), qPrintable(Logs(card)));
        QByteArray output;
        QVERIFY2(card.send(pc.path() + "/app", MakeProgram(pc.path() + "/next", next), &output) == 0,
                 output.constData());
    }
    QVERIFY2(Shows(card, next), qPrintable(Logs(card)));
    const long grown = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:") - memory;
    QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("%1: %2 KiB").arg(road).arg(grown)));
    QVERIFY2(card.logSays("dravo.log", "more than the card decodes"), qPrintable(Logs(card)));
}

// Strips of the continuous effects as long as the editor makes them on the
// widest screen (896 x 32768, 117 MB decoded: a long text scrolling up),
// each in an area of its own beside a page. A strip runs through its area
// whole, so it is held whole while it plays: the strips on show hold two
// such at most. One past that plays empty (said in the log), the rest of
// the sign plays, and the next program's strips all play: the memory stays
// within two strips.
void TstCardFaults::stripsHeldAtOnceAreBounded_data() {
    QTest::addColumn<int>("strips");
    QTest::newRow("two of the longest strips") << 2;
    QTest::newRow("four of them") << 4;
}

void TstCardFaults::stripsHeldAtOnceAreBounded() {
    QFETCH(int, strips);
    // The areas of the strips, around the page's (32, 16, 64, 32).
    const QRect places[] = {QRect(0, 0, 128, 16), QRect(0, 48, 128, 16), QRect(0, 16, 32, 32),
                            QRect(96, 16, 32, 32)};
    BootedCard card(QStringLiteral("Z6-0000000060"), 128, 64);
    QTemporaryDir pc;
    QVERIFY2(StartWithProgram(card, pc.path(), Page(Qt::blue, Qt::yellow)), qPrintable(Logs(card)));
    const long memory = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:");
    QVERIFY(memory > 0);
    // Strips of the longest held at once.
    const int held = int(Vl::Card::kMostStripPixelsHeld / Vl::Card::kMostPicturePixels);
    // A program of the page and count areas, each running an opaque strip
    // of colour up at the fastest speed, on show for the time given.
    const QString folder = pc.path() + "/strips";
    QVERIFY(QDir().mkpath(folder + "/sub"));
    auto screen = DravoTest::MakeScreen({{"width", "128"}, {"height", "64"}, {"DeviceModel", "Z6"}});
    const auto add = [&](const QString& tag, const QImage& page, int count, const QColor& colour,
                         const char* time) {
        Vl::VNode* program =
            DravoTest::AddProgram(screen.get(), {{"play_model", "1"}, {"play_time", time}}, 1 + count, 2);
        for (int i = 0; i <= count; ++i) {
            Vl::VNode* area = program->children().at(i);
            const QRect place = i == 0 ? QRect(32, 16, 64, 32) : places[i - 1];
            area->SetAttribute("X", QString::number(place.x()));
            area->SetAttribute("Y", QString::number(place.y()));
            area->SetAttribute("Width", QString::number(place.width()));
            area->SetAttribute("Height", QString::number(place.height()));
            const QString file = QStringLiteral("sub/%1%2.png").arg(tag).arg(i);
            DravoTest::AddPage(area, folder, file, i == 0 ? page : QImage(), 50);
            Vl::VList::Item* item = area->GetList("EffectsList")->items()->first();
            item->insert("FileName", "/" + file);
            if (i == 0)
                continue;
            area->SetAttribute("Speed", "8");
            item->insert("DisplayEffects", "45");
            if (!VlTest::WriteHugePng(folder + "/" + file, 896, 32768, colour, true))
                return false;
        }
        return true;
    };
    // How many strip areas show their colour.
    const auto lit = [&](int count, const QColor& colour) {
        const QImage screen = Vl::Card::ComposeScreen(card.root().path(), QRect(128, 0, 128, 64));
        int n = 0;
        for (int i = 0; i < count; ++i)
            n += screen.pixel(places[i].center()) == colour.rgb();
        return n;
    };
    const long bound = long(Vl::Card::kMostStripPixelsHeld * 4 / 1024) + 32 * 1024;
    const auto within = [&] {
        const long grown = VlTest::procStatusKib(Pid(card, "dravo"), "VmHWM:") - memory;
        return grown < bound ? QString() : QStringLiteral("grew %1 KiB, bound %2 KiB").arg(grown).arg(bound);
    };
    const int refusals = card.log("dravo.log").count("holds beside the strips on show");
    // The strips' program, then one of as many strips as are held: the
    // rotation starts the second while the first's widgets still stand.
    const QImage page = Page(Qt::green, Qt::black);
    const QImage next = Page(Qt::cyan, Qt::black);
    QVERIFY(add("strips", page, strips, Qt::magenta, "00:00:15"));
    QVERIFY(add("next", next, held, Qt::yellow, "00:10:00"));
    QVERIFY(DravoTest::WriteScreen(screen.get(), folder + "/config.qvx"));
    QByteArray output;
    QVERIFY2(card.send(pc.path() + "/app", folder, &output) == 0, output.constData());
    QVERIFY2(Shows(card, page), qPrintable(Logs(card)));
    QVERIFY2(VlTest::waitUntil([&] { return lit(strips, Qt::magenta) >= qMin(strips, held); }, 20000),
             qPrintable(Logs(card)));
    QVERIFY2(within().isEmpty(), qPrintable(within()));
    if (strips > held) {
        QVERIFY2(card.logSays("dravo.log", "holds beside the strips on show", refusals + strips - held),
                 qPrintable(Logs(card)));
        QCOMPARE(lit(strips, Qt::magenta), held);
    }
    // The strips of the program before are let go as it ends: the next
    // one's all play from the start.
    QVERIFY2(VlTest::waitUntil([&] { return Shows(card, next); }, 30000), qPrintable(Logs(card)));
    QVERIFY2(VlTest::waitUntil([&] { return lit(held, Qt::yellow) == held; }, 20000), qPrintable(Logs(card)));
    QCOMPARE(card.log("dravo.log").count("holds beside the strips on show"),
             refusals + qMax(0, strips - held));
    QVERIFY2(within().isEmpty(), qPrintable(within()));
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
    // Idle, the server's own memory (its heap and stacks) is small in any
    // build; with the code it maps, under 8 MiB where it is built as the
    // card's is (a GUI library would add some 4.5 MiB of code).
    const long idle = VlTest::procStatusKib(server, "VmRSS:");
    const long own = VlTest::procStatusKib(server, "RssAnon:");
    qInfo("server idle: %ld KiB, %ld KiB of them its own", idle, own);
    if (!VlTest::kSanitized)
        QVERIFY2(own > 0 && own < 2 * 1024, qPrintable(QString::number(own)));
    if (!VlTest::kSanitized && VlTest::kOptimized)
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
    const QByteArray loaded = "screen::width = [128]";
    const int loads = card.log("dravo.log").count(loaded);
    QVERIFY2(card.send(pc.path() + "/app", program, &output) == 0, output.constData());
    // The player reads all of it before it shows anything: on a busy
    // machine that takes longer than a page takes to show.
    QVERIFY2(card.logSays("dravo.log", loaded, loads + 1, 60000), qPrintable(Logs(card)));
    QVERIFY2(Shows(card, next), qPrintable(Logs(card)));
    // AddressSanitizer holds freed blocks back in its quarantine, so only a
    // plain build shows what the server really keeps.
    const long grown = VlTest::procStatusKib(server, "VmHWM:") - peak;
    if (!VlTest::kSanitized)
        QVERIFY2(grown < 8 * 1024, qPrintable(QString::number(grown)));
}

// The card's program folder on a disk that fills during the send, or that
// is read-only, directly and through the relay: the send fails, the sign
// keeps the program it had, and the card's log and its last refusal name
// the file and the system's reason. The relay's answer says only that the
// block was not written: the PC says which file and where the reason is;
// directly, a full card only ends the connection. A read-only card answers
// at once that it cannot take a program: the PC says so, not that the
// connection failed or that another send holds the card.
void TstCardFaults::failingDiskIsNamed_data() {
    QTest::addColumn<bool>("relayed");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QByteArray>("result");  // the result's own text
    QTest::addColumn<QByteArray>("said");    // by the PC after it, with where the card says why
    QTest::addColumn<QByteArray>("logged");  // by the card, in its log and its last refusal
    const QByteArray full = "dravo_data/factory/filler.bin: No space left on device, errno: 28.";
    const QByteArray readOnly = "Read-only file system";
    QTest::newRow("full, direct") << false << false << QByteArray("Device Disconnect: Send Data Fail!")
                                  << QByteArray(
                                         "The connection to the card broke part-way: the card ends a "
                                         "transfer it cannot store (a full disk, for one)")
                                  << full;
    QTest::newRow("full, through the relay")
        << true << false << QByteArray("System Error!")
        << QByteArray("The card answered that it could not write filler.bin") << full;
    QTest::newRow("read-only, direct")
        << false << true << QByteArray("System Error!")
        << QByteArray(
               "The card answered that it has no folder to receive the program into (a "
               "read-only or full disk, for one) and keeps the one it had")
        << readOnly;
    QTest::newRow("read-only, through the relay")
        << true << true << QByteArray("System Error!")
        << QByteArray(
               "The card answered that it could not empty its folder for the program (a "
               "read-only or full disk, for one)")
        << readOnly;
}

void TstCardFaults::failingDiskIsNamed() {
    QFETCH(bool, relayed);
    QFETCH(bool, readOnly);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, logged);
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
    QVERIFY(readOnly ? disk.ReadOnly() : disk.Fill(1 << 20));

    QByteArray output;
    QVERIFY(card.send(pc.path() + "/app",
                      MakeProgram(pc.path() + "/big", Page(Qt::green, Qt::magenta), 128, 3 << 20), &output,
                      relay) != 0);
    const QByteArray cause = said + "; " + kSaysWhere;
    // A card that ends the transfer breaks it while the PC still sends or
    // while it waits for the answer: either is the truth, told once.
    const QByteArray line = ResultLine(output);
    const QByteArray otherPhase = QByteArray(result).replace("Send Data Fail!", "Recv Data Fail!");
    QVERIFY2(line == result + ' ' + cause || line == otherPhase + ' ' + cause, line.constData());
    QVERIFY2(output.count(cause) == 1, output.constData());
    // The relay's answer may reach the PC before the line reaches the log.
    QVERIFY2(card.logSays("server.log", logged), (output + card.log("server.log").right(3000)).constData());
    QVERIFY2(readFile(card.cardPath(kLastRefusal)).contains(logged),
             readFile(card.cardPath(kLastRefusal)).constData());
    QCOMPARE(FolderContents(factory), kept);
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
}

// A program received logs a few lines, whatever its number of files (two
// lines each would turn the 1 MiB log over within a few long texts), and
// the reason of the last refusal stays where the PC's message says.
void TstCardFaults::programLogsAFewLines() {
    BootedCard card(QStringLiteral("Z6-0000000059"), 128, 64);
    QTemporaryDir pc;
    const QString app = pc.path() + "/app";
    QVERIFY2(StartWithProgram(card, pc.path(), Page(Qt::blue, Qt::yellow)), qPrintable(Logs(card)));
    QByteArray output;
    QVERIFY(card.send(app, MakeProgram(pc.path() + "/bad", Page(Qt::green, Qt::magenta), 65535, 64, 0),
                      &output) != 0);
    QVERIFY2(output.contains(kSaysWhere), output.constData());
    const QByteArray reason = readFile(card.cardPath(kLastRefusal));
    QVERIFY2(reason.contains("65535"), reason.constData());

    // 1,000 pages: two log lines each would be some 100 KB.
    const QColor colours[] = {Qt::green, Qt::cyan, Qt::magenta};
    for (const QColor& c : colours) {
        const QImage page = Page(c, Qt::black);
        const qint64 before = card.log("server.log").size();
        QVERIFY2(card.send(app, WithPages(MakeProgram(pc.path() + "/" + c.name(), page), 1000), &output) == 0,
                 output.constData());
        QVERIFY2(Shows(card, page), qPrintable(Logs(card)));
        const qint64 grown = card.log("server.log").size() - before;
        QVERIFY2(grown >= 0 && grown < 4096, qPrintable(QString::number(grown)));
    }
    QCOMPARE(readFile(card.cardPath(kLastRefusal)), reason);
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
