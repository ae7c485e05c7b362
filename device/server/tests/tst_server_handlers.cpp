// The session service and its handlers in this process: a server context on
// a temporary card, connections as socket pairs, the one-second tick driven
// by hand. Log-in statuses, framing, transfer answers, the player link, the
// send queues, the idle rule, the tick table and the firmware upgrade.
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "discovery.h"
#include "disk_worker.h"
#include "kernel_monitor.h"
#include "player_link.h"
#include "relay_client.h"
#include "server.h"
#include "session.h"
#include "vl/card/backends.h"
#include "vl/card/commandrunner.h"
#include "vl/card/simplatform.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/wire.h"
#include "vltestsupport.h"

using namespace Vl::Wire;

namespace {

// Both addresses are in host byte order; Card::connect turns them into network order for the
// session record. A test that needs a second PC adds 1 to kPcAddress.
constexpr uint32_t kPcAddress = 0x0A000005;  // 10.0.0.5
constexpr uint32_t kLoopback = 0x7F000001;

// Works for a container that keeps its bytes in one block behind data() and size(), such as the
// vectors the encoders return. The bytes are copied, so passing a temporary is fine.
template <class Container>
QByteArray Bytes(const Container& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}
// A transfer command as it stands on the wire: the command packet inside the session framing.
// Answer below has no such wrapping, because the card's status answers reach the peer as bare
// packets.
QByteArray Command(uint8_t code) {
    return Bytes(WrapSessionMessage(kSubTypeTransfer, EncodeCommandPacket(code)));
}
QByteArray Answer(uint8_t code, uint8_t status) { return Bytes(EncodeStatusAnswer(code, status)); }
QByteArray LogIn(uint32_t subType) { return Bytes(EncodeSessionLogIn(subType)); }
QByteArray LogInBack(uint8_t status) { return Bytes(EncodeSessionLogInBack(status)); }
QByteArray U32(uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    return QByteArray(reinterpret_cast<const char*>(b), 4);
}
QByteArray PlayerMsg(const DravoMessage& m) { return Bytes(m.Encode()); }

// Upgrade packets as the PC sends them, and the card's answers.
QByteArray Up(const std::vector<uint8_t>& packet) {
    return Bytes(WrapSessionMessage(kSubTypeUpgrade, packet));
}
// With length 0 the packet gets the length that its command normally has. Another value forces
// that length, which is how the tests build a version query of 24 or 26 bytes or an announcement
// of 272.
QByteArray UpCommand(uint32_t command, uint32_t a1 = 0, uint32_t a2 = 0, size_t length = 0) {
    UpgradePacket p;
    p.command = command;
    p.args[0] = a1;
    p.args[1] = a2;
    return Up(length ? p.Encode(length) : EncodeUpgradeCommand(command, a1, a2));
}
QByteArray UpData(const QByteArray& d) {
    return Up(EncodeUpgradeData(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size())));
}
// The expected answer of the card as a bare packet without session framing. The caller gives the
// whole length, 17, 25 or 273 bytes in these tests, because it differs between the answers.
QByteArray UpAnswer(uint32_t command, uint32_t a1, uint32_t a2, uint32_t a3, size_t length) {
    UpgradePacket p;
    p.command = command;
    p.args[0] = a1;
    p.args[1] = a2;
    p.args[2] = a3;
    return Bytes(p.Encode(length));
}
// A command runner whose ifconfig waits until the test lets it go, as a
// slow interface would keep the card's address change.
class HeldRunner : public Vl::Card::VCommandRunner {
public:
    // Runs on whichever thread executes the card's commands. For ifconfig it reports that it has
    // arrived, then sleeps until release() or the time limit; other commands go straight through.
    // The lock's scope ends before the base class runs the command, so a slow command does not
    // block held() or release().
    int RunCapture(const Vl::Card::Argv& argv, std::string* out) override {
        if (!argv.empty() && argv[0] == "ifconfig") {
            std::unique_lock<std::mutex> lock(mutex_);
            held_ = true;
            // One condition variable carries both signals, the arrival for held() and the release
            // for the waiting command, so both sides use notify_all and check their own flag.
            changed_.notify_all();
            // Bounded, so that a run on the test's own thread ends too.
            changed_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
            held_ = false;
        }
        return VCommandRunner::RunCapture(argv, out);
    }
    // True once ifconfig waits for release (within a few seconds).
    bool held() {
        // The predicate is checked before sleeping, so it does not matter whether ifconfig arrived
        // before or after this call. After the time limit the result is false and the calling test
        // fails instead of hanging.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return held_; });
    }
    void release() {
        // The flag stays set: an ifconfig that comes after the release finds released_ true and
        // passes without waiting.
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// The checksum of the whole array, started from 0, as the upgrade announcement carries it.
uint32_t Crc(const QByteArray& d) {
    return Crc32(0, reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()));
}

// A server context on a temporary card, with connections that are socket
// pairs: the test holds the peer's end.
class Card {
public:
    // commands: the card's command runner, the process's by default.
    explicit Card(Vl::Card::VCommandRunner* commands = nullptr)
        : root_(QStringLiteral("Z6-0000000001")), backends_(Vl::Card::NewSimulatedCardPlatform()) {
        // The temporary root is made active before the server context exists, so that the context
        // and its services find the temporary card's files from their first access on.
        root_.activate();
        ctx_.reset(
            new VServerContext(*backends_, commands ? *commands : Vl::Card::VCommandRunner::instance()));
        ctx_->CreateServices();
    }
    ~Card() {
        // The context goes first, while the platform backends and the temporary root still exist;
        // those members are destroyed after this body. The peers' ends are closed here because
        // they belong to this class and not to the server.
        ctx_.reset();
        for (int fd : peers_)
            close(fd);
    }
    VServerContext& ctx() { return *ctx_; }
    VlTest::TempCardRoot& root() { return root_; }

    // A connection accepted from ip (host order); the peer's end.
    int connect(uint32_t ip = kPcAddress, int peerBuffer = 0) {
        int pair[2];
        // pair[0] becomes the server's end and pair[1] the peer's. Since a socket pair has no
        // network address, the address that the server judges by is written into the session
        // record below.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        // Zero leaves the system's default. The tests about full send queues pass 4096.
        if (peerBuffer > 0)
            setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &peerBuffer, sizeof peerBuffer);
        // Both ends are non-blocking because one thread plays both sides: a blocking send on a
        // full socket would wait for a reader that cannot run.
        fcntl(pair[0], F_SETFL, O_NONBLOCK);
        fcntl(pair[1], F_SETFL, O_NONBLOCK);
        SocketSession* s = new SocketSession;
        s->fd = pair[0];
        s->ip = int(htonl(ip));
        // The record enters the server's list as an accepted connection would, not yet logged in.
        // The map keeps a second pointer to the same record, which session() uses to find it
        // again.
        ctx_->sessions.push_back(s);
        peers_.push_back(pair[1]);
        sessions_[pair[1]] = s;
        return pair[1];
    }
    // The server's record of the connection, null once it has closed.
    SocketSession* session(int peer) {
        // The stored pointer may belong to a record that is gone, so it is compared with the
        // server's list and handed out only if it is found there. Do not dereference it before
        // that check. An fd that is not in the map gives null as well.
        SocketSession* s = sessions_.value(peer);
        return std::count(ctx_->sessions.begin(), ctx_->sessions.end(), s) ? s : nullptr;
    }
    // Sends as the peer and lets the server read all of it, the way its
    // loop does; false once the session is closed or marked for closing.
    bool feed(int peer, const QByteArray& data) {
        int done = 0;
        while (done < data.size()) {
            // A large block may fit only in part. When the socket is full, serve() lets the server
            // read and so makes room for the rest. MSG_NOSIGNAL turns a write to a closed
            // connection into an error instead of a SIGPIPE that would end the test program.
            ssize_t n = send(peer, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n > 0)
                done += int(n);
            else if (errno != EAGAIN)
                return false;
            if (!serve(peer))
                return false;
        }
        // This last call also runs when data is empty. Tests use feed(peer, QByteArray()) that way
        // to let a session go on with messages it already holds.
        return serve(peer);
    }
    // Everything the server has sent to the peer so far.
    static QByteArray received(int peer) {
        QByteArray out;
        char buf[65536];
        ssize_t n;
        // The loop stops both when nothing is waiting and when the server has closed its end, so
        // an empty result does not tell the two apart; session() does.
        while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            out.append(buf, int(n));
        return out;
    }
    // The status of a log-in (-1 without an answer).
    int logIn(int peer, uint32_t subType) {
        // The result of feed is ignored on purpose: a refused log-in closes the session, yet its
        // answer is still in the socket and can be read. Anything left unread from earlier would
        // come before the answer, so call this on a fresh or drained connection.
        feed(peer, LogIn(subType));
        const QByteArray back = received(peer);
        uint8_t status;
        return DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(back.constData()), size_t(back.size()),
                                      &status)
                   ? status
                   : -1;
    }
    int loggedIn(uint32_t subType, uint32_t ip) {
        int peer = connect(ip);
        // An answer alone is not enough, since a refusal is an answer too. The session must also
        // still be on the server's list; otherwise the caller gets -1.
        return logIn(peer, subType) >= 0 && session(peer) ? peer : -1;
    }
    int pc(uint32_t subType = kSubTypeTransfer) { return loggedIn(subType, kPcAddress); }
    // True: feeding a session that waits on the disk does not wait for it.
    bool holdDisk = false;
    // The player's link has to come from the loopback address; the same log-in from a PC's address
    // is refused.
    int player() { return loggedIn(kSubTypePlayer, kLoopback); }

