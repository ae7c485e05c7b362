// The network edge of the server in this process: link notifications and
// what the loop does about them, address take-over over a stand-in raw
// network, and the 3G service against a pseudo-terminal modem.
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "address_takeover.h"
#include "kernel_monitor.h"
#include "modem.h"
#include "server.h"
#include "session.h"
#include "vl/card/backends.h"
#include "vl/card/simplatform.h"
#include "vl/card/commandrunner.h"
#include "vl/wire/wire.h"
#include "vltestsupport.h"

using namespace Vl::Wire;
using Vl::Card::VCommandRunner;
using Vl::Card::VRawPacketSocket;

namespace {

// The 0x02 in the first byte marks a locally administered address, so it cannot clash with a
// vendor's. It serves as the sender of every search frame except the relayed one.
const MacAddress kPcMac = {0x02, 0, 0, 0, 0, 0x05};

// Works for any contiguous container whose elements are one byte wide: the size is taken as a byte
// count. The bytes are copied, so the source may be a temporary.
template <class C>
QByteArray Bytes(const C& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// Joins what the runner recorded into one string, so a single compare checks the commands, their
// arguments and their order. It is empty when nothing has run since the last ClearRecorded().
QString Commands() {
    QStringList lines;
    for (const auto& argv : VCommandRunner::instance().Recorded())
        lines << QString::fromStdString(VCommandRunner::Join(argv));
    return lines.join(" | ");
}

// A network that exists only in this process: each raw socket is one end of
// a datagram pair, and probes for the used addresses are answered at once.
class FakeRaw : public VRawPacketSocket {
public:
    // Addresses in host byte order, to match ArpFrame::targetIp; takeover() converts them with
    // ntohl before inserting.
    std::set<uint32_t> used;
    bool answerAll = false;
    // Counts each frame that decodes as ARP, answered or not, so the rows can work out how many
    // cycles ran.
    int probes = 0;
    int searchPeer = -1;

    // Only the far ends are closed here. The near ends were returned by Open() and are for whoever
    // opened them to close.
    ~FakeRaw() override {
        for (int fd : fds_)
            close(fd);
    }
    // A datagram pair keeps frame boundaries as a packet socket does: one send is one read.
    int Open(const std::string&, Kind kind) override {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        // The far end is kept twice: in the list for closing, and in the member chosen by kind,
        // where a later Open() of the same kind replaces it.
        fds_.push_back(pair[1]);
        (kind == Kind::kSearch ? searchPeer : arpPeer_) = pair[1];
        return pair[0];
    }
    // The reply is already queued on the far end when this returns, so a used address is found
    // without any waiting. A frame that is not ARP gives -1 and is not counted.
    long Send(int, const std::string&, const uint8_t* frame, size_t len) override {
        ArpFrame probe;
        if (!ArpFrame::Decode(frame, len, &probe))
            return -1;
        ++probes;
        if (answerAll || used.count(probe.targetIp)) {
            // A reply turns the probe round: the address asked for becomes the sender, and the
            // prober's MAC becomes the target.
            ArpFrame reply;
            reply.op = kArpReply;
            reply.senderIp = probe.targetIp;
            reply.targetMac = probe.senderMac;
            const auto bytes = reply.Encode();
            send(arpPeer_, bytes.data(), bytes.size(), 0);
        }
        // An unanswered probe reports success as well. Silence on the socket is the only sign that
        // an address is free.
        return long(len);
    }
    void LeavePromiscuous(const std::string&) override {}

private:
    int arpPeer_ = -1;
    std::vector<int> fds_;
};

// Passes everything on to the simulated platform except the raw sockets, which come from FakeRaw
// so that a test can play the PC and the other hosts of the subnet.
class TestBackends : public Vl::Card::VCardBackends {
public:
    std::unique_ptr<VCardBackends> sim = Vl::Card::NewSimulatedCardPlatform();
    FakeRaw raw;
    Vl::Card::VSerialPort& serialPort() override { return sim->serialPort(); }
    Vl::Card::VKernelEvents& kernelEvents() override { return sim->kernelEvents(); }
    VRawPacketSocket& rawSocket() override { return raw; }
    Vl::Card::VModemLine& modemLine() override { return sim->modemLine(); }
    Vl::Card::VNetInterface& netInterface() override { return sim->netInterface(); }
    bool StickSpace(const std::string& m, long long* t, long long* f) override {
        return sim->StickSpace(m, t, f);
    }
    bool BroadcastAddress(std::string* a) override { return sim->BroadcastAddress(a); }
    bool PeerAddress(const std::string& i, uint32_t* a) override { return sim->PeerAddress(i, a); }
};

using Settings = QList<QPair<QString, QString>>;

// A server context on a temporary card; sessions are socket pairs whose
// far ends the test holds.
class Card {
public:
    // Settings go in before the root is activated. The command runner is shared by the whole
    // process, so the commands of an earlier test or row are cleared here.
    explicit Card(const Settings& settings = {}) {
        for (const auto& s : settings)
            root_.setSetting(s.first, s.second);
        root_.activate();
        VCommandRunner::instance().ClearRecorded();
    }
    // The context goes first, while the far ends, the backends and the card root it uses still
    // exist.
    ~Card() {
        ctx_.reset();
        for (int fd : peers_)
            close(fd);
    }
    VlTest::TempCardRoot& root() { return root_; }
    // Built on first use, so a test can link a modem or script a command before the services
    // start. Whatever the services look for at start must be in place before the first call, and
    // session() makes that call too.
    VServerContext& ctx() {
        if (!ctx_) {
            ctx_.reset(new VServerContext(backends_, Vl::Card::VCommandRunner::instance()));
            ctx_->CreateServices();
        }
        return *ctx_;
    }
    TestBackends& backends() { return backends_; }
    // A bound session of subType from ip (host order); the far end.
    int session(uint32_t subType, uint32_t ip = 0x0A000005) {
        int pair[2];
        // A stream pair behaves like an accepted TCP connection, without message boundaries. Both
        // ends are non-blocking, so a full or empty socket cannot hang the test thread.
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair);
        SocketSession* s = new SocketSession;
        s->fd = pair[0];
        // The session stores the address in network order, while callers pass host order: the
        // default 0x0A000005 is 10.0.0.5.
        s->ip = int(htonl(ip));
        s->subType = int(subType);
        s->handler = HandlerFor(int(subType));
        ctx().sessions.push_back(s);
        peers_.push_back(pair[1]);
        // This pointer stays in the map after the server has closed the session, so it must be
        // used through live().
        byPeer_[pair[1]] = s;
        return pair[1];
    }
    // Looks the pointer up in the context's list without following it, so the question is allowed
    // after the session has been freed. An unknown descriptor gives null too.
    SocketSession* live(int peer) {
        SocketSession* s = byPeer_.value(peer);
        return ctx().sessions.end() != std::find(ctx().sessions.begin(), ctx().sessions.end(), s) ? s
                                                                                                  : nullptr;
    }
    // Hands one message to a session, as the loop does.
    void deliver(int peer, const QByteArray& message) {
        // The session must still be open and the message must fit its buffer; neither is checked
        // here.
        SocketSession* s = live(peer);
        std::memcpy(s->data(), message.constData(), size_t(message.size()));
        // The handler sees the message as bytes already read into the session buffer. The count
        // goes back to 0 afterwards, so the next message starts at the front again.
        s->remain = message.size();
        s->handler->message(ctx(), *s);
        s->remain = 0;
    }

private:
    VlTest::TempCardRoot root_{QStringLiteral("Z6-0000000001")};
    TestBackends backends_;
    std::unique_ptr<VServerContext> ctx_;
    std::vector<int> peers_;
    QMap<int, SocketSession*> byPeer_;
};

// Takes what has arrived and returns at once, empty if there is nothing. Data that another thread
// sends needs polling, as Answers() does.
QByteArray Received(int peer) {
    QByteArray out;
    char buf[8192];
    ssize_t n;
    while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        out.append(buf, int(n));
    return out;
}

// One link notification through ParseNetlinkEvent and the loop's reaction.
int Notify(VServerContext& ctx, const QStringList& events, const QString& ifname) {
    std::vector<uint8_t> buf;
    // All messages go into one buffer and leave as one datagram, so several events reach the
    // parser in a single read.
    for (const QString& e : events) {
        LinkMessage m;
        m.ifname = ifname.toStdString();
        // Any event but "done" is a new-link message. Down is the same message as up, only without
        // the lower-up flag.
        m.type = e == "done" ? kNetlinkDone : kNetlinkNewLink;
        m.flags = e == "up" ? kLinkLowerUp : 0;
        const auto b = m.Encode();
        buf.insert(buf.end(), b.begin(), b.end());
    }
    int pair[2];
    socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair);
    send(pair[1], buf.data(), buf.size(), 0);
    const int result = ParseNetlinkEvent(ctx, pair[0]);
    // The reaction gets the parser's result straight away, so the commands a row expects are those
    // of both steps together.
    ReactToNetlinkEvent(ctx, result);
    close(pair[0]);
    close(pair[1]);
    return result;
}

