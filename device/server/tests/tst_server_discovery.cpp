// Searches and device commands on the UDP port: the device record field by
// field, device status, the relay address, fixed and DHCP addressing, and
// datagrams that must be ignored.
#include <QNetworkInterface>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serverkit.h"
#include "vl/card/netinterface.h"
#include "vl/card/simcardroot.h"

using namespace Vl::Wire;

namespace {

const uint8_t* U8(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

// Little-endian, as the records carry their words: 5 becomes 05 00 00 00.
QByteArray U32(uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

// A hardware address as the record writes it: "%2x:" a byte.
QByteArray Mac(const std::string& text) {
    uint8_t b[6] = {};
    Vl::Card::ParseMac(text, b);
    // %2x pads with a space, not a zero: byte 0x02 is written as " 2", so the text is 17
    // characters for any address.
    return QString::asprintf("%2x:%2x:%2x:%2x:%2x:%2x", b[0], b[1], b[2], b[3], b[4], b[5]).toLatin1();
}

uint32_t Numeric(const char* dotted) { return ntohl(inet_addr(dotted)); }

// The records keep the order given here, which matters: the card looks for the screen size at a
// certain place in the list.
QByteArray SettingBytes(const std::vector<SettingRecord>& records) {
    Vl::Wire::SettingFile f;
    f.records = records;
    return ServerKit::bytes(f.Encode());
}

// Passing another id makes a request that this card has to ignore.
VGetDeviceStatus StatusRequest(uint32_t cmd, const char* id = kCardId) {
    VGetDeviceStatus q;
    q.cmd = cmd;
    strncpy(q.id, id, sizeof q.id);
    return q;
}

VUpdateLocalIP AddressRequest(int dhcp, int port) {
    VUpdateLocalIP u;
    u.ip = inet_addr("192.168.1.10");
    u.mask = inet_addr("255.255.255.0");
    u.gateway = inet_addr("192.168.1.1");
    u.dhcpFlag = dhcp;
    u.port = port;
    memcpy(u.id, kCardId, 13);
    return u;
}

// Asks the running server anew at each call, so two calls around a request show what that request
// changed.
VDeviceStatus Status(ServerKit& kit) {
    VDeviceStatus st;
    QByteArray a = kit.udpExchange(ServerKit::bytes(StatusRequest(kDeviceStatus).Encode()));
    VDeviceStatus::Decode(U8(a), size_t(a.size()), &st);
    return st;
}

}  // namespace

// Each test function starts its own server on its own temporary card, so no test depends on what
// another left behind. A slot ending in _data supplies the rows for the test of the same name, and
// its column names must match the QFETCH names there.
class TestServerDiscovery : public QObject {
    Q_OBJECT
private slots:
    void searchAnswerRecord();
    void cardsReportTheirOwnInterface();
    void identityFiles_data();
    void identityFiles();
    void datagramsByLength_data();
    void datagramsByLength();
    void answerOutsideSubnetGoesToBroadcast();
    void deviceCommands_data();
    void deviceCommands();
    void fixedAddressThenDhcp();
    void failedFixedAddressChangesNothing_data();
    void failedFixedAddressChangesNothing();
};

// Gives the card a known set of files, then compares the whole search answer byte by byte with
// what those files should produce.
void TestServerDiscovery::searchAnswerRecord() {
    ServerKit kit;
    // Bytes 1 to 3 of this image, 11 22 33, are expected back as the fpga word 0x00332211.
    kit.writeCardFile("/boot/fpga.img", QByteArray::fromHex("0011223344556677"));
    kit.writeCardFile("/home/root/dravo/version", "1.0.3.10\n");
    // Key 3 holds the screen size with the height in the upper half and the width in the lower, so
    // the answer must show 320 at offset 79 and 96 at offset 83. It stands fourth in the list on
    // purpose; identityFiles puts it first and the size is not found.
    kit.writeCardFile(
        "/boot/setting.ss",
        SettingBytes({{11, 0}, {12, 0}, {18, 0}, {3, (96u << 16) | 320u}, {9, 1}, {254, 1}, {22, 0}}));
    kit.writeCardFile("/boot/disp.bin", "logo");
    kit.writeCardFile("/usr/share/id/name", "Hall\n");
    QVERIFY(kit.start());

    VAskIpAddress ask;
    ask.ip = 0x7F000001;
    QByteArray request = ServerKit::bytes(ask.Encode());
    request[7] = 0x11;  // CRC words are sent back as received
    request[14] = 0x22;
    QByteArray answer = kit.udpExchange(request);
    QCOMPARE(answer.size(), 409);
    // The answer repeats the first 15 bytes of the request except for bytes 4 and 5, which hold
    // its own length. Bytes 7 and 14, altered above, must come back unchanged.
    QCOMPARE(answer.left(4), request.left(4));
    QCOMPARE(int(GetU16(U8(answer) + 4)), 409);
    QCOMPARE(answer.mid(6, 9), request.mid(6, 9));
    QCOMPARE(int(answer[15]), 15);

    // Offsets count from the start of the datagram, and the length of the expected bytes decides
    // how much is compared.
    struct Field {
        int offset;
        QByteArray bytes;
    };
    auto le = [](uint32_t v) {
        uint8_t b[4];
        PutU32(b, v);
        return QByteArray(reinterpret_cast<const char*>(b), 4);
    };
    // Each entry starts where the one before it ends: 28 + 14 is 42, 42 + 17 is 59, and the last
    // one ends at 357 + 52 = 409. No byte from 16 on is left unchecked, so a new field has to keep
    // this chain whole.
    const QVector<Field> fields{
        {16, le(0)},                                      // address
        {20, le(0)},                                      // receive status
        {24, le(0)},                                      // serial status
        {28, QByteArray(kCardId) + QByteArray(1, '\0')},  // id
        {42, Mac(Vl::Card::SimulatedMac(kCardId))},       // the card's own, from its id
        {59, le(0)},                                      // no address set: none
        {63, le(0xFFFFFF00)},                             // the mask of a card without one
        {67, le(0)},                                      // gateway
        {71, QByteArray::fromHex("0100030a")},            // player version: bytes a, b, c, d
        {75, le(0x00332211)},                             // fpga
        {79, le(320)},
        {83, le(96)},
        {87, le(0)},   // light
        {91, le(1)},   // Z6
        {95, le(1)},   // full colour (key 22 = 0)
        {99, le(1)},   // boot logo present
        {103, le(0)},  // no stick
        {107, QByteArray("Hall\n") + QByteArray(245, '\0')},
        {357, QByteArray(52, '\0')},
    };
    // Compared as hex so that a failure prints readable bytes.
    for (const Field& f : fields)
        QCOMPARE(answer.mid(f.offset, f.bytes.size()).toHex(), f.bytes.toHex());
}

// A simulated card reports the interface its settings describe, and keeps
// reporting it past the sixth-second refresh; nothing of this machine's own
// interfaces shows in its answer.
void TestServerDiscovery::cardsReportTheirOwnInterface() {
    // Kept as text, the way the card's settings take it; Numeric and Mac turn it into the form
    // found in the answer.
    struct Own {
        const char *ip, *mask, *gateway, *mac;
    };
    const Own own[2] = {{"192.168.7.21", "255.255.255.0", "192.168.7.1", "02:12:34:56:78:9a"},
                        {"10.20.30.40", "255.255.0.0", "10.20.0.254", "02:ab:cd:ef:01:23"}};
    // Both servers run at the same time, so values leaking from one card to the other would show.
    ServerKit kits[2];
    for (int i = 0; i < 2; ++i) {
        kits[i].root().setSetting("ip_address", own[i].ip);
        kits[i].root().setSetting("netmask", own[i].mask);
        kits[i].root().setSetting("gateway", own[i].gateway);
        kits[i].root().setSetting("mac_address", own[i].mac);
        QVERIFY(kits[i].start());
    }
    // This machine's own addresses are collected to prove that none of them appears in an answer.
    QStringList hostAddresses, hostMacs;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        hostMacs << i.hardwareAddress().toLower();
        for (const QNetworkAddressEntry& e : i.addressEntries())
            hostAddresses << e.ip().toString();
    }
    // The first round sees what the server read at its start, the second what it holds after the
    // six seconds sent at the end of the first.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2; ++i) {
            const VDevice d = kits[i].search().device;
            QCOMPARE(d.ipaddr, Numeric(own[i].ip));
            QCOMPARE(d.maskaddr, Numeric(own[i].mask));
            QCOMPARE(d.gwaddr, Numeric(own[i].gateway));
            // Taken by its size, because the text fills a fixed field and no terminator is relied
            // on.
            const QByteArray mac(d.mac, sizeof d.mac);
            QCOMPARE(mac, Mac(own[i].mac));
            QVERIFY(!hostAddresses.contains(QHostAddress(d.ipaddr).toString()));
            // Qt writes two digits a byte, so the record's padding is turned into zeros first: "
            // 2:12" becomes "02:12".
            QVERIFY(!hostMacs.contains(QString::fromLatin1(mac).replace(' ', '0')));
        }
        // The refresh every sixth second reads the interface again.
        for (ServerKit& kit : kits)
            QVERIFY(kit.sendSeconds(6));
    }
}