private:
    bool serve(int peer) {
        for (;;) {
            // The record is looked up anew in each round because the call to TcpServices below may
            // have closed it. A connectFlag of 0 means marked for closing: the record is still
            // listed but is no longer served.
            SocketSession* s = session(peer);
            if (!s || s->connectFlag == 0)
                return false;
            int pending = 0;
            // Two places can hold work: bytes still in the socket, and whole messages already read
            // into the session's buffer. Looking at the socket alone would leave messages behind
            // when one pass serves just a share of them. A partial message in the buffer is no
            // work and ends the loop.
            ioctl(s->fd, FIONREAD, &pending);
            if (pending == 0 && !HasWholeMessage(*s))
                return true;
            TcpServices(*ctx_, s);
            // With holdDisk set this loop must not call Finish(): a test that blocks the disk
            // worker would then wait for itself. It returns once the session is held and otherwise
            // goes on reading.
            if (holdDisk) {
                if (s->held)
                    return true;  // its messages wait for the disk
                continue;
            }
            // What waits on the disk is done before the next read, as the
            // loop would see it done.
            ctx_->disk->Finish();
        }
    }

    // The order of these members matters. The context is built with a reference to the backends
    // and works on files below the root, so both are declared before it.
    VlTest::TempCardRoot root_;
    std::unique_ptr<Vl::Card::VCardBackends> backends_;
    std::unique_ptr<VServerContext> ctx_;
    std::vector<int> peers_;
    QMap<int, SocketSession*> sessions_;
};

// The card's relay link to server, once the card has connected (null
// when it does not).
QTcpSocket* RelayLink(Card& card, QTcpServer& server) {
    // The server takes a free port, which is then written into the card's configuration file.
    // Loading that file makes the card connect, so the server has to be listening before the load.
    if (!server.listen(QHostAddress::LocalHost))
        return nullptr;
    const QString config = card.root().cardPath("/home/root/dravo_data/remote_server");
    QDir().mkpath(QFileInfo(config).path());
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    file.write(QStringLiteral("ip=127.0.0.1\nport=%1\nusername=bob\n").arg(server.serverPort()).toUtf8());
    // Closing writes out what QFile still buffers, so the loader below sees the complete file.
    file.close();
    LoadConfigFile(card.ctx().relay.get(), config.toStdString());
    // Qt makes the returned socket a child of the server. Callers that keep it in a unique_ptr
    // declare it after the server, so it is deleted first and the server does not delete it a
    // second time.
    return server.waitForNewConnection(10000) ? server.nextPendingConnection() : nullptr;
}

struct LogInStep {
    // The steps of a row run in order on one card, and the connections that stay open count
    // against the later ones. A log-in's result therefore depends on the steps before it.
    bool player;  // from 127.0.0.1 (the player's address), else from a PC address
    uint32_t subType;
    int status;
    bool staysOpen;
};
using LogInSteps = QVector<LogInStep>;

// One message of an upgrade session and what the card does with it.
struct UpgradeStep {
    QByteArray send;
    QByteArray answer;  // all the card sends back
    bool open;          // the session is still there afterwards
};
using UpgradeSteps = QVector<UpgradeStep>;

// The tick table takes plain functions, which cannot carry state of their own, so the counters
// live at file level. tickTable clears them before it counts.
int s_calls[3];
void TickA(VServerContext&) { ++s_calls[0]; }
void TickB(VServerContext&) { ++s_calls[1]; }
void TickC(VServerContext&) { ++s_calls[2]; }

}  // namespace

// Lets the step lists travel through QTest::addColumn and QFETCH as their own types. The macro
// specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(LogInSteps)
Q_DECLARE_METATYPE(UpgradeSteps)

class TestServerHandlers : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs a slot whose name ends in _data first and then its partner once for each row.
    // There is no init or cleanup slot, so a test builds its own Card and shares no session with
    // another.
    void logInStatuses_data();
    void logInStatuses();
    void unboundSubTypeLogsInAgain();
    void logInAndPacketInOneSegment();
    void coalescedAndSplitMessages();
    void manySmallMessagesTakeTurns();
    void brokenFraming_data();
    void brokenFraming();
    void transferAnswers_data();
    void transferAnswers();
    void dataPackets_data();
    void dataPackets();
    void playerHearsTransfer_data();
    void playerHearsTransfer();
    void completeWaitsOnDiskOffTheLoop_data();
    void completeWaitsOnDiskOffTheLoop();
    void sendersToPlayer_data();
    void sendersToPlayer();
    void stalledPeerIsClosedAtItsBound();
    void queueDrainsWhenPeerReads();
    void idleRule();
    void silentConnectionLosesItsSlot();
    void tickSeconds();
    void waitingDatagramsServedInOnePass();
    void tickTable();
    void upgradeExchanges_data();
    void upgradeExchanges();
    void upgradePackages_data();
    void upgradePackages();
    void upgradeCutByPeer();
    void relayLinkBeforeItsMonitor();
    void relayFinishWaitsOnDiskOffTheLoop();
    void relayAddressWaitsOnDiskOffTheLoop();
    void addressChangeRunsOffTheLoop();
};

void TestServerHandlers::logInStatuses_data() {
    QTest::addColumn<LogInSteps>("steps");
    // The player and one PC already fill the limit of two, so the next PC gets status 0. In the
    // row after this one a 3G log-in in the same position is taken with status 4.
    QTest::newRow("player and PC: a second PC is refused")
        << LogInSteps{{true, 3, 1, true}, {false, 0, 1, true}, {false, 1, 0, false}};
    QTest::newRow("player and PC: 3G is always taken")
        << LogInSteps{{true, 3, 1, true}, {false, 0, 1, true}, {false, 4, 4, true}};
    QTest::newRow("two PCs, a third is refused")
        << LogInSteps{{false, 0, 1, true}, {false, 1, 1, true}, {false, 2, 0, false}};
    // An upgrade during an upgrade has its own status, 2, whereas a second transfer gets the plain
    // refusal 0. In both cases the refused connection is closed.
    QTest::newRow("one upgrade at a time") << LogInSteps{{false, 2, 1, true}, {false, 2, 2, false}};
    QTest::newRow("transfer during upgrade is judged by the limit")
        << LogInSteps{{false, 2, 1, true}, {false, 0, 1, true}};
    QTest::newRow("one transfer at a time") << LogInSteps{{false, 0, 1, true}, {false, 0, 0, false}};
    QTest::newRow("player link only from the card itself") << LogInSteps{{false, 3, 0, false}};
    // Two PCs fill the limit, yet the player is still let in. The limit counts the player when a
    // PC asks but does not shut the player out.
    QTest::newRow("player beyond the limit")
        << LogInSteps{{false, 0, 1, true}, {false, 1, 1, true}, {true, 3, 1, true}};
    // The first step does not stay open, so the test closes it as a leaving peer would. The second
    // upgrade gets 1 instead of 2, which shows that the close freed the upgrade.
    QTest::newRow("upgrade ended: the next one is taken")
        << LogInSteps{{false, 2, 1, false}, {false, 2, 1, true}};
}

void TestServerHandlers::logInStatuses() {
    QFETCH(LogInSteps, steps);
    Card card;
    QVector<int> open;
    for (const LogInStep& s : steps) {
        int peer = card.connect(s.player ? kLoopback : kPcAddress);
        QCOMPARE(card.logIn(peer, s.subType), s.status);
        // Statuses 1 and 4 are the ones that keep a connection. After any other status the server
        // must have dropped its record already.
        if (s.status != 1 && s.status != 4)
            QVERIFY(!card.session(peer));  // refused: closed
        else if (!s.staysOpen)
            CloseClient(card.ctx(), card.session(peer));  // the peer leaves
        else
            open << peer;
    }
    // Looked at after the last step, so that a later refusal is known not to have disturbed the
    // sessions taken before it.
    for (int peer : open)
        QVERIFY(card.session(peer) && card.session(peer)->bound());
}

void TestServerHandlers::unboundSubTypeLogsInAgain() {
    Card card;
    int peer = card.connect();
    // Sub type 7 is answered as accepted but binds the session to nothing. Its next message is
    // therefore read as a log-in again, and a real sub type can still follow on the same
    // connection.
    QCOMPARE(card.logIn(peer, 7), int(kLogInAccepted));
    QVERIFY(!card.session(peer)->bound());
    QCOMPARE(card.logIn(peer, kSubTypeTransfer), int(kLogInAccepted));
    QVERIFY(card.feed(peer, Command(kCmdAskReady)));
    QCOMPARE(Card::received(peer), Answer(kCmdReadyBack, 1));
}

