// The wizard's sender byte for byte, the luminance limit, and the setting
// file as the writer lays it out and the reader takes it back.
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>

#include <chrono>
#include <future>

#include "luminancelimitcases.h"
#include "tcplink3.h"
#include "vsmartsettingfile.h"
#include "wizardtestutil.h"

using Vl::Wire::SettingRecord;
namespace File = SmartSettingFile;

namespace {

// The spaces in the literals only group the bytes for the reader and are dropped before the digits
// are decoded.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A settings file made of the given records behind a correct header.
QByteArray FileOf(const std::vector<SettingRecord>& records) {
    // Only the records are set here; Encode works out the header's count and length from them.
    // Tests that need a wrong header therefore patch or cut the bytes afterwards.
    Vl::Wire::SettingFile f;
    f.records = records;
    const std::vector<uint8_t> bytes = f.Encode();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// The record at a byte position of a written file.
SettingRecord At(const QByteArray& file, int offset) {
    // There is no bounds check: offset must leave 8 bytes in the file. Offset 0 reads the header
    // as if it were a record, so key then holds the magic with the count above it, and value holds
    // the data length.
    const auto* p = reinterpret_cast<const uint8_t*>(file.constData()) + offset;
    return {Vl::Wire::GetU32(p), Vl::Wire::GetU32(p + 4)};
}

// The table after the defaults, the page entries and the answers of a
// plain 16 x 16 full-colour module with scan 8.
void PlainRun(VCommandTable* t) {
    // The third argument of Add is the byte position the record takes in a written file. Record 14
    // packs lines and width twice, low byte first, so 0x10101010 is 16, 16, 16, 16. Record 4 is
    // the lines divided by the scan: 16 / 8 = 2.
    File::InstallDefaults(t);
    t->Add(22, 0, 2152);
    t->Add(14, 0x10101010, 2176);
    t->Add(6, 1, 2136);
    t->Add(7, 0, 2144);
    t->Add(5, 1, 2128);
    t->Add(38, 0, 2192);
    t->Add(8, 0x39, 2168);
    t->Add(13, 15, 2184);
    t->Add(4, 2, 2160);
}

// Cell i gets number i, with the cell in the upper half of the value and the number in the lower
// one. Cell 5 becomes 0x00050005. The count should be the module's lines times its width, 256 for
// 16 x 16.
std::vector<SettingRecord> Points(int cells) {
    std::vector<SettingRecord> points;
    for (int i = 0; i < cells; ++i)
        points.push_back({16, quint32(i) << 16 | quint32(i)});
    return points;
}

// The order of the arguments is that of the rows in maxLuminance_data: clock period, width, lines,
// scan, planes, the value of record 74, card kind.
File::VRefreshInput Input(quint32 t, quint32 w, quint32 h, quint32 s, quint32 n, quint32 extra,
                          unsigned kind) {
    File::VRefreshInput in;
    in.t = t;
    in.w = w;
    in.h = h;
    in.s = s;
    in.n = n;
    in.extra = extra;
    in.card_kind = kind;
    return in;
}

}  // namespace

// Needed because the data tables pass these types through QVariant. The declarations stand outside
// the unnamed namespace and ahead of the first addColumn or QFETCH that names the types.
Q_DECLARE_METATYPE(File::LoadResult)
Q_DECLARE_METATYPE(File::VRefreshInput)

class CardsetupFileTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // every row it added, so the two must keep matching names.
    void senderBytes_data();
    void senderBytes();
    void senderRefusesWhatCannotGo();
    void senderGivesUpOnACardThatStopsReading();
    void senderFailsOnAClosedCard();

    void maxLuminance_data();
    void maxLuminance();
    void gamma_data();
    void gamma();

    void writtenLayout();
    void writtenLuminance_data();
    void writtenLuminance();
    void writtenRules_data();
    void writtenRules();

    void loading();
    void hostileFiles_data();
    void hostileFiles();
};

// ---------------------------------------------------------------- sender

