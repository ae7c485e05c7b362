// The settings session against the real server process on a temporary
// card: answers byte for byte, what reaches the display hardware, the
// luminance limit from the FPGA's driver kind, SIGUSR1 with serial.ini, and a
// screen of another size from the player.
#include <QScopeGuard>
#include <QtTest>

#include <signal.h>

#include "serverkit.h"
#include "vl/card/cardclock.h"

using namespace Vl::Wire;

namespace {

using Frames = QList<QPair<int, uint32_t>>;
using Records = std::vector<SettingRecord>;

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
// The magic can be overridden to build a file whose head is wrong while its records stay good.
QByteArray Settings(const Records& records, uint16_t magic = kSettingMagic) {
    SettingFile f;
    f.magic = magic;
    f.records = records;
    return ServerKit::bytes(f.Encode());
}
// One settings request behind its session prefix.
QByteArray Request(const SettingsMessage& m) { return ServerKit::frame(m.Encode(), kSubTypeSettings); }
// The payload is optional because read and end commands consist of the command number alone.
QByteArray Request(uint32_t command, std::vector<uint8_t> payload = {}) {
    return Request(SettingsMessage::Command(command, std::move(payload)));
}
// Returns the value of the first record with this key. A file that does not decode and a file
// without the key give the same marker value, so callers can compare in one step.
uint32_t RecordValue(const QByteArray& file, uint32_t key) {
    SettingFile f;
    if (SettingFile::Decode(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), &f))
        for (const SettingRecord& r : f.records)
            if (r.key == key)
                return r.value;
    // The marker must differ from 0, since 0 is a value the tests expect for records 9 and 11.
    return 0xDEADBEEF;
}
// An image that is only a header, with no data behind it. The driver kind goes into the high byte
// of the minor version: kind 7 gives 0x0700.
QByteArray FpgaImage(int kind) {
    FpgaImageHeader h;
    h.major = 1;
    h.minor = uint16_t(kind << 8);
    const auto header = h.Encode();
    return ServerKit::bytes(std::vector<uint8_t>(header.begin(), header.end()));
}

// 256 x 64 with all ten limit inputs: eight planes at scan 8 give limit 151
// with the plain driver kinds, 152 at 64 wide.
const Records kBoard = {{11, 5},  {12, 0},     {18, 7},  {3, (64u << 16) | 128u},
                        {9, 500}, {254, 1000}, {26, 0},  {27, 0},
                        {255, 0}, {4, 8},      {14, 16}, {37, 1},
                        {40, 0},  {70, 0},     {74, 0}};

}  // namespace

// Lets the answers table carry a Frames column. The macro has to be used at global scope, so it
// stands after the anonymous namespace closes.
Q_DECLARE_METATYPE(Frames)

class TestServerSettingsCard : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs a slot with its table by name: a slot with the suffix _data fills the rows for
    // the slot without it. Rename both together.
    void answers_data();
    void answers();
    void uploadedFileAndDriverKind_data();
    void uploadedFileAndDriverKind();
    void brokenWorkingFileReachesOnlyTheFirstFrame();
    void luminanceFromSerialIni();
    void screenOfAnotherSize();
    void clockSetThenRead();
    void clockOfASenderThatLeftIsNotSet();
    void hostileMessagesLeaveTheSessionUsable();
};

