// The settings link against a scripted card: the bytes of each operation,
// how answers are judged whatever pieces they come in, connection reuse and
// hand-over, time-outs on an injected clock, and what the link refuses.
#include "tcplinktestutil.h"

#include "vappconfig.h"
#include "vdevicedirectory.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace LinkTest;

namespace {

// init() lists this id at peer_'s address before each row, so a test that calls Start() without an
// id talks to peer_.
const QString kCard = QStringLiteral("Z6-0000000001");
const QString kOther = QStringLiteral("Z6-0000000002");

// The letters a to z over and over, so a byte lost, doubled or moved at a block border shows in
// the comparison. In Pattern(300) byte 248, the last one of a full block, is 'o' (248 % 26 = 14),
// and the second block starts with 'p'.
QByteArray Pattern(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

// The times on the wire are eight bytes, lowest first. qToLittleEndian gives that order on any
// host: 1000 (0x3E8) becomes e8 03 and six zero bytes.
QByteArray I64(qint64 v) {
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The value needs 41 bits, so a link that cut the time to 32 bits on its way out or in would fail
// the comparisons.
const qint64 kInstant = 1420070400000;  // 2015-01-01 00:00:00 UTC
// 21 bytes, the last of them not zero. That keeps the plan's own end apart from the four zero
// bytes which the write request carries behind it.
const QByteArray kPlan = QByteArray::fromHex("01020003000c1e00000000000100000007000000fe");

}  // namespace

// Qt Test runs the private slots in the order they stand here. A slot named like another with
// _data behind it supplies that one's rows, and init() and cleanup() run around each row, so every
// row meets a fresh scripted card. A failed QVERIFY or QCOMPARE returns from its function at once;
// what must be undone even then belongs in cleanup(), in a scope guard or in a destructor.
class TcplinkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void operations_data();
    void operations();
    void reuseAndCardChange();
    void paths_data();
    void paths();
    void timeOuts_data();
    void timeOuts();
    void silenceNamed_data();
    void silenceNamed();
    void refusals_data();
    void refusals();
    void screenTestHandOver();
    void closeFlag_data();
    void closeFlag();
    void ownerGoneEndsSession();
    void replacedRequestsAnswerDropped_data();
    void replacedRequestsAnswerDropped();
    void brightFilePath_data();
    void brightFilePath();

private:
    // Starts op on link for the card; the file ops read file.
    void Start(Tcplink* link, int op, const QString& id = kCard);

    // The folder and its contents go when the test object is destroyed.
    QTemporaryDir app_;
    // One path is used by all tests that upload. Those that compare the sent bytes write the file
    // anew first.
    QString file_;
    QHostAddress pc_, card_;
    // Chosen once in initTestCase(), then used again by the peer_ of each row.
    quint16 port_ = 0;
    std::unique_ptr<ScriptedCard> peer_;
    // A member, not a local of the test: Tcplink::SetClock() takes a bare pointer, and a test that
    // stops half way leaves it set until cleanup() takes it back.
    std::unique_ptr<Vl::VManualClock> clock_;
    // Shared by the links of all tests, which are given its address; it therefore has to outlive
    // them.
    VDeviceDirectory directory_;
};

void TcplinkTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    pc_ = Address(0);
    card_ = Address(1);
    port_ = VlTest::freePort(card_);
    VLinkSettings& s = VLinkSettings::Get();
    // Card, session and settings ports are one and the same here, so these tests do not show which
    // of them a link picked. paths() moves the settings port away to find that out.
    s.card_port = port_;
    s.session_port = port_;
    s.settings_port = port_;
    s.test_port = VlTest::freePort(card_);
    file_ = app_.filePath(QStringLiteral("upload.bin"));
}

void TcplinkTest::init() {
    // The new ScriptedCard is built before reset() deletes an old one. cleanup() must have dropped
    // the last card already, or port_ would still be taken when the new one tries to listen.
    peer_.reset(new ScriptedCard(card_, port_));
    QVERIFY(peer_->listening());
    AddCard(kCard, pc_, card_, port_);
}

void TcplinkTest::cleanup() {
    // The link's work has to be over before the clock is taken back and the card goes; otherwise a
    // request still running would see its clock change or its connection break in the middle of
    // the clean-up.
    FinishLinkWork();
    Tcplink::SetClock(nullptr);
    // Does nothing when the test has dropped the card itself, as the "closed" and "closes" rows
    // do.
    peer_.reset();
}

// Hands StartOp every argument an operation might need, so a row can name its operation by number
// alone. The file is upload.bin, the time kInstant and the plan kPlan.
void TcplinkTest::Start(Tcplink* link, int op, const QString& id) {
    StartOp(link, Op(op), id, file_, QDateTime::fromMSecsSinceEpoch(kInstant), kPlan);
}

