// The records of the 3G session, the link notifications and the take-over
// frames: golden bytes where the other side is fixed, and what the readers
// refuse.
#include <QtTest>

#include "vl/wire/wire.h"

using namespace Vl::Wire;

namespace {

// Copies an encoded record, whatever its container, into a QByteArray, so that QCOMPARE can check
// it against golden bytes and the tests can cut or patch it.
template <class C>
QByteArray bytes(const C& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
// The pointer is borrowed: it holds only while b lives and is not modified.
const uint8_t* u8(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

const MacAddress kPcMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x05};

VAskIpAddress Ask(uint32_t ip, uint32_t mask, const MacAddress& mac) {
    VAskIpAddress a;
    a.ip = ip;
    a.mask = mask;
    std::memcpy(a.mac, mac.data(), 6);
    return a;
}

}  // namespace

// Most slots come in pairs: Qt Test calls the _data slot to fill a table, then runs the slot of
// the same name once per row. Encoders are checked against fixed bytes or by decoding their output
// again, and decoders also get cut or patched copies of good records to pin what they refuse.
class TestWireNetwork : public QObject {
    Q_OBJECT
private slots:
    void modemRequests();
    void modemRequestDecoding_data();
    void modemRequestDecoding();
    void answerKinds_data();
    void answerKinds();
    void answerRecord();
    void repliesOfOneRead_data();
    void repliesOfOneRead();
    void smsSafety_data();
    void smsSafety();
    void newMessageIndex_data();
    void newMessageIndex();
    void linkMessages();
    void linkWalkStops_data();
    void linkWalkStops();
    void searchFrames_data();
    void searchFrames();
    void arpFrames();
};

void TestWireNetwork::modemRequests() {
    // The length word is little-endian and counts itself: 4 + 2 characters = 6.
    QCOMPARE(bytes(EncodeModemRequest("22")), hex("06000000 3232"));
    QCOMPARE(bytes(EncodeModemRequest("1")), hex("05000000 31"));
    const QByteArray sms = bytes(EncodeModemSmsRequest("+861", "Hi"));
    // A message request has one size whatever its text: the length word and a 512-byte field, 4 +
    // 512 = 516, which is 0x0204 in the golden bytes.
    QCOMPARE(sms.size(), 516);
    QCOMPARE(sms.left(14), hex("04020000") + QByteArray("3+861$Hi") + QByteArray(2, '\0'));
    // The text "3+861$Hi" takes 8 bytes after the 4 of the length word, so the zeros start at 12
    // and number 516 - 12 = 504.
    QVERIFY(sms.mid(12).count('\0') == 504);
    // 511 characters with "3", "$" and the zero byte fit; one more does not.
    QCOMPARE(EncodeModemSmsRequest("1", std::string(508, 'a')).size(), size_t(516));
    // Too long a text gives an empty result, not a shortened message, so a caller has to check for
    // empty before sending.
    QVERIFY(EncodeModemSmsRequest("1", std::string(509, 'a')).empty());
}

void TestWireNetwork::modemRequestDecoding_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << hex("05000000 31") << true << QByteArray("1");
    // The length word allows 8 - 4 = 4 characters, but the text ends at the zero byte, so the "3"
    // behind it is dropped.
    QTest::newRow("up to the zero byte") << hex("08000000 32310033") << true << QByteArray("21");
    QTest::newRow("bounded by the length word") << hex("05000000 3132") << true << QByteArray("1");
    // The word claims 255 - 4 = 251 characters and one is there. The reader takes what it has
    // instead of refusing.
    QTest::newRow("length beyond the bytes") << hex("ff000000 35") << true << QByteArray("5");
    QTest::newRow("empty text") << hex("04000000") << true << QByteArray();
    // The word counts its own 4 bytes, so 3 is impossible; 4, in the row above, is the smallest
    // valid value and means no text.
    QTest::newRow("length word below 4") << hex("03000000 31") << false << QByteArray();
    QTest::newRow("no length word") << hex("0500") << false << QByteArray();
}

