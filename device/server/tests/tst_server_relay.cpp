// The card's relay link against the server process, the test playing the
// relay server: framing, the lock and what releases it, names from the
// network, the progress table of a cut file, the folder's one-writer lock,
// and what ends the link.
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "serverkit.h"
#include "smallfs.h"
#include "vltestsupport.h"
#include "vl/card/cardroot.h"
#include "vl/card/staging.h"

using namespace Vl::Wire;

namespace {

const char kFactory[] = "/home/root/dravo_data/factory";
// Seconds without a request after which the card lets a relay lock go.
constexpr int kLockSilence = 3;
const char kStaging[] = "/home/root/dravo_data/factory.recv";

QByteArray Q(const std::vector<uint8_t>& v) { return ServerKit::bytes(v); }
const uint8_t* U(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

// One relay message from fd (empty when none comes).
QByteArray RecvMessage(int fd, int timeout_ms = 3000) {
    const QByteArray head = ServerKit::recvExact(fd, 4, timeout_ms);
    if (head.size() < 4)
        return QByteArray();
    return head + ServerKit::recvExact(fd, int(GetU32(U(head))) - 4, timeout_ms);
}

}  // namespace

class ServerRelayTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void logInAndSplitMessages();
    void names_data();
    void names();
    void changesNeedTheLock();
    void lockNeedsALivePc();
    void fillTableOfCutFile();
    void everyRequestGetsItsAnswer();
    void otherWriterHoldsFolder();
    void badLengthEndsLink_data();
    void badLengthEndsLink();
    void relayThatDoesNotRead();
    void fullDiskNamedInLog_data();
    void fullDiskNamedInLog();

private:
    // A card and a relay for it, neither started.
    void NewCard();
    // Waits for the card's connection, checks its log-in and accepts it.
    int AcceptCard();
    QByteArray Ask(const QByteArray& request);

    std::unique_ptr<ServerKit> kit_;
    std::unique_ptr<QTcpServer> relay_;
    int card_ = -1;
};

void ServerRelayTest::init() {
    NewCard();
    QVERIFY(kit_->start());
    card_ = AcceptCard();
    QVERIFY(card_ >= 0);
}

void ServerRelayTest::NewCard() {
    kit_.reset(new ServerKit);
    relay_.reset(new QTcpServer);
    // A port above 32767, which the card's address file holds as a negative
    // 16-bit number (40000 as -25536).
    for (quint16 port = 40000; !relay_->listen(kit_->address(), port) && port < 40100; ++port) {
    }
    QVERIFY(relay_->isListening());
    kit_->root().setSetting("relay_retry_seconds", "1");
    kit_->root().setSetting("relay_lock_silence_seconds", QString::number(kLockSilence));
    kit_->writeCardFile("/home/root/dravo_data/remote_server",
                        QStringLiteral("ip=%1\nport=%2\nusername=bob\n")
                            .arg(kit_->address().toString())
                            .arg(qint16(relay_->serverPort()))
                            .toUtf8());
}

void ServerRelayTest::cleanup() {
    if (card_ >= 0)
        close(card_);
    card_ = -1;
    kit_.reset();
    relay_.reset();
}

int ServerRelayTest::AcceptCard() {
    if (!relay_->waitForNewConnection(5000))
        return -1;
    QTcpSocket* s = relay_->nextPendingConnection();
    const int fd = dup(int(s->socketDescriptor()));
    s->abort();
    delete s;
    const QByteArray login = ServerKit::recvExact(fd, 1 + int(kDeviceLogInLength));
    std::string user, id;
    if (login.size() != 43 || login[0] != char(kRelayMarkCard) ||
        !DecodeDeviceLogIn(U(login) + 1, kDeviceLogInLength, &user, &id) || user != "bob" || id != kCardId)
        return -1;
    ServerKit::sendAll(fd, Q(EncodeLogInBack(kRelayDeviceLogInBack, 0)));
    const QByteArray param = RecvMessage(fd);
    return param.size() == int(kDeviceParamLength) && RelayType(U(param)) == kRelayDeviceParam ? fd : -1;
}

