// Golden byte tables of the shared records: what goes on the wire, byte for
// byte, and that decoding gives the fields back.
#include <QtTest>

#include <arpa/inet.h>

#include "vl/wire/wire.h"

using namespace Vl::Wire;

namespace {

// Copies the vector's contents, so the result stays valid after an encoder's temporary vector is
// gone. An empty vector gives an empty array, which compares equal to hex of an empty text.
QByteArray bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}
// Overload for encoders that return a fixed-size std::array. The length comes from the type
// through N, so a record that grows or shrinks changes the byte array and fails its row.
template <size_t N>
QByteArray bytes(const std::array<uint8_t, N>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(N));
}
// Turns spaced hex text into raw bytes. The spaces are there to group the fields for the reader
// and carry no meaning, and upper and lower case digits give the same bytes.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
// Gives the decoders their pointer type without copying. The pointer lives as long as b does:
// passing u8(hex(...)) straight into a call works because the temporary lasts until the end of
// that statement, but storing such a pointer would leave it dangling.
const uint8_t* u8(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

}  // namespace

// QtTest runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot with the same name without that ending then runs once per row,
// fetching its values by column name. A new table therefore needs both slots, and both column
// names and types must agree between them.
class TestWire : public QObject {
    Q_OBJECT
private slots:
    void golden_data();
    void golden();
    void deviceRecord();
    void deviceSetters_data();
    void deviceSetters();
    void versionText_data();
    void versionText();
    void searchRecordsRoundTrip();
    void dataPacketDecoding_data();
    void dataPacketDecoding();
    void nameLists_data();
    void nameLists();
    void answerStaysWithinLimit();
    void settingFile();
    void settingScreenSize_data();
    void settingScreenSize();
    void settingHeader_data();
    void settingHeader();
    void settingValuePatch();
    void dravoDecoding();
    void settingFilesMatch_data();
    void settingFilesMatch();
    void fileRecordsDecoding();
    void truncatedRecords_data();
    void truncatedRecords();
    void answerDecoding_data();
    void answerDecoding();
    void settingsMessageDecoding_data();
    void settingsMessageDecoding();
    void settingsBlocksDecoding_data();
    void settingsBlocksDecoding();
    void relayFraming_data();
    void relayFraming();
    void relayCrc();
    void relayMessages_data();
    void relayMessages();
    void relayNameLists();
    void relayFinishAnswer();
    void relayNameFields_data();
    void relayNameFields();
    void tunnelFields_data();
    void tunnelFields();
    void upgradeDecoding_data();
    void upgradeDecoding();
    void firmwareHeader_data();
    void firmwareHeader();
    void versionFile_data();
    void versionFile();
    void screenTestBlocks_data();
    void screenTestBlocks();
    void screenTestShortBlocks_data();
    void screenTestShortBlocks();
    void screenTestFraming_data();
    void screenTestFraming();
};

