// The server process on loopback: start-up, log-in statuses and the session
// limit, message framing, the idle rule and hostile input on the session
// port.
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "serverkit.h"
#include "vl/card/tickchannel.h"

using namespace Vl::Wire;

namespace {

QByteArray Command(uint8_t code) { return ServerKit::frame(EncodeCommandPacket(code)); }

// Sends data while taking the server's log as it comes: a server waiting on
// a full log pipe reads no more, and a blocking send would then wait for good.
bool SendTakingLog(ServerKit& kit, int fd, const QByteArray& data) {
    for (int done = 0; done < data.size();) {
        const ssize_t n =
            send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        kit.child().process().waitForReadyRead(10);
        kit.output();
    }
    return true;
}

// The port a connection of the test goes out from, as the card's log names it.
int LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

bool Answers6(int fd) {
    if (!ServerKit::sendAll(fd, Command(kCmdAskReady)))
        return false;
    return ServerKit::recvPacket(fd) == ServerKit::bytes(EncodeStatusAnswer(kCmdReadyBack, 1));
}

}  // namespace

class TestServerSessions : public QObject {
    Q_OBJECT
private slots:
    void serialPortMissingEndsServer();
    void sessionPortInUseEndsServer();
    void interfaceWithoutAddress();
    void serverConfig_data();
    void serverConfig();
    void connectionFloodKeepsServing();
    void peerGoneBeforeItsAnswers();
    void stalledPeerDelaysNoOne();
    void signalInterruptsOnlyOnePass();
    void idleRuleClosesSilentPc();
    void searchRefreshesEverySessionOfItsAddress();
};

void TestServerSessions::serialPortMissingEndsServer() {
    ServerKit kit;
    QVERIFY(!kit.start(false));
    QVERIFY(kit.waitForExit());
    QCOMPARE(kit.child().process().exitCode(), 0);
    QVERIFY(kit.output().contains("serial init fail."));
    QVERIFY(kit.output().contains("init basic object fail."));
}

void TestServerSessions::sessionPortInUseEndsServer() {
    ServerKit kit;
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kit.tcpPort());
    a.sin_addr.s_addr = htonl(kit.address().toIPv4Address());
    QCOMPARE(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    QCOMPARE(listen(busy, 1), 0);
    QVERIFY(!kit.start());
    QVERIFY(kit.waitForExit());
    close(busy);
    QCOMPARE(kit.child().process().exitCode(), 0);
    QVERIFY(kit.output().contains(QStringLiteral("tcp port %1 bind fail: ").arg(kit.tcpPort()).toUtf8()));
    QVERIFY(kit.output().contains("Init Listener Failed In Work Loop and Work Loop be Quit!"));
}

void TestServerSessions::interfaceWithoutAddress() {
    // "lo" carries 127.0.0.1 only, which counts as no address.
    ServerKit kit;
    QVERIFY(kit.start());
    QVERIFY(kit.root().recordedCommands().contains(
        QStringList{"ifconfig", "eth0", "127.0.0.1", "netmask", "255.255.255.0"}));
    VAnswerIpAddress a = kit.search();
    QCOMPARE(a.device.ipaddr, 0u);
    QCOMPARE(a.address, 0u);
}

void TestServerSessions::serverConfig_data() {
    QTest::addColumn<QByteArray>("config");  // "<none>" = missing; %1 = a free port
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<bool>("customPort");  // the status reports the port
    QTest::addColumn<bool>("listening");
    QTest::newRow("missing file is created") << QByteArray("<none>") << false << false << false;
    QTest::newRow("port below 10000 ignored") << QByteArray("port=9999\n") << true << false << false;
    QTest::newRow("dynamic address keeps port closed") << QByteArray("port=%1\n") << false << true << false;
    QTest::newRow("fixed address opens port") << QByteArray("# x\nport=%1\n") << true << true << true;
    QTest::newRow("last valid line wins")
        << QByteArray("port=abc\nport=12000\nport=%1\nport=70000\n") << true << true << true;
}