void CardsetupFileTest::senderBytes_data() {
    // The first byte of a message counts what follows the two leading bytes plus one, and the
    // second tells the sort: 0 command, 1 frame, 2 file piece. A frame has 7 more bytes, hence 08
    // 01; a piece of 62 starts 3f 02. Behind the session prefix, the first word counts the whole
    // message with the prefix's own 8 bytes: 9 + 8 = 17 = 0x11.
    QTest::addColumn<bool>("multiplex");
    QTest::addColumn<int>("kind");  // 0 frame, 1 command, 2 command + u32, 3 file piece
    QTest::addColumn<quint32>("key");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("frame 13 = 15") << false << 0 << 13u << 15u << Hex("08 01 a5 0d 0f000000 a5");
    QTest::newRow("frame 13 = 15, wrapped")
        << true << 0 << 13u << 15u << Hex("11000000 01000000 08 01 a5 0d 0f000000 a5");
    // 254 does not fit a signed byte, so this row shows that the key's low byte goes out
    // unchanged. The value shows the byte order: 0x12345678 leaves as 78 56 34 12.
    QTest::newRow("frame 254 keeps its byte")
        << false << 0 << 254u << 0x12345678u << Hex("08 01 a5 fe 78563412 a5");
    QTest::newRow("point record") << false << 0 << 16u << 0x00050004u << Hex("08 01 a5 10 04000500 a5");
    QTest::newRow("command 10") << true << 1 << 10u << 0u << Hex("0e000000 01000000 05 00 0a000000");
    QTest::newRow("command 21 on") << true << 2 << 21u << 1u
                                   << Hex("12000000 01000000 09 00 15000000 01000000");
    QTest::newRow("piece of 62") << true << 3 << 62u << 0u
                                 << Hex("48000000 01000000 3f 02") + QByteArray(62, '\x5a');
    // 75 full pieces carry 4650 of the 4672 bytes, which leaves 22; the first byte is then 22 + 1
    // = 0x17.
    QTest::newRow("last piece of a 4672-byte file")
        << false << 3 << quint32(4672 - 75 * 62) << 0u << Hex("17 02") + QByteArray(22, '\x5a');
}

void CardsetupFileTest::senderBytes() {
    QFETCH(bool, multiplex);
    QFETCH(int, kind);
    QFETCH(quint32, key);
    QFETCH(quint32, value);
    QFETCH(QByteArray, bytes);
    // The recorder and the link must agree on multiplex, so both take it from the row.
    WizardTest::Recorder peer(multiplex);
    QVERIFY(peer.isValid());
    Tcplink3 link;
    link.SetSocket(peer.wizardEnd(), multiplex);
    QSignalSpy failed(&link, &Tcplink3::SendFail);
    bool sent = false;
    if (kind == 0) {
        sent = link.SendCommand(key, value);
    } else if (kind == 1) {
        sent = link.SendServerCommand(key);
    } else if (kind == 2) {
        sent = link.SendServerCommand(key, value);
    } else {
        // For a file piece the key column is the piece's size rather than a key, and the filler
        // byte matches the one in the expected rows.
        const QByteArray data(int(key), '\x5a');
        sent = link.Send(Vl::Wire::SettingsMessage::UploadPiece(
                             reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()))
                             .Encode());
    }
    QVERIFY(sent);
    QCOMPARE(failed.count(), 0);
    // The whole stream is compared, so a stray byte before or after the message fails the row as
    // well.
    QCOMPARE(peer.Raw(), bytes);
}

void CardsetupFileTest::senderRefusesWhatCannotGo() {
    WizardTest::Recorder peer;
    Tcplink3 link;
    // The spy counts over the whole test: no socket, null data, zero length and an oversized
    // message make the 4 expected below, one signal for each refusal.
    QSignalSpy failed(&link, &Tcplink3::SendFail);
    // No socket yet.
    QVERIFY(!link.SendCommand(1u, 1));
    link.SetSocket(peer.wizardEnd(), true);
    QVERIFY(!link.Send(nullptr, 4));
    QVERIFY(!link.Send("x", 0));
    // Longer than the card's session buffer can take behind the prefix.
    const QByteArray huge(9209, 'x');
    // 9209 bytes and the 8-byte prefix make 9217. Send compares the sum with the session limit
    // before it writes, so that nothing of the message reaches the peer.
    QVERIFY(!link.Send(huge.constData(), huge.size()));
    QCOMPARE(failed.count(), 4);
    QCOMPARE(peer.Raw(), QByteArray());
}

