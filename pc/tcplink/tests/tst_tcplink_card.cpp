// The settings link and vl-cardset against the card's real control server
// on a temporary card: what each operation leaves on the card, answers that
// the server writes in pieces, one session for several requests, the end
// message when the card changes, the hand-over to the screen-test port, and
// a server that stops answering; the tool's word on a search port that
// another program holds.
#include "serverkit.h"
#include "smallfs.h"
#include "tcplinktestutil.h"

#include "vappconfig.h"
#include "vdevicedirectory.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QScopeGuard>
#include <QTest>

#include <signal.h>

using namespace LinkTest;

namespace {

// The id with which the kit's card answers a search. Each test starts a card of its own, but they
// all have this id.
const QString kId = QString::fromLatin1(kCardId);

// Steps of 7 run through all 256 byte values before they repeat, so the files hold zero bytes and
// bytes above 127 and must be treated as binary, not as text.
QByteArray Pattern(int n, char seed) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

// Builds a settings file with the same encoder that the wire library offers, so the expected
// contents keep the order in which the records are given.
QByteArray Settings(const std::vector<Vl::Wire::SettingRecord>& records) {
    Vl::Wire::SettingFile f;
    f.records = records;
    return ServerKit::bytes(f.Encode());
}

// 21 bytes, the size of a reboot plan as the card stores it.
const QByteArray kPlan = QByteArray::fromHex("01e001000000000c1e000000000100000007000000");

// A started card that the device table lists, heard by the PC at the
// card's own address.
struct Card {
    ServerKit kit;
    bool Start() {
        // The ports are known once the server runs, so the start comes before the settings and the
        // search.
        if (!kit.start())
            return false;
        VLinkSettings& s = VLinkSettings::Get();
        // The link connects to session_port when the search answer came from card_port, so both
        // have to be those of this card.
        s.card_port = kit.udpPort();
        s.session_port = kit.tcpPort();
        // A real search answer from the running server, handed to the device table as if it had
        // just been received. No search is sent by the link's side in this process.
        Vl::Wire::VAnswerIpAddress answer = kit.search();
        const std::vector<uint8_t> bytes = answer.Encode();
        VSearchPools::GetInstance()->RecvPacket(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())),
            kit.address().toString(), kit.address().toString(), QString::number(kit.udpPort()));
        // Guards the tests that use kId: if the card gave another id, the link would not find it
        // in the table.
        return answer.device.IdText() == kCardId;
    }
    // Counts the server's own log lines, so it shows sessions as the card saw them and not as the
    // link believes them to be.
    int LogIns() { return kit.output().count("::LogIn::"); }
};

}  // namespace

// The tests here run a real server process, so results are read from three places: the signals of
// the link, the files on the temporary card and the server's output. Where the server has to be
// stopped, StoppableCard takes the place of Card.
class TcplinkCardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void operations_data();
    void operations();
    void clockSetAndRead();
    void oneSessionThenEndOnCardChange();
    void screenTestHandOver();
    void stoppedServer_data();
    void stoppedServer();
    void logoGivenUpOnIsNotStored();
    void cardset_data();
    void cardset();
    void filesNotWritable_data();
    void filesNotWritable();
    void cardsetNamesHeldSearchPort();

private:
    // vl-cardset's environment for the kit's card, searching from search_port.
    QProcessEnvironment ToolEnvironment(ServerKit& kit, quint16 search_port) const;

    QTemporaryDir app_;
    VDeviceDirectory directory_;
};

