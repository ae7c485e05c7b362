// The bytes the PC puts on the wire: the search, the session log-in and
// prefix, and every packet of a program transfer; and how it reads answers.
#include "linktestutil.h"
#include "vprotocolsession.h"
#include "vsearchthread.h"

#include <vl/wire/bytes.h>
#include <vl/wire/session.h>
#include <vl/wire/transfer.h>

#include <QScopeGuard>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <algorithm>
#include <thread>

using namespace LinkTest;

namespace {

// Spaces only group the digits into packet fields for the reader; they do not reach the bytes.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A listening socket on a loopback address; the test thread plays the card.
struct RawCard {
    int listen_fd = -1;
    // The accepted connection, -1 until Accept() succeeds; the destructor closes it only then.
    int fd = -1;
    quint16 port = 0;
    QHostAddress address = Address(1);

    // The port is left at 0, so the kernel picks a free one, and getsockname() reads it back. The
    // socket already listens when the constructor returns, so a PC thread may connect before the
    // test gets to Accept().
    RawCard() {
        listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address.toIPv4Address());
        ::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~RawCard() {
        if (fd >= 0)
            ::close(fd);
        ::close(listen_fd);
    }
    bool Accept() {
        // The limit on the listening socket bounds accept(), the one on the connection bounds each
        // later recv(). A PC that never connects or falls silent costs five seconds, not a hung
        // test.
        timeval tv{5, 0};
        setsockopt(listen_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        fd = ::accept(listen_fd, nullptr, nullptr);
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd >= 0;
    }
    // Collects exactly n bytes, since recv() may hand over less at a time. On end of stream, error
    // or timeout it returns what it has, so callers tell the end by a short result.
    QByteArray Read(int n) {
        QByteArray b(n, 0);
        int have = 0;
        while (have < n) {
            const ssize_t r = ::recv(fd, b.data() + have, size_t(n - have), 0);
            if (r <= 0)
                return b.left(have);
            have += int(r);
        }
        return b;
    }
    // With MSG_NOSIGNAL, writing to a connection the PC has already closed returns an error
    // instead of raising SIGPIPE, which would end the test process.
    void Write(const std::vector<uint8_t>& v) { ::send(fd, v.data(), v.size(), MSG_NOSIGNAL); }
    void Write(const QByteArray& b) { ::send(fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL); }
};

// Reads the low byte first: the bytes 10 00 give 16, the length of a bare command packet. The
// caller must see to it that both bytes lie inside b.
quint16 U16(const QByteArray& b, int at) {
    return Vl::Wire::GetU16(reinterpret_cast<const uint8_t*>(b.constData()) + at);
}
quint32 U32(const QByteArray& b, int at) {
    return Vl::Wire::GetU32(reinterpret_cast<const uint8_t*>(b.constData()) + at);
}

// Plays the card's side of a transfer on card until the PC hangs up, every
// packet the PC sent in packets. Before answering command 9 it calls
// at_complete, which may hold the answer back (false).
bool ServeTransfer(RawCard* card, bool multiplexed, QList<QByteArray>* packets,
                   const std::function<bool()>& at_complete = {}) {
    if (!card->Accept())
        return false;
    if (multiplexed) {
        // The log-in must be the first thing on a multiplexed connection and is answered before
        // any packet is read.
        if (card->Read(8) != Hex("08000000 00000000"))
            return false;
        const auto back = Vl::Wire::EncodeSessionLogInBack(1);
        card->Write(std::vector<uint8_t>(back.begin(), back.end()));
    }
    for (;;) {
        QByteArray packet;
        if (multiplexed) {
            const QByteArray prefix = card->Read(8);
            // A short prefix means that the PC closed the connection between packets, which is the
            // normal end. The direct branch treats a short header the same way.
            if (prefix.size() < 8)
                return true;
            if (U32(prefix, 4) != 0u)
                return false;
            // The length in the prefix counts the prefix's own 8 bytes: a bare 16-byte command
            // arrives with 24.
            packet = card->Read(int(U32(prefix, 0)) - 8);
        } else {
            const QByteArray head = card->Read(15);
            if (head.size() < 15)
                return true;
            // Without a prefix the packet's own length field has to frame the stream. It includes
            // the 15 header bytes already read, so a bare command of 16 leaves one byte to fetch.
            packet = head + card->Read(U16(head, 4) - 15);
        }
        // Checks the prefix against the packet's own length on a multiplexed connection, and
        // catches a packet cut short on either kind.
        if (int(U16(packet, 4)) != packet.size())
            return false;
        *packets << packet;
        // Type 0 is file data. It gets no answer, and its byte 15 is not a command, so it must not
        // reach the switch.
        if (packet.at(6) == 0)
            continue;
        // Status answers carry the number of the command plus one: 3 is answered with 4, 5 with 6,
        // 9 with 10 and 12 with 13.
        switch (packet[15]) {
        case 3:
            card->Write(Vl::Wire::EncodeStatusAnswer(4, 1));
            break;
        case 5:
            card->Write(Vl::Wire::EncodeStatusAnswer(6, 1));
            break;
        case 9:
            // When the answer is held back the loop keeps reading, so the connection stays open
            // until the PC gives up and closes it.
            if (!at_complete || at_complete())
                card->Write(Vl::Wire::EncodeStatusAnswer(10, 1));
            break;
        case 11: {
            const uint8_t tag[16] = {};
            card->Write(Vl::Wire::EncodeRetransmitAnswer(tag));
            break;
        }
        case 12:
            card->Write(Vl::Wire::EncodeStatusAnswer(13, 0));
            break;
        // Commands such as 21, 22, 23 and 25 are taken without an answer; the PC has to go on by
        // itself.
        default:
            break;
        }
    }
}

}  // namespace

// VLinkSettings::Get() is one object for the whole process. transferStream() and readPacket()
// leave their ports set in it, while slowCard() puts the earlier values back, so a test must set
// what it relies on.
class LinkWireTest : public QObject {
    Q_OBJECT
private slots:
    void searchPacket();
    void commandPackets_data();
    void commandPackets();
    void checkProtocolHeader_data();
    void checkProtocolHeader();
    void transferStream_data();
    void transferStream();
    void readPacket_data();
    void readPacket();
    void localAddressNotOnThisMachine();
    void slowCard_data();
    void slowCard();
};

void LinkWireTest::searchPacket() {
    VSearchThread t;
    const unsigned char mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    t.SetMac(mac);
    t.SetPorts(VlTest::freePort(Address(0)), 8878);
    t.SetAddress(QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0"));
    QCOMPARE(t.SearchPacket().toHex(' '),
             Hex("6674 0001 1e00 01 00000000 00000000 0e 0a01a8c0 00ffffff 001a2b3c4d5e").toHex(' '));
}

void LinkWireTest::commandPackets_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("bytes");  // empty: no packet
    const QByteArray head = Hex("6674 0001");
    // A command without content: 15 header bytes and the command make 16, hence the length 10 00.
    auto bare = [&](int cmd) { return head + Hex("1000 01 00000000 00000000") + char(cmd); };
    // The length 32 00 is 50. After the 16 bytes up to the command come 16 zero bytes, 11 bytes of
    // number fields, "/s" with its terminator, one more zero byte and "/r" with its terminator: 16
    // + 16 + 11 + 3 + 1 + 3.
    QTest::newRow("3 handshake") << 3
                                 << head + Hex("3200 01 00000000 00000000 03") + QByteArray(16, 0) +
                                        Hex("00000000 00 0000 00000000 2f7300 00 2f7200");
    for (int cmd : {5, 9, 11, 12, 22, 23, 24, 25})
        QTest::newRow(qPrintable(QStringLiteral("%1").arg(cmd))) << cmd << bare(cmd);
    // The name field always has 250 bytes, so the length is 16 + 250 = 266, written 0a 01. No file
    // is open here and the field stays zero.
    QTest::newRow("21 file begin") << 21 << head + Hex("0a01 01 00000000 00000000 15") + QByteArray(250, 0);
    for (int cmd : {0, 1, 4, 6, 26, 27, 28, 255})
        QTest::newRow(qPrintable(QStringLiteral("%1 none").arg(cmd))) << cmd << QByteArray();
}

void LinkWireTest::commandPackets() {
    QFETCH(int, command);
    QFETCH(QByteArray, bytes);
    VProtocolSession session(nullptr);
    session.SetFilePath(QStringLiteral("/s"), QStringLiteral("/r"));
    // The 0x55 filling exposes bytes the packet builder forgets to set, which a zeroed buffer
    // would hide. For a command without a packet it also proves that nothing was written.
    QByteArray buffer(8192, char(0x55));
    char* p = session.GetCommandPacket(buffer.data(), quint8(command));
    if (bytes.isEmpty()) {
        QVERIFY(!p);
        QCOMPARE(buffer, QByteArray(8192, char(0x55)));
        return;
    }
    QVERIFY(p);
    // The packet's own length decides how much is compared, so a wrong length field fails the row
    // as well.
    QCOMPARE(buffer.left(U16(buffer, 4)).toHex(' '), bytes.toHex(' '));
}

void LinkWireTest::checkProtocolHeader_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("taken");
    // An answer of 17 bytes: the 15-byte header, command 4 and one status byte.
    const QByteArray ok = Hex("6674 0001 1100 01 00000000 00000000 04 01");
    QTest::newRow("answer") << ok << 3 << true;
    QTest::newRow("data type") << Hex("6674 0001 1100 00 00000000 00000000 04 01") << 3 << true;
    // Answer 4 passes although command 9 is asked about. The check covers only the header, so a
    // caller that cares which answer came must compare the command itself.
    QTest::newRow("command not compared") << ok << 9 << true;
    QTest::newRow("bad magic") << Hex("6675 0001 1100 01 00000000 00000000 04 01") << 3 << false;
    QTest::newRow("bad version") << Hex("6674 0002 1100 01 00000000 00000000 04 01") << 3 << false;
    QTest::newRow("bad type") << Hex("6674 0001 1100 02 00000000 00000000 04 01") << 3 << false;
    // The packet is good in this row and the next; it is the command number passed in that gets
    // refused.
    QTest::newRow("command 0") << ok << 0 << false;
    QTest::newRow("command 28") << ok << 28 << false;
}