void TestWireNetwork::modemRequestDecoding() {
    QFETCH(QByteArray, message);
    QFETCH(bool, ok);
    QFETCH(QByteArray, text);
    std::string got;
    QCOMPARE(DecodeModemRequest(u8(message), size_t(message.size()), &got), ok);
    // What a refused message leaves in got is not part of the contract, so it is not compared.
    if (ok)
        QCOMPARE(QByteArray::fromStdString(got), text);
}

void TestWireNetwork::answerKinds_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("kind");
    QTest::newRow("sim") << QByteArray("+CPIN: READY\r\n\r\nOK") << 8;
    QTest::newRow("signal") << QByteArray("+CSQ: 20,99\r\n\r\nOK") << 9;
    QTest::newRow("registration") << QByteArray("+CREG: 0,1") << 10;
    QTest::newRow("number") << QByteArray("+CNUM: ,\"+8613\",145") << 11;
    // The order of the kinds decides, not the position in the reply: +CREG comes first in the
    // text, yet the result is 9 for +CSQ. OK ranks behind both, or each finished reply would be
    // 14.
    QTest::newRow("merged: first of the table wins") << QByteArray("+CREG: 0,1\r\nOK\r\n+CSQ: 3,0") << 9;
    QTest::newRow("error") << QByteArray("ERROR") << 13;
    QTest::newRow("only ok") << QByteArray("OK") << 14;
    QTest::newRow("case matters") << QByteArray("+csq: 1") << 12;
    // A body carries no marker of its own and gets 12, the same kind as any text that is not
    // recognised.
    QTest::newRow("message body") << QByteArray("00480069") << 12;
}

void TestWireNetwork::answerKinds() {
    QFETCH(QByteArray, reply);
    QFETCH(int, kind);
    QCOMPARE(int(ModemAnswerKind(reply.toStdString())), kind);
}

// What one read of the modem line may hold, and the replies the card answers
// with one by one.
void TestWireNetwork::repliesOfOneRead_data() {
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QList<QByteArray>>("replies");
    using L = QList<QByteArray>;
    // The blank line before OK does not split a status reply: its final result stays attached.
    QTest::newRow("one reply stays whole")
        << QByteArray("+CPIN: READY\r\n\r\nOK") << L{"+CPIN: READY\r\n\r\nOK"};
    QTest::newRow("the three status replies")
        << QByteArray("+CPIN: READY\r\n\r\nOK\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n\r\n+CREG: 0,1\r\n\r\nOK")
        << L{"+CPIN: READY\r\n\r\nOK", "+CSQ: 20,99\r\n\r\nOK", "+CREG: 0,1\r\n\r\nOK"};
    // Here the same blank line does split: a message comes out as three replies, with OK on its
    // own, unlike the status replies above.
    QTest::newRow("a message: header, body, result")
        << QByteArray("+CMGR: \"REC UNREAD\",\"+8613912345678\",,\"26/12/14\"\r\n00480069\r\n\r\nOK")
        << L{"+CMGR: \"REC UNREAD\",\"+8613912345678\",,\"26/12/14\"", "00480069", "OK"};
    QTest::newRow("a notice before a reply") << QByteArray("+CMTI: \"SM\",2\r\n\r\n+CSQ: 20,99\r\n\r\nOK")
                                             << L{"+CMTI: \"SM\",2", "+CSQ: 20,99\r\n\r\nOK"};
    // ERROR and +CME ERROR close a reply as OK does, so the +CNUM line after them starts a new
    // one.
    QTest::newRow("error results end replies")
        << QByteArray("ERROR\r\n+CME ERROR: 10\r\n+CNUM: ,\"+8613\",145\r\nOK")
        << L{"ERROR", "+CME ERROR: 10", "+CNUM: ,\"+8613\",145\r\nOK"};
    QTest::newRow("no final result yet") << QByteArray("+CREG: 0,1") << L{"+CREG: 0,1"};
    QTest::newRow("a body alone") << QByteArray("00480069") << L{"00480069"};
    // Empty pieces are dropped, so this read gives no reply at all, not one empty reply.
    QTest::newRow("only line ends") << QByteArray("\r\n\r\n") << L{};
}

void TestWireNetwork::repliesOfOneRead() {
    QFETCH(QByteArray, read);
    QFETCH(QList<QByteArray>, replies);
    QList<QByteArray> got;
    for (const std::string& r : ModemReplies(read.toStdString()))
        got << QByteArray::fromStdString(r);
    QCOMPARE(got, replies);
}