// Sum of the probe callbacks: the first four add 1 each and the fifth adds 100, so the total tells
// which of them ran.
int g_probeTicks = 0;
void ProbeTick(VServerContext&) { ++g_probeTicks; }
void ProbeTick2(VServerContext&) { ++g_probeTicks; }
void ProbeTick3(VServerContext&) { ++g_probeTicks; }
void ProbeTick4(VServerContext&) { ++g_probeTicks; }
void ProbeTick5(VServerContext&) { g_probeTicks += 100; }

// The modem end of a pseudo-terminal, linked where the 3G service opens it.
class Modem {
public:
    // Raw mode stops the terminal from echoing or translating line ends. Without it the tests
    // could not compare CR, LF and Ctrl-Z byte for byte.
    explicit Modem(VlTest::TempCardRoot& root) {
        termios tio;
        tcgetattr(pty_.masterFd(), &tio);
        cfmakeraw(&tio);
        tcsetattr(pty_.masterFd(), TCSANOW, &tio);
        // The link has to exist when the 3G service opens its port, so each test creates the Modem
        // before it first calls card.ctx() or card.session().
        pty_.linkAs(root.cardPath("/dev/ttyUSB3"));
        // Holding the slave side open keeps the master readable while the card has its own end
        // closed; Linux otherwise fails such reads with EIO. O_NOCTTY keeps the terminal from
        // becoming the test's controlling one.
        keep_ = open(pty_.slaveName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Modem() { close(keep_); }
    // Everything the card writes until it has written want (or time runs out).
    QByteArray expect(const QByteArray& want, int timeout_ms = 3000) {
        // Reads are added up, so a match may span several of them. The result also holds whatever
        // came before or along with the wanted text, which is why callers compare it whole.
        VlTest::waitUntil([&] { return (got_ += pty_.readAll(20)).contains(want); }, timeout_ms);
        QByteArray all = got_;
        got_.clear();
        return all;
    }
    // Used in two ways: to throw away start-up traffic before a test begins, and to show that the
    // card has sent nothing more.
    QByteArray take() {
        got_ += pty_.readAll(200);
        QByteArray all = got_;
        got_.clear();
        return all;
    }
    void reply(const QByteArray& text) { pty_.write(text); }

private:
    VlTest::PtyPair pty_;
    int keep_ = -1;
    QByteArray got_;
};

// The answer records that reach a peer within the time.
QList<ModemAnswer> Answers(int peer, int count, int timeout_ms = 3000) {
    // Records are 1024 bytes each and a stream may split them, so bytes are collected until count
    // records are in: two answers need 2048 bytes. On a timeout the list is shorter, so callers
    // check its size first.
    QByteArray buf;
    VlTest::waitUntil([&] { return (buf += Received(peer)).size() >= count * 1024; }, timeout_ms);
    QList<ModemAnswer> out;
    // Takes whole records only, and more than count if they have arrived; an incomplete tail is
    // left out.
    for (int at = 0; at + 1024 <= buf.size(); at += 1024) {
        ModemAnswer a;
        ModemAnswer::Decode(reinterpret_cast<const uint8_t*>(buf.constData()) + at, 1024, &a);
        out << a;
    }
    return out;
}

}  // namespace

// Each test builds its own Card, but scripted command output lives in the shared runner. A test
// that scripts a command therefore resets it at its end.
class TestServerNetEdge : public QObject {
    Q_OBJECT
private slots:
    void linkTable_data();
    void linkTable();
    void repeatedDownEvents();
    void flapsLeaveTickTable();
    void delaySnickerOpensAfterElevenSeconds();
    void takeover_data();
    void takeover();
    void modemRequests_data();
    void modemRequests();
    void modemReplies_data();
    void modemReplies();
    void newMessageIsFetched();
    void answersFollowTheLatestOpenSession();
    void requestsWaitingAreBounded();
    void pppdIsKeptRunning();
};

void TestServerNetEdge::linkTable_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("ifname");
    QTest::addColumn<bool>("cable");  // what ethtool reports
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("ppp");
    // What the parser returns for the last message: 0 for link down, 1 for link up, -1 for the end
    // of a dump and -2 for an interface other than eth0.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("commands");
    QTest::addColumn<bool>("dropped");  // player told, PC session closed