void TestServerDiscovery::identityFiles_data() {
    QTest::addColumn<QByteArray>("version");  // "<none>" = missing
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("key22");  // -1 = no record
    QTest::addColumn<uint>("dravo");
    QTest::addColumn<QByteArray>("shownName");
    QTest::addColumn<int>("model");
    // Nothing to read gives the defaults: version 0, the name "Controller", and model 1 although
    // there is no key 22.
    QTest::newRow("no version file, no name")
        << QByteArray("<none>") << QByteArray() << -1 << 0u << QByteArray("Controller") << 1;
    // Text that does not parse gives all ones, which keeps a bad version file apart from a missing
    // one, shown as 0.
    QTest::newRow("version not a dotted quad")
        << QByteArray("beta\n") << QByteArray("A") << 1 << 0xFFFFFFFFu << QByteArray("A") << 0;
    QTest::newRow("single and double colour")
        << QByteArray("2.1.0.7") << QByteArray("B") << 1 << 0x02010007u << QByteArray("B") << 0;
    QTest::newRow("unknown screen type")
        << QByteArray("2.1.0.7") << QByteArray("B") << 5 << 0x02010007u << QByteArray("B") << 0;
}

// Each row differs in the version file, the name and the screen type record; everything else about
// the card stays the same.
void TestServerDiscovery::identityFiles() {
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, name);
    QFETCH(int, key22);
    QFETCH(uint, dravo);
    QFETCH(QByteArray, shownName);
    QFETCH(int, model);
    ServerKit kit;
    if (version == "<none>")
        QFile::remove(kit.cardPath("/home/root/dravo/version"));
    else
        kit.writeCardFile("/home/root/dravo/version", version);
    kit.writeCardFile("/usr/share/id/name", name);
    std::vector<SettingRecord> records{{3, (64u << 16) | 128u}};
    // A row with -1 leaves the record out altogether instead of writing a value.
    if (key22 >= 0)
        records.push_back({22, uint32_t(key22)});
    kit.writeCardFile("/boot/setting.ss", SettingBytes(records));
    QVERIFY(kit.start());
    VAnswerIpAddress a = kit.search();
    QCOMPARE(a.device.dravo, uint32_t(dravo));
    QCOMPARE(QByteArray::fromStdString(a.device.NameText()), shownName);
    QCOMPARE(a.device.model_type, model);
    // Only two records: the size record is not where the card looks.
    QCOMPARE(a.device.width, 128);
    // The record says 64, so a height of 128 proves that it was not used. The width cannot show
    // this, being 128 either way.
    QCOMPARE(a.device.height, 128);
}