// The card's end stays open but is never read: the sender must come back,
// not hold the caller for good, having waited its bound for the card. The
// sends run beside the test, so that one that never returns fails it.
void CardsetupFileTest::senderGivesUpOnACardThatStopsReading() {
    WizardTest::Recorder peer(true, 4096);
    // A small send buffer makes the socket fill after few messages. Without it the loop below
    // would need far more sends before the first one has to wait.
    int small = 4096;
    ::setsockopt(peer.wizardEnd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    Tcplink3 link;
    link.SetSocket(peer.wizardEnd(), true);
    QSignalSpy failed(&link, &Tcplink3::SendFail);
    const QByteArray piece(62, 'p');
    qint64 last_ms = 0;
    int sent = 0;
    // The worker writes sent and last_ms through references. The test reads them only after
    // sends.wait(), which puts those writes before the reads.
    auto sends = std::async(std::launch::async, [&] {
        QElapsedTimer clock;
        // The cap ends the loop if the socket never fills. With the prefix a piece takes 72 bytes,
        // so 100000 of them are 7.2 MB, far beyond these buffers.
        for (; sent < 100000; ++sent) {
            // Restarted for each message, so last_ms measures the one send that failed and not the
            // whole filling of the socket.
            clock.start();
            if (!link.Send(Vl::Wire::SettingsMessage::UploadPiece(
                               reinterpret_cast<const uint8_t*>(piece.constData()), 62)
                               .Encode())) {
                last_ms = clock.elapsed();
                break;
            }
        }
    });
    // Ten times its bound: only a sender that holds on misses it.
    const bool returned =
        sends.wait_for(std::chrono::milliseconds(10 * Tcplink3::kGiveUpMs)) == std::future_status::ready;
    // A worker still stuck in a send would make the wait below, and the future's destructor too,
    // hang the test. Shutting the socket down makes its next write fail, so the loop ends and the
    // failure can be reported.
    if (!returned)
        ::shutdown(peer.wizardEnd(), SHUT_RDWR);  // lets it end
    sends.wait();
    QVERIFY2(returned, "the sender held its caller");
    qInfo("the sender gave up after %lld ms", last_ms);
    QVERIFY2(sent < 100000, "the socket never filled up");
    QCOMPARE(failed.count(), 1);
    // The lower bound proves that the sender waited for the card and did not give up at the first
    // full buffer. 100 ms of slack puts it at 1900 ms.
    QVERIFY2(last_ms >= Tcplink3::kGiveUpMs - 100, qPrintable(QString::number(last_ms)));
    // The message that did not fit was not left half-written for the card:
    // what arrived parses whole.
    const QStringList words = peer.Take();
    QVERIFY(!words.contains("?"));
}

void CardsetupFileTest::senderFailsOnAClosedCard() {
    WizardTest::Recorder peer;
    Tcplink3 link;
    link.SetSocket(peer.wizardEnd(), true);
    QSignalSpy failed(&link, &Tcplink3::SendFail);
    peer.CloseFarEnd();
    // A closed peer is an error, not a signal that ends the program; the
    // first write may still go out before the card's reset comes back.
    QVERIFY(!link.SendCommand(13u, 15) || !link.SendCommand(13u, 15));
    // One signal on either path: if the first send fails, || skips the second; if the first goes
    // out, only the second can fail.
    QCOMPARE(failed.count(), 1);
}

// ---------------------------------------------------------------- computations

void CardsetupFileTest::maxLuminance_data() {
    // limit is the result of ComputeMaxLuminance, which is 0 when no luminance passes. recorded is
    // what LuminanceLimit gives for the same input through a table; it has 1 as its floor, so the
    // two columns differ in the rows with limit 0.
    QTest::addColumn<File::VRefreshInput>("in");
    QTest::addColumn<quint32>("limit");
    QTest::addColumn<quint32>("recorded");
    // The card's serial link is held to the same rows.
    for (const VlTest::LuminanceLimitCase& c : VlTest::kLuminanceLimitCases) {
        // A fresh table holding just the case's own records, without InstallDefaults, so the case
        // has to bring what RefreshInput needs.
        VCommandTable t;
        for (const auto& r : VlTest::LuminanceLimitRecords(c))
            t.Add(r.first, r.second, 0);
        QTest::newRow(c.name) << File::RefreshInput(t, 0) << c.limit << c.limit;
    }
    // Clock 80 ns, 128 wide, 16 lines, 8 planes, 100 on record 74.
    QTest::newRow("five-scan rule") << Input(80, 128, 16, 5, 8, 100, 0) << 94u << 94u;
    // The same clock, size and planes can pass or fail by card kind, so kind 9 has rows of its
    // own.
    QTest::newRow("kind 9, 320 ns, scan 16") << Input(320, 128, 16, 16, 8, 100, 9) << 1000u << 1000u;
    QTest::newRow("kind 9, period not in the table") << Input(81, 128, 16, 16, 8, 100, 9) << 0u << 1u;
    QTest::newRow("false already at 1") << Input(320, 4096, 64, 1, 16, 100, 0) << 0u << 1u;
    QTest::newRow("scan 0") << Input(80, 128, 16, 0, 8, 100, 0) << 0u << 1u;
    // 17 planes would be 16 in record 18, one above the 15 that the gamma rows use for full depth.
    QTest::newRow("more planes than the card has") << Input(80, 128, 16, 8, 17, 100, 0) << 0u << 1u;
    // The sum wraps to 0 in 32 bits: an infinite rate, which passes.
    QTest::newRow("sum wraps to 0") << Input(0, 0, 0, 1, 1, 0xFFFFFF83u, 0) << 1000u << 1000u;
}

void CardsetupFileTest::maxLuminance() {
    QFETCH(File::VRefreshInput, in);
    QFETCH(quint32, limit);
    QFETCH(quint32, recorded);
    QCOMPARE(File::ComputeMaxLuminance(in), limit);
    // Inside the range the limit is the exact edge: it passes and the next value fails. 0 and 1000
    // are left out, since 0 means that nothing passed and 1000 is the cap, where the value above
    // need not fail.
    if (limit > 0 && limit < 1000) {
        QVERIFY(File::ComputeRefresh(in, limit));
        QVERIFY(!File::ComputeRefresh(in, limit + 1));
    }
    // The same through a table.
    VCommandTable t;
    File::InstallDefaults(&t);
    // 99 lies outside the 16 clock indices and so marks a period that was not found.
    quint32 clock = 99;
    for (quint32 i = 0; i < 16; ++i)
        if (File::kClockTable[i].period == in.t)
            clock = i;
    // Record 12 holds an index into kClockTable, so a period that is not in it cannot be expressed
    // by a table. Such rows end after the direct check.
    if (clock == 99)
        return;
    t.Add(12, clock, 0);
    // The width goes in the lower half; the 7 above it is a wrong value that would change the
    // result if the wrong half were read.
    t.Add(kScreenSize, in.w | (7u << 16), 0);
    t.Add(14, in.h, 2176);
    t.Add(4, in.s, 2160);
    // Record 18 is one less than the number of planes: 8 planes are stored as 7, the default.
    t.Add(18, in.n - 1, 0);
    t.Add(74, in.extra, 2504);
    QCOMPARE(File::LuminanceLimit(t, in.card_kind), recorded);
    // Record 70 takes the height.
    t.Add(kScreenSize, 7u | (in.w << 16), 0);
    // With record 70 set, the size comes from the upper half. The halves were swapped in the line
    // before, so the limit must come out the same.
    t.Add(70, 1, 0);
    QCOMPARE(File::LuminanceLimit(t, in.card_kind), recorded);
}

void CardsetupFileTest::gamma_data() {
    // An entry is i in the upper half and the level in the lower. The rows fit 65535 times a power
    // of i / 255, cut to its top depth + 1 bits. For 64 with gamma 10, the square gives about 4128
    // = 0x1020, and the top 8 bits leave 0x1000 = 4096. Depth 15 keeps all 16 bits, so 255 gives
    // 65535 where depth 7 gives 0xFF00 = 65280.
    QTest::addColumn<quint32>("depth");
    QTest::addColumn<quint32>("gamma");
    QTest::addColumn<quint32>("i");
    QTest::addColumn<quint32>("entry");
    QTest::newRow("0") << 7u << 10u << 0u << 0u;
    QTest::newRow("64") << 7u << 10u << 64u << (64u << 16 | 4096u);
    QTest::newRow("128") << 7u << 10u << 128u << (128u << 16 | 16384u);
    QTest::newRow("255") << 7u << 10u << 255u << (255u << 16 | 65280u);
    QTest::newRow("255 at depth 15") << 15u << 10u << 255u << (255u << 16 | 65535u);
    QTest::newRow("linear at depth 15") << 15u << 0u << 128u << (128u << 16 | 32896u);
    // A huge exponent drives anything below 255 to 0, so only the index remains in the entry.
    QTest::newRow("any exponent stays finite") << 7u << 0xFFFFFFFFu << 254u << (254u << 16);
}

void CardsetupFileTest::gamma() {
    QFETCH(quint32, depth);
    QFETCH(quint32, gamma);
    QFETCH(quint32, i);
    QFETCH(quint32, entry);
    QCOMPARE(File::GammaEntry(i, depth, gamma), entry);
}

// ---------------------------------------------------------------- writer

void CardsetupFileTest::writtenLayout() {
    VCommandTable t;
    PlainRun(&t);
    // Key 253 is in the table but must not reach the file; the loop near the end looks for it.
    t.Add(253, 77, 0);
    const QByteArray file = File::Compose(t, 0, Points(256));
    // The header and 583 records of 8 bytes: 9 slots, 256 gamma entries, 9 page answers, 53 keys
    // from 35 to 88 without 38, and 256 points. 584 * 8 = 4672.
    QCOMPARE(file.size(), 4672);
    QCOMPARE(At(file, 0).key, 0x486Du | (583u << 16));
    // The length leaves out the 8 bytes of the header: 583 * 8 = 4664.
    QCOMPARE(At(file, 0).value, 4664u);
    // Slots, then the gamma table.
    const quint32 leading[] = {11, 12, 18, 3, 9, 254, 26, 27, 255};
    // The slots run from byte 8 to 79, so record 12 is at 16, the screen size at 32, the luminance
    // at 40 and the gamma exponent at 72.
    for (int i = 0; i < 9; ++i)
        QCOMPARE(At(file, 8 + 8 * i).key, leading[i]);
    QCOMPARE(At(file, 32).value, 0x00800080u);
    int width = 0, height = 0;
    // The wire library's own reader must find the same size as the raw record shows, 0x0080 in
    // both halves.
    QVERIFY(Vl::Wire::SettingScreenSize(reinterpret_cast<const uint8_t*>(file.constData()),
                                        size_t(file.size()), &width, &height));
    QCOMPARE(width, 128);
    QCOMPARE(height, 128);
    for (int i = 0; i < 256; ++i)
        QCOMPARE(At(file, 80 + 8 * i).key, 19u);
    // Page answers at their positions.
    const quint32 pages[][2] = {{5, 1},    {6, 1},           {7, 0},   {22, 0}, {4, 2},
                                {8, 0x39}, {14, 0x10101010}, {13, 15}, {38, 0}};
    // These are the positions PlainRun gave as the third argument: key 5 at 2128, key 14 at 2176,
    // key 38 at 2192.
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(At(file, 2128 + 8 * i).key, pages[i][0]);
        QCOMPARE(At(file, 2128 + 8 * i).value, pages[i][1]);
    }
    // 35 to 88 but 38 complete, keys the table lacks as 0.
    int at = 2200;
    for (quint32 k = 35; k <= 88; ++k) {
        // Key 38 already stands among the page answers at 2192. Skipping it moves every later key
        // 8 bytes down.
        if (k == 38)
            continue;
        QCOMPARE(At(file, at).key, k);
        // PlainRun sets none of these keys, so the nonzero values are the ones InstallDefaults put
        // in the table.
        const quint32 expected = k == 36 || k == 37   ? 1
                                 : k == 40            ? 6
                                 : k >= 41 && k <= 43 ? 43
                                 : k == 74            ? 100
                                                      : 0;
        QCOMPARE(At(file, at).value, expected);
        at += 8;
    }
    // From key 39 on, a key k is at 2200 + 8 * (k - 36), which gives 2224 for 39, 2472 for 70 and
    // 2616 for 88.
    QCOMPARE(At(file, 2224).key, 39u);
    QCOMPARE(At(file, 2472).key, 70u);
    QCOMPARE(At(file, 2504).key, 74u);
    QCOMPARE(At(file, 2616).key, 88u);
    // Points from 2624; key 253 nowhere.
    QCOMPARE(At(file, 2624).key, 16u);
    // The last record is cell 255 with number 255, 8 bytes before the end of the file.
    QCOMPARE(At(file, 4664).value, (255u << 16) | 255u);
    for (int at = 8; at < file.size(); at += 8)
        QVERIFY(At(file, at).key != 253);
    // The card's own checks of an upload.
    Vl::Wire::SettingFile parsed;
    QVERIFY(Vl::Wire::SettingFile::Decode(reinterpret_cast<const uint8_t*>(file.constData()),
                                          size_t(file.size()), &parsed));
    QCOMPARE(parsed.length, 8u * parsed.count);
}