void TestServerSettingsCard::answers_data() {
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Frames>("frames");
    // The answer is a run of little-endian pairs, key then value, closed by a pair of all ones.
    // For example 03000000 80004000 is record 3 with 0x00400080, which is (64 << 16) | 128 from
    // kBoard.
    QTest::newRow("4") << QByteArrayList{Request(kSetReadParameters)}
                       << Hex("0c000000 00000000 12000000 07000000 03000000 80004000 04000000 08000000"
                              "0e000000 10000000 ffffffff ffffffff")
                       << Frames{};
    // Command 13 sends no answer of its own; its percentage comes back as the last pair, 253 (fd)
    // with 50 (32). Frames 28 to 30 carry the percentage scaled to 255 and cut down: 50 * 255 /
    // 100 = 127.
    QTest::newRow("8 after 13 with 50")
        << QByteArrayList{Request(kSetLuminancePercent, {50}), Request(kSetReadLuminance)}
        << Hex("0b000000 05000000 0c000000 00000000 12000000 07000000 03000000 80004000 09000000 f4010000"
               "fe000000 e8030000 1a000000 00000000 1b000000 00000000 ff000000 00000000 fd000000 32000000")
        << Frames{{28, 127}, {29, 127}, {30, 127}};
    // A percentage of 0 counts as 100: record 253 reads 0x64 and frames 28 to 30 go out at 255.
    // The dump is that pair, then the settings file byte for byte, then eight zero bytes.
    QTest::newRow("9 after 13 with 0")
        << QByteArrayList{Request(kSetLuminancePercent, {0}), Request(kSetDumpSettingFile)}
        << Hex("fd000000 64000000") + Settings(kBoard) + QByteArray(8, '\0')
        << Frames{{28, 255}, {29, 255}, {30, 255}};
    // A four-byte length, here 5, comes before the file's bytes, which are the text that answers()
    // writes to luminance_file.
    QTest::newRow("24 from flash") << QByteArrayList{Request(kSetReadLuminanceFile)}
                                   << Hex("05000000 3c4e2f3e0a") << Frames{};
    // Without a stored plan the answer keeps its full length, with zeros for the plan. The count
    // byte 0x1a is 26: one byte, four for the command and 21 of payload.
    QTest::newRow("27 without a plan") << QByteArrayList{Request(kSetReadRebootPlan)}
                                       << Hex("1a 00 1b000000") + QByteArray(21, '\0') << Frames{};
    QTest::newRow("a frame passed through")
        << QByteArrayList{Request(SettingsMessage::Frame(40, 7))} << QByteArray() << Frames{{40, 7}};
}

void TestServerSettingsCard::answers() {
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, answer);
    QFETCH(Frames, frames);
    // A fresh card and server for each row, so a percentage set in one row cannot show up in the
    // next.
    ServerKit kit;
    kit.writeCardFile("/home/root/dravo_data/setting.ss", Settings(kBoard));
    kit.writeCardFile("/home/root/dravo_data/luminance_file", "<N/>\n");
    QVERIFY(kit.start());
    // Takes the frames sent at start-up out of the way, so the comparison at the end sees only
    // what the requests caused.
    kit.serialFrames(200);
    const int fd = kit.pcSession(kSubTypeSettings);
    QVERIFY(fd >= 0);
    for (const QByteArray& r : requests)
        QVERIFY(ServerKit::sendAll(fd, r));
    if (!answer.isEmpty())
        QCOMPARE(ServerKit::recvExact(fd, answer.size()).toHex(' '), answer.toHex(' '));
    // Catches bytes beyond the expected answer. For a row with an empty answer this is the entire
    // check on the socket.
    QVERIFY(ServerKit::silent(fd));
    // With no frames expected there is no count to wait for, so a fixed wait is used. The full
    // list is compared, so order counts and a surplus frame among those read fails the row.
    QCOMPARE(frames.isEmpty() ? kit.serialFrames(200) : kit.serialFramesAtLeast(frames.size()), frames);
}

// A file uploaded and moved into place: the boot copy's record 9 carries the
// limit that the FPGA's driver kind allows.
void TestServerSettingsCard::uploadedFileAndDriverKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("allTen");
    QTest::addColumn<uint32_t>("limit");
    // The uploaded record 9 is 500, which differs from all three limits, so a boot copy that
    // merely repeats the upload cannot pass.
    QTest::newRow("kind 0") << 0 << true << 151u;
    QTest::newRow("kind 7") << 7 << true << 1000u;
    QTest::newRow("nine of the ten inputs") << 0 << false << 0u;
}