// The tool runs as a process of its own and cannot see the VLinkSettings of this one, so addresses
// and ports go to it through its environment. The adapter's mask covers one address and the
// broadcast address is the card's own, so the search goes to no other machine. The search port is
// a parameter so that a test can hand over one that is taken.
QProcessEnvironment TcplinkCardTest::ToolEnvironment(ServerKit& kit, quint16 search_port) const {
    const QString pc = kit.address().toString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VL_LINK_ADAPTERS"), pc + QStringLiteral("/255.255.255.255"));
    env.insert(QStringLiteral("VL_LINK_SEARCH_PORT"), QString::number(search_port));
    env.insert(QStringLiteral("VL_LINK_CARD_PORT"), QString::number(kit.udpPort()));
    env.insert(QStringLiteral("VL_LINK_SESSION_PORT"), QString::number(kit.tcpPort()));
    env.insert(QStringLiteral("VL_LINK_BROADCAST"), pc);
    env.insert(QStringLiteral("VL_APP_DIR"), app_.path());
    return env;
}

void TcplinkCardTest::initTestCase() {
    QVERIFY(app_.isValid());
    // Set in this process for the links; ToolEnvironment() gives the same folder to vl-cardset.
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
}

void TcplinkCardTest::cleanup() {
    // The link's work ends first, because it may still use the clock and the device table that the
    // next two lines take away.
    FinishLinkWork();
    Tcplink::SetClock(nullptr);
    VSearchPools::Shutdown();
}

void TcplinkCardTest::operations_data() {
    // An operation goes either way: sent is what the PC uploads, before is what the card already
    // has. For a fetch, after is the file that ends up on the PC.
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("card_file");
    QTest::addColumn<QByteArray>("before");  // the card file before ("" for none)
    QTest::addColumn<QByteArray>("sent");    // what the PC sends of it
    QTest::addColumn<QByteArray>("after");   // the card file afterwards ("" for none)
    QTest::addColumn<QStringList>("events");

    const QString bright = QStringLiteral("/home/root/dravo_data/luminance_file");
    const QString logo = QStringLiteral("/boot/disp.bin");
    const QString plan = QStringLiteral("/home/root/dravo_data/reboot_ploy");
    const QByteArray file = Pattern(1000, 'a');
    // 1000 bytes go out as five blocks, four of 249 and one of 4, and must be one file again on
    // the card.
    QTest::newRow("bright file stored, the player told")
        << int(kSetBright) << bright << QByteArray() << file << file
        << QStringList{"Result 1", "SetDevBrightSuccess"};
    // 1000 bytes need at least four such pieces, so the link has to put the file together from
    // several reads.
    QTest::newRow("bright file read in the server's 256-byte pieces")
        << int(kGetBright) << bright << file << QByteArray() << file
        << QStringList{"Result 1", "GetDevBrightSuccess " + kId + " " + kId};
    QTest::newRow("bright file read, the card has none: an empty file")
        << int(kGetBright) << bright << QByteArray() << QByteArray() << QByteArray()
        << QStringList{"Result 1", "GetDevBrightSuccess " + kId + " " + kId};
    const QByteArray picture = Pattern(3000, 'L');
    // 3000 bytes are twelve full blocks and one of 12 bytes.
    QTest::newRow("boot logo stored") << int(kBootLogo) << logo << QByteArray() << picture << picture
                                      << QStringList{"Result 1", "SendBootScreenSuccess " + kId};
    QTest::newRow("boot logo removed") << int(kBootRemove) << logo << picture << QByteArray() << QByteArray()
                                       << QStringList{"Result 1", "CleanBootScreenSuccess " + kId};
    // The request carries four zero bytes behind the plan; the file on the card must hold just the
    // 21 bytes of the plan.
    QTest::newRow("reboot plan written")
        << int(kSetPlan) << plan << QByteArray() << kPlan << kPlan << QStringList{"Result 1"};
    QTest::newRow("reboot plan read") << int(kGetPlan) << plan << kPlan << QByteArray() << kPlan
                                      << QStringList{"GetRebootPloyBack " + kPlan.toHex(), "Result 1"};
}