// The encoders run here, while the table is built, and each row stores their output beside the
// expected bytes. Numbers in the expected text are in wire order, which for most of these records
// is little-endian: a length of 17 reads 1100. Rows that check a plain number store it as text on
// both sides, so that they fit the two byte-array columns.
void TestWire::golden_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");

    // The first word is the length of the whole message including itself, 8 bytes, and the
    // sub-type follows as a 32-bit word.
    QTest::newRow("log-in sub-type 3") << bytes(EncodeSessionLogIn(3)) << hex("08000000 03000000");
    // The answer is as long as the request, but its status is written here as one byte followed by
    // three zero bytes.
    QTest::newRow("log-in answer 4") << bytes(EncodeSessionLogInBack(4)) << hex("08000000 04 000000");
    const uint8_t inner[] = {0xAA, 0xBB};
    // The length covers the 8-byte prefix and the wrapped bytes: 8 + 2 = 10, written 0a000000.
    QTest::newRow("session message") << bytes(WrapSessionMessage(0, inner, 2))
                                     << hex("0a000000 00000000 aabb");
    // The prefix alone, for a sender that writes the payload separately. It is 8 bytes long yet
    // still announces 10, because the 2 payload bytes that follow count too.
    QTest::newRow("session prefix") << bytes(EncodeSessionPrefix(0, 2)) << hex("0a000000 00000000");
    // The packet header takes 15 bytes: two for the magic, two for the version, a 16-bit length, a
    // type byte (1 here, 0 for data) and eight zero bytes. The code is at byte 15 and the status
    // at byte 16, so the length is 17, or 0x11.
    QTest::newRow("answer 4") << bytes(EncodeStatusAnswer(kCmdHandshakeBack, 1))
                              << hex("6674 0001 1100 01 00000000 00000000 04 01");
    QTest::newRow("answer 13") << bytes(EncodeStatusAnswer(kCmdEndSessionBack, 0))
                               << hex("6674 0001 1100 01 00000000 00000000 0d 00");
    uint8_t tag[16];
    // Sixteen different byte values, so that a shifted, reversed or shortened tag shows in the
    // rows that carry it.
    for (int i = 0; i < 16; ++i)
        tag[i] = uint8_t(i + 1);
    // The length adds up as 15 header bytes + 1 code + 16 tag bytes + 1 + 4 zero bytes = 37, or
    // 0x25.
    QTest::newRow("answer 7")
        << bytes(EncodeRetransmitAnswer(tag))
        << hex("6674 0001 2500 01 00000000 00000000 07 0102030405060708090a0b0c0d0e0f10 00 00000000");
    // Each name is followed by one zero byte, so two names of 5 characters give 16 + 2 * 6 = 28,
    // or 0x1c. A name given twice is sent twice.
    QTest::newRow("answer 26") << bytes(EncodeVideoCheckAnswer({"a.mp4", "a.mp4"}))
                               << hex("6674 0001 1c00 01 00000000 00000000 1a 612e6d703400 612e6d703400");
    // Without names the answer is still a whole packet that ends after its code: 16 bytes.
    QTest::newRow("answer 26 empty") << bytes(EncodeVideoCheckAnswer({}))
                                     << hex("6674 0001 1000 01 00000000 00000000 1a");
    const uint8_t data[] = {1, 2, 3};
    // A data packet has type 0 and a header of 19 bytes, four more than the shared 15, so 3 bytes
    // of data make a length of 22, or 0x16.
    QTest::newRow("data packet") << bytes(EncodeDataPacket(data, 3))
                                 << hex("6674 0001 1600 00 00000000 00000000 00000000 010203");
    // Covers the fixed fields and the strings behind them. The empty name in the list leaves no
    // byte: 6100 is followed directly by 6200. The strings start at byte 43 and take 11 bytes,
    // which gives the length 54, or 0x36.
    QTest::newRow("handshake")
        << bytes(EncodeHandshake(tag, 0x1234, "C:", "/r", {"a", "", "b"}))
        << hex("6674 0001 3600 01 00000000 00000000 03 0102030405060708090a0b0c0d0e0f10"
               "34120000 00 0000 00000000 433a00 00 2f7200 6100 6200");
    // This packet has a fixed size, whatever the name's length. The row compares the first 23
    // bytes, 16 up to and including the code plus the 7 characters of the name, and the next row
    // checks the full size of 266, which is the 0a01 in the length field.
    QByteArray fileBegin = bytes(EncodeFileBegin("x/y.png"));
    QTest::newRow("file begin") << fileBegin.left(23)
                                << hex("6674 0001 0a01 01 00000000 00000000 15 782f792e706e67");
    QTest::newRow("file begin length") << QByteArray::number(fileBegin.size()) << QByteArray("266");

    VAskIpAddress ask;
    ask.ip = 0xC0A8010A;
    ask.mask = 0xFFFFFF00;
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    memcpy(ask.mac, mac, 6);
    QTest::newRow("search") << bytes(ask.Encode())
                            << hex("6674 0001 1e00 01 00000000 00000000 0e 0a01a8c0 00ffffff 010203040506");

    VGetDeviceStatus gs;
    gs.cmd = 1;
    // The id is exactly 14 characters and fills its field, so no terminator is copied and the
    // field has no room for one. Code that reads ids must stop at 14 bytes and not rely on a zero.
    memcpy(gs.id, "Z6-12345678901", 14);
    QTest::newRow("device status request")
        << bytes(gs.Encode())
        << hex("6674 0001 2100 01 00000000 00000000 01000000 5a362d3132333435363738393031");
    // The header passed in says 33, but the wire holds 0x29 = 41 = 15 + 3 * 4 + 14: Encode writes
    // the record's real length over the one it was given. The id is shorter than its field and is
    // filled up with zero bytes.
    VDeviceStatus st;
    st.status = 1;
    st.port = 20000;
    memcpy(st.id, "Z6-1", 4);
    QTest::newRow("device status answer") << bytes(st.Encode(SearchHeader(33)))
                                          << hex("6674 0001 2900 01 00000000 00000000 01000000 01000000 "
                                                 "204e0000 5a362d31 00000000000000000000");
    // The status here is a single byte behind the id, which makes the length 15 + 4 + 14 + 1 = 34,
    // or 0x22, again not the 33 passed in.
    VConnectServerStatus cs;
    cs.cmd = 5;
    memcpy(cs.id, "AB", 2);
    cs.status = 1;
    QTest::newRow("connect server status")
        << bytes(cs.Encode(SearchHeader(33)))
        << hex("6674 0001 2200 01 00000000 00000000 05000000 4142 000000000000000000000000 01");
    VUpdateLocalIP up;
    // inet_addr returns the address in network byte order, so these fields reach the wire with the
    // octets in reading order, c0a8010a for 192.168.1.10. This is the reverse of the search
    // request above, and mixing up the two conventions would turn the address round.
    up.ip = inet_addr("192.168.1.10");
    up.mask = inet_addr("255.255.255.0");
    up.gateway = inet_addr("192.168.1.1");
    up.dhcpFlag = 0;
    up.port = 20000;
    memcpy(up.id, "J8", 2);
    QTest::newRow("update local ip") << bytes(up.Encode())
                                     << hex("6674 0001 3100 01 00000000 00000000 c0a8010a ffffff00 c0a80101 "
                                            "00000000 204e0000 4a38 000000000000000000000000");

    // A short message is three words, its length of 12, a fixed 3 and the code. The next row adds
    // a value as a fourth word, and the length grows to 16.
    QTest::newRow("dravo short") << bytes(DravoMessage::Short(SD_CMD_RECV_END).Encode())
                                 << hex("0c000000 03000000 02000000");
    // A screen size travels as one word with the width in the low half and the height in the high
    // half: 0x00400080 is 128 wide and 64 high, and its bytes are 80 00 40 00.
    QTest::newRow("dravo value") << bytes(DravoMessage::WithValue(EN_ScreenSize, 0x00400080).Encode())
                                 << hex("10000000 03000000 04000000 80004000");
    // The frame is 7 bytes: the marker a5, the command 254 as fe, the value little-endian, and the
    // marker again.
    QTest::newRow("serial frame") << bytes(EncodeSerialFrame(254, 0x01020304)) << hex("a5 fe 04030201 a5");

    SettingFile sf;
    sf.records = {{11, 0}, {3, 0x00400080}};
    // The width is cut to its low 16 bits before it is packed, so 0x10080 becomes 0x0080 and
    // cannot spill into the height. With 64 as the height the word is 0x00400080, printed without
    // leading zeros.
    QTest::newRow("setting screen size value")
        << QByteArray::number(SettingScreenSizeValue(0x10080, 64), 16) << QByteArray("400080");

    // The record is 24 bytes: its length, three zero words, the code and the value. The next row
    // has a negative value, which is written in two's complement as ffffffff.
    QTest::newRow("tick") << bytes(TickMessage{kTickCodeDisplay, 1}.Encode())
                          << hex("18000000 00000000 00000000 00000000 62000000 01000000");
    QTest::newRow("test key") << bytes(TickMessage{kTickCodeTestKey, -1}.Encode())
                              << hex("18000000 00000000 00000000 00000000 61000000 ffffffff");
    // Rows top down: A B / C D / E F; the file holds columns, each bottom up.
    const uint32_t picture[] = {0xA0A0A0A0, 0xB0B0B0B0, 0xC0C0C0C0, 0xD0D0D0D0, 0xE0E0E0E0, 0xF0F0F0F0};
    // The header gives the height before the width, then the pixel data's size in bytes, 2 * 3 * 4
    // = 24. The first column is stored as E C A and the second as F D B. Each pixel here has four
    // equal bytes, so the row pins the order of the pixels and not that of the bytes within one.
    QTest::newRow("boot logo") << bytes(EncodeBootLogo(2, 3, picture))
                               << hex("6c6f676f 0300 0200 18000000 e0e0e0e0 c0c0c0c0 a0a0a0a0"
                                      "f0f0f0f0 d0d0d0d0 b0b0b0b0");
    // With a size of 0 by 0 no pixel is read, so a null picture is accepted and the 12-byte header
    // is the entire output.
    QTest::newRow("boot logo empty") << bytes(EncodeBootLogo(0, 0, nullptr))
                                     << hex("6c6f676f 0000 0000 00000000");
    FpgaImageHeader fpga;
    fpga.id = 7;
    fpga.major = 2;
    // A two-byte number with different halves, so that its byte order shows: the wire has 3412,
    // while the version word below puts it above the major byte, (0x1234 << 8) | 2 = 0x123402.
    fpga.minor = 0x1234;
    fpga.length = 0x10203;
    QTest::newRow("fpga image header") << bytes(fpga.Encode()) << hex("07 02 3412 03020100");
    QTest::newRow("fpga version word") << QByteArray::number(fpga.VersionWord(), 16) << QByteArray("123402");

    // The file starts with a two-byte magic, a 16-bit record count and the records' length in
    // bytes, 2 * 8 = 16. The records follow as pairs of key and value words in the order they were
    // added, without sorting.
    QTest::newRow("setting.ss") << bytes(sf.Encode())
                                << hex("6d48 0200 10000000 0b000000 00000000 03000000 80004000");

    // One plan for three rows: its own encoding and the two settings messages further down that
    // carry it. A change to a field here changes the expected bytes in all three.
    VRebootSession rs;
    rs.enable = 1;
    rs.zone_index = 2;
    // A negative offset, to show the sign survives in 16 bits: -300 is 0xfed4, written d4fe.
    rs.zone_offset = -300;
    rs.hour = 3;
    rs.minute = 4;
    rs.second = 5;
    rs.plan_type = 1;
    rs.day_interval = 7;
    rs.week_mask = 0x82;
    // The size of an upgrade command depends on the command. This query is 25 bytes, a 9-byte
    // header and four words, with arguments that were not given written as 0.
    QTest::newRow("upgrade version query") << bytes(EncodeUpgradeCommand(kAskVersionNumber))
                                           << hex("6c760000 19000000 00 00000000 00000000 00000000 00000000");
    // The announcement is padded to a fixed 273 bytes, 0x0111. Its fields fill 21 of them, 9 for
    // the header and 3 * 4 for the command, checksum and file size, and the other 252 are zero.
    QTest::newRow("upgrade announce")
        << bytes(EncodeUpgradeCommand(kAskRecvNewVersionFile, 0xCBF43926, 1025))
        << hex("6c760000 11010000 00 01000000 2639f4cb 01040000") + QByteArray(273 - 21, '\0');
    // The shortest of the three commands here: header, command and one argument, 9 + 2 * 4 = 17
    // bytes.
    QTest::newRow("upgrade complete")
        << bytes(EncodeUpgradeCommand(kAskUpgradeComplete)) << hex("6c760000 11000000 00 02000000 00000000");
    const uint8_t fileBytes[] = {0xAB, 0xCD};
    // The ninth byte tells the two kinds of packet apart, 0 for a command and 1 for data. The file
    // bytes follow it directly, so two of them make a length of 11.
    QTest::newRow("upgrade data") << bytes(EncodeUpgradeData(fileBytes, 2))
                                  << hex("6c760000 0b000000 01 abcd");
    QTest::newRow("firmware header 2, 1.0.3.10")
        << bytes(FirmwareFileHeader{2, 0x0100030A}.Encode()) << hex("02000000 0a030001");
    // The conversion reverses the four bytes, 0x0100030A to 0x0A030001. The number prints without
    // its leading zero, which is why the expected text has seven digits.
    QTest::newRow("version on the upgrade wire")
        << QByteArray::number(VersionToWire(0x0100030A), 16) << QByteArray("a030001");
    // These nine digits are the usual test input for CRC algorithms, and 0xCBF43926 is the
    // published result for the CRC-32 that zlib uses. The first argument is the running value and
    // starts at 0.
    const char check[] = "123456789";
    QTest::newRow("zlib crc32") << QByteArray::number(Crc32(0, reinterpret_cast<const uint8_t*>(check), 9),
                                                      16)
                                << QByteArray("cbf43926");
    // The plan takes 21 bytes with no alignment gaps: the 16-bit fields start right after the
    // first byte. A decoder must read it field by field and cannot lay a normally aligned struct
    // over it.
    QTest::newRow("reboot_ploy") << bytes(rs.Encode())
                                 << hex("01 0200 d4fe 03 04 05 00 01000000 07000000 82000000");

    // The settings session, requests and answers.
    QTest::newRow("settings end") << bytes(SettingsMessage::Command(kSetEnd).Encode())
                                  << hex("05 00 00000000");
    // The first byte counts the bytes after itself, so it is one less than the message's size.
    // Here that is 1 for the selector, 4 for the command and 1 for the percentage: 6.
    QTest::newRow("settings percent 50")
        << bytes(SettingsMessage::Command(kSetLuminancePercent, {50}).Encode()) << hex("06 00 0d000000 32");
    // With selector 1 there is no command word. The 7-byte serial frame follows the selector
    // directly, which makes the count 8.
    QTest::newRow("settings frame") << bytes(SettingsMessage::Frame(3, 0x00400080).Encode())
                                    << hex("08 01 a5 03 80004000 a5");
    const uint8_t piece[] = {0x6d, 0x48};
    // Selector 2 also goes without a command word, so a message has room for more of the uploaded
    // file: the count is 1 + 2 = 3.
    QTest::newRow("settings upload piece")
        << bytes(SettingsMessage::UploadPiece(piece, 2).Encode()) << hex("03 02 6d48");
    // A file sent under a command has a marker byte between the command and the data. It is 0
    // while data follows and 1, with nothing after it, in the message that ends the file, as the
    // next row shows.
    QTest::newRow("settings file block")
        << bytes(SettingsMessage::FileBlock(kSetLuminanceFile, piece, 2).Encode())
        << hex("08 00 0e000000 00 6d48");
    QTest::newRow("settings file end")
        << bytes(SettingsMessage::FileEnd(kSetBootLogo).Encode()) << hex("06 00 11000000 01");
    // Times are signed 64-bit numbers, so the count is 1 + 4 + 8 = 13, and -2 fills the upper
    // bytes with ff.
    QTest::newRow("settings set clock")
        << bytes(SettingsTimeMessage(kSetClock, -2).Encode()) << hex("0d 00 0c000000 feffffffffffffff");
    // A value above 32 bits, so that a time cut to one word would lose its last bytes here.
    QTest::newRow("settings time answer") << bytes(SettingsTimeMessage(kSetReadClock, 1500000000123).Encode())
                                          << hex("0d 00 0f000000 7b98f73e5d010000");
    QTest::newRow("settings short answer")
        << bytes(SettingsShortAnswer(kSetScreenTest).Encode()) << hex("05 00 10000000");
    // The answer's status is a full 32-bit word, although the request it answers ends in a
    // one-byte marker. The count is therefore 1 + 4 + 4 = 9.
    QTest::newRow("settings file-end answer")
        << bytes(SettingsFileEndAnswer(kSetLuminanceFile, 1).Encode()) << hex("09 00 0e000000 01000000");
    QTest::newRow("settings reboot-plan answer")
        << bytes(SettingsRebootPlanAnswer(rs.Encode()).Encode())
        << hex("1a 00 1b000000 01 0200 d4fe 03 04 05 00 01000000 07000000 82000000");
    // The request is four zero bytes longer than the answer above for the same plan: 1 + 4 + 21 +
    // 4 = 30, or 0x1e, against 26. A reader that expects equal sizes would misjudge one of the
    // two.
    QTest::newRow("settings reboot-plan request")
        << bytes(SettingsRebootPlanRequest(rs.Encode()).Encode())
        << hex("1e 00 1c000000 01 0200 d4fe 03 04 05 00 01000000 07000000 82000000 00000000");
    // The block has a fixed size of 48 bytes, six slots of a key and a value. Slots without a
    // record are filled with ff, so they read as a key no record here uses.
    QTest::newRow("settings parameter block")
        << bytes(EncodeSettingsParameterBlock({{3, 0x00400080}, {12, 5}}))
        << hex("03000000 80004000 0c000000 05000000") + QByteArray(32, '\xff');
    // The block is 80 bytes: nine record slots, unused ones filled with ff, and a last pair with
    // key 253 that holds the percentage. That pair stays at byte 72 however many records there
    // are.
    QTest::newRow("settings luminance block")
        << bytes(EncodeSettingsLuminanceBlock({{9, 7}}, 100))
        << hex("09000000 07000000") + QByteArray(64, '\xff') + hex("fd000000 64000000");
    // The dump is the pair 253 and percentage, the file's bytes as they are, and eight zero bytes
    // at the end. The string needs its explicit length of 8, since the text would otherwise end at
    // the first zero byte.
    QTest::newRow("settings dump") << bytes(EncodeSettingsDump(
                                          100, std::string("\x6d\x48\x00\x00\x00\x00\x00\x00", 8)))
                                   << hex("fd000000 64000000 6d48 0000 00000000 00000000 00000000");
    // A missing file is eight zero bytes. The first word is then 0 and not 253, which lets a
    // reader tell this answer from a dump.
    QTest::newRow("settings dump, no file") << bytes(EncodeSettingsDumpMissing()) << hex("00000000 00000000");
    QTest::newRow("settings file read") << bytes(EncodeSettingsFileRead("ab")) << hex("02000000 6162");
    // A missing file is answered with two bytes, fewer than the 4-byte length that starts a normal
    // answer. A reader that waits for a whole length word would not get one.
    QTest::newRow("settings file read, no file") << bytes(EncodeSettingsFileReadMissing()) << hex("0000");
}

void TestWire::golden() {
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    // Compares hex text and not raw bytes, so that a failure prints both sides in a readable form
    // with the bytes set apart.
    QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
}