// The server tells datagrams apart by length: 30 bytes are a search whatever they contain, while
// 29 and 31 are nothing.
void TestServerDiscovery::datagramsByLength_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("answerLength");
    QTest::newRow("any 30 bytes") << QByteArray(30, char(0xEE)) << 409;
    QTest::newRow("29 bytes") << QByteArray(29, '\x01') << 0;
    QTest::newRow("31 bytes") << QByteArray(31, '\x01') << 0;
    QTest::newRow("one byte") << QByteArray(1, '\0') << 0;
    QTest::newRow("1024 bytes") << QByteArray(1024, 'x') << 0;
    // A well-formed address request of a valid length, with only the id changed, so the id alone
    // must be the reason for silence.
    QTest::newRow("49 bytes for another card") << ServerKit::bytes([] {
        VUpdateLocalIP u = AddressRequest(0, 0);
        memcpy(u.id, "Z6-0000000002", 13);
        return u.Encode();
    }()) << 0;
}

void TestServerDiscovery::datagramsByLength() {
    QFETCH(QByteArray, datagram);
    QFETCH(int, answerLength);
    ServerKit kit;
    QVERIFY(kit.start());
    // Silence can only be shown by waiting it out, hence the shorter time when no answer is
    // expected.
    QCOMPARE(kit.udpExchange(datagram, answerLength ? 1000 : 300).size(), answerLength);
    // The server must still be answering after a datagram it ignored.
    QCOMPARE(kit.search().device.IdText(), std::string(kCardId));
    // No network command may have run, which matters most for the address request meant for
    // another card.
    for (const QStringList& c : kit.root().recordedCommands())
        QVERIFY(c.first() != "route" && c.first() != "udhcpc");
}