void TcplinkCardTest::operations() {
    QFETCH(int, op);
    QFETCH(QString, card_file);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, events);

    Card card;
    // Written before the server starts, so the file is part of the card it finds. An empty value
    // means no file, not an empty one.
    if (!before.isEmpty())
        card.kit.writeCardFile(card_file, before);
    QVERIFY(card.Start());
    // A connection that stands in for the player. It has to be open before the upload, or the
    // server would have nobody to tell about the new brightness file.
    const int player = card.kit.playerSession();
    QVERIFY(player >= 0);
    const QString upload = app_.filePath(QStringLiteral("upload"));
    QFile f(upload);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(sent);
    f.close();

    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    // Removes what an earlier row fetched, so the file compared below is from this row.
    if (op == kGetBright)
        QFile::remove(Tcplink::BrightFilePath(kId));
    StartOp(link, Op(op), kId, upload, QDateTime(), sent);
    // A real server with real files may need longer than the five seconds that QTRY_COMPARE
    // allows.
    QTRY_COMPARE_WITH_TIMEOUT(rec.events, events, 10000);
    if (op == kGetBright) {
        QFile got(Tcplink::BrightFilePath(kId));
        // "<missing>" keeps a file that was not written apart from an empty one. The row where the
        // card has no file depends on it: there an empty file must exist.
        QCOMPARE(got.open(QIODevice::ReadOnly) ? got.readAll() : QByteArray("<missing>"),
                 after.isEmpty() ? QByteArray() : after);
    } else {
        // For an operation that changes the card, an empty after means that the file must be gone.
        QCOMPARE(QFile::exists(card.kit.cardPath(card_file)), !after.isEmpty());
        if (!after.isEmpty())
            QCOMPARE(card.kit.readCardFile(card_file), after);
    }
    // The player must get the 12-byte notice that a new brightness file is there; storing the file
    // alone would not make it take effect.
    if (op == kSetBright)
        QCOMPARE(ServerKit::recvExact(player, 12),
                 ServerKit::bytes(Vl::Wire::DravoMessage::Short(Vl::Wire::EN_RecvBrightFile).Encode()));
    // The card also says in its search answer whether it has a boot logo. The flag must follow
    // both storing and removing.
    if (op == kBootLogo || op == kBootRemove)
        QCOMPARE(card.kit.search().device.boot_screen_flag, op == kBootLogo ? 1 : 0);
}

void TcplinkCardTest::clockSetAndRead() {
    Card card;
    QVERIFY(card.Start());
    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    // 2031-01-01 02:13:20 UTC, far from the time at which the test runs, so a card that ignored
    // the request would not pass.
    const QDateTime target = QDateTime::fromMSecsSinceEpoch(Q_INT64_C(1925000000000));
    link->SetTime(kId, target);
    QTRY_COMPARE(rec.events, QStringList{"SetTimeSuccess"});
    link->GetTime(kId);
    QTRY_COMPARE(rec.events.size(), 2);
    // The event is the word GetTime, the id and the milliseconds. value() gives an empty string
    // for a missing part, so a shorter event fails the comparison and does not crash the test.
    const QStringList got = rec.events.last().split(QLatin1Char(' '));
    QCOMPARE(got.value(0), QStringLiteral("GetTime"));
    QCOMPARE(got.value(1), kId);
    // The card's clock runs on between setting and reading, so the time may be later than the
    // target by up to 5 seconds, but not earlier.
    const qint64 drift = got.value(2).toLongLong() - target.toMSecsSinceEpoch();
    QVERIFY2(drift >= 0 && drift < 5000, qPrintable(QString::number(drift)));
}

void TcplinkCardTest::oneSessionThenEndOnCardChange() {
    Card card;
    QVERIFY(card.Start());
    const QHostAddress other_address = Address(3);
    const quint16 other_port = VlTest::freePort(other_address);
    ScriptedCard other(other_address, other_port);
    QVERIFY(other.listening());
    const QString other_id = QStringLiteral("Z6-0000000099");
    // The second card is a scripted one: the test needs no more of it than that the link logs in
    // there.
    AddCard(other_id, card.kit.address(), other_address, other_port);

    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    link->GetTime(kId);
    QTRY_COMPARE(rec.events.size(), 1);
    link->GetRebootPloy(kId);
    // Reading the plan adds two events to the one of the clock, which makes three.
    QTRY_COMPARE(rec.events.size(), 3);
    // Two requests were answered, one log-in is in the server's output: the session was used
    // again.
    QCOMPARE(card.LogIns(), 1);
    link->GetTime(other_id);
    // The server writes this line when it gets the end message, so the first card was told and not
    // just cut off.
    QVERIFY(card.kit.child().waitForOutput("cmd: end."));
    QVERIFY(other.acceptLogIn());
}