void TcplinkTest::operations_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QByteArray>("upload");   // the file a file op sends
    QTest::addColumn<QByteArray>("request");  // inner messages, in order
    QTest::addColumn<QByteArray>("answer");   // what the card writes back
    QTest::addColumn<int>("piece");           // written in pieces of this size (0: at once)
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("stored");  // the fetched file afterwards

    // 300 bytes need two blocks, 249 and 51; 249 bytes fill exactly one, which must not be
    // followed by an empty data block.
    const QByteArray b300 = Pattern(300), b249 = Pattern(249);
    // Each block's message starts with one byte: 0 for data, 1 for the end. The 0 is added as a
    // char, because the C string "\0" has length zero and would add nothing. With 15 bytes of
    // frame per block the 300 bytes become 264 + 66 + 15 = 345 bytes on the wire.
    const QByteArray bright_blocks = Wrapped(Msg(14, '\0' + b300.left(249))) +
                                     Wrapped(Msg(14, '\0' + b300.mid(249))) + Wrapped(Msg(14, "\x01"));
    const QStringList set_ok{"Result 1", "SetDevBrightSuccess"};
    // The requests are wrapped in the session prefix but the card's answers are not: the answer
    // column holds the bare message.
    QTest::newRow("bright file: 249 + 51 bytes, then the end block")
        << int(kSetBright) << b300 << bright_blocks << Msg(14, U32(1)) << 0 << set_ok << QByteArray();
    QTest::newRow("bright file: the card stored nothing")
        << int(kSetBright) << b300 << bright_blocks << Msg(14, U32(0)) << 0
        << QStringList{"Result 0", "SetDevBrightFailure 0"} << QByteArray();
    QTest::newRow("bright file: empty file is only the end block")
        << int(kSetBright) << QByteArray() << Wrapped(Msg(14, "\x01")) << Msg(14, U32(1)) << 0 << set_ok
        << QByteArray();
    // The answer is a 6-byte header and a 4-byte number, so it comes in ten writes. The link has
    // to collect them and must not judge the answer before the last one.
    QTest::newRow("bright file: answer one byte at a time")
        << int(kSetBright) << b300 << bright_blocks << Msg(14, U32(1)) << 1 << set_ok << QByteArray();

    // 26 bytes. The answer to a fetch has no message header: it is the 4-byte length and then the
    // file itself.
    const QByteArray xml = "<Node Level=\"1\" Type=\"1\"/>";
    const QString fetched = QStringLiteral("GetDevBrightSuccess %1 %1").arg(kCard);
    QTest::newRow("fetch bright file")
        << int(kGetBright) << QByteArray() << Wrapped(Msg(24)) << U32(xml.size()) + xml << 0
        << QStringList{"Result 1", fetched} << xml;
    // 30 bytes in ten writes of 3. The first write ends inside the 4-byte length, so the link
    // cannot take the length from whatever the first read gives it.
    QTest::newRow("fetch bright file, split after 3 bytes")
        << int(kGetBright) << QByteArray() << Wrapped(Msg(24)) << U32(xml.size()) + xml << 3
        << QStringList{"Result 1", fetched} << xml;
    QTest::newRow("fetch bright file, stray bytes behind it are no file data")
        << int(kGetBright) << QByteArray() << Wrapped(Msg(24)) << U32(xml.size()) + xml + "stray!" << 0
        << QStringList{"Result 1", fetched} << xml;
    // Two bytes are fewer than the length field has, so the link must know this answer as a case
    // of its own instead of waiting for two more bytes. It counts as a success and leaves an empty
    // file.
    QTest::newRow("fetch bright file, the card has none (two zero bytes): an empty file")
        << int(kGetBright) << QByteArray() << Wrapped(Msg(24)) << QByteArray(2, '\0') << 0
        << QStringList{"Result 1", fetched} << QByteArray();
    QTest::newRow("fetch bright file, empty file")
        << int(kGetBright) << QByteArray() << Wrapped(Msg(24)) << U32(0) << 0
        << QStringList{"Result 1", fetched} << QByteArray();
    // The length says 1048577, one more than 1 MiB, and a single byte follows. The failure
    // therefore has to come from the length alone, without waiting for the rest.
    QTest::newRow("fetch bright file longer than 1 MiB is refused at its length")
        << int(kGetBright) << QByteArray() << Wrapped(Msg(24)) << U32((1 << 20) + 1) + "x" << 0
        << QStringList{"Result 0", "GetDevBrightFailure " + kCard} << QByteArray();

    QTest::newRow("set time") << int(kSetTime) << QByteArray() << Wrapped(Msg(12, I64(kInstant))) << Msg(12)
                              << 0 << QStringList{"SetTimeSuccess"} << QByteArray();
    // Command 15 answers a request for 12. A complete, well-formed message is still a failure when
    // its command does not match the request.
    QTest::newRow("set time, answer of another command")
        << int(kSetTime) << QByteArray() << Wrapped(Msg(12, I64(kInstant))) << Msg(15) << 0
        << QStringList{"Result 0", "SetTimeFailure 0"} << QByteArray();
    // The answer has 14 bytes, so pieces of 7 cut it one byte behind the header, inside the time.
    QTest::newRow("get time, split in two")
        << int(kGetTime) << QByteArray() << Wrapped(Msg(15)) << Msg(15, I64(kInstant)) << 7
        << QStringList{QStringLiteral("GetTime %1 %2").arg(kCard).arg(kInstant)} << QByteArray();
    // The command is right but the eight bytes of the time are missing; the link must report a
    // failure and no time.
    QTest::newRow("get time, a short answer fails")
        << int(kGetTime) << QByteArray() << Wrapped(Msg(15)) << Msg(15) << 0
        << QStringList{"Result 0", "GetTimeFailure 0"} << QByteArray();

    // The order of the events is part of the check: the plan is reported before "Result 1", while
    // a fetched bright file is reported after it.
    QTest::newRow("read reboot plan")
        << int(kGetPlan) << QByteArray() << Wrapped(Msg(27)) << Msg(27, kPlan) << 0
        << QStringList{"GetRebootPloyBack " + kPlan.toHex(), "Result 1"} << QByteArray();
    // Reading a plan has no failure signal of its own in these events; "Result 0" is all the owner
    // hears.
    QTest::newRow("read reboot plan, another command")
        << int(kGetPlan) << QByteArray() << Wrapped(Msg(27)) << Msg(28, kPlan) << 0 << QStringList{"Result 0"}
        << QByteArray();
    QTest::newRow("write reboot plan: 21 bytes and 4 zero bytes")
        << int(kSetPlan) << QByteArray() << Wrapped(Msg(28, kPlan + QByteArray(4, '\0'))) << Msg(28) << 0
        << QStringList{"Result 1"} << QByteArray();

    // A file of exactly 249 bytes gives one data block and the end block.
    QTest::newRow("boot logo: one full block")
        << int(kBootLogo) << b249 << Wrapped(Msg(17, '\0' + b249)) + Wrapped(Msg(17, "\x01"))
        << Msg(17, U32(1)) << 0 << QStringList{"Result 1", "SendBootScreenSuccess " + kCard} << QByteArray();
    QTest::newRow("boot logo removed")
        << int(kBootRemove) << QByteArray() << Wrapped(Msg(18)) << Msg(18) << 0
        << QStringList{"Result 1", "CleanBootScreenSuccess " + kCard} << QByteArray();
    // The failure text carries the card's id and a number, unlike the failures of the clock and of
    // the bright file upload, which carry the number alone.
    QTest::newRow("boot logo removed, another answer")
        << int(kBootRemove) << QByteArray() << Wrapped(Msg(18)) << Msg(17, U32(0)) << 0
        << QStringList{"Result 0", "CleanBootScreenFailure " + kCard + " 0"} << QByteArray();
}