void TestServerDiscovery::answerOutsideSubnetGoesToBroadcast() {
    ServerKit kit;
    // Another loopback address of this process stands for the broadcast address.
    const quint32 own = kit.address().toIPv4Address();
    const QHostAddress broadcast((own & 0x0000FFFFu) | 0x7FFF0000u);
    kit.root().setSetting("broadcast_address", broadcast.toString());
    QVERIFY(kit.start());

    int sender = socket(AF_INET, SOCK_DGRAM, 0), listener = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in s{}, l{}, d{};
    s.sin_family = l.sin_family = d.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(own);
    // Port 0 lets the system choose; getsockname then reads the choice back for the listener.
    QCOMPARE(bind(sender, reinterpret_cast<sockaddr*>(&s), sizeof s), 0);
    socklen_t len = sizeof s;
    getsockname(sender, reinterpret_cast<sockaddr*>(&s), &len);
    l.sin_addr.s_addr = htonl(broadcast.toIPv4Address());
    // Already in network order, so it is copied without htons. The answer goes to the port the
    // search came from, whatever the address.
    l.sin_port = s.sin_port;  // the sender's port
    QCOMPARE(bind(listener, reinterpret_cast<sockaddr*>(&l), sizeof l), 0);
    d.sin_addr.s_addr = htonl(own);
    d.sin_port = htons(kit.udpPort());
    QByteArray ask = ServerKit::bytes(VAskIpAddress().Encode());
    QCOMPARE(int(sendto(sender, ask.constData(), size_t(ask.size()), 0, reinterpret_cast<sockaddr*>(&d),
                        sizeof d)),
             ask.size());
    pollfd p{listener, POLLIN, 0};
    QCOMPARE(poll(&p, 1, 2000), 1);
    char buf[1024];
    QCOMPARE(int(recv(listener, buf, sizeof buf, 0)), 409);
    pollfd q{sender, POLLIN, 0};
    // The answer has arrived at the listener by now, so a short wait is enough to see that no
    // second copy went to the sender.
    QCOMPARE(poll(&q, 1, 100), 0);
    close(sender);
    close(listener);
}