void TcplinkCardTest::screenTestHandOver() {
    Card card;
    QVERIFY(card.Start());
    // Start() sets the card and session ports but not this one, and the link must know it before
    // SetDevId().
    VLinkSettings::Get().test_port = VlTest::freePort(card.kit.address());
    QTcpServer test_port;
    QVERIFY(test_port.listen(card.kit.address(), VLinkSettings::Get().test_port));
    QObject owner;
    auto* link = new Tcplink(&directory_, &owner);
    Recorder rec(link);
    link->SetDevId(kId);
    QTRY_COMPARE(rec.events, QStringList{"ConnectSuccess " + kId});
    QTRY_VERIFY(test_port.hasPendingConnections());
    QTcpSocket* blocks = test_port.nextPendingConnection();
    // 12 bytes that must come out at the test port unchanged.
    const QByteArray block = QByteArray::fromHex("0b0000000200000010002000");
    link->SendDebugData(block);
    QCOMPARE(ReadAtLeast(blocks, block.size()), block);
    // The settings session was left, not ended.
    QVERIFY(card.kit.child().waitForOutput("::LogOut::"));
}

// Bytes waiting, unread, in the card's end of an established connection to
// its session port, from the kernel's table.
// A started card and a link to it on a manual clock; the test may stop the
// card's server, which runs again when the case ends.
struct StoppableCard {
    // Members are destroyed from the last to the first, so the owner goes before the clock, the
    // card and the directory which its link uses. Keep that order when adding members.
    VDeviceDirectory directory;
    Card card;
    Vl::VManualClock clock;
    QObject owner;
    Tcplink* link = nullptr;
    qint64 pid = 0;
    bool Start() {
        if (!card.Start())
            return false;
        // Needed by the tests for SIGSTOP and by the destructor for SIGCONT.
        pid = card.kit.child().process().processId();
        Tcplink::SetClock(&clock);
        link = new Tcplink(&directory, &owner);
        return pid > 0;
    }
    ~StoppableCard() {
        // A stopped process does not act on a request to end until it continues, so it must run
        // before the kit shuts it down; SIGCONT does no harm to one that is running. The test for
        // pid > 0 matters because kill() with 0 would signal the test's own process group.
        if (pid > 0)
            ::kill(pid_t(pid), SIGCONT);
        // The clock is about to be destroyed with this object, so the link code must not keep its
        // address.
        Tcplink::SetClock(nullptr);
    }
};

// Reads the receive queue of the card's socket from the kernel, which works while the server is
// stopped and cannot be asked. It gives -1 when the table cannot be opened and 0 when there is no
// such connection, so a caller that waits for a number of bytes goes on waiting in both cases.
int QueuedAtCard(const QHostAddress& card, quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = QStringLiteral("%1:%2")
                                 .arg(qToBigEndian(card.toIPv4Address()), 8, 16, QLatin1Char('0'))
                                 .arg(port, 4, 16, QLatin1Char('0'))
                                 .toUpper()
                                 .toLatin1();
    // simplified() removes the padding between the columns. State 01 is an established connection,
    // which skips the listening socket on the same port. The queue column is two hex numbers, sent
    // and received; value(1) takes the second.
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // sl local remote state tx_queue:rx_queue
        if (f.size() > 4 && f[1] == local && f[3] == "01")
            return f[4].split(':').value(1).toInt(nullptr, 16);
    }
    return 0;
}