void TestServerHandlers::logInAndPacketInOneSegment() {
    Card card;
    int peer = card.connect();
    QVERIFY(card.feed(peer, LogIn(kSubTypeTransfer) + Command(kCmdAskReady)));
    // The packet behind the log-in is dropped.
    QCOMPARE(Card::received(peer), LogInBack(kLogInAccepted));
    // A second request on the same connection is answered normally, so dropping the first one did
    // not upset the framing.
    QVERIFY(card.feed(peer, Command(kCmdAskReady)));
    QCOMPARE(Card::received(peer), Answer(kCmdReadyBack, 1));
}

void TestServerHandlers::coalescedAndSplitMessages() {
    Card card;
    int peer = card.pc();
    const QByteArray answer = Answer(kCmdReadyBack, 1);
    QVERIFY(card.feed(peer, Command(kCmdAskReady) + Command(kCmdAskReady) + Command(kCmdAskReady)));
    QCOMPARE(Card::received(peer), answer + answer + answer);
    const QByteArray split = Command(kCmdAskReady);
    // The message goes out one byte at a time, and before each byte the peer must have received
    // nothing. Once the last byte is in, exactly one answer is there.
    for (int i = 0; i < split.size(); ++i) {
        QCOMPARE(Card::received(peer), QByteArray());  // nothing before the message is whole
        QVERIFY(card.feed(peer, split.mid(i, 1)));
    }
    QCOMPARE(Card::received(peer), answer);
}

void TestServerHandlers::manySmallMessagesTakeTurns() {
    Card card;
    const int peer = card.pc();
    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += Command(kCmdAskReady);
    // Sent directly and not through feed(), because feed() keeps serving until nothing is left and
    // would hide the limit of a single pass.
    QCOMPARE(send(peer, many.constData(), size_t(many.size()), 0), ssize_t(many.size()));
    // One pass serves a share of them; the next takes the rest from the
    // buffer without waiting for the socket.
    SocketSession* s = card.session(peer);
    const int answer = Answer(kCmdReadyBack, 1).size();
    QCOMPARE(TcpServices(card.ctx(), s), 1);
    QCOMPARE(Card::received(peer).size(), kMessagesPerPass * answer);
    // The first pass must leave messages over and the second must finish them. With 100 messages
    // that holds for a kMessagesPerPass from 50 to 99; change the count here if the constant
    // leaves that range.
    QVERIFY(HasWholeMessage(*s));
    QCOMPARE(TcpServices(card.ctx(), s), 1);
    QCOMPARE(Card::received(peer).size(), (100 - kMessagesPerPass) * answer);
    QVERIFY(!HasWholeMessage(*s));
}

void TestServerHandlers::brokenFraming_data() {
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("closed");
    // Length words of 0 and 3 are too small for a message and end the session, although the bytes
    // that follow would be enough for them.
    QTest::newRow("length word 0") << true << U32(0) + U32(0) << true;
    QTest::newRow("length word 3") << true << U32(3) + U32(0) << true;
    // The word claims 10000 bytes and only 9300 follow. The message never becomes whole, and the
    // session must end all the same instead of waiting for the rest.
    QTest::newRow("longer than the buffer") << true << U32(10000) + QByteArray(9300, 'x') << true;
    QTest::newRow("bad magic") << true << Bytes(WrapSessionMessage(0, std::vector<uint8_t>(16, 0x55)))
                               << true;
    // Read as a length, the first four bytes are huge in either byte order, but just 14 bytes
    // arrive, so the connection stays open and waits. In the next row 9304 bytes arrive behind a
    // huge length, and the connection is closed.
    QTest::newRow("random bytes before log-in")
        << false << QByteArray::fromHex("deadbeef00112233445566778899") << false;
    QTest::newRow("huge length before log-in") << false << U32(0xFFFFFFFF) + QByteArray(9300, 'y') << true;
}

void TestServerHandlers::brokenFraming() {
    QFETCH(bool, bound);
    QFETCH(QByteArray, data);
    QFETCH(bool, closed);
    Card card;
    int peer = bound ? card.pc() : card.connect();
    QVERIFY(peer >= 0);
    // The result is not checked because several rows expect the connection to be closed; the
    // session record below decides.
    card.feed(peer, data);
    QCOMPARE(card.session(peer) == nullptr, closed);
    // The transfer is free again once its session is gone.
    if (closed)
        QVERIFY(card.pc() >= 0);
}

void TestServerHandlers::transferAnswers_data() {
    QTest::addColumn<QByteArray>("messages");
    QTest::addColumn<QByteArray>("answers");
    uint8_t tag[16];
    // Sixteen different values, A0 to AF, so that a shifted, shortened or reordered tag would show
    // in the retransmission answer.
    for (int i = 0; i < 16; ++i)
        tag[i] = uint8_t(0xA0 + i);
    const QByteArray handshake = Bytes(WrapSessionMessage(0, EncodeHandshake(tag, 1, "C:\\send", "", {})));
    // The packet header alone: its length field 0f 00 is 15, the size of the header itself, so no
    // type byte or status follows. Commands 14 and 99 are both answered with it.
    const QByteArray bare = QByteArray::fromHex("667400010f00010000000000000000");
    QTest::newRow("3 handshake") << handshake << Answer(4, 1);
    QTest::newRow("5 ready") << handshake + Command(5) << Answer(4, 1) + Answer(6, 1);
    QTest::newRow("9 complete") << handshake + Command(9) << Answer(4, 1) + Answer(10, 1);
    QTest::newRow("12 end") << handshake + Command(12) << Answer(4, 1) + Answer(13, 0);
    // The length field 25 00 is 37: the 15 header bytes, the type 07, the 16 tag bytes from the
    // handshake, one zero byte and four more zero bytes. fromHex skips the spaces, which are there
    // for reading.
    QTest::newRow("11 retransmission carries the tag")
        << handshake + Command(11)
        << Answer(4, 1) +
               QByteArray::fromHex(
                   "667400012500010000000000000000 07 a0a1a2a3a4a5a6a7a8a9aaabacadaeaf 00 00000000");
    QTest::newRow("14 unknown") << handshake + Command(14) << Answer(4, 1) + bare;
    QTest::newRow("99 unknown") << handshake + Command(99) << Answer(4, 1) + bare;
    // Silence alone would not show that the session still works, so a ready request follows. Its
    // answer has to come directly after the handshake's.
    QTest::newRow("file and video commands are not answered")
        << handshake + Command(kCmdVideoCheckStart) + Command(kCmdVideoCheckEnd) + Command(kCmdFileEnd) +
               Command(5)
        << Answer(4, 1) + Answer(6, 1);
}

void TestServerHandlers::transferAnswers() {
    QFETCH(QByteArray, messages);
    QFETCH(QByteArray, answers);
    Card card;
    int peer = card.pc();
    // All messages of a row go out in one block, so this also checks that the answers keep the
    // order of the requests.
    QVERIFY(card.feed(peer, messages));
    QCOMPARE(Card::received(peer), answers);
    QVERIFY(card.session(peer));
}

void TestServerHandlers::dataPackets_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("fileOpen");
    QTest::addColumn<bool>("keeps");
    QTest::addColumn<QByteArray>("written");
    // The whole message is 30 bytes: 8 of session framing and a 22-byte packet made of a 19-byte
    // data header and "abc". The rows below change the packet's own length field, which starts at
    // byte 8 + 4.
    const QByteArray good =
        Bytes(WrapSessionMessage(0, EncodeDataPacket(reinterpret_cast<const uint8_t*>("abc"), 3)));
    QByteArray longClaim = good;
    // Together the two bytes make the length 0xFFFF, far beyond the 22 bytes that the packet
    // really has. Packet and framing must agree, so the session ends and nothing is taken from
    // behind the message.
    longClaim[8 + 4] = char(0xFF);  // ph_length 0xFF16 in a 30-byte message
    longClaim[8 + 5] = char(0xFF);
    QByteArray shortClaim = good;
    shortClaim[8 + 4] = 20;  // ph_length 20 while the packet holds 22 bytes
    QTest::newRow("data") << good << true << true << QByteArray("abc");
    QTest::newRow("no data bytes") << Bytes(WrapSessionMessage(0, EncodeDataPacket(nullptr, 0))) << true
                                   << true << QByteArray();
    QTest::newRow("length beyond the message") << longClaim << true << false << QByteArray();
    QTest::newRow("length short of the message") << shortClaim << true << false << QByteArray();
    // These 17 bytes agree with their own length field 0x11, but a data packet needs 19 bytes
    // before its first data byte.
    QTest::newRow("shorter than a data header")
        << Bytes(WrapSessionMessage(0, std::vector<uint8_t>{0x66, 0x74, 0x00, 0x01, 0x11, 0x00, 0x00, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0}))
        << true << false << QByteArray();
    // A well-formed packet, sent without a file begin before it. Data with no file to go to ends
    // the session.
    QTest::newRow("no file open") << good << false << false << QByteArray();
}

void TestServerHandlers::dataPackets() {
    QFETCH(QByteArray, message);
    QFETCH(bool, fileOpen);
    QFETCH(bool, keeps);
    QFETCH(QByteArray, written);
    Card card;
    int peer = card.pc();
    if (fileOpen)
        QVERIFY(card.feed(peer, Bytes(WrapSessionMessage(0, EncodeFileBegin("f.bin")))));
    card.feed(peer, message);
    QCOMPARE(card.session(peer) != nullptr, keeps);
    if (!keeps)
        return;
    // The file end alone gets no answer. The received file is looked for in the factory folder
    // after the complete request, since that request puts it there.
    QVERIFY(card.feed(peer, Command(kCmdFileEnd) + Command(kCmdAskComplete)));
    QCOMPARE(Card::received(peer), Answer(kCmdCompleteBack, 1));
    QFile f(card.root().cardPath("/home/root/dravo_data/factory/f.bin"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), written);
}