void TcplinkTest::operations() {
    QFETCH(int, op);
    QFETCH(QByteArray, upload);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(int, piece);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, stored);

    QFile f(file_);
    // Truncate matters: the path is shared by all rows, and a shorter upload would otherwise keep
    // the tail of a longer one before it.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(upload);
    f.close();
    // A file left by an earlier fetch row could otherwise pass for the one this row should have
    // written.
    QFile::remove(Tcplink::BrightFilePath(kCard));

    // The owner stands before the recorder, so the recorder is destroyed first and the link's
    // owner after it. The test does not delete the link itself.
    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    Start(link, op);
    QVERIFY(peer_->acceptLogIn());
    // The first 8 bytes are the log-in, which acceptLogIn() has answered; the request starts
    // behind them. Comparing all that follows also catches extra bytes that came with the request.
    QVERIFY(peer_->waitReceived(8 + request.size()));
    QCOMPARE(peer_->received().mid(8).toHex(), request.toHex());
    if (piece == 0) {
        QVERIFY(peer_->send(answer));
    } else {
        // The last piece may be shorter, since mid() stops at the end of the answer.
        for (int i = 0; i < answer.size(); i += piece)
            QVERIFY(peer_->send(answer.mid(i, piece)));
    }
    QTRY_COMPARE(rec.events, events);
    // A refused fetch has no stored file to compare, so the file is opened just for rows that
    // expect success.
    if (op == kGetBright && events.first() == QLatin1String("Result 1")) {
        QFile got(Tcplink::BrightFilePath(kCard));
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), stored);
    }
    // A failure ends the session; a success keeps it.
    const bool failed = events.contains(QStringLiteral("Result 0"));
    // Failure is recognised by "Result 0", not by a missing "Result 1": a clock that was set or
    // read reports its own signal and no Result at all.
    QTRY_COMPARE(peer_->closed(), failed);
}