// A card stopped while the link logs in: the kernel takes the connection
// and the log-in, nobody answers. The card has its longest pause to do so.
void TcplinkCardTest::stoppedServer_data() {
    QTest::addColumn<bool>("resumes");
    QTest::newRow("resumes 1 ms before the bound") << true;
    QTest::newRow("stays stopped") << false;
}

void TcplinkCardTest::stoppedServer() {
    QFETCH(bool, resumes);
    StoppableCard c;
    QVERIFY(c.Start());
    Recorder rec(c.link);
    // SIGSTOP cannot be caught, so the server halts where it is while its sockets stay open in the
    // kernel.
    QCOMPARE(::kill(pid_t(c.pid), SIGSTOP), 0);
    c.link->GetTime(kId);
    // The log-in lies unread at the card: the link's wait for its answer runs.
    QVERIFY(VlTest::waitUntil([&] { return QueuedAtCard(c.card.kit.address(), c.card.kit.tcpPort()) >= 8; }));
    // One millisecond before the bound nothing may have been reported. The manual clock stands
    // still between the two steps, so real waiting does not use up the wait.
    Advance(c.link, &c.clock, Tcplink::SlowAnswerWaitMs() - 1);
    QCoreApplication::processEvents();
    QCOMPARE(rec.events, QStringList());
    if (resumes) {
        // The server finds the log-in in its socket and answers it; the request for the clock then
        // goes out as if there had been no pause.
        QCOMPARE(::kill(pid_t(c.pid), SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rec.events.size(), 1, 10000);
        QVERIFY(rec.events.last().startsWith(QStringLiteral("GetTime ") + kId));
        return;
    }
    Advance(c.link, &c.clock, 1);
    QTRY_COMPARE(rec.events, (QStringList{"Result 0", "GetTimeFailure 0"}));
    // The server must run again before the next request, which needs its answer.
    QCOMPARE(::kill(pid_t(c.pid), SIGCONT), 0);
    // The next request connects again and is answered.
    Tcplink::SetClock(nullptr);
    // Back on the real clock. Two events came from the failure, and the answer to this request is
    // the third.
    c.link->GetTime(kId);
    QTRY_COMPARE_WITH_TIMEOUT(rec.events.size(), 3, 10000);
    QVERIFY(rec.events.last().startsWith(QStringLiteral("GetTime ") + kId));
}

// A logo that lay unread at a stopped card when the link gave up on it is
// not stored once the card runs again: the user was told it failed.
void TcplinkCardTest::logoGivenUpOnIsNotStored() {
    StoppableCard c;
    QVERIFY(c.Start());
    Recorder rec(c.link);
    // The session is logged in before the card stops, so the logo itself
    // reaches the card's socket.
    c.link->GetTime(kId);
    // Waits for the first answer, which proves that the session is logged in and idle.
    QTRY_COMPARE(rec.events.size(), 1);
    const QByteArray picture = Pattern(3000, 'L');
    const QString upload = app_.filePath(QStringLiteral("upload"));
    QFile f(upload);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(picture);
    f.close();
    QCOMPARE(::kill(pid_t(c.pid), SIGSTOP), 0);
    StartOp(c.link, kBootLogo, kId, upload, QDateTime(), QByteArray());
    // With its frames the upload has 3210 bytes. Once 3000 lie in the card's socket, the logo has
    // left the PC, and giving up can no longer be a matter of not sending it.
    QVERIFY(VlTest::waitUntil(
        [&] { return QueuedAtCard(c.card.kit.address(), c.card.kit.tcpPort()) >= picture.size(); }));
    // The wait grows with the size of the picture, so the test asks the link for it instead of
    // using a fixed number.
    Advance(c.link, &c.clock, Tcplink::BootLogoWaitMs(picture.size()));
    // mid(1) leaves out the clock event from before the stop.
    QTRY_COMPARE(rec.events.mid(1), (QStringList{"Result 0", "SendBootScreenFailure " + kId + " 0"}));
    QCOMPARE(::kill(pid_t(c.pid), SIGCONT), 0);
    // A request answered after the resume: the card has read what lay queued.
    Tcplink::SetClock(nullptr);
    c.link->GetTime(kId);
    // One clock event, two of the failure and one new clock event make four.
    QTRY_COMPARE_WITH_TIMEOUT(rec.events.size(), 4, 10000);
    // The server collects a logo in a .part file beside its place. It may still be reading the old
    // connection when it answers on the new one, so the test waits until this file is gone before
    // it looks for the logo.
    QTRY_VERIFY(!QFile::exists(c.card.kit.cardPath(QStringLiteral("/boot/disp.bin.part"))));
    QVERIFY(!QFile::exists(c.card.kit.cardPath(QStringLiteral("/boot/disp.bin"))));
    QCOMPARE(c.card.kit.search().device.boot_screen_flag, 0);
}

void TcplinkCardTest::cardset_data() {
    // The words UPLOAD and DUMP in the arguments stand for files whose paths cardset() puts in.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("working");    // the card's setting.ss afterwards
    QTest::addColumn<QByteArrayList>("lines");  // in the tool's output
    QTest::addColumn<QList<int>>("frames");     // key, value, ... reaching the display hardware

    using R = std::vector<Vl::Wire::SettingRecord>;
    // The first record's value is two 16-bit halves: 64 * 65536 + 128 = 4194432, the number that
    // the read rows expect in the output.
    const QByteArray start = Settings(R{{3, (64u << 16) | 128u}, {9, 50}, {254, 100}, {12, 7}});
    const QByteArray other = Settings(R{{3, (64u << 16) | 128u}, {9, 80}, {254, 100}, {12, 8}, {18, 2}});
    const QString upload = QStringLiteral("UPLOAD");
    QTest::newRow("upload, moved into place")
        << QStringList{"upload", upload} << other << QByteArrayList() << QList<int>();
    QTest::newRow("upload, copied over")
        << QStringList{"upload", upload, "copy"} << other << QByteArrayList() << QList<int>();
    // The upload reaches the card but is thrown away there, so the working file must be the one
    // from before.
    QTest::newRow("upload, discarded")
        << QStringList{"upload", upload, "discard"} << start << QByteArrayList() << QList<int>();
    // With --save the new value goes into the file: record 12 changes from 7 to 9, while the other
    // records and their order stay.
    QTest::newRow("frames kept") << QStringList{"frame", "12=9", "--save"}
                                 << Settings(R{{3, (64u << 16) | 128u}, {9, 50}, {254, 100}, {12, 9}})
                                 << QByteArrayList() << QList<int>{12, 9};
    QTest::newRow("read 4") << QStringList{"read", "4"} << start << QByteArrayList{"3 4194432", "12 7"}
                            << QList<int>();
    // The line for 253 has no record in the file written before the start, so the tool's output is
    // not a mere copy of that file.
    QTest::newRow("read 8") << QStringList{"read", "8"} << start
                            << QByteArrayList{"3 4194432", "9 50", "12 7", "254 100", "253 100"}
                            << QList<int>();
    QTest::newRow("read 9") << QStringList{"read", "9", "--out", "DUMP"} << start
                            << QByteArrayList{"253 100", "12 7"} << QList<int>();
    // Three frames reach the display hardware, keys 28, 29 and 30, each with 127. Nothing is
    // saved, so the file stays as it was.
    QTest::newRow("percent 50") << QStringList{"percent", "50"} << start << QByteArrayList()
                                << QList<int>{28, 127, 29, 127, 30, 127};
}

void TcplinkCardTest::cardset() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, working);
    QFETCH(QByteArrayList, lines);
    QFETCH(QList<int>, frames);
    using R = std::vector<Vl::Wire::SettingRecord>;
    const QString setting = QStringLiteral("/home/root/dravo_data/setting.ss");
    ServerKit kit;
    // Must be there before the server starts, since this is the working file it begins with.
    kit.writeCardFile(setting, Settings(R{{3, (64u << 16) | 128u}, {9, 50}, {254, 100}, {12, 7}}));
    QVERIFY(kit.start());
    // The result is dropped on purpose: frames from the server's start should not be taken for
    // those the tool causes.
    kit.serialFrames(200);
    const QString upload = app_.filePath(QStringLiteral("upload.ss")),
                  dump = app_.filePath(QStringLiteral("dump.ss"));
    QFile f(upload);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Settings(R{{3, (64u << 16) | 128u}, {9, 80}, {254, 100}, {12, 8}, {18, 2}}));
    f.close();
    // The match is case-sensitive, so the command word "upload" stays and just the placeholder
    // becomes a path.
    args.replaceInStrings(QStringLiteral("UPLOAD"), upload);
    args.replaceInStrings(QStringLiteral("DUMP"), dump);

    const QString pc = kit.address().toString();
    QProcess tool;
    tool.setProcessEnvironment(ToolEnvironment(kit, VlTest::freePort(kit.address())));
    tool.start(VlTest::binary(QStringLiteral("vl-cardset")),
               QStringList{"--add", pc + ":" + QString::number(kit.udpPort()), kId} + args);
    // Gives up after 30 seconds, so a hanging tool fails the row instead of stopping the whole
    // run.
    QVERIFY(tool.waitForFinished(30000));
    const QByteArray out = tool.readAllStandardOutput();
    // The tool's own error text is shown as the reason for the failure.
    if (tool.exitCode() != 0)
        QFAIL(tool.readAllStandardError().constData());
    // Compared line by line, so that "12 7" is not found inside a longer line such as "12 70".
    // Other lines in the output are allowed.
    const QByteArrayList printed = out.split('\n');
    for (const QByteArray& line : lines)
        QVERIFY2(printed.contains(line), out.constData());
    // The session's end gives the display hardware the working file again:
    // wait for its last frame, then compare.
    QList<QPair<int, uint32_t>> expected;
    // The list holds key and value in turn: {12, 9} is the one frame with key 12 and value 9.
    for (int i = 0; i + 1 < frames.size(); i += 2)
        expected << qMakePair(frames[i], uint32_t(frames[i + 1]));
    // One frame more than expected, for the working file that is sent again at the end of the
    // session. Rows without expected frames still wait for that one, so the file below is read
    // after the session has ended.
    const QList<QPair<int, uint32_t>> seen = kit.serialFramesAtLeast(expected.size() + 1);
    for (const auto& frame : expected)
        QVERIFY(seen.contains(frame));
    QCOMPARE(kit.readCardFile(setting).toHex(), working.toHex());
    if (args.contains(QStringLiteral("--out"))) {
        QFile d(dump);
        QVERIFY(d.open(QIODevice::ReadOnly));
        QCOMPARE(d.readAll(), working);
    }
}