// The end names the folder the transfer went to, as chosen at its log-in:
// a stick that took the program and has since less room (the new files
// took it) is still where the player finds it.
void TestServerHandlers::playerHearsTransfer_data() {
    QTest::addColumn<QByteArray>("atLogIn");  // the stick's "total:free" bytes, empty: none
    QTest::addColumn<QByteArray>("atEnd");
    QTest::addColumn<uint32_t>("folder");
    QTest::newRow("no stick") << QByteArray() << QByteArray() << uint32_t(kReceivedInFlash);
    // The stick is described by its total and free bytes: here 1 GiB in all with 500 MiB free. The
    // full stick further down has more room in total but just 100 MiB free, and the program goes
    // to flash.
    QTest::newRow("a stick that takes programs")
        << QByteArray("1073741824:524288000") << QByteArray("1073741824:524288000")
        << uint32_t(kReceivedOnStick);
    QTest::newRow("a full stick") << QByteArray("8000000000:104857600") << QByteArray("8000000000:104857600")
                                  << uint32_t(kReceivedInFlash);
    // At log-in 314573824 bytes are free, 300 MiB and 1 KiB, and the stick is chosen. At the end
    // 1024 bytes are left. Judging the room again at the end would wrongly name the flash folder.
    QTest::newRow("a stick that fills during the transfer")
        << QByteArray("1073741824:314573824") << QByteArray("1073741824:1024") << uint32_t(kReceivedOnStick);
    QTest::newRow("a stick plugged in during the transfer")
        << QByteArray() << QByteArray("1073741824:524288000") << uint32_t(kReceivedInFlash);
}

void TestServerHandlers::playerHearsTransfer() {
    QFETCH(QByteArray, atLogIn);
    QFETCH(QByteArray, atEnd);
    QFETCH(uint32_t, folder);
    Card card;
    const QString stick = card.root().cardPath("/var/lib/vlcard/stick.size");
    // Makes the stick look as a row wants it. Empty text means no stick, so an existing size file
    // is removed; having none already is a success too. Other text is written as the new size.
    const auto plug = [&](const QByteArray& space) {
        return space.isEmpty() ? !QFile::exists(stick) || QFile::remove(stick)
                               : VlTest::writeFile(stick, space);
    };
    // The player logs in before the PC, so that it is there to hear both the start and the end of
    // the transfer.
    int player = card.player();
    QVERIFY(player >= 0);
    // The stick has to be in place before the PC logs in, because the log-in chooses the folder.
    // The second plug() comes after it and must not change the choice.
    QVERIFY(plug(atLogIn));
    int pc = card.pc();
    QCOMPARE(Card::received(player), PlayerMsg(DravoMessage::Short(SD_CMD_RECV_PROGRAM)));
    QVERIFY(plug(atEnd));
    // Closing the transfer session is what sends the end to the player; no end command was sent
    // here. The value names the folder.
    CloseClient(card.ctx(), card.session(pc));
    QCOMPARE(Card::received(player), PlayerMsg(DravoMessage::WithValue(SD_CMD_RECV_END, folder)));
    // The player's own messages get no answer and never end its link.
    QVERIFY(card.feed(player, PlayerMsg(DravoMessage::WithValue(99, 1)) +
                                  PlayerMsg(DravoMessage::Short(EN_ScreenSize)) +
                                  QByteArray::fromHex("0c000000deadbeef00000000")));
    QCOMPARE(Card::received(player), QByteArray());
    QVERIFY(card.session(player));
}

void TestServerHandlers::completeWaitsOnDiskOffTheLoop_data() {
    QTest::addColumn<bool>("peerStays");
    QTest::newRow("PC waits for its answer") << true;
    QTest::newRow("PC gone before the flush ends") << false;
}

void TestServerHandlers::completeWaitsOnDiskOffTheLoop() {
    // The end of a transfer waits on the disk (the folder's fsyncs, sync):
    // the loop serves other sessions meanwhile, and the answer, the
    // transfer session's next messages and the player's news of the end
    // follow the flush, in order.
    QFETCH(bool, peerStays);
    Card card;
    // Without this, feed() would call Finish() while the worker waits for a promise that is kept
    // further down, and the test would never get there.
    card.holdDisk = true;
    const int player = card.player();
    const int pc = card.pc();
    QVERIFY(player >= 0 && pc >= 0);
    // Takes the start message off the player's link, so that the empty reads below really mean
    // that no end has been announced.
    Card::received(player);
    QVERIFY(card.feed(pc, Bytes(WrapSessionMessage(0, EncodeFileBegin("f.bin")))));
    const uint8_t byte = 'x';
    QVERIFY(card.feed(pc, Bytes(WrapSessionMessage(0, EncodeDataPacket(&byte, 1))) + Command(kCmdFileEnd)));

    // The disk is busy with something else first.
    std::promise<void> diskFree;
    // The job gets its own copy of the shared future, so it waits on the shared state and does not
    // refer to this function's locals.
    std::shared_future<void> freed = diskFree.get_future().share();
    bool released = false;
    // Declared after the card and so run before the card is destroyed: the worker is let go before
    // the context is torn down. The flag matters because setting a promise twice throws.
    auto release = qScopeGuard([&] {
        if (!released)
            diskFree.set_value();  // a failed check must not leave the worker waiting
    });
    // Queued ahead of the transfer's own disk work, which therefore cannot start until the promise
    // is kept.
    card.ctx().disk->Post(
        [freed] {
            freed.wait();
            return true;
        },
        nullptr);
    // Both requests go out together. The end request needs no disk, yet its answer must not
    // overtake that of the complete request.
    QVERIFY(card.feed(pc, Command(kCmdAskComplete) + Command(kCmdEndSession)));
    QCOMPARE(Card::received(pc), QByteArray());
    // Another PC is served meanwhile.
    QCOMPARE(card.logIn(card.connect(), kSubType3G), int(kLogIn3G));
    QVERIFY(!QFile::exists(card.root().cardPath("/home/root/dravo_data/factory/f.bin")));
    if (!peerStays)
        CloseClient(card.ctx(), card.session(pc));
    // In the row where the PC has gone its session is closed by now, and still the player hears
    // nothing: the end is announced after the files are in place, not when the connection goes.
    QCOMPARE(Card::received(player), QByteArray());

    diskFree.set_value();
    released = true;
    card.ctx().disk->Finish();
    QVERIFY(QFile::exists(card.root().cardPath("/home/root/dravo_data/factory/f.bin")));
    if (peerStays) {
        // Nothing new is sent. The call lets the server go on with the end request it held back,
        // and both answers arrive in the order of the requests.
        QVERIFY(card.feed(pc, QByteArray()));
        QCOMPARE(Card::received(pc), Answer(kCmdCompleteBack, 1) + Answer(kCmdEndSessionBack, 0));
        CloseClient(card.ctx(), card.session(pc));
    }
    QCOMPARE(Card::received(player), PlayerMsg(DravoMessage::WithValue(SD_CMD_RECV_END, kReceivedInFlash)));
}

void TestServerHandlers::sendersToPlayer_data() {
    QTest::addColumn<int>("sender");  // 0 SmartSettingFlag, 1 PaintSlantLine, 2 NetworkError
    QTest::addColumn<unsigned>("flag");
    QTest::addColumn<bool>("withPlayer");
    QTest::addColumn<QByteArray>("message");
    // The flag is turned round on its way to the player: 0 is sent as 1, and any other value, here
    // 1 and 5, as 0. The slant line rows follow the same rule.
    QTest::newRow("smart setting 0") << 0 << 0u << true
                                     << PlayerMsg(DravoMessage::WithValue(EN_SmartSettingState, 1));
    QTest::newRow("smart setting 1") << 0 << 1u << true
                                     << PlayerMsg(DravoMessage::WithValue(EN_SmartSettingState, 0));
    QTest::newRow("smart setting 5") << 0 << 5u << true
                                     << PlayerMsg(DravoMessage::WithValue(EN_SmartSettingState, 0));
    QTest::newRow("slant line 0") << 1 << 0u << true
                                  << PlayerMsg(DravoMessage::WithValue(EN_SmartSettingDrawLine, 1));
    QTest::newRow("slant line 5") << 1 << 5u << true
                                  << PlayerMsg(DravoMessage::WithValue(EN_SmartSettingDrawLine, 0));
    QTest::newRow("network error") << 2 << 0u << true << PlayerMsg(DravoMessage::Short(EN_NetworkAbnormal));
    QTest::newRow("no player: nobody hears") << 2 << 0u << false << QByteArray();
}

