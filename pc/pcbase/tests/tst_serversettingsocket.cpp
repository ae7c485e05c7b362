// The relay-server settings of one card, asked and set through its search
// port; the card is a UDP socket of the test on a loopback address.
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <cstring>

#include "serversettingsocket.h"
#include "vl/wire/search.h"
#include "vltestsupport.h"

namespace {

// Thirteen characters; with the closing zero they make the 14 bytes that the tests compare with a
// record's id field.
const char kCardId[] = "Z6-0000000042";

// Builds an answer as the card sends it: the record layout of a set request under the command of
// the query. The caller picks the id, so an answer from a different card can be made too.
QByteArray RemoteAddr(const char* id, qint16 domain, const char* addr, qint32 port, const char* user) {
    Vl::Wire::VSetRemoteAddr record;
    record.cmd = Vl::Wire::kGetRemoteAddr;
    std::memcpy(record.id, id, std::min(sizeof(record.id), std::strlen(id)));
    record.domainFlag = domain;
    std::strncpy(record.addr, addr, sizeof(record.addr) - 1);
    record.port = port;
    std::strncpy(record.username, user, sizeof(record.username) - 1);
    const std::vector<uint8_t> bytes =
        record.Encode(Vl::Wire::SearchHeader(uint16_t(Vl::Wire::kSetRemoteAddrLength)));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

}  // namespace

class TestServerSettingSocket : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void getServerInfo_data();
    void getServerInfo();
    void unansweredQuery();
    void editorCardPort();
    void setServerInfo_data();
    void setServerInfo();

private:
    // The card's end: receives the next datagram within the time.
    QNetworkDatagram Receive(int timeout_ms = 3000);

    QHostAddress card_address_;
    // One socket serves all tests: a datagram left unread by one test would be the first that the
    // next one receives.
    QUdpSocket card_;
};

// Port 0 lets the system pick a free port. It goes into VL_UDP_PORT before a test makes its
// ServerSettingSocket, which takes the card's port from there.
void TestServerSettingSocket::initTestCase() {
    card_address_ = VlTest::uniqueLoopbackAddress();
    QVERIFY(card_.bind(card_address_, 0));
    qputenv("VL_UDP_PORT", QByteArray::number(card_.localPort()));
}

// Returns at once when a datagram is already queued. After the timeout it returns an empty one, so
// a missing datagram fails the caller's size or decode check instead of blocking.
QNetworkDatagram TestServerSettingSocket::Receive(int timeout_ms) {
    if (!card_.hasPendingDatagrams())
        VlTest::waitUntil([this] { return card_.hasPendingDatagrams(); }, timeout_ms);
    return card_.hasPendingDatagrams() ? card_.receiveDatagram() : QNetworkDatagram();
}

// In the second row 40000 does not fit a signed 16-bit number and arrives as 40000 - 65536 =
// -25536, which the socket must turn back into 40000.
void TestServerSettingSocket::getServerInfo_data() {
    QTest::addColumn<qint32>("card_port");
    QTest::addColumn<int>("port");
    QTest::newRow("plain port") << qint32(9000) << 9000;
    // The card stores ports in 16 bits and reports those above 32767 negative.
    QTest::newRow("port above 32767") << qint32(-25536) << 40000;
}

void TestServerSettingSocket::getServerInfo() {
    QFETCH(qint32, card_port);
    QFETCH(int, port);
    ServerSettingSocket socket;
    socket.Init(card_address_.toString(), QString::fromLatin1(kCardId), QStringLiteral("127.0.0.1"));
    QSignalSpy spy(&socket, &ServerSettingSocket::GotServerInfo);
    socket.GetServerInfo();
    // The call must return before it reports; ServerSetting relies on this by connecting to the
    // signal after it asks.
    QCOMPARE(spy.count(), 0);

    const QNetworkDatagram query = Receive();
    QCOMPARE(query.data().size(), int(Vl::Wire::kDeviceStatusRequestLength));
    Vl::Wire::VGetDeviceStatus request;
    QVERIFY(Vl::Wire::VGetDeviceStatus::Decode(reinterpret_cast<const uint8_t*>(query.data().constData()),
                                               size_t(query.data().size()), &request));
    QCOMPARE(request.cmd, uint32_t(Vl::Wire::kGetRemoteAddr));
    QCOMPARE(QByteArray(request.id, 14), QByteArray(kCardId, 14));

    // Another card's answer first: not ours.
    card_.writeDatagram(RemoteAddr("Z6-0000000099", 1, "other.example.com", 1, "other"),
                        query.senderAddress(), quint16(query.senderPort()));
    card_.writeDatagram(RemoteAddr(kCardId, 1, "relay.example.com", card_port, "alice"),
                        query.senderAddress(), quint16(query.senderPort()));
    QVERIFY(spy.wait(3000));
    // A count of one, with alice's values, shows that the answer under the other id caused no
    // report.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("alice"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("relay.example.com"));
    QCOMPARE(spy.at(0).at(2).toInt(), port);
    // The last argument is 1 here and 0 in unansweredQuery; ServerSetting skips an answer whose
    // status is 0.
    QCOMPARE(spy.at(0).at(3).toInt(), 1);
}