void LinkWireTest::checkProtocolHeader() {
    QFETCH(QByteArray, packet);
    QFETCH(int, command);
    QFETCH(bool, taken);
    QCOMPARE(CheckProtocolHeader(packet.constData(), quint8(command)) != nullptr, taken);
}

void LinkWireTest::transferStream_data() {
    QTest::addColumn<bool>("multiplexed");
    QTest::newRow("session service") << true;
    QTest::newRow("old direct port") << false;
}

// A small send against a scripted card: every byte the PC sends, in order.
void LinkWireTest::transferStream() {
    QFETCH(bool, multiplexed);
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/send");
    // The recorded 7 is far below the real size. It must reach the card unchanged in the
    // handshake, and must not be used for the progress.
    WriteScreen(folder, {}, QStringLiteral("7"));
    // Larger than the screen file: the first whole percent comes with it.
    const QByteArray text(400, 'h');
    WriteFile(folder + QStringLiteral("/a.txt"), text);
    QFile cfg(folder + QStringLiteral("/config.qvx"));
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    // Read before the transfer and compared with what was sent: a screen file that already has a
    // total goes out unaltered.
    const QByteArray config = cfg.readAll();

    RawCard card;
    VLinkSettings& s = VLinkSettings::Get();
    // All three ports lead to the one listening socket, whichever of them the session uses.
    s.card_port = s.session_port = s.direct_port = card.port;
    s.timeout_ms = 5000;
    VProtocolSession session(nullptr);
    session.SetDeviceAddress(card.address.toIPv4Address(), Address(0).toIPv4Address(), card.port,
                             multiplexed);
    session.SetFilePath(folder, QStringLiteral("/r"));
    QList<int> results;
    QList<int> progress;
    // Connected without a receiver object, these functions run directly in the thread that emits,
    // here pc. The lists have no lock, so they may be read only after pc.join().
    connect(&session, &VProtocolSession::SendResult, [&](int c) { results << c; });
    connect(&session, &VProtocolSession::SetProcess, [&](int p) { progress << p; });
    std::thread pc([&] { session.Transfer(); });

    QList<QByteArray> packets;
    QVERIFY(ServeTransfer(&card, multiplexed, &packets));
    pc.join();
    QCOMPARE(results, QList<int>{10});
    // 7 bytes recorded but more listed: counted against what is listed, the
    // progress never passes 100.
    QCOMPARE(progress.first(), int(text.size() * 100 / (text.size() + config.size())));
    // Counted against the recorded 7, the first file alone would give 400 * 100 / 7 = 5714
    // percent.
    QCOMPARE(*std::max_element(progress.begin(), progress.end()), 100);
    QCOMPARE(progress.last(), 100);

    const QByteArray head = Hex("6674 0001");
    auto bare = [&](int cmd) { return head + Hex("1000 01 00000000 00000000") + char(cmd); };
    // The name is padded with zeros to the fixed field of 250 bytes.
    auto begin = [&](const QByteArray& name) {
        return head + Hex("0a01 01 00000000 00000000 15") + name + QByteArray(250 - name.size(), 0);
    };
    // A data packet has a 19-byte header, four bytes more than the common part, and its length
    // includes it: the 400 bytes of a.txt make 419, written a3 01.
    auto data = [&](const QByteArray& bytes) {
        QByteArray p = head + Hex("0000 00 00000000 00000000 00000000") + bytes;
        Vl::Wire::PutU16(reinterpret_cast<uint8_t*>(p.data()) + 4, quint16(p.size()));
        return p;
    };
    // The length is filled in afterwards because it depends on the path of the temporary folder.
    // 07 00 00 00 is the recorded total.
    QByteArray handshake = head + Hex("0000 01 00000000 00000000 03") + QByteArray(16, 0) +
                           Hex("07000000 00 0000 00000000") + folder.toLocal8Bit() + Hex("00 00 2f7200");
    Vl::Wire::PutU16(reinterpret_cast<uint8_t*>(handshake.data()) + 4, quint16(handshake.size()));
    // Each file is sent as command 21, its data and command 22; both are small enough for a single
    // data packet. The list is the same for both connection kinds because ServeTransfer() strips
    // the prefix.
    const QList<QByteArray> expected{handshake,    bare(23), bare(25),
                                     bare(5),      bare(11), begin("/a.txt"),
                                     data(text),   bare(22), begin("/config.qvx"),
                                     data(config), bare(22), bare(9),
                                     bare(12)};
    // Compared first, so that the loop below cannot index past the packets that came.
    QCOMPARE(packets.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(packets[i].toHex(' '), expected[i].toHex(' '));
}

void LinkWireTest::readPacket_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("ok");
    QTest::newRow("answer") << Hex("6674 0001 1100 01 00000000 00000000 04 01") << true;
    // The packet is complete by its own count, but 15 bytes leave no room for a command.
    QTest::newRow("length 15") << Hex("6674 0001 0f00 01 00000000 00000000") << false;
    // 01 20 is 8193, one more than the 8192 bytes the reader is given.
    QTest::newRow("length beyond the buffer") << Hex("6674 0001 0120 01 00000000 00000000 04 01") << false;
    // Announces 32 bytes but only 17 follow before the stream ends.
    QTest::newRow("ends early") << Hex("6674 0001 2000 01 00000000 00000000 04 01") << false;
    // Breaks off between the two bytes of the length field.
    QTest::newRow("header cut") << Hex("6674 0001 11") << false;
}