void TestServerSettingsCard::uploadedFileAndDriverKind() {
    QFETCH(int, kind);
    QFETCH(bool, allTen);
    QFETCH(uint32_t, limit);
    ServerKit kit;
    kit.writeCardFile("/boot/fpga.img", FpgaImage(kind));
    QVERIFY(kit.start());
    const int fd = kit.pcSession(kSubTypeSettings);
    QVERIFY(fd >= 0);
    Records records = kBoard;
    // The last entry of kBoard, record 74, is one of the ten inputs. Keep an input at the end of
    // that list, or this row no longer tests a missing one.
    if (!allTen)
        records.pop_back();
    const QByteArray file = Settings(records);
    QVERIFY(ServerKit::sendAll(fd, Request(kSetUploadStart)));
    // Sends the file in order in pieces of 100 bytes; mid() cuts the last one short at the file's
    // end.
    for (int at = 0; at < file.size(); at += 100) {
        const QByteArray piece = file.mid(at, 100);
        QVERIFY(ServerKit::sendAll(
            fd, Request(SettingsMessage::UploadPiece(reinterpret_cast<const uint8_t*>(piece.constData()),
                                                     size_t(piece.size())))));
    }
    QVERIFY(ServerKit::sendAll(fd, Request(kSetSaveUpload)));
    QVERIFY(ServerKit::sendAll(fd, Request(kSetEnd)));
    QVERIFY(ServerKit::closedByPeer(fd));
    // The working file must equal the upload exactly. The limit goes into the boot copy alone, as
    // the next check shows.
    QCOMPARE(kit.readCardFile("/home/root/dravo_data/setting.ss"), file);
    // Reads the file again until the value fits or the time runs out, because the boot copy may
    // appear only after the connection has closed. Until then the marker from RecordValue keeps
    // the loop going.
    QTRY_COMPARE(RecordValue(kit.readCardFile("/boot/setting.ss"), 9), limit);
    // Record 11 is 5 in the upload but 0 in the boot copy.
    QCOMPARE(RecordValue(kit.readCardFile("/boot/setting.ss"), 11), 0u);
    // The session's end uploads the new file.
    QVERIFY(kit.child().waitForOutput("serial init writed:"));
    const Frames frames = kit.serialFrames(1000);
    QVERIFY(frames.contains(qMakePair(3, (64u << 16) | 128u)));
}

void TestServerSettingsCard::brokenWorkingFileReachesOnlyTheFirstFrame() {
    ServerKit kit;
    // Only the magic is wrong, so the refusal must come from the check of the head and not from
    // the records.
    kit.writeCardFile("/home/root/dravo_data/setting.ss", Settings(kBoard, 0x1234));
    QVERIFY(kit.start());
    QCOMPARE(kit.serialFrames(500), (Frames{{1, 0}}));
    QVERIFY(kit.output().contains("setting.ss head id error."));
}

void TestServerSettingsCard::luminanceFromSerialIni() {
    ServerKit kit;
    kit.writeCardFile("/home/root/dravo_data/setting.ss", Settings(kBoard));
    QVERIFY(kit.start());
    kit.serialFrames(200);
    // The last line has no line end: all of its digits count.
    kit.writeCardFile("/home/root/dravo/serial.ini", "kLuminance=80");
    // serial.ini was written after the start-up frames were read, so the signal is what makes the
    // server take up its value.
    QVERIFY(::kill(pid_t(kit.child().process().processId()), SIGUSR1) == 0);
    // Record 254 takes the 80 as it stands, record 9 is sent again with its old 500, and frames 28
    // to 30 get 80 * 255 / 100 = 204.
    QCOMPARE(kit.serialFramesAtLeast(5), (Frames{{254, 80}, {9, 500}, {28, 204}, {29, 204}, {30, 204}}));
}