// The expected text may contain spaces, as fromHex skips them. It leaves out the 15 header bytes.
void TestServerDiscovery::deviceCommands_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answerHex");  // expected from byte 15 on; "" = no answer
    // Command 1, then status 1 for DHCP and port 0, each as a little-endian word, then the id with
    // its terminator.
    QTest::newRow("status of a dynamic card")
        << ServerKit::bytes(StatusRequest(1).Encode())
        << QByteArray("01000000 01000000 00000000") + QByteArray(kCardId).toHex() + "00";
    QTest::newRow("status for another card")
        << ServerKit::bytes(StatusRequest(1, "Z6-0000000002").Encode()) << QByteArray();
    QTest::newRow("relay connection state") << ServerKit::bytes(StatusRequest(2).Encode())
                                            << QByteArray("02000000") + QByteArray(kCardId).toHex() + "00 00";
    QTest::newRow("relay disconnect") << ServerKit::bytes(StatusRequest(5).Encode())
                                      << QByteArray("05000000") + QByteArray(kCardId).toHex() + "00 00";
    QTest::newRow("command 3 has no answer") << ServerKit::bytes(StatusRequest(3).Encode()) << QByteArray();
    VSetRemoteAddr set;
    memcpy(set.id, kCardId, 13);
    strcpy(set.addr, "relay.example");
    set.domainFlag = 1;
    set.port = 9000;
    strcpy(set.username, "user");
    // Here the last byte is 1, where the two relay rows above end in 0.
    QTest::newRow("set relay address") << ServerKit::bytes(set.Encode(SearchHeader(315)))
                                       << QByteArray("04000000") + QByteArray(kCardId).toHex() + "00 01";
}

void TestServerDiscovery::deviceCommands() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answerHex);
    ServerKit kit;
    QVERIFY(kit.start());
    QByteArray answer = kit.udpExchange(request, answerHex.isEmpty() ? 300 : 1000);
    // Without an answer both sides are empty, so the same comparison covers the rows that expect
    // silence.
    QCOMPARE(answer.mid(15).toHex(), QByteArray::fromHex(answerHex).toHex());
    // Only the row that sets the relay address is this long. The values are read back with a
    // separate command, since the confirmation alone would not show that they were stored.
    if (request.size() == 315) {
        QByteArray back = kit.udpExchange(ServerKit::bytes(StatusRequest(kGetRemoteAddr).Encode()));
        VSetRemoteAddr got;
        QVERIFY(VSetRemoteAddr::Decode(U8(back), size_t(back.size()), &got));
        QCOMPARE(got.cmd, uint32_t(kGetRemoteAddr));
        QCOMPARE(QByteArray(got.addr), QByteArray("relay.example"));
        QCOMPARE(got.port, 9000);
        QCOMPARE(QByteArray(got.username), QByteArray("user"));
        QCOMPARE(int(got.domainFlag), 1);
    }
}