void LinkWireTest::readPacket() {
    QFETCH(QByteArray, stream);
    QFETCH(bool, ok);
    RawCard card;
    VLinkSettings::Get().direct_port = card.port;
    VDataTransfer transfer(nullptr, nullptr);
    int connected = 0;
    bool read = false;
    QByteArray buffer(8192, 0);
    // The PC's side needs its own thread because the test thread has to accept and write
    // meanwhile.
    std::thread pc([&] {
        connected = transfer.ConnectToDevice(card.address.toIPv4Address(), card.port,
                                             Address(0).toIPv4Address(), false);
        if (connected == 4)
            read = transfer.ReadPacket(buffer.data(), 8192);
    });
    QVERIFY(card.Accept());
    // The sending side is shut down right after the bytes, so a reader that wants more meets the
    // end of the stream at once instead of waiting for its timeout.
    card.Write(stream);
    ::shutdown(card.fd, SHUT_WR);
    pc.join();
    // 4 is the result of a successful connect. Checked first, because read also stays false when
    // no connection was made.
    QCOMPARE(connected, 4);
    QCOMPARE(read, ok);
}

// The PC address the card was heard on is gone: the socket cannot be bound
// and nothing is sent.
void LinkWireTest::localAddressNotOnThisMachine() {
    QTemporaryDir tmp;
    WriteScreen(tmp.path());
    // The card does listen, so the failure can only come from the PC's own address.
    RawCard card;
    VProtocolSession session(nullptr);
    session.SetDeviceAddress(card.address.toIPv4Address(),
                             QHostAddress(QStringLiteral("192.0.2.254")).toIPv4Address(), card.port, true);
    session.SetFilePath(tmp.path(), QString());
    QList<int> results;
    connect(&session, &VProtocolSession::SendResult, [&](int c) { results << c; });
    // Can run in the test thread: without a connection there is no card to play.
    session.Transfer();
    QCOMPARE(results, QList<int>{1});
}