void TestServerHandlers::sendersToPlayer() {
    QFETCH(int, sender);
    QFETCH(unsigned, flag);
    QFETCH(bool, withPlayer);
    QFETCH(QByteArray, message);
    Card card;
    // A PC with a settings session is there to show that these messages go to the player's link
    // and to nobody else.
    int settings = card.pc(kSubTypeSettings);
    int player = withPlayer ? card.player() : -1;
    if (sender == 0)
        SmartSettingFlag(card.ctx(), flag);
    else if (sender == 1)
        PaintSlantLine(card.ctx(), flag);
    else
        NetworkError(card.ctx());
    QCOMPARE(Card::received(settings), QByteArray());
    if (withPlayer)
        QCOMPARE(Card::received(player), message);
}

void TestServerHandlers::stalledPeerIsClosedAtItsBound() {
    Card card;
    int player = card.player();
    int stalled = card.connect(kPcAddress, 4096);
    QCOMPARE(card.logIn(stalled, kSubTypeTransfer), int(kLogInAccepted));
    QByteArray batch;
    for (int i = 0; i < 256; ++i)
        batch += Command(kCmdAskReady);
    // The peer never reads: its answers pile up, never more than the bound.
    size_t most = 0;
    int batches = 0;
    // Ends once the server has closed or marked the session; the count is a stop for the case that
    // it does not. A batch brings 256 answers of 16 bytes, 4096 bytes, so 1000 batches would pile
    // up about 4 MB, well past where the bound should act.
    while (card.session(stalled) && card.session(stalled)->connectFlag && batches < 1000) {
        card.feed(stalled, batch);
        if (SocketSession* s = card.session(stalled))
            most = std::max(most, s->outbox.size());
        ++batches;
    }
    // Shows that answers were really queued; without this the bound below would also hold for a
    // queue that was never used.
    QVERIFY(most > 0);
    QVERIFY(most <= kSendQueueLimit);
    SocketSession* s = card.session(stalled);
    // Tells the intended end from a loop that merely ran out of batches.
    QVERIFY(!s || s->connectFlag == 0);
    if (s)
        CloseClient(card.ctx(), s);  // what the loop does with a marked session
    // Meanwhile the player heard the transfer start and end, and the transfer
    // is free for the next PC.
    QCOMPARE(Card::received(player),
             PlayerMsg(DravoMessage::Short(SD_CMD_RECV_PROGRAM)) +
                 PlayerMsg(DravoMessage::WithValue(SD_CMD_RECV_END, kReceivedInFlash)));
    QVERIFY(card.pc() >= 0);
}

void TestServerHandlers::queueDrainsWhenPeerReads() {
    Card card;
    int peer = card.connect(kPcAddress, 4096);
    QCOMPARE(card.logIn(peer, kSubTypeTransfer), int(kLogInAccepted));
    QByteArray batch;
    for (int i = 0; i < 2000; ++i)
        batch += Command(kCmdAskReady);
    // The 2000 answers come to 32000 bytes. That is more than the socket takes at once, so some
    // stay in the outbox, but it is within the send limit, so the session survives.
    QVERIFY(card.feed(peer, batch));
    SocketSession* s = card.session(peer);
    QVERIFY(!s->outbox.empty());
    // The loop flushes when the peer has made room: the answers arrive
    // whole and in order.
    QByteArray got;
    // Reading and flushing take turns, as neither side can go on without the other. The round
    // limit turns a lost answer into a failed comparison instead of an endless loop.
    for (int i = 0; i < 10000 && got.size() < 2000 * 16; ++i) {
        got += Card::received(peer);
        QVERIFY(FlushSend(*s));
    }
    QCOMPARE(got, Answer(kCmdReadyBack, 1).repeated(2000));
    QVERIFY(s->outbox.empty());
}

void TestServerHandlers::idleRule() {
    Card card;
    int player = card.player();
    int pc = card.pc();
    int other = card.connect(kPcAddress + 1);  // not logged in: counts like a PC
    // Each call of RunTickCallbacks stands for one second, so the test counts seconds without
    // waiting for them.
    card.ctx().InsertToTick(ClientSessionTick);
    for (int i = 0; i < 30; ++i)
        card.ctx().RunTickCallbacks();
    // The address is in network order, as in the session records. The search restarts the idle
    // count of the PC at this address and leaves the one at the next address alone.
    UpdateClientSession(card.ctx(), int(htonl(kPcAddress)));  // a search from the PC
    for (int i = 0; i < 41; ++i)
        card.ctx().RunTickCallbacks();
    // The PC has now been silent for 41 ticks since its search and is still in. The other address
    // has had 30 + 41 = 71 ticks without one and is marked. One more tick makes 42 for the PC, and
    // it is marked as well.
    QCOMPARE(card.session(pc)->connectFlag, uint8_t(1));
    QCOMPARE(card.session(other)->connectFlag, uint8_t(0));
    card.ctx().RunTickCallbacks();
    QCOMPARE(card.session(pc)->connectFlag, uint8_t(0));
    for (int i = 0; i < 100; ++i)
        card.ctx().RunTickCallbacks();
    // After 172 ticks in all without a word the player is still connected: the idle rule does not
    // apply to its link.
    QCOMPARE(card.session(player)->connectFlag, uint8_t(1));
}

void TestServerHandlers::silentConnectionLosesItsSlot() {
    Card card;
    card.player();
    // Half a log-in from a PC that goes on searching: it holds the second
    // slot, so the PC's own log-in is refused until the card lets it go.
    const int silent = card.connect(kPcAddress);
    // Four bytes that announce more to come, and then nothing: the session stays without a log-in.
    QVERIFY(card.feed(silent, U32(8)));
    card.ctx().InsertToTick(ClientSessionTick);
    for (int i = 0; i < 10; ++i) {
        // A search before every tick would keep a logged-in PC alive. It must not do so for a
        // connection that has not logged in, or the slot would stay taken as long as the PC
        // searches.
        UpdateClientSession(card.ctx(), int(htonl(kPcAddress)));
        card.ctx().RunTickCallbacks();
    }
    QCOMPARE(card.session(silent)->connectFlag, uint8_t(1));
    QCOMPARE(card.logIn(card.connect(kPcAddress), kSubTypeSettings), int(kLogInRefused));
    // The eleventh tick. After ten the silent connection still held its slot, and this one marks
    // it for closing.
    card.ctx().RunTickCallbacks();
    QCOMPARE(card.session(silent)->connectFlag, uint8_t(0));
    // The tick sets the mark and leaves the closing to others. This stands for the loop's own
    // close and is what frees the slot for the log-in below.
    CloseClient(card.ctx(), card.session(silent));
    QVERIFY(card.pc(kSubTypeSettings) >= 0);
}

void TestServerHandlers::waitingDatagramsServedInOnePass() {
    Card card;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Here port plays the card's search port and pc the searching PC.
    const int port = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0),
              pc = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Both sockets bind while the address still holds port 0, so the system picks a different free
    // port for each. The port is read back into the same structure afterwards, which then serves
    // as the destination; doing that before the second bind would ask for a port already in use.
    QCOMPARE(bind(port, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    QCOMPARE(bind(pc, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t len = sizeof at;
    getsockname(port, reinterpret_cast<sockaddr*>(&at), &len);
    // A pass of the loop can take long while sessions are busy: the searches
    // that wait by then, garbage among them, are all served in the next.
    const std::vector<uint8_t> ask = VAskIpAddress().Encode();
    for (int i = 0; i < 6; ++i) {
        // The fourth datagram is 7 bytes of garbage. It must neither be answered nor keep the two
        // behind it from being served, so six datagrams give five answers.
        const std::vector<uint8_t> d = i == 3 ? std::vector<uint8_t>(7, 0x55) : ask;
        QCOMPARE(sendto(pc, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at),
                 ssize_t(d.size()));
    }
    DisposeUdpPacket(card.ctx(), port);
    int answers = 0;
    char buf[1024];
    while (recv(pc, buf, sizeof buf, MSG_DONTWAIT) == ssize_t(kSearchAnswerLength))
        ++answers;
    QCOMPARE(answers, 5);
    // With nothing waiting the handler returns at once.
    DisposeUdpPacket(card.ctx(), port);
    close(port);
    close(pc);
}

void TestServerHandlers::tickSeconds() {
    Card card;
    int pair[2];
    // Datagrams keep each tick message whole, so one send is one message for ReadTick.
    QCOMPARE(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    // Sends one tick message and returns what ReadTick makes of it: 1 when the tick completes a
    // second, 0 when it does not.
    auto tick = [&](int32_t code, int32_t value) {
        uint8_t m[Vl::Card::kTickMessageSize];
        Vl::Card::BuildTickMessage(code, value, m);
        send(pair[1], m, sizeof m, 0);
        return ReadTick(card.ctx(), pair[0]);
    };
    // Every display tick counts 33 ms: the 31st makes the first second and
    // leaves 23 ms, so the next second takes 30 ticks (23 + 30 x 33 = 1013).
    for (int i = 1; i <= 30; ++i)
        QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 1), 0);
    // At this point 30 ticks have made 990 ms. If this test key tick or the display tick with
    // value 0 counted 33 ms, the second would be complete here instead of two calls later.
    QCOMPARE(tick(Vl::Card::kTickCodeTestKey, 1), 0);
    QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 0), 0);
    QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 1), 1);
    // The 23 ms left over and 29 ticks make 980, still short of a second; the next tick reaches
    // 1013.
    for (int i = 1; i <= 29; ++i)
        QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 1), 0);
    QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 1), 1);
    // Nothing to read is no tick.
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    QCOMPARE(ReadTick(card.ctx(), pair[0]), -1);
    close(pair[0]);
    close(pair[1]);
}