// Walks one card through fixed address, repeat, fixed address again and DHCP. The steps build on
// each other: every command list is counted from where the previous step ended.
void TestServerDiscovery::fixedAddressThenDhcp() {
    ServerKit kit;
    kit.writeCardFile(
        "/etc/network/interfaces",
        "auto lo\niface lo inet loopback\nauto eth0\niface eth0 inet dhcp\n        hostname card\n");
    QVERIFY(kit.start());
    // A free port on the card's own address, so that the server can really open it as its
    // additional TCP port.
    const quint16 port = VlTest::freePort(kit.address());
    const QByteArray fixed = ServerKit::bytes(AddressRequest(0, port).Encode());
    auto commands = [&kit] {
        QStringList lines;
        for (const QStringList& c : kit.root().recordedCommands())
            lines << c.join(' ');
        return lines;
    };
    // Commands run during the start are not part of what is tested and are skipped by this count.
    const int before = commands().size();

    // First request: applied, no answer.
    QCOMPARE(kit.udpExchange(fixed, 300), QByteArray());
    // The DHCP client goes first, as it could overwrite the address while it runs; the route needs
    // the new address in place.
    QCOMPARE(commands().mid(before),
             (QStringList{"killall -9 udhcpc", "ifconfig eth0 192.168.1.10 netmask 255.255.255.0",
                          "route add default gw 192.168.1.1"}));
    // Only the eth0 part is rewritten: the loopback lines stay, the old hostname option goes, and
    // the network is the address masked, 192.168.1.0.
    QCOMPARE(kit.readCardFile("/etc/network/interfaces"),
             QByteArray("auto lo\niface lo inet loopback\nauto eth0\niface eth0 inet static\n"
                        "        address 192.168.1.10\n        netmask 255.255.255.0\n"
                        "        network 192.168.1.0\n        gateway 192.168.1.1\n"));
    QCOMPARE(kit.readCardFile("/etc/resolv.conf"), QByteArray("nameserver 8.8.8.8\n"));
    QCOMPARE(kit.readCardFile("/home/root/dravo_data/server_config"),
             "port=" + QByteArray::number(port) + "\n");
    VDeviceStatus st = Status(kit);
    QCOMPARE(st.status, 0u);
    QCOMPARE(st.port, uint32_t(port));
    QCOMPARE(kit.search().device.ipaddr, 0xC0A8010Au);
    // A log-in through the new port shows that it is served, not merely noted in the file.
    int custom = kit.connectFrom(kit.address(), port);
    QVERIFY(custom >= 0);
    QCOMPARE(kit.logIn(custom, kSubTypeTransfer), int(kLogInAccepted));

    // Second, identical: confirmed by the echo, nothing done.
    const int applied = commands().size();
    QCOMPARE(kit.udpExchange(fixed), fixed);
    QCOMPARE(commands().size(), applied);
    // Third: applied again.
    QCOMPARE(kit.udpExchange(fixed, 300), QByteArray());
    // The confirmation is used up by one repeat, so the same bytes now cause the same three
    // commands as the first time.
    QCOMPARE(commands().size(), applied + 3);

    // To DHCP: the custom port closes. No answer comes; the port file is
    // the server's last step.
    QCOMPARE(kit.udpExchange(ServerKit::bytes(AddressRequest(1, 0).Encode()), 300), QByteArray());
    // With no answer to wait for, the file is polled until the change is complete; the checks
    // below would otherwise race the server.
    QTRY_COMPARE(kit.readCardFile("/home/root/dravo_data/server_config"), QByteArray("port=0\n"));
    QCOMPARE(commands().mid(applied + 3),
             (QStringList{"killall -9 udhcpc", "udhcpc -R -b -p /var/run/udhcpc.eth0.pid -i eth0"}));
    QVERIFY(kit.readCardFile("/etc/network/interfaces")
                .endsWith("iface eth0 inet dhcp\n        pre-up /bin/grep -v -e "
                          "\"ip=[0-9]\\+\\.[0-9]\\+\\.[0-9]\\+\\.[0-9]\\+\" "
                          "/proc/cmdline > /dev/null\n"));
    st = Status(kit);
    QCOMPARE(st.status, 1u);
    QCOMPARE(st.port, 0u);
    // The custom port no longer accepts connections.
    QCOMPARE(kit.connectFrom(kit.address(), port), -1);
}