    // The switch to 3G: the gateway is the ppp0_peer setting that linkTable() writes when the row
    // has ppp set.
    const QString toPpp = "route delete default | route add default gw 10.64.64.64 | killall pppd";
    const QString dhcp = "killall -9 udhcpc | udhcpc -R -b -p /var/run/udhcpc.eth0.pid -i eth0";
    QTest::newRow("cable pulled") << QStringList{"down"} << "eth0" << false << false << true << 0
                                  << toPpp + " | " + dhcp << true;
    // Without a ppp peer there is no route to switch to, so only the DHCP client is restarted. The
    // player and the PC are treated as before.
    QTest::newRow("cable pulled, no 3G")
        << QStringList{"down"} << "eth0" << false << false << false << 0 << dhcp << true;
    // With a fixed address no DHCP client may start, since a lease would replace that address.
    QTest::newRow("cable pulled, fixed address")
        << QStringList{"down"} << "eth0" << false << true << true << 0 << toPpp << true;
    QTest::newRow("cable plugged") << QStringList{"up"} << "eth0" << true << false << true << 1
                                   << "route delete default" << false;
    // The default route is deleted as for DHCP, but no lease will bring a new one, so the stored
    // gateway is put back.
    QTest::newRow("cable plugged, fixed address keeps its gateway")
        << QStringList{"up"} << "eth0" << true << true << true << 1
        << "route delete default | route add default gw 192.168.1.1" << false;
    // The lower-up flag alone does not count as a cable: ethtool has the last word, and its "no"
    // leads to 3G although the result is still 1.
    QTest::newRow("carrier but no link detected")
        << QStringList{"up"} << "eth0" << false << false << true << 1 << toPpp << false;
    QTest::newRow("ppp0 up with the cable in")
        << QStringList{"up"} << "ppp0" << true << false << true << -2 << "" << false;
    // The same ethtool question decides here: with the cable in, ppp0 coming up changes nothing;
    // without it the route moves to ppp0.
    QTest::newRow("ppp0 up without cable")
        << QStringList{"up"} << "ppp0" << false << false << true << -2 << toPpp << false;
    QTest::newRow("ppp0 down") << QStringList{"down"} << "ppp0" << true << false << true << -2 << "" << false;
    QTest::newRow("end of dump") << QStringList{"done"} << "eth0" << true << false << true << -1 << dhcp
                                 << false;
    // The routing commands of both messages appear, down first and then up. The DHCP start, the
    // notice and the closing are missing, because they depend on the final result, which is 1.
    QTest::newRow("two messages in one read: the last one counts")
        << QStringList{"down", "up"} << "eth0" << true << false << true << 1
        << "route delete default | route add default gw 10.64.64.64 | killall pppd | route delete default"
        << false;
}