// Checks the device record in three steps: chosen fields at their fixed offsets, the zero tail,
// and then a decode and second encode that must give the same bytes throughout.
void TestWire::deviceRecord() {
    VDevice d;
    d.setID("J8-00000000001");
    // The text has 17 characters and fills the space from byte 14 to byte 30, with no room for a
    // terminator before the address at 31. The blank in place of a leading zero is kept as given.
    d.setMac("00:1a: b:2c:3d:4e");
    // This setter takes the network-order value from inet_addr, while the mask and gateway setters
    // below take numbers with the first octet most significant. The bytes on the wire come out in
    // the same reversed order for all three, so the difference lies in the setters and a caller
    // must not swap the forms.
    d.setIp(inet_addr("192.168.1.10"));
    d.setMask(0xFFFFFF00);
    d.setGateway(0xC0A80101);
    d.setVersionNO(0x0100030A, 0x030201);
    d.setScreenSize(256, 64);
    d.setModelType(1);
    d.setBootScreenFlag(1);
    d.setUDiskSize(358400);
    d.setDeviceName("Hall");
    uint8_t out[kDeviceRecordLength];
    // Fills the buffer with a value other than zero first, so that a byte Encode fails to write
    // shows up as ee in the comparisons below.
    memset(out, 0xEE, sizeof out);
    d.Encode(out);
    QByteArray rec(reinterpret_cast<const char*>(out), sizeof out);
    struct Field {
        int offset;
        const char* hex;
    };
    // Offsets count from the start of the record, and each entry is compared over its own length
    // alone. The first version word at 43 is stored with its highest byte first, while the word at
    // 47 is little-endian: 0x030201 becomes 01020300. The type at 63 was not set directly and
    // follows from the id's J8 prefix.
    const Field fields[] = {
        {0, "4a382d3030303030303030303031"},         // id
        {14, "30303a31613a20623a32633a33643a3465"},  // mac text
        {31, "0a01a8c0"},                            // ipaddr, first octet most significant
        {35, "00ffffff"},
        {39, "0101a8c0"},
        {43, "0100030a"},  // 1.0.3.10 -> bytes 01 00 03 0A
        {47, "01020300"},
        {51, "00010000"},
        {55, "40000000"},
        {59, "00000000"},
        {63, "02000000"},  // J8
        {67, "01000000"},
        {71, "01000000"},
        {75, "00780500"},
        {79, "48616c6c00"},
    };
    for (const Field& f : fields) {
        // The expected text decides how many bytes are taken from the record, so an entry can
        // cover a text field, a word or just the start of a longer field.
        QByteArray want = hex(f.hex);
        QCOMPARE(rec.mid(f.offset, want.size()).toHex(), want.toHex());
    }
    // Pins the tail and the size together: 329 + 52 = 381 bytes for the record. Were the record
    // longer or shorter, this comparison would fail even with zero bytes throughout.
    QCOMPARE(rec.mid(329), QByteArray(52, '\0'));

    // Encoding what was decoded must reproduce the record byte for byte. This also covers the
    // bytes the offset table leaves out, because a field that Decode skips would come back with
    // its default value.
    VDevice back;
    QVERIFY(VDevice::Decode(out, sizeof out, &back));
    uint8_t again[kDeviceRecordLength];
    back.Encode(again);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(again), sizeof again), rec);
    QCOMPARE(back.IdText(), std::string("J8-00000000001"));
    // One byte less than a whole record is refused, so a caller cannot take a cut datagram for a
    // device.
    QVERIFY(!VDevice::Decode(out, kDeviceRecordLength - 1, &back));
}

// The first two characters of an id choose the device type: Z8 gives 0, Z6 gives 1, J8 gives 2 and
// G8 gives 3. The Z8 row starts from type 2 to show that 0 is really written and not just left
// over. An unknown prefix stores the id and keeps the earlier type.
void TestWire::deviceSetters_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<int>("typeBefore");
    QTest::addColumn<int>("typeAfter");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("Z6") << QByteArray("Z6-1") << 0 << 1 << QByteArray("Z6-1");
    QTest::newRow("J8 with hyphen") << QByteArray("J8-2") << 0 << 2 << QByteArray("J8-2");
    QTest::newRow("G8") << QByteArray("G8") << 0 << 3 << QByteArray("G8");
    QTest::newRow("Z8") << QByteArray("Z8-3") << 2 << 0 << QByteArray("Z8-3");
    QTest::newRow("other keeps type") << QByteArray("QQ-4") << 2 << 2 << QByteArray("QQ-4");
    // The id field holds 14 bytes, so the 19 characters given here are cut after Z6-0123456789A.
    // The type still comes out right, since it depends on the start of the text.
    QTest::newRow("longer than 14 is cut")
        << QByteArray("Z6-0123456789ABCDEF") << 0 << 1 << QByteArray("Z6-0123456789A");
}

void TestWire::deviceSetters() {
    QFETCH(QByteArray, id);
    QFETCH(int, typeBefore);
    QFETCH(int, typeAfter);
    QFETCH(QByteArray, stored);
    VDevice d;
    // The type must be set before the id, because setID overwrites it for the known prefixes. In
    // the other order the row would merely read back its own starting value.
    d.setDeviceType(typeBefore);
    d.setID(id.constData());
    QCOMPARE(d.device_type, typeAfter);
    QCOMPARE(QByteArray::fromStdString(d.IdText()), stored);
}

void TestWire::versionText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("value");
    QTest::newRow("1.0.3.10") << "1.0.3.10" << 0x0100030Au;
    QTest::newRow("with line end") << "1.0.3.10\n" << 0x0100030Au;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("no dotted quad") << "version" << 0xFFFFFFFFu;
}

void TestWire::versionText() {
    QFETCH(QString, text);
    QFETCH(uint, value);
    QCOMPARE(VersionFromText(text.toStdString()), uint32_t(value));
}

void TestWire::searchRecordsRoundTrip() {
    VAnswerIpAddress a;
    // The 30 given here does not reach the wire: Encode puts the answer's own length of 409 into
    // the header, as the check at byte 4 shows. Byte 15 holds the code, 15.
    a.header = SearchHeader(30);
    a.address = 0x7F000001;
    a.device.setID("Z6-9");
    a.device.setScreenSize(64, 32);
    std::vector<uint8_t> wire = a.Encode();
    QCOMPARE(wire.size(), kSearchAnswerLength);
    QCOMPARE(int(GetU16(&wire[4])), 409);
    QCOMPARE(int(wire[15]), 15);
    VAnswerIpAddress b;
    QVERIFY(VAnswerIpAddress::Decode(wire.data(), wire.size(), &b));
    QCOMPARE(b.address, a.address);
    QCOMPARE(b.device.width, 64);
    QCOMPARE(b.device.IdText(), std::string("Z6-9"));

    // A request with fixed-size text fields. The texts must come back up to their terminators, and
    // because the size is fixed, a buffer one byte shorter is refused even though the byte lost is
    // the last one.
    VSetRemoteAddr r;
    r.cmd = 6;
    memcpy(r.id, "Z6-9", 4);
    r.domainFlag = 1;
    strcpy(r.addr, "relay.example");
    r.port = 9000;
    strcpy(r.username, "u");
    std::vector<uint8_t> rw = r.Encode(SearchHeader(315));
    QCOMPARE(rw.size(), kSetRemoteAddrLength);
    VSetRemoteAddr r2;
    QVERIFY(VSetRemoteAddr::Decode(rw.data(), rw.size(), &r2));
    QCOMPARE(QByteArray(r2.addr), QByteArray("relay.example"));
    QCOMPARE(r2.port, 9000);
    QCOMPARE(int(r2.domainFlag), 1);
    QVERIFY(!VSetRemoteAddr::Decode(rw.data(), rw.size() - 1, &r2));

    // Sets just the address and the flag. The address is compared in the network-order form that
    // inet_addr returned, so no byte swap may take place on the way out and back.
    VUpdateLocalIP u;
    u.ip = inet_addr("10.1.2.3");
    u.dhcpFlag = 1;
    std::vector<uint8_t> uw = u.Encode();
    VUpdateLocalIP u2;
    QVERIFY(VUpdateLocalIP::Decode(uw.data(), uw.size(), &u2));
    QCOMPARE(u2.ip, u.ip);
    QCOMPARE(u2.dhcpFlag, 1);
}

// The good rows cover both packet types, and each bad row breaks one rule: too few bytes for the
// header, wrong magic, wrong version, unknown type, or a length that does not fit. The last two
// columns matter for good rows alone.
void TestWire::dataPacketDecoding_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("payload");
    QTest::newRow("command 5") << bytes(EncodeCommandPacket(5)) << true << 5 << 0;
    QTest::newRow("data 3 bytes") << bytes(EncodeDataPacket(reinterpret_cast<const uint8_t*>("abc"), 3))
                                  << true << 0 << 3;
    // A data packet may be empty. The null pointer is allowed with a size of 0, and the result is
    // the bare 19-byte header.
    QTest::newRow("data without bytes") << bytes(EncodeDataPacket(nullptr, 0)) << true << 0 << 0;
    QTest::newRow("short header") << hex("6674 0001 0f00 01") << false << 0 << 0;
    QTest::newRow("bad magic") << hex("6675 0001 1000 01 00000000 00000000 05") << false << 0 << 0;
    QTest::newRow("bad version") << hex("6674 0002 1000 01 00000000 00000000 05") << false << 0 << 0;
    QTest::newRow("type 2") << hex("6674 0001 1000 02 00000000 00000000 05") << false << 0 << 0;
    // The length field says 65535 while 19 bytes are there. The decoder has to compare the two
    // before it works out a payload size, or the payload would reach past the buffer.
    QTest::newRow("length beyond bytes")
        << hex("6674 0001 ffff 00 00000000 00000000 00000000") << false << 0 << 0;
    // The length of 17 agrees with the bytes present, but a data packet needs its 19-byte header.
    // Taking 19 from 17 without this check would wrap round in an unsigned size.
    QTest::newRow("data shorter than 19")
        << hex("6674 0001 1100 00 00000000 00000000 0000") << false << 0 << 0;
    // A command packet needs at least 16 bytes, since its code comes right after the 15 shared
    // ones.
    QTest::newRow("command without byte") << hex("6674 0001 0f00 01 00000000 00000000") << false << 0 << 0;
}

void TestWire::dataPacketDecoding() {
    QFETCH(QByteArray, packet);
    QFETCH(bool, ok);
    QFETCH(int, command);
    QFETCH(int, payload);
    VDataPacketView v;
    QCOMPARE(DecodeDataPacket(u8(packet), size_t(packet.size()), &v), ok);
    // After a refused packet the view is not looked at, since the test makes no promise about what
    // a failed decode leaves in it.
    if (ok) {
        QCOMPARE(int(v.command), command);
        QCOMPARE(int(v.payload_length), payload);
    }
}

void TestWire::nameLists_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("names");
    // The sizes are written out because the texts contain zero bytes, and a QByteArray built from
    // the literal alone would stop at the first one.
    QTest::newRow("two") << QByteArray("a.mp4\0b.mp4\0", 12) << QStringList{"a.mp4", "b.mp4"};
    // The end of the data ends the last name as well, so a list that was cut still gives the part
    // of the name that arrived.
    QTest::newRow("unterminated last") << QByteArray("a.mp4\0b.m", 9) << QStringList{"a.mp4", "b.m"};
    QTest::newRow("empty names skipped") << QByteArray("\0\0a\0", 4) << QStringList{"a"};
    QTest::newRow("nothing") << QByteArray() << QStringList{};
}

void TestWire::nameLists() {
    QFETCH(QByteArray, data);
    QFETCH(QStringList, names);
    QStringList got;
    for (const std::string& s : ParseNameList(u8(data), size_t(data.size())))
        got << QString::fromStdString(s);
    QCOMPARE(got, names);
}

void TestWire::answerStaysWithinLimit() {
    // A query can carry more name bytes than an answer may: the answer stops
    // at the last whole name that fits into 8192 bytes.
    std::vector<std::string> names(1000, std::string(99, 'v'));
    std::vector<uint8_t> answer = EncodeVideoCheckAnswer(names);
    QVERIFY(answer.size() <= kMaxAnswerLength);
    QCOMPARE(answer.size(), size_t(16 + 81 * 100));
    QCOMPARE(size_t(GetU16(&answer[4])), answer.size());
    // The query stops in the same way and reports how many names it took. A caller goes on from
    // that index with the next query, and without the count it could not know that names were left
    // out.
    size_t used = 0;
    std::vector<uint8_t> query = EncodeVideoCheckQuery(names, &used);
    QCOMPARE(used, size_t(81));
    QVERIFY(query.size() <= kMaxAnswerLength);
}