QByteArray ServerRelayTest::Ask(const QByteArray& request) {
    ServerKit::sendAll(card_, request);
    // Ticks of the test bring the card's heartbeat between.
    QByteArray answer = RecvMessage(card_);
    while (answer.size() >= 8 && RelayType(U(answer)) == kRelayDeviceHeartbeat)
        answer = RecvMessage(card_);
    return answer;
}

void ServerRelayTest::logInAndSplitMessages() {
    // A request in two pieces, then two in one piece: each answered in turn.
    const QByteArray lock = Q(EncodeTunnelRequest(kCardId, kTunAskLock));
    ServerKit::sendAll(card_, lock.left(5));
    QVERIFY(ServerKit::silent(card_, 200));
    ServerKit::sendAll(card_, lock.mid(5) + lock + Q(EncodeRelayHeartbeat(99)) + lock);
    for (uint32_t status : {1u, 2u, 2u}) {
        const QByteArray answer = RecvMessage(card_);
        QCOMPARE(answer.size(), 48);
        QCOMPARE(GetU32(U(answer) + InTunnel(kTunStatus)), status);
    }
}

void ServerRelayTest::names_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<uint32_t>("status");
    QTest::addColumn<QString>("created");  // card path that must exist afterwards ("" none)
    QTest::newRow("nested") << QByteArray("sub/p.png") << 1u << QString("%1/sub/p.png").arg(kStaging);
    QTest::newRow("climbs out") << QByteArray("../../../escape") << 2u << QString();
    QTest::newRow("absolute") << QByteArray("/tmp/escape") << 2u << QString();
    QTest::newRow("255 bytes unterminated") << QByteArray(255, 'a') << 2u << QString();
    QTest::newRow("a progress file") << QByteArray("x.vorel.bak") << 2u << QString();
}

void ServerRelayTest::names() {
    QFETCH(QByteArray, name);
    QFETCH(uint32_t, status);
    QFETCH(QString, created);
    QCOMPARE(GetU32(U(Ask(Q(EncodeTunnelRequest(kCardId, kTunAskLock)))) + InTunnel(kTunStatus)), 1u);
    std::vector<uint8_t> create = EncodeTunnelNameU32(kCardId, kTunCreateFile, std::string(), 0);
    std::memcpy(create.data() + InTunnel(kTunName), name.constData(), size_t(name.size()));
    const QByteArray answer = Ask(Q(create));
    QCOMPARE(answer.size(), 303);
    QCOMPARE(GetU32(U(answer) + InTunnel(kTunAfterName)), status);
    if (!created.isEmpty())
        QVERIFY(QFile::exists(kit_->cardPath(created)));
    QVERIFY(!QFile::exists(kit_->cardPath("/escape")));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/escape")));
}

void ServerRelayTest::changesNeedTheLock() {
    const QByteArray noLock = Ask(Q(EncodeTunnelNameU32(kCardId, kTunCreateFile, "a.png", 0)));
    QCOMPARE(GetU32(U(noLock) + InTunnel(kTunAfterName)), 2u);
    QCOMPARE(GetU32(U(Ask(Q(EncodeTunnelRequest(kCardId, kTunCleanProgram)))) + InTunnel(kTunStatus)), 2u);
    const uint8_t byte = 'x';
    QCOMPARE(GetU32(U(Ask(Q(EncodeTunnelData(kCardId, 0, &byte, 1)))) + InTunnel(kTunDataStatus)), 2u);

    // Locked: a block out of order drops the file.
    Ask(Q(EncodeTunnelRequest(kCardId, kTunAskLock)));
    QCOMPARE(
        GetU32(U(Ask(Q(EncodeTunnelNameU32(kCardId, kTunCreateFile, "a.png", 0)))) + InTunnel(kTunAfterName)),
        1u);
    QCOMPARE(GetU32(U(Ask(Q(EncodeTunnelData(kCardId, 0, &byte, 1)))) + InTunnel(kTunDataStatus)), 1u);
    QCOMPARE(GetU32(U(Ask(Q(EncodeTunnelData(kCardId, 5, &byte, 1)))) + InTunnel(kTunDataStatus)), 2u);
    QVERIFY(!QFile::exists(kit_->cardPath(QString("%1/a.png").arg(kStaging))));

    // A data length beyond the message is refused.
    std::vector<uint8_t> lying = EncodeTunnelData(kCardId, 0, &byte, 1);
    PutU32(lying.data() + InTunnel(kTunDataLength), 5000);
    QCOMPARE(GetU32(U(Ask(Q(lying))) + InTunnel(kTunDataStatus)), 2u);
}