void TestServerNetEdge::linkTable() {
    QFETCH(QStringList, events);
    QFETCH(QString, ifname);
    QFETCH(bool, cable);
    QFETCH(bool, fixed);
    QFETCH(bool, ppp);
    QFETCH(int, result);
    QFETCH(QString, commands);
    QFETCH(bool, dropped);

    Settings settings;
    if (ppp)
        settings << qMakePair(QStringLiteral("ppp0_peer"), QStringLiteral("10.64.64.64"));
    Card card(settings);
    VServerContext& ctx = card.ctx();
    ctx.status.netlinkFlag = 1;
    ctx.SetFixedStatus(fixed ? 1 : 0);
    ctx.device.setGateway(0xC0A80101);
    VCommandRunner::instance().SetScripted("ethtool", 0,
                                           cable ? " Link detected: yes\n" : " Link detected: no\n");
    const int player = card.session(kSubTypePlayer, 0x7F000001);
    const int pc = card.session(kSubTypeSettings);
    // Building the context and its services may run commands of its own; only those of the
    // notification are to count.
    VCommandRunner::instance().ClearRecorded();

    QCOMPARE(Notify(ctx, events, ifname), result);
    QString got = Commands();
    // The rows list only commands that change something, so the ethtool queries are cut out
    // together with the separator after them. If the query came last, "route delete default |
    // ethtool eth0" leaves a trailing separator, which the next line removes.
    got.remove(QRegularExpression("ethtool eth0( \\| )?"));
    got.remove(QRegularExpression(" \\| $"));
    QCOMPARE(got, commands);
    DravoMessage m;
    const QByteArray toPlayer = Received(player);
    // Compared with dropped in both directions: a row without a drop fails if the notice is sent,
    // and a row with one fails if it is missing.
    QCOMPARE(DravoMessage::Decode(reinterpret_cast<const uint8_t*>(toPlayer.constData()),
                                  size_t(toPlayer.size()), &m) &&
                 m.code == EN_NetworkAbnormal,
             dropped);
    QCOMPARE(card.live(pc) == nullptr, dropped);
    QVERIFY(card.live(player));
    VCommandRunner::instance().SetScripted("ethtool", 0, "");
}

void TestServerNetEdge::repeatedDownEvents() {
    Card card;
    VServerContext& ctx = card.ctx();
    ctx.status.netlinkFlag = 1;
    const int player = card.session(kSubTypePlayer, 0x7F000001);
    QCOMPARE(Notify(ctx, {"down"}, "eth0"), 0);
    // Reading also empties the socket, so the check after the second event sees only what that
    // event sent.
    QVERIFY(!Received(player).isEmpty());
    // Opened after the first down event, which would have closed it. A second down without an up
    // between them must leave it alone, yet still start the DHCP client.
    const int pc = card.session(kSubTypeSettings);
    VCommandRunner::instance().ClearRecorded();
    QCOMPARE(Notify(ctx, {"down"}, "eth0"), 0);
    QVERIFY(Received(player).isEmpty());
    QVERIFY(card.live(pc));
    QVERIFY(Commands().contains("udhcpc -R"));
}

void TestServerNetEdge::flapsLeaveTickTable() {
    Card card;
    VServerContext& ctx = card.ctx();
    // Twenty notifications in all. If each flap left an entry behind in the tick table, the
    // callbacks added below would be the ones to suffer.
    for (int i = 0; i < 10; ++i) {
        Notify(ctx, {"down"}, "eth0");
        Notify(ctx, {"up"}, "eth0");
    }
    // Five callbacks beside DelaySnicker all run; a fixed table of five
    // dropped the last without a word.
    for (TickFunction fn : {ProbeTick, ProbeTick2, ProbeTick3, ProbeTick4, ProbeTick5})
        ctx.InsertToTick(fn);
    g_probeTicks = 0;
    ctx.RunTickCallbacks();
    // 4 x 1 + 100 = 104 after a single run. Without the fifth callback the sum would be 4, and a
    // callback run twice would push it above 104.
    QCOMPARE(g_probeTicks, 104);
}

void TestServerNetEdge::delaySnickerOpensAfterElevenSeconds() {
    // The event below must carry the configured interface name, or it would count as one for
    // another interface.
    Card card(Settings{{"net_interface", "vl-none0"}});
    VServerContext& ctx = card.ctx();
    ctx.listening = true;
    Notify(ctx, {"down"}, "vl-none0");
    // Each call stands for one second, so nothing really waits. Ten leave the entry closed and the
    // eleventh opens it, which pins the delay from both sides.
    for (int i = 0; i < 10; ++i)
        ctx.RunTickCallbacks();
    QCOMPARE(ctx.table[kEntrySnicker].valid, 0);
    ctx.RunTickCallbacks();
    QCOMPARE(ctx.table[kEntrySnicker].valid, 1);
    QVERIFY(ctx.table[kEntrySnicker].fd >= 0);
    close(ctx.table[kEntrySnicker].fd);
    // The descriptor has just been closed here, so its number is cleared before anything else can
    // use it.
    ctx.table[kEntrySnicker].fd = -1;
    ctx.listening = false;
}