void TestWire::settingFile() {
    SettingFile sf;
    sf.records = {{11, 1}, {12, 2}, {18, 3}, {3, 0x00200040}};
    std::vector<uint8_t> b = sf.Encode();
    SettingFile back;
    QVERIFY(SettingFile::Decode(b.data(), b.size(), &back));
    // Decode gives the count and length as they stand in the header: 4 records and 4 * 8 = 32
    // bytes. Encode had worked both out from the list.
    QCOMPARE(int(back.count), 4);
    QCOMPARE(back.length, 32u);
    QVERIFY(back.records == sf.records);
    // Whole-file scans see the header as the first unit.
    std::vector<SettingRecord> units = SettingUnits(b.data(), b.size() + 0);
    QCOMPARE(units.size(), size_t(5));
    // The first unit is the header read as a key and a value. Its key is built from the magic and
    // the count together, 6d 48 04 00 read little-endian, so it is unlikely to look like a small
    // record key.
    QCOMPARE(units[0].key, 0x486Du + 65536u * 4);
    // The header takes 8 bytes, so 7 cannot hold one and nothing is decoded.
    QVERIFY(!SettingFile::Decode(b.data(), 7, &back));
}

void TestWire::settingScreenSize_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("found");
    // The lookup needs more than a record with key 3: it also wants a length above 40. The fourth
    // record has that key in both of the first two rows, yet with five records the size is not
    // taken.
    QTest::newRow("five records: length 40 is too short") << 5 << false;
    QTest::newRow("six records") << 6 << true;
    QTest::newRow("empty") << 0 << false;
}

void TestWire::settingScreenSize() {
    QFETCH(int, records);
    QFETCH(bool, found);
    SettingFile sf;
    // The fourth record gets key 3 and the size, and the others get keys from 100 up, so that no
    // other record can be taken for it.
    for (int i = 0; i < records; ++i)
        sf.records.push_back({uint32_t(i == 3 ? 3 : 100 + i), i == 3 ? 0x00600140u : 7u});
    std::vector<uint8_t> b = sf.Encode();
    // Both start at 128 and must stay there when no size is found, so a caller can put its default
    // in before the call. When one is found, 0x00600140 gives 0x140 = 320 for the width and 0x60 =
    // 96 for the height.
    int w = 128, h = 128;
    QCOMPARE(SettingScreenSize(b.data(), b.size(), &w, &h), found);
    QCOMPARE(w, found ? 320 : 128);
    QCOMPARE(h, found ? 96 : 128);
}

// What the card's upload and the two whole-file readers make of a header.
void TestWire::settingHeader_data() {
    // The two result columns answer different questions. The check looks at the header's fields
    // one after another and names the first that fails, in the order magic, count, length. The
    // consistent column also needs the length to match the file's real size.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("check");  // SettingHeaderCheck
    QTest::addColumn<bool>("consistent");
    const QByteArray two = hex("6d48 0200 10000000 0b000000 00000000 0c000000 06000000");
    QTest::newRow("two records") << two << int(SettingHeaderCheck::kOk) << true;
    QTest::newRow("one byte") << two.left(1) << int(SettingHeaderCheck::kNoMagic) << false;
    // The magic is changed and the rest left whole, so the result can come from the magic alone.
    QTest::newRow("wrong magic") << hex("6d49 0200 10000000") + two.mid(8)
                                 << int(SettingHeaderCheck::kWrongMagic) << false;
    // Three bytes hold the magic but half of the count. Together with the rows for one and six
    // bytes this shows that each field is tested for being present before it is read.
    QTest::newRow("magic alone") << two.left(3) << int(SettingHeaderCheck::kNoCount) << false;
    // The two readings part here: a file without records is consistent, 8 + 0 bytes, but the
    // header check has a result of its own for a count of 0.
    QTest::newRow("count 0") << hex("6d48 0000 00000000") << int(SettingHeaderCheck::kZeroCount) << true;
    QTest::newRow("no length word") << two.left(6) << int(SettingHeaderCheck::kNoLength) << false;
    QTest::newRow("length not 8 x count")
        << hex("6d48 0200 0f000000") + two.mid(8) << int(SettingHeaderCheck::kWrongLength) << false;
    // The header agrees with itself but not with the file's size.
    QTest::newRow("records cut off") << two.left(20) << int(SettingHeaderCheck::kOk) << false;
    // Eight more bytes leave the header valid in itself, but the file is then longer than 8 +
    // length, so it is not consistent. The cut file in the row above fails in the other direction.
    QTest::newRow("bytes behind the records")
        << two + QByteArray(8, '\0') << int(SettingHeaderCheck::kOk) << false;
}

void TestWire::settingHeader() {
    QFETCH(QByteArray, file);
    QFETCH(int, check);
    QFETCH(bool, consistent);
    QCOMPARE(int(CheckSettingHeader(u8(file), size_t(file.size()))), check);
    SettingFile sf;
    // Decode comes first, and Consistent is asked just when it succeeded. A file too short for a
    // header would otherwise be judged by the empty starting values of sf.
    QCOMPARE(SettingFile::Decode(u8(file), size_t(file.size()), &sf) && sf.Consistent(size_t(file.size())),
             consistent);
}

// A real-time save finds the first unit with the key, from byte 0.
void TestWire::settingValuePatch() {
    SettingFile sf;
    sf.records = {{11, 1}, {3, 0x00800080}, {9, 5}, {3, 7}, {254, 30}};
    const std::vector<uint8_t> b = sf.Encode();
    size_t offset = 0;
    std::array<uint8_t, 4> word{};
    // The header is the unit at 0 and the records start at 8, so the second record is at 16 and
    // its value at 20. The later record with the same key, at 32, is left alone. The call changes
    // nothing in the file: it returns the offset and the four bytes to write there.
    QVERIFY(SettingValuePatch(b.data(), b.size(), 3, 0x00400080, &offset, &word));
    QCOMPARE(offset, size_t(20));
    QCOMPARE(bytes(word), hex("80004000"));
    // A key that is not in the file gives false. Nothing is added, so a caller that needs the
    // record has to write the file anew.
    QVERIFY(!SettingValuePatch(b.data(), b.size(), 255, 1, &offset, &word));
    // The fifth record starts at 8 + 4 * 8 = 40, which puts its value at 44.
    QVERIFY(SettingValuePatch(b.data(), b.size(), 254, 1, &offset, &word));
    QCOMPARE(offset, size_t(44));
    // A cut-off last unit is not there.
    QVERIFY(!SettingValuePatch(b.data(), b.size() - 1, 254, 1, &offset, &word));
    // This file gives no boot luminance, and the 9 put in beforehand must still be there, so a
    // failed read does not disturb the caller's value.
    int luminance = 9;
    QVERIFY(!SettingBootLuminance(b.data(), b.size(), &luminance));
    QCOMPARE(luminance, 9);
}

void TestWire::dravoDecoding() {
    DravoMessage m;
    QByteArray longMsg = hex("10000000 03000000 07000000 01000000");
    QVERIFY(DravoMessage::Decode(u8(longMsg), 16, &m));
    QCOMPARE(m.code, 7u);
    QCOMPARE(m.value, 1u);
    // The same m is used again after its value was set to 1. A short message carries no value, so
    // 0 here proves that Decode clears the old one.
    QByteArray shortMsg = hex("0c000000 03000000 04000000");
    QVERIFY(DravoMessage::Decode(u8(shortMsg), 12, &m));
    QCOMPARE(m.length, 12u);
    QCOMPARE(m.value, 0u);
    // Eleven bytes are refused although the length word says 12: what counts is what has arrived.
    QVERIFY(!DravoMessage::Decode(u8(shortMsg), 11, &m));
}

void TestWire::settingFilesMatch_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("match");
    SettingFile sf;
    // Builds a file with the leading keys in their fixed order and a different value for each, so
    // that the offsets used below point at the intended records.
    for (uint32_t key : kSettingLeadingKeys)
        sf.records.push_back({key, 1000 + key});
    const QByteArray base = bytes(sf.Encode());
    // Returns a changed copy with one byte replaced. The base file stays as it is, so the rows do
    // not build on each other.
    auto with = [&](int offset, uint8_t byte) {
        QByteArray b = base;
        b[offset] = char(byte);
        return b;
    };
    QTest::newRow("same") << base << base << true;
    // Values that may change while the card runs are left out of the comparison. The value comes 4
    // bytes after its key, and +12 in the next row is the value of the record that follows.
    QTest::newRow("screen size value") << base << with(kSettingScreenSizeOffset + 4, 0x55) << true;
    QTest::newRow("luminance value") << base << with(kSettingScreenSizeOffset + 12, 0x55) << true;
    // An offset of 7 is the last byte of the value, so the whole word is skipped and not just its
    // low byte.
    QTest::newRow("luminance limit value") << base << with(kSettingLuminanceOffset + 7, 0x55) << true;
    QTest::newRow("other value") << base << with(8 + 4, 0x55) << false;
    // The key of such a record is still compared. Two files whose records stand in a different
    // order must not count as equal.
    QTest::newRow("key of a live record") << base << with(kSettingScreenSizeOffset, 4) << false;
    QTest::newRow("header count") << base << with(2, 8) << false;
    QTest::newRow("header length") << base << with(4, 0) << false;
    QTest::newRow("one byte longer") << base << base + '\0' << false;
    // Two bytes do not fill a unit of 8. They are still compared, so equal tails match and the
    // next row's tails, which differ in one byte, do not.
    QTest::newRow("cut-off tails alike") << base + "ab" << base + "ab" << true;
    QTest::newRow("cut-off tails differ") << base + "ab" << base + "ac" << false;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
}

void TestWire::settingFilesMatch() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, match);
    QCOMPARE(SettingFilesMatch(u8(a), size_t(a.size()), u8(b), size_t(b.size())), match);
    // The same question with the files swapped must give the same answer, whichever of the two is
    // longer.
    QCOMPARE(SettingFilesMatch(u8(b), size_t(b.size()), u8(a), size_t(a.size())), match);
}

void TestWire::fileRecordsDecoding() {
    // Readers get more than the record: the rest of a datagram or of a file.
    TickMessage tick;
    // Passes 25 bytes for a 24-byte record. The extra one is ignored, and feffffff has to come
    // back as -2 and not as a large positive number.
    QVERIFY(
        TickMessage::Decode(u8(hex("18000000 00000000 00000000 00000000 61000000 feffffff 99")), 25, &tick));
    QCOMPARE(tick.code, int32_t(kTickCodeTestKey));
    QCOMPARE(tick.value, -2);

    BootLogoHeader logo;
    // The header says 24 bytes of pixels follow, but just one is there. Decoding the header does
    // not check this, so whoever reads the pixels must compare the length with what is left.
    QVERIFY(DecodeBootLogoHeader(u8(hex("6c6f676f 0300 0200 18000000 e0")), 13, &logo));
    QCOMPARE(int(logo.height), 3);
    QCOMPARE(int(logo.width), 2);
    QCOMPARE(logo.length, 24u);

    FpgaImageHeader fpga;
    // The byte 0x82 has its top bit set and must come back as 130, so the field cannot pass
    // through a signed char on the way.
    QVERIFY(FpgaImageHeader::Decode(u8(hex("07 82 3412 03020100 ff")), 9, &fpga));
    QCOMPARE(int(fpga.id), 7);
    QCOMPARE(int(fpga.major), 0x82);
    QCOMPARE(int(fpga.minor), 0x1234);
    QCOMPARE(fpga.length, 0x10203u);
}

void TestWire::truncatedRecords_data() {
    // The first column names the decoder and the second holds an encoding of exactly the smallest
    // size that decoder accepts. A longer one would break the test, since the prefixes just below
    // full length would then decode.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("whole");
    QTest::newRow("tick") << "tick" << bytes(TickMessage{kTickCodeDisplay, 1}.Encode());
    const uint32_t pixel = 1;
    // The 4 pixel bytes are cut off, because the header decoder is content with the first 12.
    QTest::newRow("boot logo") << "bootlogo" << bytes(EncodeBootLogo(1, 1, &pixel)).left(12);
    QTest::newRow("fpga image") << "fpga" << bytes(FpgaImageHeader().Encode());
    // A file without records is just its 8-byte header, the least that SettingFile::Decode takes.
    QTest::newRow("setting.ss") << "setting" << bytes(SettingFile().Encode());
    QTest::newRow("serial frame") << "serial" << bytes(EncodeSerialFrame(1, 2));
    QTest::newRow("reboot plan") << "reboot" << bytes(VRebootSession().Encode());
}