void CardsetupFileTest::writtenLuminance_data() {
    // A current value outside 1 to 1000 becomes 1 before the limit is applied. That is why 1001 is
    // written as 1, while 500, which is in range, is lowered to the limit of 119.
    QTest::addColumn<quint32>("scan");
    QTest::addColumn<quint32>("current");
    QTest::addColumn<quint32>("limit");
    QTest::addColumn<quint32>("written");
    QTest::newRow("below the limit") << 4u << 100u << 119u << 100u;
    QTest::newRow("above the limit") << 4u << 500u << 119u << 119u;
    QTest::newRow("0 becomes 1") << 4u << 0u << 119u << 1u;
    QTest::newRow("above 1000 becomes 1") << 4u << 1001u << 119u << 1u;
}

void CardsetupFileTest::writtenLuminance() {
    QFETCH(quint32, scan);
    QFETCH(quint32, current);
    QFETCH(quint32, limit);
    QFETCH(quint32, written);
    VCommandTable t;
    PlainRun(&t);
    t.Add(4, scan, 2160);
    t.Add(9, current, 0);
    const QByteArray file = File::Compose(t, 0, Points(256));
    QCOMPARE(At(file, 40).key, 9u);
    QCOMPARE(At(file, 40).value, written);
    QCOMPARE(At(file, 48).key, 254u);
    // The limit itself is written too, beside the luminance, whether or not it took effect.
    QCOMPARE(At(file, 48).value, limit);
}