void TcplinkTest::reuseAndCardChange() {
    const QHostAddress other_address = Address(2);
    ScriptedCard other(other_address, port_);
    QVERIFY(other.listening());
    // Listed at an address of its own but with the same port, so the two cards differ by address
    // alone.
    AddCard(kOther, pc_, other_address, port_);

    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    link->GetTime(kCard);
    QVERIFY(peer_->acceptLogIn());
    // 8 bytes of log-in and 14 of request: an 8-byte session prefix and a 6-byte header with no
    // data.
    QVERIFY(peer_->waitReceived(8 + 14));
    QVERIFY(peer_->send(Msg(15, I64(kInstant))));
    QTRY_COMPARE(rec.events.size(), 1);

    // The same card: the open session, no second log-in.
    link->SetTime(kCard, QDateTime::fromMSecsSinceEpoch(kInstant));
    // Setting the time adds 22 bytes: prefix 8, header 6, time 8. The request starts at byte 22,
    // right behind the log-in and the first request; a second log-in would stand there instead and
    // fail the comparison.
    QVERIFY(peer_->waitReceived(8 + 14 + 22));
    QCOMPARE(peer_->received().mid(22), Wrapped(Msg(12, I64(kInstant))));
    QVERIFY(peer_->send(Msg(12)));
    QTRY_COMPARE(rec.events.size(), 2);
    QCOMPARE(peer_->connections(), 1);

    // Another card: the first session is ended, then the other one opened.
    link->GetTime(kOther);
    QVERIFY(peer_->waitReceived(8 + 14 + 22 + 14));
    // Command 0 ends a session. It must reach the first card before the connection closes, as its
    // last 14 bytes.
    QCOMPARE(peer_->received().right(14), Wrapped(Msg(0)));
    QTRY_VERIFY(peer_->closed());
    QVERIFY(other.acceptLogIn());
    QVERIFY(other.waitReceived(8 + 14));
    // One second later than the first card's time, so the event cannot come from the first card's
    // answer.
    QVERIFY(other.send(Msg(15, I64(kInstant + 1000))));
    QTRY_COMPARE(rec.events.last(), QStringLiteral("GetTime %1 %2").arg(kOther).arg(kInstant + 1000));
}

void TcplinkTest::paths_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<quint32>("version");
    QTest::addColumn<bool>("custom");  // the card answered searches from a port of its own
    QTest::newRow("player 1.0.3.9: settings port, no log-in, no prefix")
        << "Z6-0000000011" << 0x01000309u << false;
    QTest::newRow("player 1.0.3.10: session service") << "Z6-0000000012" << 0x0100030Au << false;
    QTest::newRow("player 1.0.3.10 on a custom port") << "Z6-0000000013" << 0x0100030Au << true;
}

void TcplinkTest::paths() {
    QFETCH(QString, id);
    QFETCH(quint32, version);
    QFETCH(bool, custom);
    // Here only the old cards' port differs from the session port.
    VLinkSettings& s = VLinkSettings::Get();
    const quint16 session_port = s.settings_port;
    s.settings_port = VlTest::freePort(card_);
    // old_card listens before the next free port is looked for, so the two ports cannot turn out
    // the same.
    ScriptedCard old_card(card_, s.settings_port);
    const quint16 custom_port = VlTest::freePort(card_);
    ScriptedCard custom_card(card_, custom_port);
    // The port given here is the one the card's search answer came from. port_ equals the
    // configured card port, so it leads to the normal session port; any other port is itself the
    // place to connect to.
    AddCard(id, pc_, card_, custom ? custom_port : port_, version);
    const bool wrapped = version >= MultiplexVersion;
    // Three cards listen at the same address on different ports. Just the expected one gets to
    // answer, so a link that goes to another port leaves this test waiting until it fails.
    ScriptedCard* expected = !wrapped ? &old_card : custom ? &custom_card : peer_.get();

    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    link->GetTime(id);
    if (wrapped)
        QVERIFY(expected->acceptLogIn());
    // An old card gets the 6-byte message as its first bytes. A newer one gets the log-in first
    // and then the same message behind the 8-byte prefix.
    QVERIFY(expected->waitReceived(wrapped ? 8 + 14 : 6));
    QCOMPARE(expected->received(), wrapped ? LogIn() + Wrapped(Msg(15)) : Msg(15));
    QVERIFY(expected->send(Msg(15, I64(kInstant))));
    QTRY_COMPARE(rec.events, QStringList{QStringLiteral("GetTime %1 %2").arg(id).arg(kInstant)});
    s.settings_port = session_port;
}