void TestWire::truncatedRecords() {
    QFETCH(QString, record);
    QFETCH(QByteArray, whole);
    // Picks the decoder by the row's name and returns whether it accepted the first len bytes. A
    // name that matches none of the branches falls through to the reboot plan, so a new record
    // needs a branch of its own.
    auto decode = [&](size_t len) {
        // A copy of exactly len bytes, so a read past it shows under the sanitizers.
        std::vector<uint8_t> in(u8(whole), u8(whole) + len);
        const uint8_t* p = in.data();
        if (record == "tick") {
            TickMessage m;
            return TickMessage::Decode(p, len, &m);
        }
        if (record == "bootlogo") {
            BootLogoHeader h;
            return DecodeBootLogoHeader(p, len, &h);
        }
        if (record == "fpga") {
            FpgaImageHeader h;
            return FpgaImageHeader::Decode(p, len, &h);
        }
        if (record == "setting") {
            SettingFile f;
            return SettingFile::Decode(p, len, &f);
        }
        if (record == "serial") {
            uint8_t command;
            uint32_t value;
            return DecodeSerialFrame(p, len, &command, &value);
        }
        VRebootSession r;
        return VRebootSession::Decode(p, len, &r);
    };
    // Tries each length from 0 up to one byte short. The length is added as the failure message,
    // since the line alone would not tell which one was wrongly accepted.
    for (size_t len = 0; len < size_t(whole.size()); ++len)
        QVERIFY2(!decode(len), qPrintable(QString::number(len)));
    // The full size has to decode, or the loop above would also pass with a decoder that refuses
    // everything.
    QVERIFY(decode(size_t(whole.size())));
}

// What the PC makes of the card's answers: a status answer gives its code and
// status, an answer 26 its names; anything else is refused.
void TestWire::answerDecoding_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("code");  // -1: no status answer
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("names");  // "-": no answer 26; else the names joined by '|'
    QTest::newRow("ready") << bytes(EncodeStatusAnswer(kCmdReadyBack, 1)) << 6 << 1 << "-";
    QTest::newRow("complete, refused") << bytes(EncodeStatusAnswer(kCmdCompleteBack, 0)) << 10 << 0 << "-";
    // The packet agrees with its own length of 16, but a status answer needs 17 bytes to hold the
    // status.
    QTest::newRow("status byte cut off") << hex("6674 0001 1000 01 00000000 00000000 04") << -1 << 0 << "-";
    QTest::newRow("length beyond bytes")
        << hex("6674 0001 1200 01 00000000 00000000 04 01") << -1 << 0 << "-";
    QTest::newRow("data packet") << bytes(EncodeDataPacket(reinterpret_cast<const uint8_t*>("ab"), 2)) << -1
                                 << 0 << "-";
    QTest::newRow("bad magic") << hex("6675 0001 1100 01 00000000 00000000 04 01") << -1 << 0 << "-";
    // The status decoder accepts this packet too: it takes byte 16 whatever the code is, and here
    // that is the first letter of the first name. A caller must look at the code before it trusts
    // the status.
    QTest::newRow("names") << bytes(EncodeVideoCheckAnswer({"a.mp4", "b.avi"})) << 26 << int('a')
                           << "a.mp4|b.avi";
    // With no names there is no byte 16, so this is no status answer, but it is a valid empty
    // list. The empty text here means exactly that, while a dash means refused.
    QTest::newRow("no names") << bytes(EncodeVideoCheckAnswer({})) << -1 << 0 << "";
    QTest::newRow("last name unterminated")
        << hex("6674 0001 1300 01 00000000 00000000 1a 6100 62") << 26 << int('a') << "a|b";
    QTest::newRow("other code is no name list")
        << hex("6674 0001 1200 01 00000000 00000000 1b 6100") << 27 << int('a') << "-";
}

void TestWire::answerDecoding() {
    QFETCH(QByteArray, packet);
    QFETCH(int, code);
    QFETCH(int, status);
    QFETCH(QString, names);
    uint8_t got_code = 0, got_status = 0;
    // Both decoders get the same packet, and the row says what each should make of it. They do not
    // exclude each other: a name list with at least one byte passes both.
    const bool is_status = DecodeStatusAnswer(u8(packet), size_t(packet.size()), &got_code, &got_status);
    QCOMPARE(is_status, code >= 0);
    if (is_status) {
        QCOMPARE(int(got_code), code);
        QCOMPARE(int(got_status), status);
    }
    std::vector<std::string> list;
    const bool is_list = DecodeVideoCheckAnswer(u8(packet), size_t(packet.size()), &list);
    QCOMPARE(is_list, names != "-");
    if (is_list) {
        QStringList got;
        for (const std::string& n : list)
            got << QString::fromStdString(n);
        QCOMPARE(got.join('|'), names);
    }
}

// Messages as the card reads them: the length comes from n, never from the
// bytes given; too short a message is refused.
void TestWire::settingsMessageDecoding_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<int>("selector");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("command") << hex("06 00 0d000000 32") << true << 0 << 13 << hex("32");
    // A count of 5 means 6 bytes in all. The two bytes behind them do not end up in the payload,
    // so a buffer may hold more than the message.
    QTest::newRow("trailing bytes ignored") << hex("05 00 0f000000 ffff") << true << 0 << 15 << QByteArray();
    // A count of 7 asks for 8 bytes and there are 7, so nothing is decoded.
    QTest::newRow("n beyond the bytes") << hex("07 00 0d000000 32") << false << 0 << 0 << QByteArray();
    // With selector 0 the count must be at least 5, one for the selector and four for the command.
    // At 4 the last byte of the command lies outside the message, even though it is in the buffer.
    QTest::newRow("command cut off") << hex("04 00 0d000000") << false << 0 << 0 << QByteArray();
    // A count of 0 leaves no room for the selector, although a second byte is there.
    QTest::newRow("n zero") << hex("00 00") << false << 0 << 0 << QByteArray();
    QTest::newRow("one byte") << hex("05") << false << 0 << 0 << QByteArray();
    QTest::newRow("frame of wrong length kept for the caller")
        << hex("03 01 a501") << true << 1 << 0 << hex("a501");
    QTest::newRow("upload piece") << hex("03 02 6d48") << true << 2 << 0 << hex("6d48");
    QTest::newRow("unknown selector") << hex("02 07 01") << true << 7 << 0 << hex("01");
    // The count is one byte, so it ends at 255. One of those is the selector, which leaves 254 for
    // the payload when there is no command word.
    QByteArray longest = hex("ff 02") + QByteArray(254, 'x');
    QTest::newRow("longest") << longest << true << 2 << 0 << QByteArray(254, 'x');
}

void TestWire::settingsMessageDecoding() {
    QFETCH(QByteArray, message);
    QFETCH(bool, decodes);
    QFETCH(int, selector);
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    std::vector<uint8_t> in(u8(message), u8(message) + message.size());
    SettingsMessage m;
    // A refused message ends the test for its row. The expected fields in such rows are fillers
    // and are not compared.
    QCOMPARE(SettingsMessage::Decode(in.data(), in.size(), &m), decodes);
    if (!decodes)
        return;
    QCOMPARE(int(m.selector), selector);
    QCOMPARE(int(m.command), command);
    QCOMPARE(bytes(m.payload), payload);
    // What decodes encodes back to the same bytes.
    QCOMPARE(bytes(m.Encode()), message.left(int(SettingsMessage::Length(in.data(), in.size()))));
}

// The raw answers as the PC reads them, whole or not yet whole.
void TestWire::settingsBlocksDecoding_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("length");  // what the length function says; -1 fixed-size block
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("content");
    SettingFile sf;
    sf.records = {{3, 0x00400080}};
    const std::vector<uint8_t> file = sf.Encode();
    const std::string fileText(file.begin(), file.end());
    const QByteArray dump = bytes(EncodeSettingsDump(40, fileText));
    QTest::newRow("dump") << "dump" << dump << dump.size() << true << "40:" + QString(bytes(file).toHex());
    // Sixteen bytes are enough to know the size: 8 for the percentage pair and 8 for the file's
    // header, which holds the records' length. That gives 8 + 8 + 8 + 8 = 32 in total. Decoding
    // still fails until the rest has come.
    QTest::newRow("dump, first 16 bytes") << "dump" << dump.left(16) << dump.size() << false << "";
    // One byte less and the file's length word is incomplete, so the length function returns 0,
    // meaning not known yet.
    QTest::newRow("dump, 15 bytes") << "dump" << dump.left(15) << 0 << false << "";
    QTest::newRow("dump, no file") << "dump" << bytes(EncodeSettingsDumpMissing()) << 8 << true << "none";
    // An empty file has no header. The bytes at 8 to 15 are then the closing zeros, which gives a
    // length of 16 and an empty text behind the percentage.
    QTest::newRow("dump, empty file") << "dump" << bytes(EncodeSettingsDump(100, "")) << 16 << true << "100:";
    // Changes the last of the eight closing zero bytes. The length is still known, because it
    // comes from the start, but the block is refused.
    QByteArray badTrailer = dump;
    badTrailer[badTrailer.size() - 1] = 1;
    QTest::newRow("dump, bad trailer") << "dump" << badTrailer << dump.size() << false << "";
    QTest::newRow("file read") << "read" << bytes(EncodeSettingsFileRead("xml")) << 7 << true << "xml";
    QTest::newRow("file read, cut") << "read" << bytes(EncodeSettingsFileRead("xml")).left(6) << 7 << false
                                    << "";
    QTest::newRow("file read, missing")
        << "read" << bytes(EncodeSettingsFileReadMissing()) << 0 << false << "";
    // The claimed size does not fit the int column, so -1 skips the length check. The decoder must
    // refuse the block with 5 bytes in hand, and 4 added to that size in 32 bits would wrap round
    // to a small number.
    QTest::newRow("file read, 4 GiB claimed") << "read" << hex("ffffffff 00") << int(-1) << false << "";
    QTest::newRow("parameters") << "params" << bytes(EncodeSettingsParameterBlock({{4, 1}, {12, 2}})) << -1
                                << true << "4=1,12=2";
    // Six records go in, two of them with key 3. Five come back, and key 3 has the value of the
    // first.
    QTest::newRow("parameters, all five")
        << "params"
        << bytes(EncodeSettingsParameterBlock({{3, 1}, {4, 2}, {12, 3}, {14, 4}, {18, 5}, {3, 6}})) << -1
        << true << "3=1,4=2,12=3,14=4,18=5";
    // The block has no length field, so its fixed size of 48 is the only test for completeness,
    // and 47 bytes fail it.
    QTest::newRow("parameters, short")
        << "params" << bytes(EncodeSettingsParameterBlock({})).left(47) << -1 << false << "";
    QTest::newRow("luminance") << "luminance" << bytes(EncodeSettingsLuminanceBlock({{254, 500}}, 80)) << -1
                               << true << "254=500,253=80";
    QTest::newRow("luminance, none") << "luminance" << bytes(EncodeSettingsLuminanceBlock({}, 100)) << -1
                                     << true << "253=100";
    // Byte 72 is the low byte of the last pair's key, after nine slots of 8 bytes. With 0 there
    // the key is no longer 253, and the block is refused though its size is right.
    QByteArray noPercent = bytes(EncodeSettingsLuminanceBlock({}, 100));
    noPercent[72] = 0;
    QTest::newRow("luminance, no percent key") << "luminance" << noPercent << -1 << false << "";
}