void TestServerNetEdge::takeover_data() {
    QTest::addColumn<QString>("pc");  // address/mask of the PC's search
    QTest::addColumn<QStringList>("used");
    QTest::addColumn<bool>("answerAll");
    QTest::addColumn<bool>("relayed");  // search names another host
    QTest::addColumn<bool>("unicast");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QString>("taken");  // "address mask", empty when ignored
    QTest::addColumn<int>("probes");     // -1: not checked

    // Candidates are probed in batches of five from the top. The first cycle probes .254 to .250
    // and two answer; the three left are probed in three more cycles, so 5 + 3 x 3 = 14. The
    // highest free one, .252, is taken.
    QTest::newRow(".254 and .253 used")
        << "192.168.1.100/255.255.255.0" << QStringList{"192.168.1.254", "192.168.1.253"} << false << false
        << false << false << "192.168.1.252 255.255.255.0" << 5 + 3 * 3;
    QTest::newRow("full /30") << "10.0.0.1/255.255.255.252" << QStringList{"10.0.0.1", "10.0.0.2"} << false
                              << false << false << false << "127.0.0.1 255.255.255.0" << -1;
    // No one answers, so all five of the first batch go through four cycles: 5 x 4 = 20. The PC's
    // mask is taken over as it is.
    QTest::newRow("wide subnet, top free") << "172.16.5.5/255.255.0.0" << QStringList{} << false << false
                                           << false << false << "172.16.255.254 255.255.0.0" << 20;
    // Every probe of a batch is answered in its first cycle.
    QTest::newRow("host answering every probe: 51 batches")
        << "172.16.5.5/255.255.0.0" << QStringList{} << true << false << false << false
        << "127.0.0.1 255.255.255.0" << 51 * 5;
    // The Ethernet sender differs from the MAC inside the search, so the search is ignored before
    // a single probe goes out.
    QTest::newRow("relayed search") << "192.168.1.100/255.255.255.0" << QStringList{} << false << true
                                    << false << false << "" << 0;
    QTest::newRow("unicast search") << "192.168.1.100/255.255.255.0" << QStringList{} << false << false
                                    << true << false << "" << 0;
    QTest::newRow("fixed address") << "192.168.1.100/255.255.255.0" << QStringList{} << false << false
                                   << false << true << "" << 0;
    QTest::newRow("mask with a hole")
        << "192.168.1.100/255.0.255.0" << QStringList{} << false << false << false << false << "" << 0;
    // A /31 leaves no host address once the network and broadcast addresses are taken out.
    QTest::newRow("/31") << "192.168.1.100/255.255.255.254" << QStringList{} << false << false << false
                         << false << "" << 0;
    QTest::newRow("/7") << "10.1.2.3/254.0.0.0" << QStringList{} << false << false << false << false << ""
                        << 0;
    // With this mask the address is the network itself, with host part 0, so it cannot belong to a
    // PC. The next row does the same with host part 255.
    QTest::newRow("PC names its network")
        << "192.168.1.0/255.255.255.0" << QStringList{} << false << false << false << false << "" << 0;
    QTest::newRow("PC names the subnet broadcast")
        << "192.168.1.255/255.255.255.0" << QStringList{} << false << false << false << false << "" << 0;
    QTest::newRow("loopback PC") << "127.0.0.5/255.0.0.0" << QStringList{} << false << false << false << false
                                 << "" << 0;
}

void TestServerNetEdge::takeover() {
    QFETCH(QString, pc);
    QFETCH(QStringList, used);
    QFETCH(bool, answerAll);
    QFETCH(bool, relayed);
    QFETCH(bool, unicast);
    QFETCH(bool, fixed);
    QFETCH(QString, taken);
    QFETCH(int, probes);

    // The short wait keeps the probing quick; the row with 51 batches would otherwise take long.
    Card card(Settings{{"net_interface", "lo"}, {"takeover_wait_ms", "2"}});
    VServerContext& ctx = card.ctx();
    ctx.SetFixedStatus(fixed ? 1 : 0);
    FakeRaw& raw = card.backends().raw;
    for (const QString& u : used)
        raw.used.insert(ntohl(inet_addr(u.toLatin1().constData())));
    raw.answerAll = answerAll;
    // Has to run before the send below: opening the search socket is what sets raw.searchPeer.
    const int fd = BuildSnicker(ctx);
    QVERIFY(fd >= 0);

    const QStringList parts = pc.split('/');
    VAskIpAddress ask;
    ask.ip = ntohl(inet_addr(parts[0].toLatin1().constData()));
    ask.mask = ntohl(inet_addr(parts[1].toLatin1().constData()));
    // Only the Ethernet source changes for a relayed search; the MAC inside the request stays the
    // PC's.
    const MacAddress sender = relayed ? MacAddress{0x02, 0, 0, 0, 0, 0x77} : kPcMac;
    std::memcpy(ask.mac, kPcMac.data(), 6);
    std::vector<uint8_t> frame = EncodeSearchFrame(sender, ask.ip, 8878, ask);
    if (unicast) {
        // The Ethernet header takes 14 bytes, and bytes 16 to 19 of the IP header are the
        // destination, which becomes 192.168.1.9.
        frame[14 + 16] = 192, frame[14 + 17] = 168, frame[14 + 18] = 1, frame[14 + 19] = 9;
        // The checksum covers its own field as zero, so the field is cleared before summing. With
        // a stale checksum the frame could be refused for that and the row would prove nothing
        // about unicast.
        frame[14 + 10] = frame[14 + 11] = 0;
        const uint16_t sum = IpChecksum(&frame[14], 20);
        frame[14 + 10] = uint8_t(sum >> 8), frame[14 + 11] = uint8_t(sum);
    }
    send(raw.searchPeer, frame.data(), frame.size(), 0);
    // Opening the search socket may have run commands; from here on only the take-over is
    // recorded.
    VCommandRunner::instance().ClearRecorded();

    const int r = DisposeSnickerPacket(ctx, fd);
    close(fd);
    // 1 means the search was ignored and 0 that it was acted on, which includes the fall-back to
    // 127.0.0.1.
    QCOMPARE(r, taken.isEmpty() ? 1 : 0);
    if (probes >= 0)
        QCOMPARE(raw.probes, probes);
    if (taken.isEmpty()) {
        QCOMPARE(Commands(), QString());
        return;
    }
    const QStringList t = taken.split(' ');
    // The compare fixes the order as well: the address is set first, then the DHCP client is
    // killed.
    QCOMPARE(Commands(), QString("ifconfig eth0 %1 netmask %2 | killall -9 udhcpc").arg(t[0], t[1]));
    // The device record holds both values in host order and must agree with what ifconfig was
    // given.
    QCOMPARE(ctx.device.ipaddr, ntohl(inet_addr(t[0].toLatin1().constData())));
    QCOMPARE(ctx.device.maskaddr, ntohl(inet_addr(t[1].toLatin1().constData())));
}