void ServerRelayTest::lockNeedsALivePc() {
    // The lock names no holder: a PC that went silent must not keep it, one
    // that keeps asking must, and another PC asking for it is not its holder
    // speaking.
    const QByteArray lock = Q(EncodeTunnelRequest(kCardId, kTunAskLock));
    const auto lockStatus = [&] { return GetU32(U(Ask(lock)) + InTunnel(kTunStatus)); };
    QCOMPARE(lockStatus(), 1u);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(kit_->sendSeconds(kLockSilence - 1));
        QVERIFY(Ask(Q(EncodeTunnelRequest(kCardId, kTunFileList))).size() > int(InTunnel(kTunListKind)));
    }
    QCOMPARE(lockStatus(), 2u);  // held past the bound by a PC still at work
    QVERIFY(kit_->sendSeconds(kLockSilence - 1));
    QCOMPARE(lockStatus(), 2u);
    QVERIFY(kit_->sendSeconds(1));
    QVERIFY(kit_->child().waitForOutput("lock released"));
    QCOMPARE(lockStatus(), 1u);
}

void ServerRelayTest::fillTableOfCutFile() {
    // What a cut send left: 10000 blocks written and counted.
    kit_->writeCardFile(QString("%1/.vorel.relay").arg(kStaging), QByteArray());
    kit_->writeCardFile(QString("%1/config.qvx").arg(kStaging), "<screen/>");
    kit_->writeCardFile(QString("%1/big.bin.vorel.bak").arg(kStaging), QByteArray(10000, '1'));
    QFile big(kit_->cardPath(QString("%1/big.bin").arg(kStaging)));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(10000LL * 8192));
    big.close();
    Ask(Q(EncodeTunnelRequest(kCardId, kTunAskLock)));
    QByteArray list = Ask(Q(EncodeTunnelRequest(kCardId, kTunFileList)));
    QCOMPARE(int(uint8_t(list[int(InTunnel(kTunListKind))])), int(kFileListNames));
    QCOMPARE(list.mid(int(InTunnel(kTunListNames))), QByteArray("config.qvx", 11));
    list = Ask(Q(EncodeTunnelRequest(kCardId, kTunFileList)));
    QCOMPARE(int(uint8_t(list[int(InTunnel(kTunListKind))])), int(kFileListPartFile));
    QCOMPARE(Ask(Q(EncodeTunnelRequest(kCardId, kTunFileList)))[int(InTunnel(kTunListKind))],
             char(kFileListEnd));
    QList<uint32_t> lengths;
    for (int i = 0; i < 3; ++i)
        lengths << GetU32(U(Ask(Q(EncodeTunnelName(kCardId, kTunFillTable, "big.bin")))) +
                          kTunnelHeaderLength);
    QCOMPARE(lengths, (QList<uint32_t>{278 + 8916, 278 + 1084, 278}));
}