void TestWireNetwork::answerRecord() {
    ModemAnswer a;
    a.kind = k3GSignal;
    a.text = "+CSQ: 20,99";
    const QByteArray rec = bytes(a.Encode());
    QCOMPARE(rec.size(), 1024);
    // The first word is the text length, 11, the second the kind, 9; the text starts at 8 and ends
    // at 8 + 11 = 19.
    QCOMPARE(rec.left(19), hex("0b000000 09000000") + QByteArray("+CSQ: 20,99"));
    QCOMPARE(rec.mid(19).count('\0'), 1024 - 19);
    ModemAnswer back;
    QVERIFY(ModemAnswer::Decode(u8(rec), size_t(rec.size()), &back));
    QCOMPARE(back.kind, a.kind);
    QCOMPARE(back.text, a.text);
    // The record has a fixed size, so a read one byte short is refused even though the missing
    // byte is only padding.
    QVERIFY(!ModemAnswer::Decode(u8(rec), 1023, &back));

    a.text = std::string(2000, 'x');  // only 1016 bytes fit
    const QByteArray full = bytes(a.Encode());
    QVERIFY(ModemAnswer::Decode(u8(full), size_t(full.size()), &back));
    // 1024 - 8 bytes of header leaves 1016. Longer text is cut, and a text that fills the field
    // completely still decodes without a zero byte after it.
    QCOMPARE(back.text.size(), size_t(1016));
}

// Number and text are judged separately. Each refusing row spoils just one of them, so a failure
// shows which check is wrong.
void TestWireNetwork::smsSafety_data() {
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("numberOk");
    QTest::addColumn<bool>("textOk");
    QTest::newRow("plain") << QByteArray("10010") << QByteArray("CXLL") << true << true;
    QTest::newRow("international") << QByteArray("+8613800000000") << QByteArray("Hi there") << true << true;
    // Twenty digits is the longest number accepted; the next row has one more. An empty text
    // passes, an empty number does not.
    QTest::newRow("20 digits") << QByteArray(20, '1') << QByteArray() << true << true;
    QTest::newRow("21 digits") << QByteArray(21, '1') << QByteArray("a") << false << true;
    QTest::newRow("empty number") << QByteArray() << QByteArray("a") << false << true;
    QTest::newRow("plus alone") << QByteArray("+") << QByteArray("a") << false << true;
    QTest::newRow("quote in number") << QByteArray("1\"") << QByteArray("a") << false << true;
    QTest::newRow("quote") << QByteArray("1") << QByteArray("a\"b") << true << false;
    // A carriage return ends an AT command line, so what follows it would reach the modem as a
    // command of its own.
    QTest::newRow("cr") << QByteArray("1") << QByteArray("a\rAT+CMGD=1,4") << true << false;
    QTest::newRow("lf") << QByteArray("1") << QByteArray("a\nb") << true << false;
    // The literal is split because a hex escape takes every hex digit that follows: "\x1ab" would
    // be read as one escape, as b is a hex digit. Ctrl-Z ends the text when a modem is taking in a
    // message.
    QTest::newRow("ctrl-z") << QByteArray("1")
                            << QByteArray(
                                   "a\x1a"
                                   "b")
                            << true << false;
    QTest::newRow("esc") << QByteArray("1") << QByteArray("a\x1b") << true << false;
    QTest::newRow("tab") << QByteArray("1") << QByteArray("a\tb") << true << false;
    QTest::newRow("del") << QByteArray("1") << QByteArray("a\x7f") << true << false;
    // Bytes above 0x7f are refused as well, so the text has to be plain ASCII.
    QTest::newRow("eight bit") << QByteArray("1") << QByteArray("\xe4") << true << false;
}

void TestWireNetwork::smsSafety() {
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, text);
    QFETCH(bool, numberOk);
    QFETCH(bool, textOk);
    QCOMPARE(IsSafeSmsNumber(number.toStdString()), numberOk);
    QCOMPARE(IsSafeSmsText(text.toStdString()), textOk);
}