// The card's disk stores 1000 bytes a second here: a logo of 3000 bytes
// gets 3 s beyond the 30 s a busy card may pause.
void TcplinkTest::timeOuts_data() {
    // Each row gives the exact millisecond at which the link may give up; timeOuts() checks the
    // moment just before it as well.
    QTest::addColumn<int>("op");
    QTest::addColumn<bool>("logged_in");  // the card accepts the log-in, then stays silent
    QTest::addColumn<int>("size");        // of the file a file op sends
    QTest::addColumn<int>("limit_ms");
    QTest::addColumn<QByteArray>("late");  // the card's answer 1 ms before the limit ("" none)
    QTest::addColumn<QStringList>("events");
    const QStringList logo_failed{"Result 0", "SendBootScreenFailure " + kCard + " 0"};
    QTest::newRow("log-in unanswered") << int(kGetTime) << false << 10 << 30000 << QByteArray()
                                       << QStringList{"Result 0", "GetTimeFailure 0"};
    QTest::newRow("clock unanswered") << int(kGetTime) << true << 10 << 10000 << QByteArray()
                                      << QStringList{"Result 0", "GetTimeFailure 0"};
    QTest::newRow("bright file unanswered") << int(kSetBright) << true << 10 << 10000 << QByteArray()
                                            << QStringList{"Result 0", "SetDevBrightFailure 0"};
    QTest::newRow("boot logo unanswered")
        << int(kBootLogo) << true << 3000 << 33000 << QByteArray() << logo_failed;
    // The answer arrives 1 ms before the limit and must still count, and the session must stay
    // open when the limit passes afterwards.
    QTest::newRow("boot logo stored late") << int(kBootLogo) << true << 3000 << 33000 << Msg(17, U32(1))
                                           << QStringList{"Result 1", "SendBootScreenSuccess " + kCard};
    // Even 10 bytes add their share: 10 bytes at 1000 a second are 10 ms on top of 30000.
    QTest::newRow("small boot logo unanswered")
        << int(kBootLogo) << true << 10 << 30010 << QByteArray() << logo_failed;
    QTest::newRow("boot logo removal unanswered")
        << int(kBootRemove) << true << 0 << 30000 << QByteArray()
        << QStringList{"Result 0", "CleanBootScreenFailure " + kCard + " 0"};
    QTest::newRow("screen test unanswered")
        << int(kScreenTest) << true << 0 << 30000 << QByteArray()
        << QStringList{"Result 0", "SendDebugDataFailure " + kCard + " 0"};
    QTest::newRow("reboot plan unanswered")
        << int(kSetPlan) << true << 0 << 10000 << QByteArray() << QStringList{"Result 0"};
}

void TcplinkTest::timeOuts() {
    QFETCH(int, op);
    QFETCH(bool, logged_in);
    QFETCH(int, size);
    QFETCH(int, limit_ms);
    QFETCH(QByteArray, late);
    QFETCH(QStringList, events);
    QFile f(file_);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Pattern(size));
    f.close();
    VLinkSettings& settings = VLinkSettings::Get();
    // A copy of all settings. The guard puts it back even when a check returns early, so later
    // tests do not run with this disk rate.
    const VLinkSettings before = settings;
    const auto restore = qScopeGuard([&] { settings = before; });
    settings.timeout_ms = 30000;
    settings.disk_rate = 1000;
    // 30000 ms of pause plus 3000 bytes at 1000 bytes a second, that is 3000 ms more.
    QCOMPARE(Tcplink::BootLogoWaitMs(3000), 33000);

    clock_.reset(new Vl::VManualClock);
    // Set before the link is created, so its waits run on the manual clock from the start and real
    // time spent in this test does not count.
    Tcplink::SetClock(clock_.get());
    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    Start(link, op);
    // The log-in has arrived. In the rows where it stays unanswered, the wait for its answer is
    // the one being measured.
    QVERIFY(peer_->waitReceived(8));
    if (logged_in) {
        QVERIFY(peer_->acceptLogIn());
        // A file goes in blocks of 249 bytes, 15 bytes of frame each, and the end block.
        const int request = op == kBootLogo ? (size + 248) / 249 * 15 + size + 15 : 1;
        // For 3000 bytes: (3000 + 248) / 249 = 13 blocks, 13 * 15 + 3000 + 15 = 3210 bytes. The
        // test waits for all of them, since the time for the answer must not be moved on while the
        // file is still going out. For the other operations one byte behind the log-in is enough.
        QVERIFY(peer_->waitReceived(8 + request));
        // The request went out: from here the operation's time runs.
        QMetaObject::invokeMethod(
            link, [] {}, Qt::BlockingQueuedConnection);
    }
    // One millisecond short of the limit. processEvents() then delivers any signal already queued
    // for the test's thread, so a time-out that came too early would show up in the empty list.
    Advance(link, clock_.get(), limit_ms - 1);
    QCoreApplication::processEvents();
    QCOMPARE(rec.events, QStringList());
    if (!late.isEmpty()) {
        QVERIFY(peer_->send(late));
        QTRY_COMPARE(rec.events, events);
    }
    // The last millisecond. With a late answer the events must stay as they were; without one the
    // failure comes now.
    Advance(link, clock_.get(), 1);
    QTRY_COMPARE(rec.events, events);
    // Giving up closes the session; an answer in time keeps it open.
    QTRY_COMPARE(peer_->closed(), late.isEmpty());
}