void TestServerHandlers::tickTable() {
    // A callback already in the table is not added again; removal clears
    // its slot. (The five-slot limit: tst_server_netedge.)
    Card card;
    VServerContext& ctx = card.ctx();
    // A null entry is ignored and must not lead to a call through a null pointer when the table
    // runs.
    ctx.InsertToTick(nullptr);
    ctx.InsertToTick(TickA);
    ctx.InsertToTick(TickA);
    ctx.InsertToTick(TickB);
    ctx.InsertToTick(TickB);
    ctx.InsertToTick(TickB);
    ctx.InsertToTick(TickC);
    // Leaves a free slot ahead of TickC. The next insert of TickC must find the entry behind the
    // gap and not simply take the first free slot, or TickC would run twice.
    ctx.RemoveFromTick(TickA);
    ctx.InsertToTick(TickC);
    memset(s_calls, 0, sizeof s_calls);
    ctx.RunTickCallbacks();
    QCOMPARE(s_calls[0], 0);
    QCOMPARE(s_calls[1], 1);
    QCOMPARE(s_calls[2], 1);
}

void TestServerHandlers::upgradeExchanges_data() {
    QTest::addColumn<UpgradeSteps>("steps");
    QTest::addColumn<bool>("marker");    // the last upgrade left its failure marker
    const uint32_t player = 0x0A030001;  // 1.0.3.10 as the bytes 01 00 03 0A
    const QByteArray versions = UpAnswer(0, 0, player, 0x0203, 25);
    // The answer to an announcement that the card accepts has both first arguments at all ones, a
    // refusal has zeros, and both are 273 bytes long.
    const QByteArray ready = UpAnswer(0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 273);
    const QByteArray refused = UpAnswer(0, 0, 0, 0, 273);
    const QByteArray notDone = UpAnswer(2, 0, 0, 0, 17);
    QTest::newRow("versions") << UpgradeSteps{{UpCommand(0), versions, true}} << false;
    // Just the low byte of the command counts, and that of 0x100 is 0, so the versions come back
    // as for command 0.
    QTest::newRow("command 0x100 counts as 0") << UpgradeSteps{{UpCommand(0x100), versions, true}} << false;
    // One byte less or more than 25 ends the session without an answer, so the length of a version
    // query has to be exact.
    QTest::newRow("version query of 24 bytes") << UpgradeSteps{{UpCommand(0, 0, 0, 24), "", false}} << false;
    QTest::newRow("version query of 26 bytes") << UpgradeSteps{{UpCommand(0, 0, 0, 26), "", false}} << false;
    QTest::newRow("version query with -1") << UpgradeSteps{{UpCommand(0, 0xFFFFFFFF), "", false}} << false;
    QTest::newRow("command 4") << UpgradeSteps{{UpCommand(4), "", false}} << false;
    QTest::newRow("kind 2") << UpgradeSteps{{Up({0x6C, 0x76, 0, 0, 10, 0, 0, 0, 2, 0}), "", false}} << false;
    QTest::newRow("announce of 272 bytes") << UpgradeSteps{{UpCommand(1, 0, 5, 272), "", false}} << false;
    // A size with the top bit set is refused with an answer, and the session goes on. Malformed
    // packets, by contrast, end the session in silence.
    QTest::newRow("size 0x80000000 refused, session goes on")
        << UpgradeSteps{{UpCommand(1, 0, 0x80000000), refused, true}, {UpCommand(0), versions, true}}
        << false;
    QTest::newRow("data without announce") << UpgradeSteps{{UpData("abc"), "", false}} << false;
    QTest::newRow("data packet of 9 bytes")
        << UpgradeSteps{{UpCommand(1, 0, 4), ready, true}, {UpData(""), "", false}} << false;
    // Four bytes are announced. The first three are taken without an answer, and the next two
    // would make five, so the session ends.
    QTest::newRow("data past the size") << UpgradeSteps{{UpCommand(1, 0, 4), ready, true},
                                                        {UpData("abc"), "", true},
                                                        {UpData("de"), "", false}}
                                        << false;
    // The second announcement sets the count back to zero. Without that the second four bytes
    // would run past the announced size and end the session, as in the row above.
    QTest::newRow("second announce starts over") << UpgradeSteps{{UpCommand(1, 0, 4), ready, true},
                                                                 {UpData("abcd"), "", true},
                                                                 {UpCommand(1, 0, 4), ready, true},
                                                                 {UpData("abcd"), "", true}}
                                                 << false;
    QTest::newRow("complete without announce: no, session goes on")
        << UpgradeSteps{{UpCommand(2), notDone, true}, {UpCommand(0), versions, true}} << false;
    QTest::newRow("complete of 18 bytes") << UpgradeSteps{{UpCommand(2, 0, 0, 18), "", false}} << false;
    QTest::newRow("result: success") << UpgradeSteps{{UpCommand(3), UpAnswer(0, 1, player, 0x0203, 25), true}}
                                     << false;
    // With the marker present the first query reports 0 for failure and the second reports 1.
    // Asking is what uses the marker up.
    QTest::newRow("result: failure told once")
        << UpgradeSteps{{UpCommand(3), UpAnswer(0, 0, player, 0x0203, 25), true},
                        {UpCommand(3), UpAnswer(0, 1, player, 0x0203, 25), true}}
        << true;
}

void TestServerHandlers::upgradeExchanges() {
    QFETCH(UpgradeSteps, steps);
    QFETCH(bool, marker);
    Card card;
    // The first number has its bytes in the opposite order to the value in the answers: 0x0100030A
    // is set here and 0x0A030001 is expected above.
    card.ctx().device.setVersionNO(0x0100030A, 0x0203);
    const QString markerPath = card.root().cardPath("/usr/share/info/server_upgrade_state");
    // The file's existence is the whole message, so it is created empty. It has to be there before
    // the upgrade log-in and the query.
    if (marker) {
        QDir().mkpath(QFileInfo(markerPath).path());
        QFile f(markerPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    int peer = card.pc(kSubTypeUpgrade);
    QVERIFY(peer >= 0);
    for (const UpgradeStep& step : steps) {
        card.feed(peer, step.send);
        // Compared as hex text, so that a failure prints readable bytes.
        QCOMPARE(Card::received(peer).toHex(' '), step.answer.toHex(' '));
        QCOMPARE(card.session(peer) != nullptr, step.open);
    }
    // Holds for both kinds of row: either there was no marker, or the query removed it.
    QVERIFY(!QFile::exists(markerPath));
    QVERIFY(!card.ctx().handedOver);
    // A session that ended took its upload with it and let the next one in.
    if (!steps.last().open) {
        QCOMPARE(int(card.ctx().status.upgradeFlag), 0);
        QVERIFY(!QFile::exists(card.root().cardPath("/tmp/VL_Firmware")));
        QVERIFY(card.pc(kSubTypeUpgrade) >= 0);
    }
}

void TestServerHandlers::upgradePackages_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("sizeDelta");  // announced size minus the bytes sent
    QTest::addColumn<int>("crcDelta");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("good package") << "good" << 0 << 0 << true;
    QTest::newRow("one byte short") << "good" << 1 << 0 << false;
    QTest::newRow("wrong CRC") << "good" << 0 << 1 << false;
    QTest::newRow("corrupt gzip") << "corrupt" << 0 << 0 << false;
    QTest::newRow("no update.sh") << "noscript" << 0 << 0 << false;
    QTest::newRow("absolute member") << "absolute" << 0 << 0 << false;
    QTest::newRow("member under ..") << "dotdot" << 0 << 0 << false;
    QTest::newRow("symbolic link member") << "symlink" << 0 << 0 << false;
    QTest::newRow("hard link member") << "hardlink" << 0 << 0 << false;
}

void TestServerHandlers::upgradePackages() {
    QFETCH(QString, kind);
    QFETCH(int, sizeDelta);
    QFETCH(int, crcDelta);
    QFETCH(bool, handedOver);
    QTemporaryDir base;
    const QString pkg = base.path() + "/pkg";
    QVERIFY(QDir().mkpath(pkg));
    QVERIFY(VlTest::writeUpdateScript(pkg, "2.0.0.1"));
    QFile(pkg + "/a").open(QIODevice::WriteOnly);
    // Lies beside the package folder and not in it. The rows with an absolute or .. member name
    // this file, which a careless unpacking would put outside the upload folder.
    QFile(base.path() + "/evil").open(QIODevice::WriteOnly);
    QByteArray archive;
    if (kind == "good" || kind == "corrupt") {
        archive = VlTest::tarGz(pkg, {"update.sh", "a"});
        // One byte in the middle is inverted. The CRC is computed later, over the damaged archive,
        // so it matches, and the package can fail only when it is unpacked.
        if (kind == "corrupt")
            archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0xFF);
    } else if (kind == "noscript") {
        archive = VlTest::tarGz(pkg, {"a"});
    } else if (kind == "absolute") {
        // The -P option makes tar keep such names as they are. By default it strips the leading
        // slash or the .. part, and the row would test an ordinary package.
        archive = VlTest::tarGz(pkg, {"update.sh", base.path() + "/evil"}, {"-P"});
    } else if (kind == "dotdot") {
        archive = VlTest::tarGz(pkg, {"update.sh", "../evil"}, {"-P"});
    } else if (kind == "symlink") {
        QVERIFY(QFile::link(base.path(), pkg + "/up"));
        archive = VlTest::tarGz(pkg, {"update.sh", "up"});
    } else if (kind == "hardlink") {
        QCOMPARE(::link(QFile::encodeName(pkg + "/a").constData(), QFile::encodeName(pkg + "/b").constData()),
                 0);
        // Both names of the same file have to be listed: tar stores the first as a file and the
        // second as a hard link to it.
        archive = VlTest::tarGz(pkg, {"update.sh", "a", "b"});
    }
    QVERIFY(!archive.isEmpty());

    Card card;
    int peer = card.pc(kSubTypeUpgrade);
    QVERIFY(card.feed(peer,
                      UpCommand(1, Crc(archive) + uint32_t(crcDelta), uint32_t(archive.size() + sizeDelta))));
    // These four bytes are the first argument of the answer: all ones when the card is ready for
    // the data, zeros when it refuses.
    QCOMPARE(Card::received(peer).mid(13, 4), QByteArray(4, char(0xFF)));
    // The last piece may be shorter than 1024 bytes, as mid() stops at the end of the archive.
    for (int at = 0; at < archive.size(); at += 1024)
        QVERIFY(card.feed(peer, UpData(archive.mid(at, 1024))));
    card.feed(peer, UpCommand(2));
    QCOMPARE(Card::received(peer).toHex(' '), UpAnswer(2, handedOver ? 1 : 0, 0, 0, 17).toHex(' '));

    const QString script = card.root().cardPath("/tmp/VL_Firmware/bin/update.sh");
    const QStringList handOver{"/bin/sh", script};
    // The card's commands are recorded, so the hand-over shows as a run of the shell with the
    // unpacked script. It must be there for the good package and missing for the others.
    QCOMPARE(card.root().recordedCommands().contains(handOver), handedOver);
    QCOMPARE(card.ctx().handedOver, handedOver);
    if (handedOver) {
        QVERIFY(QFileInfo(script).isExecutable());
        QVERIFY(QFile::exists(card.root().cardPath("/tmp/VL_Firmware/bin/a")));
        return;
    }
    // Refused: the server answers on, nothing of the package is left.
    QVERIFY(card.feed(peer, UpCommand(0)));
    QCOMPARE(Card::received(peer).size(), 25);
    QVERIFY(!QFile::exists(card.root().cardPath("/tmp/VL_Firmware")));
    // Looks in the card's root for members that got out of the upload folder. The System filter
    // makes QDir list a symbolic link even if its target does not exist.
    QVERIFY(
        QDir(card.root().cardPath("/")).entryList({"evil", "up"}, QDir::AllEntries | QDir::System).isEmpty());
}