void TestServerNetEdge::modemRequests_data() {
    // The first character picks the kind and the rest is its argument; a text message is "3", the
    // number, "$" and the text.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("modem");  // bytes the modem gets
    QTest::addColumn<int>("answer");        // kind sent back at once, 0 for none

    QTest::newRow("status") << QByteArray("1") << QByteArray("\r\nAT+CPIN?\r\n\r\nAT+CSQ\r\n\r\nAT+CREG?\r\n")
                            << 0;
    // The digit picks the operator: 1 writes CXLL to 10010, and 0 writes CXGLL to 10086. The
    // closing \x1a is Ctrl-Z, which tells the modem to send the message.
    QTest::newRow("operator 1") << QByteArray("21")
                                << QByteArray("\r\nAT+CMGF=1\r\nAT+CMGS=\"10010\"\rCXLL\x1a") << 0;
    QTest::newRow("operator 0") << QByteArray("20")
                                << QByteArray("\r\nAT+CMGF=1\r\nAT+CMGS=\"10086\"\rCXGLL\x1a") << 0;
    QTest::newRow("text message") << QByteArray("3+8613912345678$Hello")
                                  << QByteArray("\r\nAT+CMGF=1\r\nAT+CMGS=\"+8613912345678\"\rHello\x1a")
                                  << 0;
    QTest::newRow("own number") << QByteArray("5") << QByteArray("AT+CNUM\r\n") << 0;
    QTest::newRow("delete") << QByteArray("6") << QByteArray("AT+CMGD=1, 4\r\n") << 0;
    QTest::newRow("read: nothing") << QByteArray("4") << QByteArray() << 0;
    QTest::newRow("unknown kind") << QByteArray("9") << QByteArray() << 0;
    // Only operators 0 and 1 exist. A refusal is answered with kind 13, and the modem sees nothing
    // of it.
    QTest::newRow("operator 3") << QByteArray("23") << QByteArray() << 13;
    QTest::newRow("operator missing") << QByteArray("2") << QByteArray() << 13;
    // The number stands between quotes in AT+CMGS, so a quote inside it would end the argument
    // early.
    QTest::newRow("quote in number") << QByteArray("3123\"$x") << QByteArray() << 13;
    // Control characters act on the modem's text prompt instead of being text: Ctrl-Z sends and
    // ESC cancels. What follows could then be read as a new command, so such a text is refused
    // whole.
    QTest::newRow("cr in text") << QByteArray("3123$a\rAT+CMGD=1,4") << QByteArray() << 13;
    QTest::newRow("lf in text") << QByteArray("3123$a\nb") << QByteArray() << 13;
    // The literal is split because A is a hex digit: written in one piece, \x1aAT would be read as
    // the escape \x1aA.
    QTest::newRow("ctrl-z in text") << QByteArray(
                                           "3123$a\x1a"
                                           "AT")
                                    << QByteArray() << 13;
    QTest::newRow("esc in text") << QByteArray("3123$a\x1b") << QByteArray() << 13;
    // One above the limit. The text is refused, not cut; the next row shows that 24 characters
    // still pass.
    QTest::newRow("25 characters") << QByteArray("3123$") + QByteArray(25, 'a') << QByteArray() << 13;
    QTest::newRow("24 characters") << QByteArray("3123$") + QByteArray(24, 'a')
                                   << QByteArray("\r\nAT+CMGF=1\r\nAT+CMGS=\"123\"\r") + QByteArray(24, 'a') +
                                          "\x1a"
                                   << 0;
    QTest::newRow("no number") << QByteArray("3$hello") << QByteArray() << 13;
    QTest::newRow("no dollar") << QByteArray("3123") << QByteArray() << 13;
}