// A card that never said a word on the connection is named as silent: it
// has logged nothing. Only one whose server answered (the log-in) and then
// kept silent about the request has its reason in its log.
void TcplinkTest::silenceNamed_data() {
    // An old card gets no log-in, so it can have answered nothing before the request and falls
    // under the silent case after 10 s.
    QTest::addColumn<quint32>("version");
    QTest::addColumn<bool>("logged_in");
    QTest::addColumn<int>("limit_ms");
    QTest::addColumn<QString>("why");
    QTest::newRow("old card takes the connection, never answers")
        << 0x01000309u << false << 10000 << "No answer from the card within 10 s.";
    QTest::newRow("log-in unanswered")
        << quint32(MultiplexVersion) << false << 30000 << "No answer from the card within 30 s.";
    QTest::newRow("log-in answered, the brightness not")
        << quint32(MultiplexVersion) << true << 10000
        << "The card did not answer within 10 s; its log says why.";
}

void TcplinkTest::silenceNamed() {
    QFETCH(quint32, version);
    QFETCH(bool, logged_in);
    QFETCH(int, limit_ms);
    QFETCH(QString, why);
    VLinkSettings& settings = VLinkSettings::Get();
    const VLinkSettings before = settings;
    const auto restore = qScopeGuard([&] { settings = before; });
    settings.timeout_ms = 30000;
    const bool wrapped = version >= MultiplexVersion;
    settings.settings_port = VlTest::freePort(card_);
    ScriptedCard old_card(card_, settings.settings_port);
    const QString id = QStringLiteral("Z6-0000000021");
    AddCard(id, pc_, card_, port_, version);
    // An old card is reached at the settings port, a newer one at the session port, where peer_
    // listens.
    ScriptedCard* card = wrapped ? peer_.get() : &old_card;

    clock_.reset(new Vl::VManualClock);
    Tcplink::SetClock(clock_.get());
    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    QStringList said;
    // With the test object as context the lambda runs in the test's thread, so said is not written
    // from the link's thread while the test reads it.
    connect(link, &Tcplink::Failed, this, [&said](const QString&, const QString& text) { said << text; });
    Start(link, kSetBright, id);
    // A newer card has the 8 bytes of the log-in to wait for; an old card's first byte already
    // belongs to the request.
    QVERIFY(card->waitReceived(wrapped ? 8 : 1));
    if (logged_in) {
        QVERIFY(card->acceptLogIn());
        QVERIFY(card->waitReceived(8 + 1));
    }
    // The request went out: from here the operation's time runs.
    QMetaObject::invokeMethod(
        link, [] {}, Qt::BlockingQueuedConnection);
    Advance(link, clock_.get(), limit_ms);
    QTRY_COMPARE(said, QStringList{why});
}

void TcplinkTest::refusals_data() {
    // The name selects a branch in refusals(). A request for the clock gives the same two events
    // whatever the reason, so the owner needs no case of its own for each.
    QTest::addColumn<QString>("case_name");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("card not in the table") << "unknown" << QStringList{"Result 0", "GetTimeFailure 0"};
    QTest::newRow("card known only through the relay")
        << "relay" << QStringList{"Result 0", "GetTimeFailure 0"};
    QTest::newRow("log-in refused") << "refused" << QStringList{"Result 0", "GetTimeFailure 0"};
    QTest::newRow("card closes before answering") << "closed" << QStringList{"Result 0", "GetTimeFailure 0"};
    QTest::newRow("boot logo without a file name")
        << "no logo" << QStringList{"Result 0", "SendBootScreenFailure " + kCard + " 0"};
}

void TcplinkTest::refusals() {
    QFETCH(QString, case_name);
    QFETCH(QStringList, events);
    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    if (case_name == QLatin1String("unknown")) {
        link->GetTime(QStringLiteral("Z6-NOT-THERE"));
    } else if (case_name == QLatin1String("relay")) {
        // A search answer with no addresses and no port: the card is known, but there is nowhere
        // to connect to.
        VSearchPools::GetInstance()->RecvPacket(SearchAnswer(kOther, MultiplexVersion), QString(), QString(),
                                                QString());
        link->GetTime(kOther);
    } else if (case_name == QLatin1String("refused")) {
        link->GetTime(kCard);
        // The 0 makes the scripted card answer the log-in with a refusal instead of accepting it.
        QVERIFY(peer_->acceptLogIn(0));
    } else if (case_name == QLatin1String("closed")) {
        link->GetTime(kCard);
        QVERIFY(peer_->acceptLogIn());
        QVERIFY(peer_->waitReceived(8 + 14));
        // Drops the card after the request has arrived, so the connection breaks while the link
        // waits for the answer.
        peer_.reset();
    } else {
        // The card exists and is listed; the empty file name by itself must lead to the failure.
        link->SetBootScreenId(kCard, 0);
        link->SendBootScreen(QString());
    }
    QTRY_COMPARE(rec.events, events);
}