void TestServerSessions::serverConfig() {
    QFETCH(QByteArray, config);
    QFETCH(bool, fixed);
    QFETCH(bool, customPort);
    QFETCH(bool, listening);
    ServerKit kit;
    const quint16 port = VlTest::freePort(kit.address());
    if (config != "<none>")
        kit.writeCardFile("/home/root/dravo_data/server_config",
                          QString::fromUtf8(config).arg(port).toUtf8());
    else
        QFile::remove(kit.cardPath("/home/root/dravo_data/server_config"));
    kit.writeCardFile("/etc/network/interfaces",
                      fixed ? "auto eth0\niface eth0 inet static\n        address 10.0.0.2\n"
                            : "auto eth0\niface eth0 inet dhcp\n");
    QVERIFY(kit.start());
    if (config == "<none>")
        QCOMPARE(kit.readCardFile("/home/root/dravo_data/server_config"), QByteArray("port=0\n"));

    VGetDeviceStatus q;
    q.cmd = kDeviceStatus;
    memcpy(q.id, kCardId, 13);
    QByteArray answer = kit.udpExchange(ServerKit::bytes(q.Encode()));
    VDeviceStatus st;
    QVERIFY(VDeviceStatus::Decode(reinterpret_cast<const uint8_t*>(answer.constData()), size_t(answer.size()),
                                  &st));
    QCOMPARE(st.status, fixed ? 0u : 1u);
    QCOMPARE(st.port, customPort ? uint32_t(port) : 0u);
    int fd = kit.connectFrom(kit.address(), port);
    QCOMPARE(fd >= 0, listening);
    if (listening) {
        QCOMPARE(kit.logIn(fd, kSubTypeTransfer), int(kLogInAccepted));
        // The custom UDP port answers searches too.
        QCOMPARE(kit.udpExchange(ServerKit::bytes(VAskIpAddress().Encode()), 1000, port).size(), 409);
    }
}

void TestServerSessions::connectionFloodKeepsServing() {
    ServerKit kit;
    QVERIFY(kit.start());
    QVector<int> idle;
    for (int i = 0; i < 30; ++i)
        idle << kit.connectPc();
    // Connections beyond the few that may wait for their log-in are turned away.
    int closed = 0;
    for (int fd : idle)
        closed += ServerKit::closedByPeer(fd, 200) ? 1 : 0;
    QVERIFY2(closed >= 20, QByteArray::number(closed));
    QCOMPARE(kit.search().device.IdText(), std::string(kCardId));
}

void TestServerSessions::signalInterruptsOnlyOnePass() {
    ServerKit kit;
    QVERIFY(kit.start());
    // A signal that comes while the loop is not waiting only sets its flag;
    // the loop waits nearly all the time, so one of a few hits the wait.
    bool interrupted = false;
    for (int i = 0; i < 20 && !interrupted; ++i) {
        ::kill(pid_t(kit.child().process().processId()), SIGUSR1);
        interrupted = kit.child().waitForOutput("select was interrupted.", 250);
    }
    QVERIFY(interrupted);
    QCOMPARE(kit.search().device.IdText(), std::string(kCardId));
    QVERIFY(kit.pcSession() >= 0);
}

void TestServerSessions::peerGoneBeforeItsAnswers() {
    ServerKit kit;
    QVERIFY(kit.start());
    for (int round = 0; round < 5; ++round) {
        int fd = kit.pcSession();
        QVERIFY(fd >= 0);
        QByteArray many;
        for (int i = 0; i < 200; ++i)
            many += Command(kCmdAskReady);
        ServerKit::sendAll(fd, many);
        kit.closeConnection(fd, true);  // the server's answers hit a dead connection
    }
    QCOMPARE(kit.search().device.IdText(), std::string(kCardId));
    QCOMPARE(kit.child().process().state(), QProcess::Running);
}