void TestWire::settingsBlocksDecoding() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, block);
    QFETCH(int, length);
    QFETCH(bool, decodes);
    QFETCH(QString, content);
    // Copies the block into a buffer of exactly its size, so that a read past the end can be
    // caught by the sanitizers and does not land in spare memory.
    std::vector<uint8_t> in(u8(block), u8(block) + block.size());
    const uint8_t* p = in.data();
    const size_t len = in.size();
    QString got;
    bool ok = false;
    // Writes the records as key=value in the order they were decoded, so one text column can
    // describe a whole list and a change of order shows.
    auto recordText = [](const std::vector<SettingRecord>& rs) {
        QStringList parts;
        for (const SettingRecord& r : rs)
            parts << QString("%1=%2").arg(r.key).arg(r.value);
        return parts;
    };
    if (kind == "dump") {
        QCOMPARE(int(SettingsDumpLength(p, len)), length);
        bool present = false;
        uint32_t percent = 0;
        std::string file;
        ok = DecodeSettingsDump(p, len, &present, &percent, &file);
        got = !present ? "none"
                       : QString("%1:%2").arg(percent).arg(QString(QByteArray::fromStdString(file).toHex()));
    } else if (kind == "read") {
        if (length >= 0)
            QCOMPARE(int(SettingsFileReadLength(p, len)), length);
        std::string file;
        ok = DecodeSettingsFileRead(p, len, &file);
        got = QString::fromStdString(file);
    } else if (kind == "params") {
        std::vector<SettingRecord> rs;
        ok = DecodeSettingsParameterBlock(p, len, &rs);
        got = recordText(rs).join(',');
    } else {
        std::vector<SettingRecord> rs;
        uint32_t percent = 0;
        ok = DecodeSettingsLuminanceBlock(p, len, &rs, &percent);
        // The percentage is added under its key, 253, so that it is compared together with the
        // records.
        got = (recordText(rs) << QString("253=%1").arg(percent)).join(',');
    }
    QCOMPARE(ok, decodes);
    if (decodes)
        QCOMPARE(got, content);
}

// ---- relay ----

void TestWire::relayFraming_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("frame");  // RelayFrame
    QTest::addColumn<int>("length");
    // Builds a stream with a length word and extra zero bytes behind it. The announced length and
    // the number of bytes present are chosen apart, so a row can claim more than it holds.
    const auto head = [](uint32_t len, int extra) {
        QByteArray b(4 + extra, '\0');
        PutU32(reinterpret_cast<uint8_t*>(b.data()), len);
        return b;
    };
    QTest::newRow("three bytes wait") << QByteArray(3, '\0') << int(RelayFrame::kIncomplete) << 0;
    // The length counts itself and the word that follows, so values below 8 cannot be right. They
    // are bad at once: waiting for more bytes would not help, and a length of 0 would keep a
    // reading loop in place.
    QTest::newRow("length 0") << head(0, 4) << int(RelayFrame::kBad) << 0;
    QTest::newRow("length 4") << head(4, 4) << int(RelayFrame::kBad) << 0;
    QTest::newRow("length 7") << head(7, 4) << int(RelayFrame::kBad) << 0;
    QTest::newRow("length 8 whole") << head(8, 4) << int(RelayFrame::kComplete) << 8;
    // Ten of twelve bytes have come. The length is already known but is not given out until the
    // message is whole, hence the 0.
    QTest::newRow("length 12 of 10") << head(12, 6) << int(RelayFrame::kIncomplete) << 0;
    // The largest message is 9216 bytes. One more is bad as soon as the length word is in, so a
    // reader does not have to collect data for a message it would refuse.
    QTest::newRow("length 9216") << head(9216, 9212) << int(RelayFrame::kComplete) << 9216;
    QTest::newRow("length 9217") << head(9217, 4) << int(RelayFrame::kBad) << 0;
}

void TestWire::relayFraming() {
    QFETCH(QByteArray, stream);
    QFETCH(int, frame);
    QFETCH(int, length);
    uint32_t got = 0;
    QCOMPARE(int(PeekRelayMessage(u8(stream), size_t(stream.size()), &got)), frame);
    QCOMPARE(int(got), length);
}

void TestWire::relayCrc() {
    const QByteArray check("123456789");
    // The published check value of CRC-32/MPEG-2 for this input. It starts from all ones and has
    // no final inversion, so its results differ from those of the zlib CRC used for upgrades, and
    // the two functions cannot replace each other.
    QCOMPARE(Crc32Mpeg2(0xFFFFFFFFu, u8(check), 9), 0x0376E6E7u);
    // No bytes leave the running value as it was, so an empty piece in between does no harm, and a
    // null pointer is accepted for it.
    QCOMPARE(Crc32Mpeg2(0xFFFFFFFFu, nullptr, 0), 0xFFFFFFFFu);
    QByteArray data(20000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) >> 3);
    // Running over pieces equals one pass, and the table agrees with the bits.
    const uint32_t whole = Crc32Mpeg2Bitwise(0xFFFFFFFFu, u8(data), size_t(data.size()));
    // The result of the first 8192 bytes is the start value for the remaining 11808. This is what
    // lets a file be checked piece by piece without holding it in memory.
    const uint32_t first = Crc32Mpeg2(0xFFFFFFFFu, u8(data), 8192);
    QCOMPARE(Crc32Mpeg2(first, u8(data) + 8192, size_t(data.size()) - 8192), whole);
}

void TestWire::relayMessages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("golden");
    const uint8_t digest[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    // The name field is 20 bytes and keeps its last one for the terminator, so 26 letters are cut
    // to 19. The digest goes out as 16 raw bytes, and the total is 8 + 20 + 16 = 44, or 0x2c.
    QTest::newRow("user log-in, name cut to 19")
        << bytes(EncodeUserLogIn("abcdefghijklmnopqrstuvwxyz", digest))
        << hex("2c000000 01000000 6162636465666768696a6b6c6d6e6f7071727300"
               "d41d8cd98f00b204e9800998ecf8427e");
    // The name is padded to 20 bytes and the id to 14, which gives 8 + 20 + 14 = 42, or 0x2a.
    QTest::newRow("card log-in") << bytes(EncodeDeviceLogIn("bob", "Z6-0000000001"))
                                 << hex("2a000000 02000000 626f6200000000000000000000000000 00000000"
                                        "5a362d30303030303030303031 00");
    QTest::newRow("log-in answer") << bytes(EncodeLogInBack(kRelayUserLogInBack, 3))
                                   << hex("0c000000 03000000 03000000");
    QTest::newRow("card heartbeat") << bytes(EncodeRelayHeartbeat(kRelayDeviceHeartbeat))
                                    << hex("0c000000 0b000000 00000000");
    QTest::newRow("card gone") << bytes(EncodeDeviceLogOff("Z6-1"))
                               << hex("16000000 0c000000 5a362d31 00000000000000000000");
    // A tunnel message is one message inside another, and both have a length, a command and the
    // card's id. The inner one is 22 + 4 = 26 bytes, the outer one 22 + 26 = 48. Both lengths must
    // be kept in step when a field is added.
    QTest::newRow("lock answer") << bytes(EncodeTunnelStatus("Z6-1", kTunAskLockBack, 2))
                                 << hex("30000000 0d000000 5a362d31000000000000000000 00"
                                        "1a000000 0f000000 5a362d31000000000000000000 00 02000000");
    QTest::newRow("data answer") << bytes(EncodeTunnelDataBack("Z6-1", 1))
                                 << hex("34000000 0d000000 5a362d31000000000000000000 00"
                                        "1e000000 21000000 5a362d31000000000000000000 00 00000000 01000000");
    // The wire has the number of bytes before the index, 2 and then 9, while the call takes the
    // index first. The inner length is 22 + 4 + 4 + 2 = 32.
    QTest::newRow("data request")
        << bytes(EncodeTunnelData("Z6-1", 9, u8(QByteArray("xy")), 2))
        << hex("36000000 0d000000 5a362d31000000000000000000 00"
               "20000000 20000000 5a362d31000000000000000000 00 02000000 09000000 7879");
    // The list answers share one command, and the byte after the inner header tells them apart: 3
    // ends the list and 2, in the next row, names a part file.
    QTest::newRow("list end") << bytes(EncodeTunnelListEnd("Z6-1"))
                              << hex("2e000000 0d000000 5a362d31000000000000000000 00"
                                     "18000000 15000000 5a362d31000000000000000000 00 03 00");
    QTest::newRow("part file") << bytes(EncodeTunnelPartFile("Z6-1", "c.mp4"))
                               << hex("33000000 0d000000 5a362d31000000000000000000 00"
                                      "1d000000 15000000 5a362d31000000000000000000 00 02 632e6d703400");
    // The function takes a pointer to the list because it removes the names it has sent. An empty
    // list still gives a message, with a single zero byte behind the inner header.
    std::vector<std::string> none;
    QTest::newRow("no video names") << bytes(EncodeTunnelVideoNames("Z6-1", &none))
                                    << hex("2d000000 0d000000 5a362d31000000000000000000 00"
                                           "17000000 25000000 5a362d31000000000000000000 00 00");
}

void TestWire::relayMessages() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, golden);
    QCOMPARE(message.toHex(), golden.toHex());
    VTunnelView view;
    // Log-in and heartbeat rows are no tunnel messages, so a refusal is fine here. Whatever does
    // decode as one must have lengths that agree.
    if (DecodeTunnel(u8(message), size_t(message.size()), &view))
        QVERIFY(view.consistent());
}

// A card that took the program echoes the finish request as it always did
// (and a PC reads an older card's echo so); one that did not marks the
// request's empty name field.
void TestWire::relayFinishAnswer() {
    const std::vector<uint8_t> request = EncodeTunnelName("Z6-1", kTunSendFinish, std::string());
    VTunnelView asked;
    QVERIFY(DecodeTunnel(request.data(), request.size(), &asked));
    for (const bool placed : {true, false}) {
        const std::vector<uint8_t> answer = EncodeTunnelSendFinishBack("Z6-1", asked, placed);
        // When the program was placed the answer is the request byte for byte, and otherwise it
        // must differ. The decoder then reads the same fact back from the answer.
        QCOMPARE(answer == request, placed);
        VTunnelView view;
        QVERIFY(DecodeTunnel(answer.data(), answer.size(), &view) && view.consistent());
        QCOMPARE(view.command, uint32_t(kTunSendFinish));
        QCOMPARE(DecodeTunnelSendFinishPlaced(view), placed);
    }
}

void TestWire::relayNameLists() {
    // 1000 names of 20 characters: 387 fit into one list answer.
    std::vector<std::string> names;
    // Numbers padded to 12 digits keep the names at 4 + 12 + 4 = 20 characters, so each takes 21
    // bytes with its terminator and the sums below hold.
    for (int i = 0; i < 1000; ++i)
        names.push_back(QStringLiteral("file%1.png").arg(i, 12, 10, QLatin1Char('0')).toStdString());
    QCOMPARE(names[0].size(), size_t(20));
    const std::vector<uint8_t> first = EncodeTunnelFileList("Z6-1", &names);
    // The names that were sent are gone from the front of the list, which leaves 613 for the next
    // call. A caller can repeat the call until the list is empty.
    QCOMPARE(names.size(), size_t(1000 - 387));
    // The 45 bytes before the names are two headers of 22 and the kind byte, which therefore
    // stands at 44.
    QCOMPARE(first.size(), size_t(45 + 387 * 21));
    QCOMPARE(int(first[44]), int(kFileListNames));
    VTunnelView view;
    QVERIFY(DecodeTunnel(first.data(), first.size(), &view) && view.consistent());

    // Requests to remove files stop at 9171 bytes of names.
    std::vector<std::string> many(1000, std::string(99, 'n'));
    size_t used = 0;
    const std::vector<uint8_t> remove = EncodeTunnelRemoveFiles("Z6-1", many, &used);
    // Each name takes 100 bytes, so 91 fit into 9171, and the 92nd would need 9200. Here the list
    // stays as it is and the count tells where to go on.
    QCOMPARE(used, size_t(9171 / 100));
    QVERIFY(remove.size() <= kRelayMaxMessage);

    // A fill table of 10000 blocks: 8916 and 1084 bytes, then the end.
    const uint8_t field[kTunNameField] = {'c'};
    std::vector<uint8_t> table(8916, '1');
    // A block of 8916 bytes fills a relay message exactly: 22 + 278 + 8916 = 9216. A larger block
    // would be refused by the receiver's framing.
    QCOMPARE(EncodeTunnelFillTable("Z6-1", field, table.data(), 8916).size(), kRelayMaxMessage);
    // Reads the inner length, which stands at 22, behind the outer header. It is 278 for the
    // fields before the table plus the table's bytes. With none, as in the next line, the bare 278
    // marks the end of the table.
    QCOMPARE(GetU32(EncodeTunnelFillTable("Z6-1", field, table.data(), 1084).data() + 22), 278u + 1084u);
    QCOMPARE(GetU32(EncodeTunnelFillTable("Z6-1", field, nullptr, 0).data() + 22), 278u);
}