// The editor started with --card-port sets only the link's setting; the
// query still goes to that port.
void TestServerSettingSocket::editorCardPort() {
    const QByteArray kept = qgetenv("VL_UDP_PORT");
    qunsetenv("VL_UDP_PORT");
    // While the socket is constructed, the link's variable alone holds the port. Both variables
    // are put back before Init, so that the later tests find the setting from initTestCase.
    qputenv("VL_LINK_CARD_PORT", QByteArray::number(card_.localPort()));
    ServerSettingSocket socket;
    qputenv("VL_UDP_PORT", kept);
    qunsetenv("VL_LINK_CARD_PORT");
    socket.Init(card_address_.toString(), QString::fromLatin1(kCardId), QStringLiteral("127.0.0.1"));
    socket.GetServerInfo();
    QCOMPARE(Receive().data().size(), int(Vl::Wire::kDeviceStatusRequestLength));
}

// The card's socket stays silent and unread, so the repeated queries pile up in it and can be
// counted once the empty report has come.
void TestServerSettingSocket::unansweredQuery() {
    ServerSettingSocket socket;
    socket.Init(card_address_.toString(), QString::fromLatin1(kCardId), QStringLiteral("127.0.0.1"));
    QSignalSpy spy(&socket, &ServerSettingSocket::GotServerInfo);
    socket.GetServerInfo();
    QVERIFY(spy.wait(6000));
    QCOMPARE(spy.at(0), QVariantList({QString(), QString(), 0, 0}));
    int queries = 0;
    while (card_.hasPendingDatagrams()) {
        card_.receiveDatagram();
        ++queries;
    }
    QCOMPARE(queries, 3);  // asked again before giving up
}

void TestServerSettingSocket::setServerInfo_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("is_ip");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QByteArray>("sent_server");
    QTest::addColumn<QByteArray>("sent_user");
    QTest::newRow("dotted address") << "10.1.2.3" << true << "bob" << QByteArray("10.1.2.3")
                                    << QByteArray("bob");
    QTest::newRow("host name") << "relay.example.com" << false << "carol" << QByteArray("relay.example.com")
                               << QByteArray("carol");
    // 300 letters arrive as 255 and 25 as 19, so the socket must shorten them rather than overrun
    // the fields.
    QTest::newRow("over-long values keep a terminator")
        << QString(300, QLatin1Char('h')) << false << QString(25, QLatin1Char('u')) << QByteArray(255, 'h')
        << QByteArray(19, 'u');
}

void TestServerSettingSocket::setServerInfo() {
    QFETCH(QString, server);
    QFETCH(bool, is_ip);
    QFETCH(QString, user);
    QFETCH(QByteArray, sent_server);
    QFETCH(QByteArray, sent_user);
    ServerSettingSocket socket;
    socket.Init(card_address_.toString(), QString::fromLatin1(kCardId), QString());
    socket.SetServerInfo(user, server, 40000, is_ip);

    const QByteArray data = Receive().data();
    Vl::Wire::VSetRemoteAddr sent;
    QVERIFY(Vl::Wire::VSetRemoteAddr::Decode(reinterpret_cast<const uint8_t*>(data.constData()),
                                             size_t(data.size()), &sent));
    QCOMPARE(QByteArray(sent.id, 14), QByteArray(kCardId, 14));
    QCOMPARE(int(sent.domainFlag), is_ip ? 0 : 1);
    // strnlen stops at the field's end, so a field without a closing zero gives a longer text and
    // fails the comparison instead of reading on.
    QCOMPARE(QByteArray(sent.addr, int(strnlen(sent.addr, sizeof(sent.addr)))), sent_server);
    QCOMPARE(sent.port, 40000);
    QCOMPARE(QByteArray(sent.username, int(strnlen(sent.username, sizeof(sent.username)))), sent_user);
}

QTEST_GUILESS_MAIN(TestServerSettingSocket)
#include "tst_serversettingsocket.moc"