void CardsetupFileTest::writtenRules_data() {
    // Record 26 is written as 0 for more than 8 lines, for a record 4 above 8, or for a record 4
    // of 4 while record 5 is 0. Record 27 is written as 0 when record 22 is 1. Otherwise both pass
    // through as 5 and 6.
    QTest::addColumn<quint32>("lines");
    QTest::addColumn<quint32>("scan");
    QTest::addColumn<quint32>("oe");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("key26");
    QTest::addColumn<quint32>("key27");
    QTest::newRow("passed through") << 8u << 8u << 1u << 0u << 5u << 6u;
    QTest::newRow("more than 8 lines") << 16u << 8u << 1u << 0u << 0u << 6u;
    QTest::newRow("scan above 8") << 8u << 16u << 1u << 0u << 0u << 6u;
    QTest::newRow("scan 4 without OE") << 8u << 4u << 0u << 0u << 0u << 6u;
    QTest::newRow("scan 4 with OE") << 8u << 4u << 1u << 0u << 5u << 6u;
    QTest::newRow("single and double colour") << 8u << 8u << 1u << 1u << 5u << 0u;
}

void CardsetupFileTest::writtenRules() {
    QFETCH(quint32, lines);
    QFETCH(quint32, scan);
    QFETCH(quint32, oe);
    QFETCH(quint32, type);
    QFETCH(quint32, key26);
    QFETCH(quint32, key27);
    VCommandTable t;
    PlainRun(&t);
    // Lines fill bytes 0 and 2, the fixed width of 16 fills bytes 1 and 3. The points below must
    // cover the same area, lines * 16 cells.
    t.Add(14, lines | 16u << 8 | lines << 16 | 16u << 24, 2176);
    t.Add(4, scan, 2160);
    t.Add(5, oe, 2128);
    t.Add(22, type, 2152);
    t.Add(26, 5, 0);
    t.Add(27, 6, 0);
    const QByteArray file = File::Compose(t, 0, Points(int(lines) * 16));
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(At(file, 56), (SettingRecord{26, key26}));
    QCOMPARE(At(file, 64), (SettingRecord{27, key27}));
}