void TestWire::relayNameFields_data() {
    QTest::addColumn<QByteArray>("field");  // bytes from offset 22 of the DataPacket
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QByteArray("sub/a.png\0", 10) << true << "sub/a.png";
    // The longest name that is accepted has 254 characters. At 255 the next row is refused, even
    // though a zero byte follows.
    QTest::newRow("254 and a terminator")
        << QByteArray(254, 'a') + QByteArray(1, '\0') << true << QString(254, 'a');
    QTest::newRow("255 without terminator") << QByteArray(255, 'a') + QByteArray(1, '\0') << false << "";
    QTest::newRow("cut off in the message") << QByteArray("abc") << false << "";
}

void TestWire::relayNameFields() {
    QFETCH(QByteArray, field);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    // Makes a message with room for exactly this field and copies the field in as it is. Going
    // through the name encoder would not do, since it could not produce a field without a
    // terminator.
    std::vector<uint8_t> msg = NewTunnel("Z6-1", kTunFileMd5, kPacketHeaderLength + size_t(field.size()));
    std::memcpy(msg.data() + InTunnel(kTunName), field.constData(), size_t(field.size()));
    VTunnelView view;
    QVERIFY(DecodeTunnel(msg.data(), msg.size(), &view));
    std::string got;
    QCOMPARE(TunnelNameField(view, kTunName, &got), ok);
    if (ok)
        QCOMPARE(QString::fromStdString(got), name);
    std::vector<std::string> list;
    // The list reader has a different rule: it is satisfied when the data ends in a zero byte, and
    // it has no limit of 254. The row with 255 characters is therefore refused as a name field and
    // accepted as a list.
    QCOMPARE(TunnelNames(view, kTunName, &list), field.endsWith(char(0)));
}

// The fields each side reads out of a DataPacket, whole and cut short: a
// field that is not wholly inside the packet is refused, never read past.
void TestWire::tunnelFields_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("cut");  // bytes taken off the DataPacket's end
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("fields");
    const uint8_t field[kTunNameField] = {'c', 'o', 'n', 'f', 'i', 'g', '.', 'q', 'v', 'x'};
    const uint8_t md5[] = "0123456789abcdef";
    const uint8_t data[] = {1, 2, 3};
    auto q = [](const std::vector<uint8_t>& v) { return bytes(v); };
    QTest::newRow("status") << q(EncodeTunnelStatus("Z6-1", kTunAskLockBack, 2)) << 0 << true << "2";
    QTest::newRow("status cut") << q(EncodeTunnelStatus("Z6-1", kTunAskLockBack, 2)) << 1 << false << "";
    QTest::newRow("md5") << q(EncodeTunnelNamed("Z6-1", kTunFileMd5Back, field, md5, 16)) << 0 << true
                         << "config.qvx 0123456789abcdef";
    QTest::newRow("md5 cut") << q(EncodeTunnelNamed("Z6-1", kTunFileMd5Back, field, md5, 16)) << 1 << false
                             << "";
    // The number has its top bit set, so it prints as 2712847316 only when it stays unsigned from
    // the decoder to the text.
    QTest::newRow("crc") << q(EncodeTunnelNamedU32("Z6-1", kTunCloseFileBack, field, 0xA1B2C3D4)) << 0 << true
                         << "2712847316";
    QTest::newRow("crc cut") << q(EncodeTunnelNamedU32("Z6-1", kTunCloseFileBack, field, 7)) << 3 << false
                             << "";
    QTest::newRow("data back") << q(EncodeTunnelDataBack("Z6-1", 1)) << 0 << true << "1";
    QTest::newRow("data") << q(EncodeTunnelData("Z6-1", 9, data, 3)) << 0 << true << "9 3";
    // The packet still says 3 data bytes but holds 2, so the count has to be checked against what
    // is there.
    QTest::newRow("data longer than its packet")
        << q(EncodeTunnelData("Z6-1", 9, data, 3)) << 1 << false << "";
    // Taking off 4 bytes removes the data and one byte of the index, so the fixed fields
    // themselves are no longer whole.
    QTest::newRow("data without its header") << q(EncodeTunnelData("Z6-1", 9, data, 3)) << 4 << false << "";
    std::vector<std::string> names = {"a.png", "sub/b.png"};
    QTest::newRow("file list") << q(EncodeTunnelFileList("Z6-1", &names)) << 0 << true << "1 a.png sub/b.png";
    // The last name keeps what came of it without its terminator.
    names = {"a.png", "sub/b.png"};
    // The three bytes lost are the terminator, g and n. Cut names pass as valid here, so a
    // receiver that needs whole names must compare the lengths itself.
    QTest::newRow("file list, last name cut")
        << q(EncodeTunnelFileList("Z6-1", &names)) << 3 << true << "1 a.png sub/b.p";
    QTest::newRow("part file") << q(EncodeTunnelPartFile("Z6-1", "c.mp4")) << 0 << true << "2 c.mp4";
    QTest::newRow("list end") << q(EncodeTunnelListEnd("Z6-1")) << 0 << true << "3";
    // Removes the closing zero byte and the kind before it. Without the kind the answer has no
    // meaning, so this cut is refused, unlike the one in the list of names.
    QTest::newRow("list without its kind") << q(EncodeTunnelListEnd("Z6-1")) << 2 << false << "";
    const uint8_t table[] = {'1', '1'};
    QTest::newRow("fill table") << q(EncodeTunnelFillTable("Z6-1", field, table, 2)) << 0 << true
                                << "config.qvx 2";
    QTest::newRow("fill table end") << q(EncodeTunnelFillTable("Z6-1", field, table, 0)) << 0 << true
                                    << "config.qvx 0";
    QTest::newRow("fill table cut") << q(EncodeTunnelFillTable("Z6-1", field, table, 0)) << 1 << false << "";
}

void TestWire::tunnelFields() {
    QFETCH(QByteArray, message);
    QFETCH(int, cut);
    QFETCH(bool, ok);
    QFETCH(QString, fields);
    VTunnelView view;
    QVERIFY(DecodeTunnel(u8(message), size_t(message.size()), &view));
    // Shortens the packet after the message was decoded. The message's own lengths stay in
    // agreement, so DecodeTunnel passes and the cut reaches the field decoders, which are the ones
    // under test.
    view.packetBytes -= size_t(cut);
    QStringList got;
    bool decoded = false;
    // Chooses the decoder by the command in the message, as a receiver does. The texts are
    // collected even when decoding failed, but are compared only for rows that should succeed.
    switch (view.command) {
    case kTunAskLockBack: {
        uint32_t status = 0;
        decoded = DecodeTunnelStatus(view, &status);
        got << QString::number(status);
        break;
    }
    case kTunFileMd5Back: {
        std::string name, text;
        decoded = DecodeTunnelMd5Back(view, &name, &text);
        got << QString::fromStdString(name) << QString::fromStdString(text);
        break;
    }
    case kTunCloseFileBack: {
        uint32_t crc = 0;
        decoded = DecodeTunnelNamedU32(view, &crc);
        got << QString::number(crc);
        break;
    }
    case kTunFileDataBack: {
        uint32_t status = 0;
        decoded = DecodeTunnelDataBack(view, &status);
        got << QString::number(status);
        break;
    }
    case kTunFileData: {
        uint32_t index = 0, n = 0;
        const uint8_t* data = nullptr;
        decoded = DecodeTunnelData(view, &index, &data, &n);
        got << QString::number(index) << QString::number(n);
        // The decoder returns a pointer into the packet and makes no copy. The data is therefore
        // valid no longer than the message buffer.
        if (decoded)
            QCOMPARE(data, view.packet + kTunData);
        break;
    }
    case kTunFileListBack: {
        uint8_t kind = 0;
        std::vector<std::string> names;
        decoded = DecodeTunnelFileList(view, &kind, &names);
        got << QString::number(kind);
        for (const std::string& n : names)
            got << QString::fromStdString(n);
        break;
    }
    case kTunFillTableBack: {
        std::string name;
        size_t n = 0;
        decoded = DecodeTunnelFillTable(view, &name, &n);
        got << QString::fromStdString(name) << QString::number(n);
        break;
    }
    default:
        // A row with a command that is not handled above fails here, and does not pass with
        // nothing checked.
        QFAIL("no decoder for this answer");
    }
    QCOMPARE(decoded, ok);
    if (ok)
        QCOMPARE(got.join(' '), fields);
    uint32_t command = 0;
    QVERIFY(TunnelCommandOf(u8(message), size_t(message.size()), &command));
    QCOMPARE(command, view.command);
    // The inner command fills bytes 4 to 7 of the inner packet. A message that ends before byte 7
    // lacks its last byte, so no command may be reported.
    QVERIFY(!TunnelCommandOf(u8(message), InTunnel(7), &command));
}

void TestWire::upgradeDecoding_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("command");
    QTest::addColumn<uint>("arg2");
    QTest::addColumn<QByteArray>("data");
    // The header is 9 bytes, a tag, a length and the kind, so 8 are refused even though the
    // packet's own length field agrees with them.
    QTest::newRow("8 bytes") << hex("6c760000 08000000") << false << 0 << 0u << 0u << QByteArray();
    QTest::newRow("bare command header: all zero")
        << hex("6c760000 09000000 00") << true << 0 << 0u << 0u << QByteArray();
    // Answers come in different sizes, so missing arguments are read as 0 and are no error. Here
    // the command is 2, the first argument is 1 and the second is not there.
    QTest::newRow("17-byte answer: args past the end are 0")
        << hex("6c760000 11000000 00 02000000 01000000") << true << 0 << 2u << 0u << QByteArray();
    QTest::newRow("announce") << bytes(EncodeUpgradeCommand(1, 7, 1025)) << true << 0 << 1u << 1025u
                              << QByteArray();
    QTest::newRow("data") << hex("6c760000 0b000000 01 abcd") << true << 1 << 0u << 0u << hex("abcd");
    // Data without bytes is accepted, so the receiver has to cope with an empty piece.
    QTest::newRow("empty data") << hex("6c760000 09000000 01") << true << 1 << 0u << 0u << QByteArray();
}

void TestWire::upgradeDecoding() {
    QFETCH(QByteArray, packet);
    QFETCH(bool, ok);
    UpgradePacket p;
    QCOMPARE(UpgradePacket::Decode(u8(packet), size_t(packet.size()), &p), ok);
    if (!ok)
        return;
    // QTEST fetches the expected value from the named column itself, so these columns need no
    // QFETCH. The names are plain text and are looked up at run time.
    QTEST(int(p.kind), "kind");
    QTEST(uint(p.command), "command");
    QTEST(uint(p.args[1]), "arg2");
    QTEST(QByteArray(reinterpret_cast<const char*>(p.data.data()), int(p.data.size())), "data");
}

void TestWire::firmwareHeader_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("version");
    // The header is 8 bytes, and what follows it in the file does not affect the result.
    QTest::newRow("both, 1.0.3.10") << hex("02000000 0a030001 1f8b") << true << "1.0.3.10";
    QTest::newRow("type 3") << hex("03000000 0a030001") << false << "1.0.3.10";
    QTest::newRow("version 0") << hex("00000000 00000000") << false << "0.0.0.0";
    // Decode has no way to fail: bytes that are missing count as 0. The single version byte is the
    // lowest one, which gives 0.0.0.7. A caller learns from Valid whether the header can be used,
    // and an empty file, which reads as zeros, is not valid.
    QTest::newRow("5 bytes: the rest is 0") << hex("01000000 07") << true << "0.0.0.7";
    QTest::newRow("empty") << QByteArray() << false << "0.0.0.0";
}