void TestWireNetwork::newMessageIndex_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("index");
    QTest::newRow("notice") << QByteArray("+CMTI: \"SM\",3") << 3;
    // Reading stops after five digits, which keeps the index at 99999 or below however long the
    // digit run is.
    QTest::newRow("five digits at most") << QByteArray("+CMTI: \"SM\",1234567") << 12345;
    QTest::newRow("no comma") << QByteArray("+CMTI: \"SM\"") << -1;
    QTest::newRow("no digits") << QByteArray("+CMTI: \"SM\",x") << -1;
    // A comma and a number are not enough: without +CMTI the result is -1.
    QTest::newRow("no notice") << QByteArray("+CMGR: 1,2") << -1;
}

void TestWireNetwork::newMessageIndex() {
    QFETCH(QByteArray, reply);
    QFETCH(int, index);
    QCOMPARE(NewMessageIndex(reply.toStdString()), index);
}

void TestWireNetwork::linkMessages() {
    LinkMessage up;
    // A second flag is set so that lowerUp() has to test its own bit rather than compare the whole
    // word.
    up.flags = kLinkLowerUp | 1;
    up.ifindex = 2;
    up.ifname = "eth0";
    LinkMessage down;
    down.ifname = "ppp0";
    LinkMessage done;
    done.type = kNetlinkDone;
    std::vector<uint8_t> buf = up.Encode();
    // Netlink messages start on 4-byte boundaries. The encoder has to pad its output, or the
    // messages appended below would start where the walk does not look.
    QCOMPARE(buf.size() % 4, size_t(0));
    const std::vector<uint8_t> d = down.Encode(), e = done.Encode();
    buf.insert(buf.end(), d.begin(), d.end());
    buf.insert(buf.end(), e.begin(), e.end());
    const std::vector<LinkMessage> got = DecodeLinkMessages(buf.data(), buf.size());
    // The closing message is returned like the others; the caller has to look at its type.
    QCOMPARE(got.size(), size_t(3));
    QVERIFY(got[0].lowerUp());
    QCOMPARE(got[0].ifname, std::string("eth0"));
    QCOMPARE(got[0].ifindex, 2);
    QVERIFY(!got[1].lowerUp());
    QCOMPARE(got[1].ifname, std::string("ppp0"));
    QCOMPARE(got[2].type, kNetlinkDone);
}

void TestWireNetwork::linkWalkStops_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("messages");
    LinkMessage m;
    m.ifname = "eth0";
    const QByteArray one = bytes(m.Encode());
    QTest::newRow("whole") << one << 1;
    // A netlink header is 16 bytes, so 15 cannot even give a length.
    QTest::newRow("under a header") << one.left(15) << 0;
    QTest::newRow("length beyond the read") << one.left(one.size() - 4) << 0;
    QByteArray shortLen = one;
    // Byte 0 is the low byte of the message length. A length of 8 is less than the header itself;
    // a walk that trusted such lengths could stall on a length of 0.
    shortLen[0] = 8;
    QTest::newRow("length under a header") << shortLen << 0;
    // The 20 bytes hold a full header whose length runs past the end. The walk stops there and
    // keeps the message it already has.
    QTest::newRow("second cut short") << one + one.left(20) << 1;
    QByteArray badAttr = one;
    // Offset 32 is 16 bytes of netlink header plus 16 of interface data, where the first
    // attribute's length begins. Only the attribute is bad, so the message still counts.
    badAttr[32] = char(0xff);  // the name attribute claims more than the message
    QTest::newRow("attribute beyond the message") << badAttr << 1;
}

void TestWireNetwork::linkWalkStops() {
    QFETCH(QByteArray, buffer);
    QFETCH(int, messages);
    QCOMPARE(int(DecodeLinkMessages(u8(buffer), size_t(buffer.size())).size()), messages);
}