void ServerRelayTest::everyRequestGetsItsAnswer() {
    // The PC matches an answer to the command waiting for it by its command:
    // each request the card answers, in the order a send makes them, with
    // and without the lock.
    const uint8_t byte = 'x';
    size_t used = 0;
    const QList<QByteArray> requests = {
        Q(EncodeTunnelName(kCardId, kTunFileMd5, "config.qvx")),
        Q(EncodeTunnelRequest(kCardId, kTunCleanProgram)),
        Q(EncodeTunnelNameU32(kCardId, kTunCreateFile, "a.png", 1)),
        Q(EncodeTunnelData(kCardId, 0, &byte, 1)),
        Q(EncodeTunnelName(kCardId, kTunCloseFile, "a.png")),
        Q(EncodeTunnelNameU32(kCardId, kTunCreateFile, "cut.bin", 2)),
        Q(EncodeTunnelData(kCardId, 0, &byte, 1)),
        Q(EncodeTunnelRequest(kCardId, kTunFileList)),
        Q(EncodeTunnelName(kCardId, kTunFillTable, "cut.bin")),
        Q(EncodeTunnelNameU32(kCardId, kTunOpenAndSeek, "cut.bin", 0)),
        Q(EncodeTunnelRequest(kCardId, kTunVideoNames)),
        Q(EncodeTunnelRemoveFiles(kCardId, {"cut.bin"}, &used)),
        Q(EncodeTunnelRequest(kCardId, kTunRemoveNotVideo)),
        Q(EncodeTunnelName(kCardId, kTunSendFinish, std::string())),
    };
    const QByteArray lock = Q(EncodeTunnelRequest(kCardId, kTunAskLock));
    for (bool locked : {false, true}) {
        QList<QByteArray> asked = requests;
        if (locked)
            asked.prepend(lock);
        for (const QByteArray& request : asked) {
            const uint32_t command = GetU32(U(request) + InTunnel(4));
            // Without the lock these three are left unanswered.
            if (!locked &&
                (command == kTunCloseFile || command == kTunRemoveNotVideo || command == kTunSendFinish)) {
                ServerKit::sendAll(card_, request);
                QVERIFY(ServerKit::silent(card_, 200));
                continue;
            }
            const QByteArray answer = Ask(request);
            QVERIFY2(answer.size() >= int(InTunnel(8)), qPrintable(QString::number(command)));
            QCOMPARE(GetU32(U(answer) + InTunnel(4)), TunnelAnswerTo(command));
        }
    }
}

void ServerRelayTest::otherWriterHoldsFolder() {
    auto status = [this](const QByteArray& answer, uint32_t at) { return GetU32(U(answer) + InTunnel(at)); };
    const QByteArray lock = Q(EncodeTunnelRequest(kCardId, kTunAskLock));
    const QByteArray list = Q(EncodeTunnelRequest(kCardId, kTunFileList));
    const uint8_t byte = 'x';
    kit_->writeCardFile(QString("%1/old.png").arg(kFactory), "old");

    // A direct transfer (another writer of the folder, as far as the lock
    // goes) is halfway through its staging folder.
    Vl::Card::VStagedFolder direct(Vl::Card::VCardRoot::Path(kFactory));
    QVERIFY(direct.Open(true));
    kit_->writeCardFile(QString("%1/direct.png").arg(kStaging), "direct");
    QCOMPARE(status(Ask(lock), kTunStatus), 2u);
    QCOMPARE(status(Ask(Q(EncodeTunnelNameU32(kCardId, kTunCreateFile, "relay.png", 0))), kTunAfterName), 2u);
    QCOMPARE(status(Ask(Q(EncodeTunnelData(kCardId, 0, &byte, 1))), kTunDataStatus), 2u);
    QCOMPARE(status(Ask(Q(EncodeTunnelRequest(kCardId, kTunCleanProgram))), kTunStatus), 2u);
    size_t used = 0;
    QCOMPARE(status(Ask(Q(EncodeTunnelRemoveFiles(kCardId, {"direct.png", "old.png"}, &used))), kTunStatus),
             2u);
    const QDir staging(kit_->cardPath(kStaging));
    QCOMPARE(staging.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"direct.png", "old.png"}));
    QCOMPARE(kit_->readCardFile(QString("%1/direct.png").arg(kStaging)), QByteArray("direct"));

    // Once it is done the relay send takes the folder, and holds it until
    // it unlocks; its cut file stays for the next send to resume.
    direct.Drop();
    QCOMPARE(status(Ask(lock), kTunStatus), 1u);
    QVERIFY(!direct.Open(true));
    QCOMPARE(status(Ask(Q(EncodeTunnelNameU32(kCardId, kTunCreateFile, "cut.bin", 0))), kTunAfterName), 1u);
    QCOMPARE(status(Ask(Q(EncodeTunnelData(kCardId, 0, &byte, 1))), kTunDataStatus), 1u);
    ServerKit::sendAll(card_, Q(EncodeTunnelRequest(kCardId, kTunUnlock)));
    QCOMPARE(status(Ask(lock), kTunStatus), 1u);
    QCOMPARE(Ask(list)[int(InTunnel(kTunListKind))], char(kFileListNames));
    QCOMPARE(Ask(list).mid(int(InTunnel(kTunListKind))),
             QByteArray(1, char(kFileListPartFile)) + "cut.bin" + '\0');
    ServerKit::sendAll(card_, Q(EncodeTunnelRequest(kCardId, kTunUnlock)));
    Ask(list);  // answered after the unlock
    QVERIFY(direct.Open(true));
}