void TestWire::firmwareHeader() {
    QFETCH(QByteArray, file);
    const FirmwareFileHeader h = FirmwareFileHeader::Decode(u8(file), size_t(file.size()));
    QTEST(h.Valid(), "valid");
    QTEST(QString::fromStdString(VersionWordText(h.version)), "version");
}

void TestWire::versionFile_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("word");
    QTest::newRow("1.0.3.10 with line end") << "1.0.3.10\n" << 0x0100030Au;
    // Each part keeps its low 8 bits: 256 becomes 0, 257 becomes 1 and 300 becomes 44, or 0x2C.
    // The excess does not carry into the part before it.
    QTest::newRow("parts cut to 8 bits") << "1.256.257.300" << 0x0100012Cu;
    // A missing fourth part counts as 0, so 2.1.5 is read as 2.1.5.0.
    QTest::newRow("two dots: d is 0") << "2.1.5" << 0x02010500u;
    QTest::newRow("no text") << "" << 0u;
}

void TestWire::versionFile() {
    QFETCH(QString, text);
    QTEST(uint(VersionFileWord(text.toStdString())), "word");
}

namespace {

// Builds a gray block with set colours. The fields not named keep the defaults of ScreenTestBlock,
// and the comparisons rely on these being what Decode leaves in fields a block does not carry.
ScreenTestBlock grayFixed(int32_t r, int32_t g, int32_t b) {
    ScreenTestBlock t;
    t.type = kGrayTest;
    t.red = r;
    t.green = g;
    t.blue = b;
    return t;
}
// Serves both kinds of block that carry a size, the colour band and the gray test with its
// automatic flag set.
ScreenTestBlock sized(int32_t type, bool gray_auto, int32_t w, int32_t h) {
    ScreenTestBlock t;
    t.type = type;
    t.gray_auto = gray_auto;
    t.width = w;
    t.height = h;
    return t;
}
// The colours, the mode and the time are fixed here, so the rows show just what varies. Rows that
// expect these fields to be missing have to set them back to 0.
ScreenTestBlock grid(int32_t flags, int32_t space, int32_t back) {
    ScreenTestBlock t;
    t.type = kGridTest;
    t.red = 255;
    t.green = 128;
    t.blue = 1;
    t.color_mode = 3;
    t.space = space;
    t.time = 100;
    t.flags = flags;
    t.back_color = back;
    return t;
}
ScreenTestBlock typeOnly(int32_t type) {
    ScreenTestBlock t;
    t.type = type;
    return t;
}

// Compares every field, including those the block's type does not carry, so a decoder that writes
// to a wrong field is caught. QCOMPARE returns from this helper and not from the test slot: after
// a mismatch the failure is recorded and the caller goes on.
void compareBlocks(const ScreenTestBlock& got, const ScreenTestBlock& want) {
    QCOMPARE(got.type, want.type);
    QCOMPARE(got.gray_auto, want.gray_auto);
    QCOMPARE(got.width, want.width);
    QCOMPARE(got.height, want.height);
    QCOMPARE(got.red, want.red);
    QCOMPARE(got.green, want.green);
    QCOMPARE(got.blue, want.blue);
    QCOMPARE(got.color_mode, want.color_mode);
    QCOMPARE(got.space, want.space);
    QCOMPARE(got.time, want.time);
    QCOMPARE(got.flags, want.flags);
    QCOMPARE(got.back_color, want.back_color);
}

}  // namespace

// QtTest stores column values as QVariant, which needs the type to be registered. The macro has to
// stand at global scope and before the first use of the type in addColumn.
Q_DECLARE_METATYPE(ScreenTestBlock)

// Whole blocks both ways: the bytes a writer sends and the fields the card
// reads back from them.
void TestWire::screenTestBlocks_data() {
    QTest::addColumn<ScreenTestBlock>("block");
    QTest::addColumn<QByteArray>("wire");
    // The screen test stream is big-endian, unlike the settings and upgrade records: type 4 is
    // 00000004. A block starts with its type and has no length, so its size follows from the type.
    QTest::newRow("pause") << typeOnly(kPause) << hex("00000004");
    // A gray block has a flag byte behind its type that decides what follows: three colours when
    // it is 0, which makes 17 bytes, or a width and a height when it is 1, which makes 13.
    QTest::newRow("gray red by setting")
        << grayFixed(255, 0, 0) << hex("00000000 00 000000FF 00000000 00000000");
    QTest::newRow("band 128 x 64") << sized(kColorBand, false, 128, 64) << hex("00000001 00000080 00000040");
    QTest::newRow("gray auto carries the size")
        << sized(kGrayTest, true, 1024, 768) << hex("00000000 01 00000400 00000300");
    QTest::newRow("grid, no lines, negative space")
        << grid(0, -1, 0)
        << hex("00000002 000000FF 00000080 00000001 00000003 FFFFFFFF 00000064 00000000 00000000");
    // The four line flags together give 0x1E, which leaves the lowest bit unused. A packed colour
    // has red in its lowest byte, so 1, 2, 3 becomes 0x00030201.
    QTest::newRow("grid, all lines, back colour")
        << grid(kGridHorizontal | kGridVertical | kGridLeftBias | kGridRightBias, 1024,
                PackTestColor(1, 2, 3))
        << hex("00000002 000000FF 00000080 00000001 00000003 00000400 00000064 0000001E 00030201");
    QTest::newRow("multi points") << typeOnly(kMultiPointsTest) << hex("00000003");
    QTest::newRow("begin") << typeOnly(kBegin) << hex("00000005");
    QTest::newRow("exit") << typeOnly(kExit) << hex("00000006");
}

void TestWire::screenTestBlocks() {
    QFETCH(ScreenTestBlock, block);
    QFETCH(QByteArray, wire);
    QCOMPARE(bytes(block.Encode()), wire);
    compareBlocks(ScreenTestBlock::Decode(u8(wire), size_t(wire.size())), block);
    // The length is worked out from the bytes alone. It has to agree with what Encode writes,
    // because it is what separates one block from the next in a stream.
    QCOMPARE(ScreenTestBlockLength(u8(wire), size_t(wire.size())), size_t(wire.size()));
}

// What the card reads from arrays that are not one whole block: trailing
// fields missing read 0, bytes after the block are ignored, an unknown type
// carries nothing.
void TestWire::screenTestShortBlocks_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<ScreenTestBlock>("block");
    QTest::newRow("empty reads as gray black") << QByteArray() << grayFixed(0, 0, 0);
    // Two of blue's four bytes are there. A field that is not complete reads as 0 and is not put
    // together from the part that came.
    QTest::newRow("gray missing blue") << hex("00000000 00 00000010 00000020 0000") << grayFixed(16, 32, 0);
    QTest::newRow("band missing height") << hex("00000001 00000080") << sized(kColorBand, false, 128, 0);
    QTest::newRow("gray auto without size") << hex("00000000 01") << sized(kGrayTest, true, 0, 0);
    QTest::newRow("grid cut after space")
        << hex("00000002 000000FF 00000080 00000001 00000003 000000") << [] {
               // The helper sets a time of 100, but the cut falls before that field, so it has to
               // be 0 here. Space is cut as well, with three of its four bytes present.
               ScreenTestBlock t = grid(0, 0, 0);
               t.time = 0;
               return t;
           }();
    QTest::newRow("two blocks in one array: the first")
        << hex("00000001 00000080 00000040 00000006") << sized(kColorBand, false, 128, 64);
    // The first four bytes, 05 00 00 00, read big-endian as 5 << 24. That is no known type, so it
    // is kept as it is and the other fields stay at their defaults.
    QTest::newRow("settings end message") << hex("050000000000") << typeOnly(5 << 24);
    // The type is signed, so FFFFFFFF is -1. The bytes after it are not read as a gray flag or a
    // size.
    QTest::newRow("negative type") << hex("FFFFFFFF 01 00000001") << typeOnly(-1);
}

void TestWire::screenTestShortBlocks() {
    QFETCH(QByteArray, wire);
    QFETCH(ScreenTestBlock, block);
    compareBlocks(ScreenTestBlock::Decode(u8(wire), size_t(wire.size())), block);
}

// The stream cut into blocks however it arrives: merged, split at every
// kind of place, held back while short, and an unknown type taking what is
// left of the buffer.
void TestWire::screenTestFraming_data() {
    // The chunks are what arrives, one array per read, and the blocks are what must come out. The
    // last column is what is still held when the input ends.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<QByteArray>("rest");
    const QByteArray pause = hex("00000004");
    const QByteArray band = hex("00000001 00000080 00000040");
    const QByteArray grayAuto = hex("00000000 01 00000400 00000300");
    const QByteArray grayFixed = hex("00000000 00 000000FF 00000000 00000000");
    const QByteArray gridBlock =
        hex("00000002 000000FF 00000080 00000001 00000003 00000010 00000064 00000002 00000000");
    using L = QList<QByteArray>;
    QTest::newRow("one block") << L{band} << L{band} << QByteArray();
    QTest::newRow("merged") << L{pause + grayAuto + grayFixed + gridBlock + band}
                            << L{pause, grayAuto, grayFixed, gridBlock, band} << QByteArray();
    QTest::newRow("split inside the type") << L{band.left(2), band.mid(2)} << L{band} << QByteArray();
    // After four bytes the type is known but the size is not, since a gray block has 13 or 17
    // bytes depending on the flag that comes next. The framer has to wait and cannot assume
    // either.
    QTest::newRow("gray split before its flag")
        << L{grayFixed.left(4), grayFixed.mid(4)} << L{grayFixed} << QByteArray();
    QTest::newRow("gray auto split after its flag")
        << L{grayAuto.left(5), grayAuto.mid(5)} << L{grayAuto} << QByteArray();
    // The first chunk holds one whole block and the start of the next, and the second holds the
    // rest of that and three bytes of the third. Bytes left over from one read must be put before
    // those of the next.
    QTest::newRow("split across two blocks")
        << L{pause + gridBlock.left(20), gridBlock.mid(20) + band.left(3), band.mid(3)}
        << L{pause, gridBlock, band} << QByteArray();
    // The grid block has 36 bytes, so 35 are held back. They are not given out as a short block,
    // even though the decoder would accept them.
    QTest::newRow("short block held at the end")
        << L{pause + gridBlock.left(35)} << L{pause} << gridBlock.left(35);
    QTest::newRow("lone type byte held") << L{QByteArray(1, '\0')} << L{} << QByteArray(1, '\0');
    // An unknown type has no known size, so nothing shows where it ends. It takes what is in the
    // buffer, including the band behind it, and the next chunk starts a new block.
    QTest::newRow("unknown type swallows the rest")
        << L{pause + hex("050000000000") + band, pause} << L{pause, hex("050000000000") + band, pause}
        << QByteArray();
}

void TestWire::screenTestFraming() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QByteArray, rest);
    ScreenTestFramer framer;
    QList<QByteArray> got;
    for (const QByteArray& chunk : chunks) {
        framer.Feed(u8(chunk), size_t(chunk.size()));
        std::vector<uint8_t> block;
        // Takes out the finished blocks before the next chunk is fed. The order matters for an
        // unknown type: had both chunks been fed first, it would have taken the second one too.
        while (framer.Next(&block))
            got << bytes(block);
    }
    QCOMPARE(got, blocks);
    QCOMPARE(int(framer.Pending()), rest.size());
    // TakeRest returns the held bytes and empties the framer. Pending is therefore read before it
    // for the size and after it for the 0.
    QCOMPARE(bytes(framer.TakeRest()), rest);
    QCOMPARE(int(framer.Pending()), 0);
}

// Supplies main with a QCoreApplication and no GUI, so the tests run without a display. The moc
// file is included behind it because a class with Q_OBJECT in a .cpp file needs its generated code
// in the same file.
QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