// The card stores what it got before it confirms the send: it has its
// longest pause and the time its disk takes for every byte sent, counted on
// the session's clock from the last packet it took.
void LinkWireTest::slowCard_data() {
    QTest::addColumn<bool>("answers");
    QTest::newRow("confirmed 1 ms before the bound") << true;
    QTest::newRow("never confirmed") << false;
}

void LinkWireTest::slowCard() {
    QFETCH(bool, answers);
    QTemporaryDir tmp;
    const QString folder = tmp.path() + QStringLiteral("/send");
    WriteScreen(folder, {}, QStringLiteral("7"));
    WriteFile(folder + QStringLiteral("/a.bin"), QByteArray(5000, 'a'));
    // Declared before the guard and therefore destroyed after it, so the session class never keeps
    // a pointer to a dead clock.
    Vl::VManualClock clock;
    VProtocolSession::SetClock(&clock);
    VLinkSettings& s = VLinkSettings::Get();
    const VLinkSettings before = s;
    // Also runs when a QVERIFY leaves the test early; otherwise the stopped clock and the slow
    // disk would leak into later tests.
    const auto restore = qScopeGuard([&] {
        VProtocolSession::SetClock(nullptr);
        s = before;
    });
    RawCard card;
    s.card_port = s.session_port = s.direct_port = card.port;
    s.timeout_ms = 30000;
    s.disk_rate = 1000;
    // The bytes really sent, not the recorded 7. The confirmed row passes only if the session
    // allows for this larger amount as well.
    const qint64 sent = 5000 + QFileInfo(folder + QStringLiteral("/config.qvx")).size();
    const int bound = s.DiskWaitMs(sent);
    // At 1000 bytes a second the 5000 bytes of a.bin take 5 s, which with the timeout of 30 s
    // makes at least 35000 ms; the screen file adds a little.
    QVERIFY(bound >= 35000);

    VProtocolSession session(nullptr);
    session.SetDeviceAddress(card.address.toIPv4Address(), Address(0).toIPv4Address(), card.port, true);
    session.SetFilePath(folder, QStringLiteral("/r"));
    QList<int> results;
    QStringList texts;
    connect(&session, &VProtocolSession::SendResult, [&](int c) { results << c; });
    connect(&session, &VProtocolSession::SendProcessInfo, [&](const QString& t) { texts << t; });
    std::thread pc([&] { session.Transfer(); });
    QList<QByteArray> packets;
    const bool served = ServeTransfer(&card, true, &packets, [&] {
        // The wait runs from command 9, whose restart is queued before it left.
        QCoreApplication::processEvents();
        // One millisecond short of the bound the session must still be waiting, so an answer given
        // now has to count.
        clock.Advance(bound - 1);
        if (answers)
            return true;
        // Reaches the bound exactly, and the wait must end there. The answer is held back, and
        // ServeTransfer() reads on until the PC hangs up.
        clock.Advance(1);
        return false;
    });
    pc.join();
    QVERIFY(served);
    // 10 is the result of a confirmed send, 6 that of a missing answer.
    QCOMPARE(results, QList<int>{answers ? 10 : 6});
    const QString reason = QStringLiteral("the card did not answer within %1 s.").arg(bound / 1000.0);
    QCOMPARE(texts.contains(reason), !answers);
    // The specific reason must come directly before the general failure text.
    if (!answers)
        QCOMPARE(texts.mid(texts.indexOf(reason), 2),
                 (QStringList{reason, QStringLiteral("receive data fail.")}));
}

QTEST_GUILESS_MAIN(LinkWireTest)
#include "tst_linkwire.moc"