void TestServerNetEdge::modemRequests() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, modem);
    QFETCH(int, answer);
    Card card(Settings{{"modem_wait_ms", "50"}});
    Modem line(card.root());
    VServerContext& ctx = card.ctx();
    QVERIFY(ctx.modem->hasModem());
    // Waiting for the start-up commands and emptying the line makes sure that later bytes come
    // from the request alone.
    QVERIFY(line.expect("AT+CNMI=1,1,2\r\n").startsWith("\r\nATE0\r\nAT+CNMI=1,1,2\r\n"));
    line.take();
    const int pc = card.session(kSubType3G);
    card.deliver(pc, Bytes(EncodeModemRequest(request.toStdString())));
    // A request for the modem arrives whole; refused ones leave it silent.
    if (!modem.isEmpty())
        QCOMPARE(line.expect(modem), modem);
    if (answer) {
        const QList<ModemAnswer> got = Answers(pc, 1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(int(got[0].kind), answer);
    }
    // Nothing may follow the expected bytes, and a refused or unknown request must not have
    // reached the modem at all.
    QCOMPARE(line.take(), QByteArray());
}

void TestServerNetEdge::modemReplies_data() {
    // Each entry is written to the card in one piece, so an entry with two replies stands for a
    // late read.
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QString>("firstText");
    // The kind follows the reply's prefix: 8 for CPIN, 9 for CSQ, 10 for CREG. The text loses its
    // outer line ends but keeps the inner ones.
    QTest::newRow("three separate replies")
        << QList<QByteArray>{"\r\n+CPIN: READY\r\n\r\nOK\r\n", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n",
                             "\r\n+CREG: 0,1\r\n\r\nOK\r\n"}
        << QList<int>{8, 9, 10} << "+CPIN: READY\r\n\r\nOK";
    // A late read holds two replies: each gets its own answer, as when read apart.
    QTest::newRow("merged: one answer per reply")
        << QList<QByteArray>{"\r\n+CREG: 0,1\r\nOK\r\n+CSQ: 20,99\r\nOK\r\n"} << QList<int>{10, 9}
        << "+CREG: 0,1\r\nOK";
    // A bare OK has kind 14, while the OK that closes a longer reply belongs to that reply's text.
    QTest::newRow("only ok") << QList<QByteArray>{"\r\nOK\r\n"} << QList<int>{14} << "OK";
    QTest::newRow("error") << QList<QByteArray>{"\r\nERROR\r\n"} << QList<int>{13} << "ERROR";
    QTest::newRow("blank reply: nothing") << QList<QByteArray>{"\r\n  \r\n"} << QList<int>{} << "";
    QTest::newRow("own number") << QList<QByteArray>{"\r\n+CNUM: ,\"+8613800000000\",145\r\n"}
                                << QList<int>{11} << "+CNUM: ,\"+8613800000000\",145";
}

void TestServerNetEdge::modemReplies() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<int>, kinds);
    QFETCH(QString, firstText);
    Card card(Settings{{"modem_wait_ms", "50"}});
    Modem line(card.root());
    VServerContext& ctx = card.ctx();
    line.expect("AT+CNMI=1,1,2\r\n");
    const int pc = card.session(kSubType3G);
    // The request makes this session the one that replies go to; without it they would have no
    // receiver.
    card.deliver(pc, Bytes(EncodeModemRequest("1")));
    line.expect("AT+CREG?\r\n");
    QList<ModemAnswer> got;
    for (const QByteArray& r : reads) {
        line.reply(r);
        // One read at a time: the next goes out once this one is answered.
        if (!kinds.isEmpty())
            got += Answers(pc, reads.size() == 1 ? kinds.size() : 1);
    }
    if (kinds.isEmpty()) {
        // A second reply proves the blank one was read and dropped.
        line.reply("\r\nOK\r\n");
        got = Answers(pc, 1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(int(got[0].kind), 14);
        return;
    }
    QList<int> gotKinds;
    for (const ModemAnswer& a : got)
        gotKinds << int(a.kind);
    QCOMPARE(gotKinds, kinds);
    QCOMPARE(QString::fromStdString(got[0].text), firstText);
    Q_UNUSED(ctx);
}

void TestServerNetEdge::newMessageIsFetched() {
    Card card(Settings{{"modem_wait_ms", "50"}});
    Modem line(card.root());
    card.ctx();
    line.expect("AT+CNMI=1,1,2\r\n");
    const int pc = card.session(kSubType3G);
    // Kind 4 sends nothing to the modem, but it makes this session the receiver of what the modem
    // reports.
    card.deliver(pc, Bytes(EncodeModemRequest("4")));
    line.take();
    line.reply("\r\n+CMTI: \"SM\",3\r\n");
    // The index in the notice, 3, is the one the card asks for.
    QCOMPARE(line.expect("AT+CMGR=3\r\n"), QByteArray("AT+CMGR=3\r\n"));
    // The notice is for the card only; the PC hears nothing until the message has been read.
    QVERIFY(Received(pc).isEmpty());
    // Header and body in one read still reach the PC as the two answers it
    // shows: the sender, then the text.
    line.reply("\r\n+CMGR: \"REC UNREAD\",\"+8613912345678\",,\"26/12/14,21:00:00+32\"\r\n00480069\r\n");
    const QList<ModemAnswer> got = Answers(pc, 2);
    QCOMPARE(got.size(), 2);
    QCOMPARE(int(got[0].kind), 12);
    QVERIFY(QByteArray::fromStdString(got[0].text).startsWith("+CMGR: "));
    QCOMPARE(int(got[1].kind), 12);
    QCOMPARE(QByteArray::fromStdString(got[1].text), QByteArray("00480069"));
}

