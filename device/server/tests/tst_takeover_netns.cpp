// Address take-over on real frames, in two network namespaces the test makes
// (root only; skipped otherwise): the card's namespace holds the server
// with its interface "eth0" and no address, the PC's namespace the PC's
// address and the addresses already in use, whose kernel answers the card's
// probes. The PC's broadcast never leaves the veth pair between them. Then
// the card's link goes down and up for real.
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "vl/wire/wire.h"
#include "vltestsupport.h"

using namespace Vl::Wire;

namespace {

bool Ip(const QStringList& args) { return QProcess::execute("ip", args) == 0; }

// Runs f on a thread that has entered the namespace: sockets it makes stay
// in that namespace when handed back.
int InNamespace(const QString& ns, const std::function<int()>& f) {
    int result = -1;
    std::thread t([&] {
        const int fd = open(("/var/run/netns/" + ns).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && setns(fd, CLONE_NEWNET) == 0)
            result = f();
        if (fd >= 0)
            close(fd);
    });
    t.join();
    return result;
}

}  // namespace

class TestTakeoverNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void takesTheFirstFreeAddress();

private:
    QString card_, pc_;
    bool made_ = false;
};

void TestTakeoverNetns::initTestCase() {
    if (geteuid() != 0 || QStandardPaths::findExecutable("ip").isEmpty())
        QSKIP("needs root and ip(8) to make network namespaces");
    const QString tag = QString::number(getpid());
    card_ = "vlt" + tag + "c";
    pc_ = "vlt" + tag + "p";
    if (!Ip({"netns", "add", card_}) || !Ip({"netns", "add", pc_}))
        QSKIP("network namespaces cannot be made here");
    made_ = true;
    const QString a = "vlt" + tag + "a", b = "vlt" + tag + "b";
    QVERIFY(Ip({"link", "add", a, "type", "veth", "peer", "name", b}));
    QVERIFY(Ip({"link", "set", a, "netns", card_}));
    QVERIFY(Ip({"link", "set", b, "netns", pc_}));
    QVERIFY(Ip({"-n", card_, "link", "set", a, "name", "eth0"}));
    QVERIFY(Ip({"-n", pc_, "link", "set", b, "name", "pc0"}));
    for (const char* used : {"192.168.77.100/24", "192.168.77.254/24", "192.168.77.253/24"})
        QVERIFY(Ip({"-n", pc_, "addr", "add", used, "dev", "pc0"}));
    for (const QString& ns : {card_, pc_}) {
        QVERIFY(Ip({"-n", ns, "link", "set", "lo", "up"}));
        QVERIFY(Ip({"-n", ns, "link", "set", ns == card_ ? "eth0" : "pc0", "up"}));
    }
}

void TestTakeoverNetns::cleanupTestCase() {
    if (!made_)
        return;
    Ip({"netns", "del", card_});
    Ip({"netns", "del", pc_});
}

void TestTakeoverNetns::takesTheFirstFreeAddress() {
    VlTest::TempCardRoot root(QStringLiteral("Z6-0000000077"));
    root.setSetting("net_interface", "eth0");
    root.setSetting("raw_takeover", "1");
    root.setSetting("link_events", "netlink");
    VlTest::PtyPair serial;
    QVERIFY(serial.linkAs(root.cardPath("/dev/ttyO0")));
    VlTest::Child server;
    QVERIFY(server.start("ip", {"netns", "exec", card_, VlTest::binary("server")},
                         VlTest::cardEnvironment(root.path())));
    QVERIFY(server.waitForOutput("build snicker socket success."));

    // The PC's search: a broadcast from its namespace naming its subnet and
    // its interface's hardware address.
    uint8_t mac[6] = {};
    const int sock = InNamespace(pc_, [&] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq req;
        std::memset(&req, 0, sizeof req);
        std::strncpy(req.ifr_name, "pc0", IFNAMSIZ - 1);
        ioctl(fd, SIOCGIFHWADDR, &req);
        std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
        return fd;
    });
    QVERIFY(sock >= 0);
    int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(sock, SOL_SOCKET, SO_BINDTODEVICE, "pc0", 4);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("192.168.77.100");
    QCOMPARE(bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    VAskIpAddress ask;
    ask.ip = 0xC0A84D64;  // 192.168.77.100
    ask.mask = 0xFFFFFF00;
    std::memcpy(ask.mac, mac, 6);
    const std::vector<uint8_t> search = ask.Encode();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8878);
    to.sin_addr.s_addr = INADDR_BROADCAST;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(sendto(sock, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
             ssize_t(search.size()));
    QVERIFY(server.waitForOutput("snicker get one ip address and return this ip: 192.168.77.252", 10000));
    const qint64 ms = clock.elapsed();
    qInfo("take-over took %lld ms (one quiet batch is 800 ms)", ms);
    QTRY_VERIFY(root.recordedCommands().contains(
        QStringList{"ifconfig", "eth0", "192.168.77.252", "netmask", "255.255.255.0"}));

    // The shell here only records: the test applies the address the way
    // ifconfig would, and the next search is answered with it.
    QVERIFY(Ip({"-n", card_, "addr", "add", "192.168.77.252/24", "dev", "eth0"}));
    QVERIFY(sendto(sock, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0);
    pollfd p{sock, POLLIN, 0};
    QVERIFY(poll(&p, 1, 5000) == 1);
    uint8_t answer[kSearchAnswerLength];
    QCOMPARE(recv(sock, answer, sizeof answer, 0), ssize_t(kSearchAnswerLength));
    VAnswerIpAddress a;
    QVERIFY(VAnswerIpAddress::Decode(answer, sizeof answer, &a));
    QCOMPARE(a.device.ipaddr, 0xC0A84DFCu);  // 192.168.77.252
    QCOMPARE(a.device.maskaddr, 0xFFFFFF00u);
    // A card in a namespace of its own reports its own interface's
    // hardware address, not one of its settings.
    uint8_t cardMac[6] = {};
    QVERIFY(InNamespace(card_, [&] {
                const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                ifreq req;
                std::memset(&req, 0, sizeof req);
                std::strncpy(req.ifr_name, "eth0", IFNAMSIZ - 1);
                const int rc = ioctl(fd, SIOCGIFHWADDR, &req);
                std::memcpy(cardMac, req.ifr_hwaddr.sa_data, 6);
                close(fd);
                return rc;
            }) == 0);
    const QString shown = QString::asprintf("%2x:%2x:%2x:%2x:%2x:%2x", cardMac[0], cardMac[1], cardMac[2],
                                            cardMac[3], cardMac[4], cardMac[5]);
    QCOMPARE(QString::fromLatin1(a.device.mac, int(sizeof a.device.mac)), shown);
    close(sock);

    // The card's namespace is its own: the kernel's link notifications about
    // eth0 reach the server, and ethtool (recorded, no output) says linked.
    QVERIFY(Ip({"-n", card_, "link", "set", "eth0", "down"}));
    QVERIFY(server.waitForOutput("netlink event down."));
    QTRY_VERIFY(root.recordedCommands().contains(
        QStringList{"udhcpc", "-R", "-b", "-p", "/var/run/udhcpc.eth0.pid", "-i", "eth0"}));
    QVERIFY(Ip({"-n", card_, "link", "set", "eth0", "up"}));
    QVERIFY(server.waitForOutput("netlink event up."));
    QTRY_VERIFY(root.recordedCommands().contains(QStringList{"route", "delete", "default"}));
}

QTEST_GUILESS_MAIN(TestTakeoverNetns)
#include "tst_takeover_netns.moc"