void TestServerHandlers::upgradeCutByPeer() {
    Card card;
    int peer = card.pc(kSubTypeUpgrade);
    // 4096 bytes are announced and 1024 sent, so the peer leaves with the upload unfinished.
    // Closing the session has to remove the partial file and its folder and free the upgrade.
    QVERIFY(card.feed(peer, UpCommand(1, 0, 4096)));
    QVERIFY(card.feed(peer, UpData(QByteArray(1024, 'x'))));
    QVERIFY(QFile::exists(card.root().cardPath("/tmp/VL_Firmware/new_version.gz")));
    CloseClient(card.ctx(), card.session(peer));
    QVERIFY(!QFile::exists(card.root().cardPath("/tmp/VL_Firmware")));
    QCOMPARE(int(card.ctx().status.upgradeFlag), 0);
    QVERIFY(card.pc(kSubTypeUpgrade) >= 0);
}

void TestServerHandlers::relayLinkBeforeItsMonitor() {
    // The loop names the relay's monitor entry only after asking for the
    // link; a link made in between waits for the entry.
    Card card;
    DeviceContext* relay = card.ctx().relay.get();
    QTcpServer server;
    std::unique_ptr<QTcpSocket> link(RelayLink(card, server));
    QVERIFY(link);
    // Waits for the card's complete log-in, which is one byte in front of kDeviceLogInLength
    // bytes.
    while (link->bytesAvailable() < 1 + qint64(kDeviceLogInLength))
        QVERIFY(link->waitForReadyRead(5000));
    QTRY_VERIFY(GetSocketFD(relay) >= 0);
    MonitorSession entry;
    // The entry is handed over after the link is up, so the link's descriptor has to be put into
    // it at this moment. The state is read back through GetMonitorState and must name that same
    // descriptor.
    SetMonitor(relay, &entry);
    int fd = -1, valid = 0;
    GetMonitorState(relay, &fd, &valid);
    QCOMPARE(valid, 1);
    QCOMPARE(fd, GetSocketFD(relay));
    QCOMPARE(link->state(), QAbstractSocket::ConnectedState);
    // The entry lives on this function's stack, so the relay has to let go of it before the
    // function returns.
    SetMonitor(relay, nullptr);
}

namespace {

// One relay message from fd, empty when none comes within the time.
QByteArray RelayMessage(int fd, int timeout_ms = 3000) {
    QByteArray out;
    // Fills the buffer up to a total of want bytes, however the stream is cut up. The time limit
    // applies to each wait, so a message that trickles in may take longer overall.
    auto take = [&](int want) {
        while (out.size() < want) {
            pollfd p{fd, POLLIN, 0};
            char buf[9216];
            if (poll(&p, 1, timeout_ms) <= 0)
                return false;
            const ssize_t n = recv(fd, buf, size_t(want - out.size()), 0);
            if (n <= 0)
                return false;
            out.append(buf, int(n));
        }
        return true;
    };
    // The first four bytes hold the length of the whole message, those four included, which is why
    // the second call passes that length as the new total.
    if (!take(4) || !take(int(GetU32(reinterpret_cast<const uint8_t*>(out.constData())))))
        return QByteArray();
    return out;
}

}  // namespace

void TestServerHandlers::relayFinishWaitsOnDiskOffTheLoop() {
    // A relayed send's end waits on the disk as a direct one does: the link
    // is not read meanwhile, and the answer and the requests behind it come
    // once the new program is in place.
    Card card;
    DeviceContext* relay = card.ctx().relay.get();
    QTcpServer server;
    std::unique_ptr<QTcpSocket> link(RelayLink(card, server));
    QVERIFY(link);
    // A second descriptor for the same connection lets the test use plain send, recv and poll.
    // Qt's socket can then be dropped without closing the link.
    const int peer = dup(int(link->socketDescriptor()));
    link->abort();
    QTRY_VERIFY(GetSocketFD(relay) >= 0);
    const int fd = GetSocketFD(relay);
    // The log-in is taken off the link first, so that the reads below start at the beginning of an
    // answer.
    char login[1 + kDeviceLogInLength];
    QCOMPARE(recv(peer, login, sizeof login, MSG_WAITALL), ssize_t(sizeof login));
    const std::string id = "Z6-0000000001";
    // Sends a request and waits until it shows at the card's end, then calls the relay's handler
    // by hand as the loop would. It does not wait for an answer, which may be held back.
    auto ask = [&](const std::vector<uint8_t>& request) {
        if (send(peer, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0)
            return false;
        RelayDisposePacket(relay);
        return true;
    };
    auto answered = [&](uint32_t request) {
        const QByteArray a = RelayMessage(peer);
        // The length is checked first: the answer code takes four bytes from InTunnel(4) on, so a
        // message has to reach InTunnel(8).
        return a.size() >= int(InTunnel(8)) && GetU32(reinterpret_cast<const uint8_t*>(a.constData()) +
                                                      InTunnel(4)) == TunnelAnswerTo(request);
    };
    const uint8_t byte = 'x';
    // A complete send of one file: lock, create, one data byte, close. Each is answered at once,
    // since none of them waits on the blocked disk work that follows.
    QVERIFY(ask(EncodeTunnelRequest(id, kTunAskLock)) && answered(kTunAskLock));
    QVERIFY(ask(EncodeTunnelNameU32(id, kTunCreateFile, "a.png", 1)) && answered(kTunCreateFile));
    QVERIFY(ask(EncodeTunnelData(id, 0, &byte, 1)) && answered(kTunFileData));
    QVERIFY(ask(EncodeTunnelName(id, kTunCloseFile, "a.png")) && answered(kTunCloseFile));

    std::promise<void> diskFree;
    bool released = false;
    auto release = qScopeGuard([&] {
        if (!released)
            diskFree.set_value();
    });
    card.ctx().disk->Post(
        [freed = diskFree.get_future().share()] {
            freed.wait();
            return true;
        },
        nullptr);
    // The finish and the file list request travel in one block. The list needs no waiting of its
    // own, so an early answer to it would show that the link had been read on during the disk
    // work.
    std::vector<uint8_t> both = EncodeTunnelName(id, kTunSendFinish, std::string());
    const std::vector<uint8_t> list = EncodeTunnelRequest(id, kTunFileList);
    both.insert(both.end(), list.begin(), list.end());
    QVERIFY(ask(both));
    QVERIFY(RelayWaitsOnDisk(relay));
    // A short wait is enough here: the answer must be absent while the worker is blocked, and the
    // file must not be in the factory folder yet.
    QVERIFY(RelayMessage(peer, 100).isEmpty());
    QVERIFY(!QFile::exists(card.root().cardPath("/home/root/dravo_data/factory/a.png")));

    diskFree.set_value();
    released = true;
    card.ctx().disk->Finish();
    QVERIFY(!RelayWaitsOnDisk(relay));
    // Neither request is sent again and the handler is not called a second time. Once the disk
    // work is finished the relay answers the first and goes on by itself to the one behind it.
    QVERIFY(answered(kTunSendFinish));
    QVERIFY(answered(kTunFileList));
    QVERIFY(QFile::exists(card.root().cardPath("/home/root/dravo_data/factory/a.png")));
    close(peer);
}

namespace {

// A UDP socket on 127.0.0.1, at a port of the system's choice.
int LoopbackUdp(sockaddr_in* address) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the system choose, and getsockname then tells which port it was. The
    // caller's address is filled in only on success; on failure the result is -1.
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    *address = a;
    return fd;
}

// The next datagram on fd, empty when none comes within ms.
QByteArray Datagram(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return QByteArray();
    char buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// The card's search port and a PC's socket on loopback, the card in the
// PC's subnet so that answers go back to it.
class SearchPort {
public:
    // Both sockets are made here without a check, so a caller has to ask ok() first. The identity
    // given to the device is the one that the address datagrams in these tests carry.
    explicit SearchPort(VServerContext& ctx)
        : ctx_(ctx), card_(LoopbackUdp(&cardAddress_)), pc_(LoopbackUdp(&pcAddress_)) {
        ctx.device.setID("Z6-0000000001");
        ctx.device.ipaddr = INADDR_LOOPBACK;
        ctx.device.maskaddr = 0xFF000000;
    }
    ~SearchPort() {
        for (int fd : {card_, pc_})
            if (fd >= 0)
                close(fd);
    }
    bool ok() const { return card_ >= 0 && pc_ >= 0; }
    // Sends datagram as the PC and lets the card serve it, as its loop does.
    bool ask(const std::vector<uint8_t>& datagram) {
        // False when the datagram could not be sent whole or did not show at the card's socket
        // within three seconds. True says that the card has handled it, not that it answered.
        if (sendto(pc_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&cardAddress_),
                   sizeof cardAddress_) != ssize_t(datagram.size()))
            return false;
        pollfd p{card_, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0)
            return false;
        DisposeUdpPacket(ctx_, card_);
        return true;
    }
    // The card's next answer to the PC, empty when none comes within ms.
    QByteArray answer(int ms) { return Datagram(pc_, ms); }

private:
    VServerContext& ctx_;
    // The addresses are declared before the sockets because members are initialised in this order.
    // The other way round, their empty initialisers would wipe what LoopbackUdp has just filled
    // in.
    sockaddr_in cardAddress_{}, pcAddress_{};
    int card_, pc_;
};

}  // namespace