void TestWireNetwork::searchFrames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("verdict");
    const VAskIpAddress ask = Ask(0xC0A80164, 0xFFFFFF00, kPcMac);
    const QByteArray good = bytes(EncodeSearchFrame(kPcMac, 0xC0A80164, 8878, ask));
    QTest::newRow("search") << good << int(kSearchFrameOk);
    // The headers alone need 14 Ethernet + 20 IP + 8 UDP = 42 bytes; 41 is one short.
    QTest::newRow("short") << good.left(41) << int(kSearchFrameShort);
    QTest::newRow("cut payload") << good.left(good.size() - 1) << int(kSearchFrameShort);
    QByteArray arp = good;
    // Bytes 12 and 13 hold the EtherType, and 0x0806 is ARP.
    arp[12] = 0x08, arp[13] = 0x06;
    QTest::newRow("not ipv4") << arp << int(kSearchFrameNotIpv4);
    QByteArray sum = good;
    sum[14 + 8] = 63;  // ttl changed, checksum not
    QTest::newRow("bad checksum") << sum << int(kSearchFrameBadChecksum);
    QByteArray unicast = bytes(EncodeSearchFrame(kPcMac, 0xC0A80164, 8878, ask));
    unicast[14 + 19] = 0x0A;  // 255.255.255.10
    // The checksum is computed with its own field at zero and stored high byte first. Without this
    // repair the frame would be refused for its checksum and never reach the broadcast check.
    unicast[14 + 10] = 0, unicast[14 + 11] = 0;
    const uint16_t c = IpChecksum(u8(unicast) + 14, 20);
    unicast[14 + 10] = char(c >> 8), unicast[14 + 11] = char(c);
    QTest::newRow("unicast") << unicast << int(kSearchFrameNotBroadcast);
    QTest::newRow("other port") << bytes(EncodeSearchFrame(kPcMac, 0xC0A80164, 8877, ask))
                                << int(kSearchFrameWrongPort);
    QByteArray command = good;
    // The payload starts at 14 + 20 + 8 = 42, and its byte 15 is changed. The IP checksum covers
    // only the IP header, so it needs no repair here.
    command[14 + 20 + 8 + 15] = 15;
    QTest::newRow("not a search") << command << int(kSearchFrameNotSearch);
    const MacAddress relay = {0x02, 0, 0, 0, 0, 0x09};
    // The Ethernet source is the relay while the request inside still names kPcMac; the two have
    // to agree.
    QTest::newRow("relayed") << bytes(EncodeSearchFrame(relay, 0xC0A80164, 8878, ask))
                             << int(kSearchFrameMacMismatch);
}

void TestWireNetwork::searchFrames() {
    QFETCH(QByteArray, frame);
    QFETCH(int, verdict);
    SearchFrame f;
    QCOMPARE(int(DecodeSearchFrame(u8(frame), size_t(frame.size()), 8878, &f)), verdict);
    // The decoded fields are compared only for an accepted frame; a refusal promises nothing about
    // f.
    if (verdict == kSearchFrameOk) {
        QCOMPARE(f.ask.ip, 0xC0A80164u);
        QCOMPARE(f.ask.mask, 0xFFFFFF00u);
        QVERIFY(f.source == kPcMac);
    }
}

void TestWireNetwork::arpFrames() {
    const MacAddress card = {0x02, 0, 0, 0, 0, 0x01};
    const QByteArray probe = bytes(ArpProbe(card, 0xC0A801FE).Encode());
    // The sender's IP is zero, as in any ARP probe: the card asks about an address without
    // claiming it, so no neighbour's ARP cache is changed. The frame is 14 bytes of Ethernet
    // header and 28 of ARP, 42 in all.
    QCOMPARE(probe, hex("ffffffffffff 020000000001 0806 0001 0800 06 04 0001"
                        "020000000001 00000000 000000000000 c0a801fe"));
    ArpFrame f;
    QVERIFY(ArpFrame::Decode(u8(probe), size_t(probe.size()), &f));
    QCOMPARE(f.op, kArpRequest);
    QCOMPARE(f.targetIp, 0xC0A801FEu);
    // One byte less than those 42 is refused.
    QVERIFY(!ArpFrame::Decode(u8(probe), 41, &f));
    QByteArray ip = probe;
    // This turns the EtherType 0x0806 into 0x0800, IPv4; the length is still right, so only the
    // type can cause the refusal.
    ip[13] = 0x00;
    QVERIFY(!ArpFrame::Decode(u8(ip), size_t(ip.size()), &f));
}

QTEST_GUILESS_MAIN(TestWireNetwork)
#include "tst_wire_network.moc"