void TestServerNetEdge::answersFollowTheLatestOpenSession() {
    Card card(Settings{{"modem_wait_ms", "50"}});
    Modem line(card.root());
    VServerContext& ctx = card.ctx();
    line.expect("AT+CNMI=1,1,2\r\n");
    const int first = card.session(kSubType3G);
    // Opened after the session that asks, so a rule of "newest session wins" would send the
    // answers here.
    const int other = card.session(kSubType3G);  // logged in, never asks
    card.deliver(first, Bytes(EncodeModemRequest("5")));
    line.expect("AT+CNUM\r\n");
    line.reply("\r\nOK\r\n");
    QCOMPARE(Answers(first, 1).size(), 1);
    QVERIFY(Received(other).isEmpty());

    // The session that asked has gone: the modem's next reply reaches no one,
    // not even a session that reuses its descriptor number.
    CloseClient(ctx, card.live(first));
    // The kernel hands out the lowest free descriptor, so this session can get the number just
    // closed. Answers must be tied to the session, not to that number.
    const int reuser = card.session(kSubType3G);
    line.reply("\r\nOK\r\n");
    // The notice is read after the reply: once it is acted on, the reply
    // has found no one to go to.
    line.reply("\r\n+CMTI: \"SM\",1\r\n");
    line.expect("AT+CMGR=1\r\n");
    card.deliver(reuser, Bytes(EncodeModemRequest("4")));
    line.reply("\r\nERROR\r\n");
    // ERROR has to be the only answer. Had the earlier OK been delivered to the reused number, a
    // record of kind 14 would have come first.
    const QList<ModemAnswer> got = Answers(reuser, 1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(int(got[0].kind), 13);
    QVERIFY(Received(other).isEmpty());
}

void TestServerNetEdge::requestsWaitingAreBounded() {
    Card card(Settings{{"modem_wait_ms", "50"}});
    Modem line(card.root());
    card.ctx();
    line.expect("AT+CNMI=1,1,2\r\n");
    const int pc = card.session(kSubType3G);
    // A peer that never reads: its socket is full, so the modem thread
    // waits a second on the refusal it answers to the first request, and
    // the flood behind it has to queue.
    const char fill[4096] = {};
    // Writes to the server's own end until the kernel takes no more; nobody reads the far end, so
    // it stays full.
    while (send(card.live(pc)->fd, fill, sizeof fill, MSG_DONTWAIT) > 0) {
    }
    card.deliver(pc, Bytes(EncodeModemRequest("23")));
    // The number of requests has to stay well above kModemQueueLimit, or nothing would be turned
    // away.
    for (int i = 0; i < 200; ++i)
        card.deliver(pc, Bytes(EncodeModemRequest("1")));
    // The thread may take the first request before the flood comes or
    // during it: one status request more or less waits behind it.
    const int limit = int(kModemQueueLimit);
    QByteArray got;
    // Each status request that is carried out writes AT+CREG? once, so counting it counts the
    // requests that were kept.
    QVERIFY(VlTest::waitUntil([&] { return (got += line.take()).count("AT+CREG?") >= limit - 1; }, 5000));
    // Another read after the lower bound is met, so that requests beyond the limit would show up
    // in the next check.
    got += line.take();
    QVERIFY2(got.count("AT+CREG?") <= limit, QByteArray::number(got.count("AT+CREG?")).constData());
}

void TestServerNetEdge::pppdIsKeptRunning() {
    Card card(Settings{{"modem_wait_ms", "20"}});
    Modem line(card.root());
    // Scripted before the services start, so that the first look at the process list already finds
    // pppd.
    VCommandRunner::instance().SetScripted("ps", 0, "COMMAND\nsh\npppd\n");
    card.ctx();
    line.expect("AT+CNMI=1,1,2\r\n");
    auto started = [] {
        int n = 0;
        for (const auto& argv : VCommandRunner::instance().Recorded())
            n += argv.size() == 3 && argv[0] == "pppd";
        return n;
    };
    auto asked = [] {
        int n = 0;
        for (const auto& argv : VCommandRunner::instance().Recorded())
            n += argv[0] == "ps";
        return n;
    };
    // Two looks at the list mean that at least one has been fully dealt with before the starts are
    // counted.
    QTRY_VERIFY(asked() >= 2);
    QCOMPARE(started(), 1);  // only at start: pppd runs
    // The list no longer has pppd in it, so the next look must start it a second time.
    VCommandRunner::instance().SetScripted("ps", 0, "COMMAND\nsh\ngrep\n");
    QTRY_VERIFY(started() >= 2);
    VCommandRunner::instance().SetScripted("ps", 0, "");
}

QTEST_GUILESS_MAIN(TestServerNetEdge)
#include "tst_server_netedge.moc"