// The player reports a screen of another size: record 3 and the limit
// follow, the boot copy carries them, and searches see the new size.
void TestServerSettingsCard::screenOfAnotherSize() {
    ServerKit kit;
    kit.writeCardFile("/home/root/dravo_data/setting.ss", Settings(kBoard));
    QVERIFY(kit.start());
    kit.serialFrames(200);
    const int player = kit.playerSession();
    QVERIFY(player >= 0);
    // Width is in the low half and height in the high half. The value is record 3 of kBoard with
    // its halves swapped, so a server that mixed them up would end at the old size and fail.
    const uint32_t size = (128u << 16) | 64u;  // 64 wide, 128 high
    QVERIFY(
        ServerKit::sendAll(player, ServerKit::bytes(DravoMessage::WithValue(EN_ScreenSize, size).Encode())));
    QCOMPARE(kit.serialFramesAtLeast(2), (Frames{{3, size}, {9, 152}}));
    // Both files are read once, without a retry, so the server has to write them before it sends
    // the frames awaited above.
    const QByteArray working = kit.readCardFile("/home/root/dravo_data/setting.ss");
    QCOMPARE(RecordValue(working, 3), size);
    // Here the working file changes too, unlike after an upload: record 254 falls from 1000 and
    // record 9 from 500, both to the new limit.
    QCOMPARE(RecordValue(working, 254), 152u);
    QCOMPARE(RecordValue(working, 9), 152u);
    const QByteArray boot = kit.readCardFile("/boot/setting.ss");
    QCOMPARE(RecordValue(boot, 3), size);
    QCOMPARE(RecordValue(boot, 9), 152u);
    const VDevice device = kit.search().device;
    QCOMPARE(device.width, 64);
    QCOMPARE(device.height, 128);
}

// 12 sets the card's clock (recorded, not run) and 15 reads it back; an
// instant outside 1970-2099 is refused without an answer.
void TestServerSettingsCard::clockSetThenRead() {
    ServerKit kit;
    QVERIFY(kit.start());
    const int fd = kit.pcSession(kSubTypeSettings);
    QVERIFY(fd >= 0);
    // Milliseconds since 1970 in UTC; this is 2031-01-01 02:13:20, the text expected in the date
    // command below.
    const qint64 target = Q_INT64_C(1925000000000);
    // This is 2100-01-01 00:00:00 UTC, the first instant past the accepted range.
    QVERIFY(ServerKit::sendAll(fd, Request(SettingsTimeMessage(kSetClock, Q_INT64_C(4102444800000)))));
    QVERIFY(ServerKit::silent(fd));
    QVERIFY(ServerKit::sendAll(fd, Request(SettingsTimeMessage(kSetClock, target))));
    // The answer is a bare head that repeats command 12. The commands are looked up right after
    // it, so the server must issue both before it answers.
    QCOMPARE(ServerKit::recvExact(fd, 6), Hex("05 00 0c000000"));
    QVERIFY(kit.root().recordedCommands().contains(QStringList({"date", "-s", "2031-01-01 02:13:20"})));
    QVERIFY(kit.root().recordedCommands().contains(QStringList({"hwclock", "-w"})));
    QVERIFY(ServerKit::sendAll(fd, Request(kSetReadClock)));
    const QByteArray back = ServerKit::recvExact(fd, int(kSettingsTimeAnswerLength));
    SettingsMessage m;
    QVERIFY(
        SettingsMessage::Decode(reinterpret_cast<const uint8_t*>(back.constData()), size_t(back.size()), &m));
    QCOMPARE(m.command, uint32_t(kSetReadClock));
    int64_t now = 0;
    QVERIFY(m.S64At(0, &now));
    // The date command was only recorded, so the machine's own clock has not moved. The answer
    // must still count on from the target, by less than five seconds.
    QVERIFY2(now >= target && now - target < 5000, qPrintable(QString::number(now - target)));
}