void TcplinkTest::screenTestHandOver() {
    QTcpServer test_port;
    // The test plays the screen-test port itself, and listens before the link is told to go there.
    QVERIFY(test_port.listen(card_, VLinkSettings::Get().test_port));
    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    link->SetDevId(kCard);
    // Sent before the hand-over is done, so it must be dropped. The two comparisons below prove
    // it: the settings session holds nothing but command 16, and the first bytes on the test port
    // are those of block.
    link->SendDebugData("too early");
    QVERIFY(peer_->acceptLogIn());
    QVERIFY(peer_->waitReceived(8 + 14));
    QCOMPARE(peer_->received().mid(8), Wrapped(Msg(16)));
    QVERIFY(peer_->send(Msg(16)));
    QTRY_COMPARE(rec.events, QStringList{"ConnectSuccess " + kCard});
    QTRY_VERIFY(test_port.hasPendingConnections());
    // The socket belongs to test_port and goes with it.
    QTcpSocket* blocks = test_port.nextPendingConnection();
    // The settings session is left behind; blocks go out unchanged.
    QTRY_VERIFY(peer_->closed());
    // Nine bytes that must arrive as they are, with neither session prefix nor message header.
    const QByteArray block = QByteArray::fromHex("0700000001000000ff");
    link->SendDebugData(block);
    QCOMPARE(ReadAtLeast(blocks, block.size()), block);
    // The same card again: nothing happens.
    link->SetDevId(kCard);
    blocks->close();
    // The closed test connection is reported as a failure. No second ConnectSuccess may stand in
    // the list, which shows that the repeated SetDevId() did nothing. The extra parentheses are
    // needed because the preprocessor would split the macro's arguments at the commas inside the
    // braces.
    QTRY_COMPARE(rec.events, (QStringList{"ConnectSuccess " + kCard, "Result 0",
                                          "SendDebugDataFailure " + kCard + " 0"}));
    QCOMPARE(peer_->connections(), 1);
}

// A closing owner hears no operation signal of its own and no broken
// connection, but an answer that came is delivered.
void TcplinkTest::closeFlag_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("card");       // what the card does after the request
    QTest::addColumn<QByteArray>("answer");  // for "answers"
    QTest::addColumn<QStringList>("events");
    QTest::newRow("set time answered")
        << int(kSetTime) << "answers" << Msg(12) << QStringList{"SetTimeSuccess"};
    QTest::newRow("clock read") << int(kGetTime) << "answers" << Msg(15, I64(kInstant))
                                << QStringList{QStringLiteral("GetTime %1 %2").arg(kCard).arg(kInstant)};
    QTest::newRow("reboot plan read") << int(kGetPlan) << "answers" << Msg(27, kPlan)
                                      << QStringList{"GetRebootPloyBack " + kPlan.toHex(), "Result 1"};
    // The same answer without the close flag gives "SetDevBrightSuccess" as well; here the general
    // result is all that is left.
    QTest::newRow("bright file stored")
        << int(kSetBright) << "answers" << Msg(14, U32(1)) << QStringList{"Result 1"};
    QTest::newRow("wrong answer") << int(kSetTime) << "answers" << Msg(15) << QStringList{"Result 0"};
    QTest::newRow("card not in the table")
        << int(kGetTime) << "unknown" << QByteArray() << QStringList{"Result 0"};
    QTest::newRow("no answer in time")
        << int(kGetTime) << "silent" << QByteArray() << QStringList{"Result 0"};
    // The expected list is empty: a broken connection is not reported to an owner that is closing.
    QTest::newRow("connection closed by the card")
        << int(kGetTime) << "closes" << QByteArray() << QStringList();
}

void TcplinkTest::closeFlag() {
    QFETCH(int, op);
    QFETCH(QString, card);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, events);
    QFile f(file_);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Pattern(10));
    f.close();
    clock_.reset(new Vl::VManualClock);
    Tcplink::SetClock(clock_.get());
    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    // Set before the operation starts, so the whole request runs with a closing owner.
    link->SetCloseFlag(true);
    Start(link, op, card == QLatin1String("unknown") ? QStringLiteral("Z6-NOT-THERE") : kCard);
    // For an unknown card the link does not connect, so there is no log-in to wait for.
    if (card != QLatin1String("unknown")) {
        QVERIFY(peer_->acceptLogIn());
        // 8 bytes of log-in and at least one of the request: the card acts while the link waits
        // for the answer.
        QVERIFY(peer_->waitReceived(9));
        if (card == QLatin1String("answers"))
            QVERIFY(peer_->send(answer));
        else if (card == QLatin1String("silent"))
            Advance(link, clock_.get(), Tcplink::kAnswerTimeoutMs);
        else
            peer_.reset();
    }
    QTRY_COMPARE(rec.events, events);
    // An empty expected list matches at once, before anything could have happened. Finishing the
    // link's work and delivering the queued signals gives an unwanted event the chance to appear
    // before the second comparison.
    FinishLinkWork();
    QCoreApplication::processEvents();
    QCOMPARE(rec.events, events);
}