// The brightness file the link reads from the card, and the dump
// vl-cardset writes, where the PC's folder is full or read-only: each
// fails, naming the file and the system's reason, and leaves no short file.
void TcplinkCardTest::filesNotWritable_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("reason");
    // Two ways of writing times two states of the disk give four rows.
    for (const char* road : {"brightness file", "vl-cardset dump"}) {
        QTest::addRow("%s, full", road) << road << "full"
                                        << "No space left on device";
        QTest::addRow("%s, read-only", road) << road << "read-only"
                                             << "Read-only file system";
    }
}

void TcplinkCardTest::filesNotWritable() {
    QFETCH(QString, road);
    QFETCH(QString, disk);
    QFETCH(QString, reason);
    const bool bright = road == "brightness file";
    const QString target =
        bright ? Tcplink::BrightFilePath(kId) : app_.filePath(QStringLiteral("dumps/dump.ss"));
    VlTest::SmallFs fs;
    QString why;
    // The small file system stands in for the folder of the target alone. Where it cannot be
    // mounted the row is skipped with the reason, because the test would say nothing about the
    // link or the tool.
    if (!fs.Mount(QFileInfo(target).path(), 64 * 1024, &why))
        QSKIP(qPrintable(why));
    using R = std::vector<Vl::Wire::SettingRecord>;
    Card card;
    card.kit.writeCardFile(QStringLiteral("/home/root/dravo_data/luminance_file"), Pattern(1000, 'a'));
    card.kit.writeCardFile(QStringLiteral("/home/root/dravo_data/setting.ss"),
                           Settings(R{{3, (64u << 16) | 128u}, {9, 50}, {254, 100}, {12, 7}}));
    QVERIFY(card.Start());
    // The disk is filled or made read-only after the card has started and just before the file is
    // asked for.
    QVERIFY(disk == "full" ? fs.Fill() : fs.ReadOnly());

    QString told;
    if (bright) {
        QObject owner;
        auto* link = new Tcplink(&directory_, &owner);
        Recorder rec(link);
        // The lambda hangs on the owner, which goes at the end of this block, while told lives on
        // for the check below.
        connect(link, &Tcplink::Failed, &owner,
                [&told](const QString&, const QString& cause) { told = cause; });
        link->GetDevBright(kId);
        QTRY_COMPARE_WITH_TIMEOUT(rec.events, (QStringList{"Result 0", "GetDevBrightFailure " + kId}), 10000);
    } else {
        QProcess tool;
        tool.setProcessEnvironment(ToolEnvironment(card.kit, VlTest::freePort(card.kit.address())));
        tool.start(
            VlTest::binary(QStringLiteral("vl-cardset")),
            QStringList{"--add", card.kit.address().toString() + ":" + QString::number(card.kit.udpPort()),
                        kId, "read", "9", "--out", target});
        QVERIFY(tool.waitForFinished(30000));
        // The failed dump must show in the exit code too, so that a script calling the tool
        // notices it.
        QCOMPARE(tool.exitCode(), 1);
        told = QString::fromLocal8Bit(tool.readAllStandardError()).trimmed();
    }
    // Link and tool may put different words in front, so the check is on the end of the text: the
    // full path, a colon and the system's reason.
    QVERIFY2(told.endsWith(target + QStringLiteral(": ") + reason), qPrintable(told));
    // The brightness file is emptied before the card is asked (a read-only
    // disk keeps none); the dump is not there.
    if (bright && disk == "full")
        QCOMPARE(QFileInfo(target).size(), 0);
    else
        QVERIFY(!QFileInfo::exists(target));
}