// The card is stopped while a clock set reaches it; the sender gives up and
// closes before the card runs again. The time it asked for is not applied.
void TestServerSettingsCard::clockOfASenderThatLeftIsNotSet() {
    ServerKit kit;
    QVERIFY(kit.start());
    const int fd = kit.pcSession(kSubTypeSettings);
    QVERIFY(fd >= 0);
    const pid_t pid = pid_t(kit.child().process().processId());
    // While the process is stopped the kernel still accepts the request and the close, so the
    // server finds both waiting when it resumes.
    QVERIFY(::kill(pid, SIGSTOP) == 0);
    // A failing QVERIFY returns from the function at once. The guard then resumes the server, and
    // does so before kit is destroyed, as it was declared later.
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QVERIFY(ServerKit::sendAll(fd, Request(SettingsTimeMessage(kSetClock, Q_INT64_C(1925000000000)))));
    kit.closeConnection(fd);
    // From here the signal is sent by hand so that its result can be checked.
    resume.dismiss();
    QVERIFY(::kill(pid, SIGCONT) == 0);
    // A later session is served after what lay queued from the first.
    const int next = kit.pcSession(kSubTypeSettings);
    QVERIFY(next >= 0);
    QVERIFY(ServerKit::sendAll(next, Request(kSetReadClock)));
    const QByteArray back = ServerKit::recvExact(next, int(kSettingsTimeAnswerLength));
    SettingsMessage m;
    QVERIFY(
        SettingsMessage::Decode(reinterpret_cast<const uint8_t*>(back.constData()), size_t(back.size()), &m));
    int64_t now = 0;
    QVERIFY(m.S64At(0, &now));
    // The card must still report the real time, not the 2031 instant that was asked for.
    QVERIFY2(qAbs(now - QDateTime::currentMSecsSinceEpoch()) < 5000, qPrintable(QString::number(now)));
    for (const QStringList& argv : kit.root().recordedCommands())
        QVERIFY2(argv.value(0) != "date" && argv.value(0) != "hwclock", qPrintable(argv.join(' ')));
}

// Messages whose count byte lies, commands without their payload: dropped,
// and the session still answers.
void TestServerSettingsCard::hostileMessagesLeaveTheSessionUsable() {
    ServerKit kit;
    QVERIFY(kit.start());
    const int fd = kit.pcSession(kSubTypeSettings);
    QVERIFY(fd >= 0);
    // The first byte counts what follows it, and the second byte plus the four-byte command make 5
    // the smallest valid count. So 2 is too small, 255 exceeds the six bytes that follow, and the
    // last three are well formed but lack their payload.
    const QByteArrayList hostile = {
        ServerKit::frame({0x02, 0x00, 0x0e, 0x00, 0x00, 0x00}, kSubTypeSettings),  // 14, n below its head
        ServerKit::frame({0xff, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x01}, kSubTypeSettings),  // n beyond the frame
        ServerKit::frame({0x05, 0x00, 0x1c, 0x00, 0x00, 0x00}, kSubTypeSettings),        // 28 without a plan
        ServerKit::frame({0x05, 0x00, 0x0c, 0x00, 0x00, 0x00}, kSubTypeSettings),  // 12 without an instant
        ServerKit::frame({0x05, 0x00, 0x13, 0x00, 0x00, 0x00}, kSubTypeSettings),  // 19 without an ID
    };
    for (const QByteArray& h : hostile)
        QVERIFY(ServerKit::sendAll(fd, h));
    QVERIFY(ServerKit::silent(fd));
    // Command 28 without a plan must not leave a plan file, and command 19 without an ID must
    // leave the card's ID as it was.
    QVERIFY(!QFile::exists(kit.cardPath("/home/root/dravo_data/reboot_ploy")));
    QCOMPARE(kit.readCardFile("/usr/share/id/config"), QByteArray(kCardId));
    QVERIFY(ServerKit::sendAll(fd, Request(kSetScreenTest)));
    QCOMPARE(ServerKit::recvExact(fd, 6), Hex("05 00 10000000"));
}

// The test class with Q_OBJECT is declared in this .cpp, so the moc output has to be included
// here, after the class.
QTEST_MAIN(TestServerSettingsCard)
#include "tst_server_settings_card.moc"