void TcplinkTest::ownerGoneEndsSession() {
    {
        // The inner block ends the owner's life while the session is open. The answer to the
        // request may still be under way at that moment; the end message must come in either case.
        QObject owner;
        auto* link = new Tcplink(&directory_, &owner);
        link->GetTime(kCard);
        QVERIFY(peer_->acceptLogIn());
        QVERIFY(peer_->waitReceived(8 + 14));
        QVERIFY(peer_->send(Msg(15, I64(kInstant))));
    }
    // Log-in 8, request 14, end message 14: the link says goodbye to the card before it closes the
    // connection.
    QVERIFY(peer_->waitReceived(8 + 14 + 14));
    QCOMPARE(peer_->received().right(14), Wrapped(Msg(0)));
    QTRY_VERIFY(peer_->closed());
}

// A dialog opens on a card and fetches its brightness file; the user sets a
// level before that answer is in. The fetch's answer is not the set's.
void TcplinkTest::replacedRequestsAnswerDropped_data() {
    QTest::addColumn<QByteArray>("fetched");  // the card's answer to the fetch
    const QByteArray xml = "<Node Level=\"1\" Type=\"1\"/>";
    // The hard case: two bytes are not even a message header. If they stayed in the link's buffer,
    // the answer to the set would be read two bytes off.
    QTest::newRow("the card has no file (two zero bytes)") << QByteArray(2, '\0');
    QTest::newRow("the card's file") << U32(xml.size()) + xml;
}

void TcplinkTest::replacedRequestsAnswerDropped() {
    QFETCH(QByteArray, fetched);
    const QByteArray level = Pattern(40);
    QFile f(file_);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(level);
    f.close();

    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    link->GetDevBright(kCard);
    QVERIFY(peer_->acceptLogIn());
    QVERIFY(peer_->waitReceived(8 + 14));
    // Replaces the fetch, which has been sent but not answered. The link has to remember that one
    // answer is still owed to the old request.
    link->SetDevBright(kCard, file_);
    // The request has reached the link's thread before the card answers.
    QVERIFY(QMetaObject::invokeMethod(
        link, [] {}, Qt::BlockingQueuedConnection));
    QVERIFY(peer_->send(fetched));
    const QByteArray blocks = Wrapped(Msg(14, '\0' + level)) + Wrapped(Msg(14, "\x01"));
    // One data block of 15 + 40 bytes and the end block of 15 make 70 bytes behind the log-in and
    // the fetch.
    QVERIFY(peer_->waitReceived(8 + 14 + blocks.size()));
    QCOMPARE(peer_->received().mid(8 + 14).toHex(), blocks.toHex());
    QVERIFY(peer_->send(Msg(14, U32(1))));
    // No event of the fetch may appear, neither its success nor a failure, and the set succeeds on
    // its own answer.
    QTRY_COMPARE(rec.events, (QStringList{"Result 1", "SetDevBrightSuccess"}));
    QCOMPARE(peer_->connections(), 1);
    QVERIFY(!peer_->closed());
}

void TcplinkTest::brightFilePath_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain id") << "Z6-SIM_000001"
                              << "Z6-SIM_000001";
    // An id with a character that is not fit for a file name is written as the hex of all its
    // bytes, not just of the odd ones: 2e2e2f is "../", and the final 78 is the plain letter x.
    QTest::newRow("a path climbing out") << "../../etc/x"
                                         << "2e2e2f2e2e2f6574632f78";
    // Without a slash this would still name the parent folder, so dots must lead to the hex form
    // too.
    QTest::newRow("dots alone") << ".."
                                << "2e2e";
    QTest::newRow("space and slash") << "a b/c"
                                     << "6120622f63";
    // An empty id gives an empty path, not the path of the folder itself.
    QTest::newRow("empty") << ""
                           << "";
}

void TcplinkTest::brightFilePath() {
    QFETCH(QString, id);
    QFETCH(QString, name);
    const QString path = Tcplink::BrightFilePath(id);
    if (name.isEmpty()) {
        QCOMPARE(path, QString());
        return;
    }
    // The file lies directly in the work folder, whatever the id looks like.
    QCOMPARE(path, QDir(Vl::VAppConfig::WorkDir()).absoluteFilePath(name));
}

// Runs with a QCoreApplication, so no display is needed; the event loop it allows is what the
// sockets and queued signals depend on. The moc file is included below because a class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TcplinkTest)
#include "tst_tcplink.moc"
