// A booted card (vl-cardboot, the real server and player, the real send)
// when something goes wrong on its side: its server killed in the middle
// of a send, a screen file it cannot show, a disk that fills up during a
// send. The sign keeps what it had, and the card's logs say why.
#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include "bootedcard.h"
#include "cardscreen.h"
#include "screenfixture.h"
#include "serverkit.h"
#include "smallfs.h"
#include "vltestsupport.h"

using DravoTest::Differences;
using DravoTest::Page;
using VlTest::readFile;
using VlTest::writeFile;

class TstCardFaults : public QObject {
    Q_OBJECT
private slots:
    void serverKilledMidSend();
    void relaySendLeftToResumeOutlivesServer();
    void unshowableScreenKeepsProgram();
    void fullDiskIsNamedInLog();
    void fullStickKeepsItsInformationFile();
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

void StartSend(QProcess& send, BootedCard& card, const QString& work, const QString& folder) {
    send.setProcessEnvironment(card.pcEnvironment(work));
    send.setProcessChannelMode(QProcess::MergedChannels);
    send.start(
        VlTest::binary("vl-send"),
        {"--wait", "20", "--add", QStringLiteral("%1:%2").arg(card.address().toString()).arg(card.udpPort()),
         card.id(), folder});
}

// The send's exit status, -1 when it did not end.
int Send(BootedCard& card, const QString& work, const QString& folder, QByteArray* output = nullptr) {
    QProcess send;
    StartSend(send, card, work, folder);
    const bool ended = send.waitForFinished(60000);
    if (output)
        *output = send.readAll();
    return ended ? send.exitCode() : -1;
}

bool Shows(BootedCard& card, const QImage& page) {
    return VlTest::waitUntil(
        [&] { return Differences(Vl::Card::ComposeScreen(card.root().path(), kArea), page) == 0; }, 10000);
}

qint64 Pid(BootedCard& card, const char* program) {
    return readFile(card.cardPath(QStringLiteral("/var/run/%1.pid").arg(program))).trimmed().toLongLong();
}

// The card started and playing a first program, which shows page.
bool StartWithProgram(BootedCard& card, const QString& work, const QImage& page) {
    if (!card.start() || Send(card, work + "/app", MakeProgram(work + "/old", page)) != 0)
        return false;
    return Shows(card, page);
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
    StartSend(send, card, pc.path() + "/app",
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

// A screen file whose width the card cannot show: the player keeps the
// program it had, says so once, and nothing logs per frame afterwards.
void TstCardFaults::unshowableScreenKeepsProgram() {
    BootedCard card(QStringLiteral("Z6-0000000053"), 128, 64);
    QTemporaryDir pc;
    const QImage old = Page(Qt::blue, Qt::yellow);
    QVERIFY2(StartWithProgram(card, pc.path(), old), qPrintable(Logs(card)));

    // The same program again, but for a screen of width -5.
    QCOMPARE(Send(card, pc.path() + "/app", MakeProgram(pc.path() + "/bad", old, -5)), 0);
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
    const QByteArray refused = "a screen of -5 x 64 cannot be shown";
    QVERIFY2(card.logSays("dravo.log", refused, 1, 15000), qPrintable(Logs(card)));
    // The display hardware never heard of a screen 0 wide.
    QVERIFY2(!card.log("serial.log").contains("a5 03 00 00 40 00 a5"), card.log("serial.log").constData());
    const qint64 logged = card.log("dravo.log").size();
    // No growth to wait for: a while of play is what shows it.
    QTest::qWait(3000);
    QVERIFY2(card.log("dravo.log").size() - logged < 1024, card.log("dravo.log").right(2000).constData());
    QCOMPARE(card.log("dravo.log").count(refused), 1);
    QVERIFY2(Shows(card, old), qPrintable(Logs(card)));
}

// The card's program folder on a disk that fills during the send: the send
// fails, the sign keeps the program it had, and the card's log names the
// file and the system's reason.
void TstCardFaults::fullDiskIsNamedInLog() {
    BootedCard card(QStringLiteral("Z6-0000000054"), 128, 64);
    VlTest::SmallFs disk;
    QString why;
    if (!disk.MountOver(card.cardPath("/home/root/dravo_data"), 4 << 20, &why))
        QSKIP(qPrintable(why));
    QTemporaryDir pc;
    const QImage old = Page(Qt::blue, Qt::yellow);
    QVERIFY2(StartWithProgram(card, pc.path(), old), qPrintable(Logs(card)));
    const QString factory = card.cardPath(kFactory);
    const QMap<QString, QByteArray> kept = FolderContents(factory);
    QVERIFY(disk.Fill(1 << 20));

    QByteArray output;
    QVERIFY(Send(card, pc.path() + "/app",
                 MakeProgram(pc.path() + "/big", Page(Qt::green, Qt::magenta), 128, 3 << 20), &output) != 0);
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

QTEST_MAIN(TstCardFaults)
#include "tst_cardfaults.moc"