// ---------------------------------------------------------------- reader

// A written file seeds the next run with what it passed through, never with
// the page answers, and a key seen twice keeps its later value.
void CardsetupFileTest::loading() {
    VCommandTable written;
    PlainRun(&written);
    written.Add(11, 3, 0);
    written.Add(12, 2, 0);
    written.Add(18, 9, 0);
    written.Add(kScreenSize, 0x00400080, 0);
    written.Add(253, 55, 0);  // not written
    written.Add(255, 22, 0);
    written.Add(41, 12, 0);
    written.Add(60, 99, 0);
    written.Add(74, 7, 2504);
    QByteArray file = File::Compose(written, 0, Points(256));
    // A second record 12 behind the points.
    std::vector<SettingRecord> records = File::Records(written, 0, Points(256));
    // The slot near the start of the file says 2, this later record says 4, and the reader must
    // end with 4.
    records.push_back({12, 4});
    // The writer leaves key 253 out, yet the reader takes it when a file brings it.
    records.push_back({253, 66});
    file = FileOf(records);

    VCommandTable t;
    File::InstallDefaults(&t);
    // Both are set to 0 while the file holds 1 and 0x10101010. If the reader took page answers,
    // the checks at the end would see those values.
    t.Add(6, 0, 2136);
    t.Add(14, 0, 2176);
    QCOMPARE(File::Load(file, &t), File::LoadResult::kLoaded);
    QCOMPARE(t.Value(11), 3u);
    QCOMPARE(t.Value(12), 4u);
    QCOMPARE(t.Value(18), 9u);
    QCOMPARE(t.Value(kScreenSize), 0x00400080u);
    QCOMPARE(t.Value(253), 66u);
    QCOMPARE(t.Value(255), 22u);
    // The reader must leave keys with a place in the layout at their position: 2200 + 8 * (41 -
    // 36) = 2240. Key 60 has no such entry and is added with offset 0.
    QCOMPARE(t.Find(41)->offset, 2240u);
    QCOMPARE(t.Value(41), 12u);
    QCOMPARE(t.Find(74)->offset, 2504u);
    QCOMPARE(t.Value(74), 7u);
    QCOMPARE(t.Find(60)->offset, 0u);
    QCOMPARE(t.Value(60), 99u);
    // The pages ask again.
    QCOMPARE(t.Value(6), 0u);
    QCOMPARE(t.Value(14), 0u);
    // Scan, gamma entries and points must not even appear in the table, since the pages and the
    // writer produce them anew.
    QVERIFY(!t.Find(4));
    QVERIFY(!t.Find(19));
    QVERIFY(!t.Find(16));
}