void ServerRelayTest::badLengthEndsLink_data() {
    QTest::addColumn<uint32_t>("length");
    QTest::newRow("0") << 0u;
    QTest::newRow("4") << 4u;
    QTest::newRow("7") << 7u;
    QTest::newRow("over 9216") << 9217u;
}

void ServerRelayTest::badLengthEndsLink() {
    QFETCH(uint32_t, length);
    Ask(Q(EncodeTunnelRequest(kCardId, kTunAskLock)));
    uint8_t head[8] = {};
    PutU32(head, length);
    ServerKit::sendAll(card_, QByteArray(reinterpret_cast<const char*>(head), 8));
    QVERIFY(ServerKit::closedByPeer(card_));
    close(card_);
    // The card comes back, its lock released.
    card_ = AcceptCard();
    QVERIFY(card_ >= 0);
    QCOMPARE(GetU32(U(Ask(Q(EncodeTunnelRequest(kCardId, kTunAskLock)))) + InTunnel(kTunStatus)), 1u);
}

void ServerRelayTest::relayThatDoesNotRead() {
    // The relay asks for answers and never reads them. The card keeps
    // answering searches and another PC's direct send meanwhile, and ends
    // the link once the answers it holds for the relay pass their bound
    // (after what the kernel buffers on both sides hold, some megabytes).
    const int pc = kit_->pcSession();
    QVERIFY(pc >= 0);
    ProgramSender sender(pc);
    QVERIFY(!sender.handshake().isEmpty());
    // The server logs every request: its output is taken as it comes, so
    // that a full pipe does not hold it up.
    QProcess& server = kit_->child().process();
    auto ask = [&](const QByteArray& request) {
        for (int done = 0; done < request.size();) {
            const ssize_t n = send(card_, request.constData() + done, size_t(request.size() - done),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (n > 0)
                done += int(n);
            else
                server.waitForReadyRead(10);
            kit_->output();
        }
        return true;
    };
    const QByteArray request = Q(EncodeTunnelName(kCardId, kTunFillTable, "none.bin"));
    const QByteArray bound = "relay server does not read";
    QList<qint64> searchMs;
    int scanned = 0;  // the log before this holds no bound
    for (int i = 0; i < 200000; ++i) {
        if (!ask(request))
            break;  // the card has closed the link
        while (server.waitForReadyRead(0))
            kit_->output();
        if (i % 50 != 0)
            continue;
        const QByteArray log = kit_->output();
        if (log.indexOf(bound, scanned) >= 0)
            break;
        scanned = std::max(0, log.size() - bound.size());
        // Answered at all, however late a loaded machine lets it be: a loop
        // held by the relay that does not read answers none.
        QElapsedTimer t;
        t.start();
        QVERIFY2(kit_->search(10000).device.IdText() == kCardId, qPrintable(QString("search %1").arg(i)));
        searchMs << t.elapsed();
        if (i == 500)
            QVERIFY(sender.sendFile("a.png", QByteArray(100000, 'a')));
    }
    if (!kit_->child().waitForOutput(bound)) {
        for (const QByteArray& l : kit_->output().split('\n'))
            if (l.contains("relay") || l.contains("remote"))
                qWarning().noquote() << l;  // how the link ended instead
        QFAIL("the link was not closed at its bound");
    }
    QVERIFY(ServerKit::closedByPeer(card_));
    // The end of the send waits on the whole machine's disk, which a busy
    // machine can take seconds for.
    QVERIFY(sender.command(kCmdAskComplete, QByteArray(), false).isEmpty());
    QCOMPARE(ServerKit::recvPacket(pc, 60000), Q(EncodeStatusAnswer(kCmdCompleteBack, 1)));
    QCOMPARE(kit_->readCardFile(QString("%1/a.png").arg(kFactory)), QByteArray(100000, 'a'));
    QVERIFY(searchMs.size() >= 10);
    std::sort(searchMs.begin(), searchMs.end());
    qInfo("searches answered while the relay did not read: %d, p99 %lld ms", int(searchMs.size()),
          searchMs[int(searchMs.size() * 99 / 100)]);
}

void ServerRelayTest::fullDiskNamedInLog_data() {
    QTest::addColumn<bool>("inodes");  // no file can be made, rather than no byte written
    QTest::addColumn<QString>("logged");
    QTest::newRow("full at a block") << false << "write %1/big.bin: No space left on device, errno: 28.";
    QTest::newRow("no file left to make") << true << "open %1/big.bin: No space left on device, errno: 28.";
}

// A relay send onto a card whose disk is full: the card refuses the file
// or the block, keeps the program it had, and its log names the file and
// the system's reason.
void ServerRelayTest::fullDiskNamedInLog() {
    QFETCH(bool, inodes);
    QFETCH(QString, logged);
    cleanup();
    NewCard();
    const QMap<QString, QByteArray> before{{"config.qvx", "old config"}, {"p/q.png", "q"}};
    for (auto f = before.begin(); f != before.end(); ++f)
        kit_->writeCardFile(QString("%1/%2").arg(kFactory, f.key()), f.value());
    const QString data = kit_->cardPath("/home/root/dravo_data");
    VlTest::SmallFs disk;
    QString why;
    if (!disk.MountOver(data, 1 << 20, &why))
        QSKIP(qPrintable(why));
    QVERIFY(kit_->start());
    card_ = AcceptCard();
    QVERIFY(card_ >= 0);

    auto status = [this](const QByteArray& answer, uint32_t at) { return GetU32(U(answer) + InTunnel(at)); };
    const QByteArray create = Q(EncodeTunnelNameU32(kCardId, kTunCreateFile, "big.bin", 0));
    QCOMPARE(status(Ask(Q(EncodeTunnelRequest(kCardId, kTunAskLock))), kTunStatus), 1u);
    if (inodes) {
        // tmpfs takes an inode count down to what is used.
        const QByteArray path = QFile::encodeName(data);
        struct statvfs st;
        QCOMPARE(statvfs(path.constData(), &st), 0);
        const QByteArray used = "nr_inodes=" + QByteArray::number(qulonglong(st.f_files - st.f_ffree));
        QCOMPARE(::mount(nullptr, path.constData(), nullptr, MS_REMOUNT, used.constData()), 0);
        QCOMPARE(status(Ask(create), kTunAfterName), 2u);
    } else {
        QCOMPARE(status(Ask(create), kTunAfterName), 1u);
        QVERIFY(disk.Fill(3 * 8192));
        const QByteArray block(8192, 'b');
        uint32_t answer = 1;
        for (uint32_t i = 0; answer == 1 && i < 16; ++i)
            answer =
                status(Ask(Q(EncodeTunnelData(kCardId, i, U(block), size_t(block.size())))), kTunDataStatus);
        QCOMPARE(answer, 2u);
    }
    QVERIFY2(kit_->child().waitForOutput(logged.arg(kit_->cardPath(kFactory)).toUtf8()),
             kit_->output().right(2000).constData());
    QCOMPARE(FolderContents(kit_->cardPath(kFactory)), before);
}

QTEST_GUILESS_MAIN(ServerRelayTest)
#include "tst_server_relay.moc"