// Each row makes one step of the change fail and names the commands that may run before the server
// gives up.
void TestServerDiscovery::failedFixedAddressChangesNothing_data() {
    QTest::addColumn<QByteArray>("interfaces");  // "" none
    QTest::addColumn<bool>("refused");           // the interface refuses the address
    QTest::addColumn<bool>("unsaved");           // the file cannot be written
    QTest::addColumn<uint>("fault");
    QTest::addColumn<QStringList>("commands");
    const QByteArray dhcp = "auto eth0\niface eth0 inet dhcp\n";
    const QString ifconfig = "ifconfig eth0 192.168.1.10 netmask 255.255.255.0";
    // The DHCP client was already stopped when ifconfig failed, so it has to be started again to
    // leave the card as it was.
    QTest::newRow("interface refuses, back to DHCP")
        << dhcp << true << false << uint(kAddressRefused)
        << QStringList{"killall -9 udhcpc", ifconfig, "udhcpc -R -b -p /var/run/udhcpc.eth0.pid -i eth0"};
    // With a fixed address before, there is no DHCP client to bring back. The route command is
    // missing too, because the change stops at the failed ifconfig.
    QTest::newRow("interface refuses, fixed before")
        << QByteArray(
               "auto eth0\niface eth0 inet static\n        address 10.0.0.2\n        netmask 255.0.0.0\n"
               "        network 10.0.0.0\n        gateway 10.0.0.1\n")
        << true << false << uint(kAddressRefused) << QStringList{"killall -9 udhcpc", ifconfig};
    // No commands at all: the file is read before the interface is touched.
    QTest::newRow("no interfaces file")
        << QByteArray() << false << false << uint(kAddressFileUnread) << QStringList();
    QTest::newRow("no eth0 in it") << QByteArray("auto lo\niface lo inet loopback\n") << false << false
                                   << uint(kAddressFileUnread) << QStringList();
    // A file that cannot be saved is also noticed before any command runs.
    QTest::newRow("cannot be saved") << dhcp << false << true << uint(kAddressFileUnsaved) << QStringList();
}

// A change the card did not take is not confirmed: the repeat is answered
// with why, and the card stays as it was.
void TestServerDiscovery::failedFixedAddressChangesNothing() {
    QFETCH(QByteArray, interfaces);
    QFETCH(bool, refused);
    QFETCH(bool, unsaved);
    QFETCH(uint, fault);
    QFETCH(QStringList, commands);
    ServerKit kit;
    if (interfaces.isEmpty())
        QVERIFY(QFile::remove(kit.cardPath("/etc/network/interfaces")));
    else
        kit.writeCardFile("/etc/network/interfaces", interfaces);
    // Makes the card's scripted ifconfig end with status 1.
    if (refused)
        kit.writeCardFile("/var/lib/vlcard/scripted/ifconfig.rc", "1\n");
    QVERIFY(kit.start());
    // A folder with the name of the temporary file keeps that file from being created. The name
    // contains the server's process id, so this can only be done after the start.
    if (unsaved)  // where the new file would be written first
        QVERIFY(QDir().mkpath(kit.cardPath(
            QStringLiteral("/etc/network/interfaces.tmp.%1").arg(kit.child().process().processId()))));
    const VDeviceStatus was = Status(kit);
    const QList<QStringList> before = kit.root().recordedCommands();
    const QByteArray request = ServerKit::bytes(AddressRequest(0, VlTest::freePort(kit.address())).Encode());

    QCOMPARE(kit.udpExchange(request, 300), QByteArray());
    // The failure answer is the 49-byte request followed by the fault word, 53 bytes in all. Byte
    // 4 is the low byte of the length and has to change with it; the high byte stays 0.
    QByteArray expected = request + U32(fault);
    expected[4] = char(kUpdateLocalIPFailedLength);
    QCOMPARE(kit.udpExchange(request), expected);
    QStringList ran;
    for (const QStringList& c : kit.root().recordedCommands().mid(before.size()))
        ran << c.join(' ');
    // The list covers both requests, so finding each command once shows that the repeat only
    // reported the fault and tried nothing again.
    QCOMPARE(ran, commands);
    // For the row without a file this expects empty content, meaning that the failed change did
    // not create one.
    QCOMPARE(kit.readCardFile("/etc/network/interfaces"), interfaces);
    const VDeviceStatus st = Status(kit);
    QCOMPARE(st.status, was.status);
    // The requested port must not have been taken over when the address was not.
    QCOMPARE(st.port, 0u);
    QCOMPARE(kit.search().device.ipaddr, 0u);
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestServerDiscovery)
#include "tst_server_discovery.moc"