// Another program holds the search port (an editor window open beside): the
// card cannot be found, and the tool says why.
void TcplinkCardTest::cardsetNamesHeldSearchPort() {
    ServerKit kit;
    // The card is running and can be reached, so the held port is the one thing that keeps the
    // tool from finding it.
    QVERIFY(kit.start());
    const QString pc = kit.address().toString();
    const quint16 search_port = VlTest::freePort(kit.address());
    QUdpSocket window;
    // The socket is bound before the tool starts and stays open until it has finished.
    QVERIFY(window.bind(kit.address(), search_port));
    QProcess tool;
    tool.setProcessEnvironment(ToolEnvironment(kit, search_port));
    // The wait is set to 2, which keeps a search that is bound to fail short.
    tool.start(VlTest::binary(QStringLiteral("vl-cardset")),
               {"--wait", "2", "--add", pc + ":" + QString::number(kit.udpPort()), kId, "read", "4"});
    QVERIFY(tool.waitForFinished(30000));
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), 1);
    // The whole line is compared, with the card, the port and the address filled in, so the user
    // can see which port to free and where.
    QVERIFY2(said.split('\n').contains(
                 QStringLiteral("vl-cardset: card %1 not found: the search port %2 of %3 is held by another "
                                "program (for example an open editor window)")
                     .arg(kId)
                     .arg(search_port)
                     .arg(pc)),
             qPrintable(said));
}

// A program of its own with a QCoreApplication and no display; it shares no state with the tests
// against the scripted card.
QTEST_GUILESS_MAIN(TcplinkCardTest)
#include "tst_tcplink_card.moc"