void TestServerSessions::stalledPeerDelaysNoOne() {
    ServerKit kit;
    kit.writeCardFile("/home/root/dravo_data/factory/old.png", "old");
    QVERIFY(kit.start());
    int player = kit.playerSession();
    QVERIFY(player >= 0);

    // A PC that sends commands and never reads. A small window and small
    // segments keep the kernel from buffering megabytes of answers first.
    int stalled = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096, segment = 536;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(stalled, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    sockaddr_in src{}, dst{};
    src.sin_family = dst.sin_family = AF_INET;
    src.sin_addr.s_addr = dst.sin_addr.s_addr = htonl(kit.address().toIPv4Address());
    dst.sin_port = htons(kit.tcpPort());
    QCOMPARE(bind(stalled, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
    QCOMPARE(::connect(stalled, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
    QCOMPARE(kit.logIn(stalled, kSubTypeTransfer), int(kLogInAccepted));
    QByteArray batch;
    for (int i = 0; i < 400; ++i)
        batch += Command(kCmdAskReady);
    // Batch by batch, the card keeps answering searches. (The server logs a
    // line per command: its output is taken as it comes, so that a full
    // pipe does not hold it up.)
    // How much the kernel takes before the server's queue grows varies from
    // run to run (its send buffer grows up to some megabytes): the rounds'
    // answers add up to far more than it can hold.
    bool refused = false;
    for (int round = 0; round < 2000 && !refused; ++round) {
        refused = !SendTakingLog(kit, stalled, batch);
        while (kit.child().process().waitForReadyRead(0))
            kit.output();
        QCOMPARE(kit.search().device.IdText(), std::string(kCardId));
    }
    QVERIFY(refused);
    QVERIFY(kit.child().waitForOutput("does not read, session closed."));
    // Each close says why.
    QVERIFY(kit.child().waitForOutput("sub-type 0, from " + kit.address().toString().toUtf8() + ":" +
                                      QByteArray::number(LocalPort(stalled)) +
                                      " closed: peer stopped reading (send queue full)."));
    close(stalled);

    // Another PC sends a program; the player hears of both transfers.
    QTemporaryDir pc;
    QFile f(pc.path() + "/config.qvx");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(VlTest::programScreenFile(64, 32));
    f.close();
    int fd = kit.pcSession();
    QVERIFY(fd >= 0);
    QVERIFY(ProgramSender(fd).sendFolder(pc.path()));
    const int port = LocalPort(fd);
    kit.closeConnection(fd);
    QVERIFY(kit.child().waitForOutput(":" + QByteArray::number(port) + " closed: closed by the peer."));
    QByteArray codes;
    for (int i = 0; i < 4; ++i) {
        QByteArray m = ServerKit::recvPlayerMessage(player);
        QVERIFY(m.size() >= 12);
        codes += QByteArray::number(int(GetU32(reinterpret_cast<const uint8_t*>(m.constData()) + 8)));
    }
    QCOMPARE(codes, QByteArray("1212"));
    QCOMPARE(FolderContents(kit.cardPath("/home/root/dravo_data/factory")),
             (QMap<QString, QByteArray>{{"config.qvx", VlTest::programScreenFile(64, 32)}}));
}

void TestServerSessions::idleRuleClosesSilentPc() {
    ServerKit kit;
    QVERIFY(kit.start());
    int player = kit.playerSession();
    int pc = kit.pcSession();
    QVERIFY(player >= 0 && pc >= 0);
    // Test-key messages and odd ticks are no display ticks: no time passes.
    // (A full tick socket refuses a message at once; the pause only gives the
    // server a moment to read before the retry.)
    for (int i = 0; i < 100; ++i) {
        while (Vl::Card::SendTickMessage(Vl::Card::kTickCodeTestKey, 1) == 0)
            QThread::usleep(500);
        while (Vl::Card::SendTickMessage(Vl::Card::kTickCodeDisplay, 2) == 0)
            QThread::usleep(500);
    }
    QVERIFY(kit.sendSeconds(41, 1));
    QVERIFY(Answers6(pc));
    QVERIFY(kit.sendSeconds(1, 1));
    QVERIFY(ServerKit::closedByPeer(pc));
    QVERIFY(kit.child().waitForOutput(":" + QByteArray::number(LocalPort(pc)) +
                                      " closed: idle: no search from its address for 42 s."));
    // The player is never dropped; it hears that the transfer ended.
    QVERIFY(kit.sendSeconds(60, 1));
    QCOMPARE(ServerKit::recvExact(player, 12),
             ServerKit::bytes(DravoMessage::Short(SD_CMD_RECV_PROGRAM).Encode()));
    QCOMPARE(ServerKit::recvExact(player, 16),
             ServerKit::bytes(DravoMessage::WithValue(SD_CMD_RECV_END, kReceivedInFlash).Encode()));
    QVERIFY(ServerKit::silent(player));
}

void TestServerSessions::searchRefreshesEverySessionOfItsAddress() {
    ServerKit kit;
    QVERIFY(kit.start());
    int transfer = kit.pcSession(kSubTypeTransfer);
    int settings = kit.pcSession(kSubTypeSettings);
    QVERIFY(transfer >= 0 && settings >= 0);
    QVERIFY(kit.sendSeconds(30, 1));
    QCOMPARE(kit.search().device.IdText(), std::string(kCardId));
    QVERIFY(kit.sendSeconds(41, 1));
    QVERIFY(ServerKit::silent(transfer, 100));
    QVERIFY(ServerKit::silent(settings, 100));
    QVERIFY(kit.sendSeconds(1, 1));
    QVERIFY(ServerKit::closedByPeer(transfer));
    QVERIFY(ServerKit::closedByPeer(settings));
}

QTEST_GUILESS_MAIN(TestServerSessions)
#include "tst_server_sessions.moc"