void CardsetupFileTest::hostileFiles_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<File::LoadResult>("result");
    // These are the values expected after the load. 6 and 7 are the defaults, so seeing them shows
    // that the file did not change the record.
    QTest::addColumn<quint32>("key12");
    QTest::addColumn<quint32>("key18");
    // A header and two records, 24 bytes. The rows below damage copies of it in one place at a
    // time.
    const QByteArray good = FileOf({{12, 3}, {18, 9}});
    QTest::newRow("empty") << QByteArray() << File::LoadResult::kRefused << 6u << 7u;
    QTest::newRow("7 bytes") << good.left(7) << File::LoadResult::kRefused << 6u << 7u;
    QTest::newRow("header only, count 0") << FileOf({}) << File::LoadResult::kLoaded << 6u << 7u;
    QByteArray magic = good;
    // The file starts with 6D 48, the magic 0x486D low byte first; one changed bit must be enough
    // to refuse it.
    magic[0] = 0x6E;
    QTest::newRow("wrong magic") << magic << File::LoadResult::kRefused << 6u << 7u;
    // The header still announces 16 bytes of records, but only 8 follow it.
    QTest::newRow("length beyond the file")
        << good.left(good.size() - 8) << File::LoadResult::kRefused << 6u << 7u;
    QTest::newRow("a stray byte behind") << good + "x" << File::LoadResult::kRefused << 6u << 7u;
    QByteArray count = good;
    // Byte 2 is the low byte of the count. It now says 3 records while the length still says 16
    // bytes, which is 2.
    count[2] = 3;
    QTest::newRow("count disagrees") << count << File::LoadResult::kRefused << 6u << 7u;
    // Record 12 is an index from 0 to 15, so 16 is passed over and the default stays. The other
    // record of the same file is still taken.
    QTest::newRow("key 12 = 16") << FileOf({{12, 16}, {18, 9}}) << File::LoadResult::kLoaded << 6u << 9u;
    QTest::newRow("key 18 = 40") << FileOf({{12, 3}, {18, 40}}) << File::LoadResult::kLoaded << 3u << 7u;
    QTest::newRow("both at their largest") << good << File::LoadResult::kLoaded << 3u << 9u;
    QByteArray noise(10 * 1024 * 1024, '\0');
    // A fixed seed makes the noise the same in every run, so a failure can be repeated.
    QRandomGenerator rng(22);
    rng.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QTest::newRow("10 MB of random records") << noise << File::LoadResult::kRefused << 6u << 7u;
    // With the right magic in front, the refusal has to come from the count and length that
    // follow, which are still noise.
    noise[0] = char(0x6D);
    noise[1] = char(0x48);
    QTest::newRow("10 MB behind the magic") << noise << File::LoadResult::kRefused << 6u << 7u;
}

void CardsetupFileTest::hostileFiles() {
    QFETCH(QByteArray, file);
    QFETCH(File::LoadResult, result);
    QFETCH(quint32, key12);
    QFETCH(quint32, key18);
    QTemporaryDir dir;
    const QString path = dir.filePath("in.ss");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    // Closing flushes the bytes to disk before LoadFile opens the same path.
    f.close();
    VCommandTable t;
    File::InstallDefaults(&t);
    QCOMPARE(File::LoadFile(path, &t), result);
    QCOMPARE(t.Value(12), key12);
    QCOMPARE(t.Value(18), key18);
    // Whatever was read, the writer's computations stay in range.
    const quint32 limit = File::LuminanceLimit(t, 0);
    QVERIFY(limit >= 1 && limit <= 1000);
    // A path that cannot be opened has a result of its own, distinct from a file that was read and
    // refused.
    QCOMPARE(File::LoadFile(dir.filePath("missing.ss"), &t), File::LoadResult::kUnreadable);
}

// The test class has Q_OBJECT and lives in this .cpp, so the generated .moc must be included below
// it for the program to link.
QTEST_MAIN(CardsetupFileTest)
#include "tst_cardsetup_file.moc"