void TestServerHandlers::relayAddressWaitsOnDiskOffTheLoop() {
    // A new relay address is confirmed once its file is on disk; searches
    // are answered meanwhile.
    Card card;
    VServerContext& ctx = card.ctx();
    SearchPort port(ctx);
    QVERIFY(port.ok());

    std::promise<void> diskFree;
    bool released = false;
    auto release = qScopeGuard([&] {
        if (!released)
            diskFree.set_value();
    });
    ctx.disk->Post(
        [freed = diskFree.get_future().share()] {
            freed.wait();
            return true;
        },
        nullptr);
    VSetRemoteAddr set;
    std::memcpy(set.id, "Z6-0000000001", kDeviceIdLength);
    std::strcpy(set.addr, "127.0.0.1");
    set.port = 9;  // nothing answers there: the card only keeps trying
    std::strcpy(set.username, "bob");
    // The card takes this request now, but its file has to wait behind the blocked job. No
    // confirmation may come before that file is written.
    QVERIFY(port.ask(set.Encode(SearchHeader(uint16_t(kSetRemoteAddrLength)))));
    VAskIpAddress search;
    search.ip = INADDR_LOOPBACK;
    QVERIFY(port.ask(search.Encode()));
    // The first datagram back is the answer to the search, although the address request was sent
    // earlier. The short wait after it shows that no confirmation is on its way.
    QCOMPARE(port.answer(3000).size(), int(kSearchAnswerLength));
    QVERIFY(port.answer(100).isEmpty());
    const QString file = card.root().cardPath("/home/root/dravo_data/remote_server");
    QVERIFY(!QFile::exists(file));

    diskFree.set_value();
    released = true;
    ctx.disk->Finish();
    const QByteArray answer = port.answer(3000);
    VConnectServerStatus status;
    QVERIFY(VConnectServerStatus::Decode(reinterpret_cast<const uint8_t*>(answer.constData()),
                                         size_t(answer.size()), &status));
    QCOMPARE(status.cmd, uint32_t(kSetRemoteAddrStatus));
    QCOMPARE(int(status.status), 1);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file has the same three lines that RelayLink writes by hand, so what is saved here can
    // be loaded again as the relay's configuration.
    QCOMPARE(saved.readAll(), QStringLiteral("ip=127.0.0.1\nport=%1\nusername=bob\n").arg(set.port).toUtf8());
    // Stops the card's attempts to reach the address before the context goes away.
    DisconnectFromServer(ctx.relay.get());
}

void TestServerHandlers::addressChangeRunsOffTheLoop() {
    // The interface's commands and the files of an address change wait:
    // searches and another PC's send are served meanwhile, and the PC's
    // repeat of the change is echoed once it is done.
    HeldRunner runner;
    Card card(&runner);
    card.holdDisk = true;
    VServerContext& ctx = card.ctx();
    SearchPort port(ctx);
    QVERIFY(port.ok());
    // The card starts with DHCP. The change has to replace this with the fixed address that is
    // looked for in the file at the end.
    QVERIFY(VlTest::writeFile(card.root().cardPath("/etc/network/interfaces"),
                              "auto eth0\niface eth0 inet dhcp\n"));
    uint8_t tag[16] = {};
    const int pc = card.pc();
    QVERIFY(card.feed(pc, Bytes(WrapSessionMessage(0, EncodeHandshake(tag, 1, "C:\\send", "", {})))));
    QCOMPARE(Card::received(pc), Answer(kCmdHandshakeBack, 1));

    VUpdateLocalIP change;
    // inet_addr gives network order, and the datagram carries it so. The device keeps its address
    // in host order, hence the ntohl in the check further down.
    change.ip = inet_addr("192.168.1.10");
    change.mask = inet_addr("255.255.255.0");
    change.gateway = inet_addr("192.168.1.1");
    memcpy(change.id, "Z6-0000000001", 13);
    const QByteArray echo = Bytes(change.Encode());

    bool released = false;
    auto release = qScopeGuard([&] {
        if (!released)
            runner.release();  // a failed check must not leave the worker waiting
    });
    QVERIFY(port.ask(change.Encode()));
    // Returns once the worker is inside ifconfig. From here on, what is served is served while the
    // change is really under way.
    QVERIFY(runner.held());
    QVERIFY(port.ask(VAskIpAddress().Encode()));
    QCOMPARE(port.answer(3000).size(), int(kSearchAnswerLength));
    // The PC repeats its request while the change is still running. The repeat must not be
    // confirmed early, so no echo comes and the fixed status is still 0.
    QVERIFY(port.ask(change.Encode()));
    QCOMPARE(port.answer(100), QByteArray());
    QCOMPARE(ctx.GetFixedStatus(), 0);
    const uint8_t byte = 'x';
    // A whole file is sent during the change. Just the ready request has an answer, so that is all
    // the PC may have received afterwards.
    QVERIFY(card.feed(pc, Command(kCmdAskReady) + Bytes(WrapSessionMessage(0, EncodeFileBegin("f.bin"))) +
                              Bytes(WrapSessionMessage(0, EncodeDataPacket(&byte, 1))) +
                              Command(kCmdFileEnd)));
    QCOMPARE(Card::received(pc), Answer(kCmdReadyBack, 1));

    runner.release();
    released = true;
    ctx.disk->Finish();
    // The echo has the very bytes of the request, and it arrives after the change is done. Status,
    // device address and the interfaces file must all show the new address by then.
    QCOMPARE(port.answer(3000), echo);
    QCOMPARE(ctx.GetFixedStatus(), 1);
    QCOMPARE(ctx.device.ipaddr, ntohl(change.ip));
    QVERIFY(
        VlTest::readFile(card.root().cardPath("/etc/network/interfaces")).contains("address 192.168.1.10"));
    // The end of the transfer comes after the change and takes the usual way: the request puts
    // work on the disk, Finish() completes it, and the answer is then there to read.
    QVERIFY(card.feed(pc, Command(kCmdAskComplete)));
    ctx.disk->Finish();
    QVERIFY(card.feed(pc, QByteArray()));
    QCOMPARE(Card::received(pc), Answer(kCmdCompleteBack, 1));
}

QTEST_GUILESS_MAIN(TestServerHandlers)
#include "tst_server_handlers.moc"
