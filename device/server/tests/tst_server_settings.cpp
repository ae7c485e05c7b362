// The settings session and the serial link in this process: a server
// context on a temporary card, settings sessions as socket pairs through
// the session service's framing, the display hardware as a recorder.
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <future>
#include <memory>

#include "disk_worker.h"
#include "player_link.h"
#include "kernel_monitor.h"
#include "reboot_plan.h"
#include "luminancelimitcases.h"
#include "rebootplancases.h"
#include "serial_link.h"
#include "server.h"
#include "session.h"
#include "vl/card/backends.h"
#include "vl/card/simplatform.h"
#include "vl/card/cardclock.h"
#include "vl/card/commandrunner.h"
#include "vl/card/serialport.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/wire.h"
#include "vltestsupport.h"

using namespace Vl::Wire;

namespace {

// Addresses are kept in host byte order here; session() converts them with htonl() before they go
// into SocketSession::ip.
constexpr uint32_t kPcAddress = 0x0A000005;  // 10.0.0.5
// 127.0.0.1. player() logs in from here, while settings sessions come from kPcAddress by default.
constexpr uint32_t kLoopback = 0x7F000001;

using Frames = QList<QPair<int, uint32_t>>;
using Records = QList<QPair<uint32_t, uint32_t>>;

template <class Container>
QByteArray Bytes(const Container& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}
// Takes hex text grouped for reading. Multi-byte numbers in it are little-endian, so "f4010000" is
// 500 and "80008000" is 0x00800080.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
QByteArray Msg(const SettingsMessage& m) { return Bytes(m.Encode()); }
// A payload given as a plain string literal ends at its first zero byte, because it turns into a
// QByteArray through its C string. A payload holding a zero needs the constructor with a length,
// such as QByteArray(1, '\0') or QByteArray("Hall", 5).
QByteArray Cmd(uint32_t command, const QByteArray& payload = QByteArray()) {
    return Msg(SettingsMessage::Command(command, std::vector<uint8_t>(payload.begin(), payload.end())));
}
QByteArray U32(uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    return QByteArray(reinterpret_cast<const char*>(b), 4);
}
// Encodes the records in the order given, which matters because answers and uploads follow file
// order. The magic can be replaced so that a test can build a file that is well formed except for
// its first field.
QByteArray SettingBytes(const Records& records, uint16_t magic = kSettingMagic) {
    SettingFile f;
    f.magic = magic;
    for (const auto& r : records)
        f.records.push_back({r.first, r.second});
    return Bytes(f.Encode());
}

// The display hardware: every byte the server writes.
class RecordingPort : public Vl::Card::VSerialPort {
public:
    bool Open(const std::string&) override { return true; }
    int SetCommConfig(int, int, char, int) override { return 0; }
    // Reports the full length as written, so the server meets neither a short write nor an error
    // from this port.
    int Write(const uint8_t* bytes, size_t length) override {
        written.append(reinterpret_cast<const char*>(bytes), int(length));
        return int(length);
    }
    // There is no descriptor behind this port; what it receives can be seen only through written.
    int fd() const override { return -1; }
    // Grows with each Write(). Card::init() empties it after start-up and Card::frames() empties
    // it on each call, so a test sees only what its own steps caused.
    QByteArray written;
};

// Ten limit inputs of a plain card: 128 x 128, one plane; limit 1000 with
// driver kind 0.
const Records kPlainCard = {{11, 0},     {12, 0}, {18, 0}, {3, 0x00800080}, {9, 500},
                            {254, 1000}, {26, 0}, {27, 0}, {255, 0},        {4, 8},
                            {14, 16},    {37, 1}, {40, 0}, {70, 0},         {74, 0}};

// One card for one test: a temporary file tree, simulated backends, a recording serial port and a
// server context tied to them. A test writes files, calls init(), opens sessions and sends
// messages; send() and raw() serve the session in the same thread before they return, so answers,
// files and frames can be checked on the next line. Unless holdDisk is set, disk work is finished
// as part of that serving too.
class Card {
public:
    // The time zone is fixed to UTC so that the command text for setting the clock is the same on
    // any host. The command runner is one instance for the whole process, so records left by an
    // earlier Card are cleared. The serial link is put in after CreateServices(), so the one that
    // stays in the context is the one writing to port_.
    Card() : root_(QStringLiteral("Z6-0000000001")), backends_(Vl::Card::NewSimulatedCardPlatform()) {
        qputenv("TZ", "UTC");
        tzset();
        root_.activate();
        Vl::Card::VCommandRunner::instance().ClearRecorded();
        ctx_.reset(new VServerContext(*backends_, Vl::Card::VCommandRunner::instance()));
        ctx_->CreateServices();
        ctx_->serial.reset(new VSerialThread(port_, ctx_->device, ctx_->disk.get(), ctx_->commands));
    }
    // The context goes first, while the port, the backends and the card's files it was built on
    // still exist. Peers are closed afterwards, so the server does not see them hang up during
    // teardown.
    ~Card() {
        ctx_.reset();
        for (int fd : peers_)
            close(fd);
    }
    VServerContext& ctx() { return *ctx_; }
    VSerialThread& serial() { return *ctx_->serial; }
    VlTest::TempCardRoot& root() { return root_; }

    // Call it after the settings file is in place, or removed, as the test needs it. The frames
    // written during Init() are thrown away, so the first frames() call reports only what came
    // later.
    bool init() {
        const bool ok = serial().Init();
        port_.written.clear();
        return ok;
    }
    // Makes missing folders and truncates, so a shorter file leaves no tail of the old one.
    // QVERIFY in a helper returns only from the helper: if the file cannot be opened the test is
    // marked failed, but its next lines still run.
    void write(const QString& cardPath, const QByteArray& data) {
        const QString path = root_.cardPath(cardPath);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    // A missing file and an empty one both read as an empty array; use exists() where the
    // difference matters.
    QByteArray read(const QString& cardPath) const {
        QFile f(root_.cardPath(cardPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& cardPath) const { return QFile::exists(root_.cardPath(cardPath)); }
    void setting(const Records& records) { write("/home/root/dravo_data/setting.ss", SettingBytes(records)); }

    // A logged-in session from ip; the peer's end.
    int session(uint32_t subType = kSubTypeSettings, uint32_t ip = kPcAddress) {
        int pair[2];
        // On failure the test gets -1, which has no entry in sessions_. open(-1) is then false and
        // serving does nothing, so the test fails on its missing answers.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        // One thread drives both ends. If either end could block, a full or empty buffer would
        // stop the test for good, as nobody else would be there to empty or fill it.
        fcntl(pair[0], F_SETFL, O_NONBLOCK);
        fcntl(pair[1], F_SETFL, O_NONBLOCK);
        SocketSession* s = new SocketSession;
        s->fd = pair[0];
        s->ip = int(htonl(ip));
        // The context works with the session from here on. Card keeps the pointer only to find the
        // session by its peer, and looks it up in ctx_->sessions before following it.
        ctx_->sessions.push_back(s);
        peers_.push_back(pair[1]);
        sessions_[pair[1]] = s;
        // The log-in goes through the same path as any other bytes, so the server itself decides
        // what the session becomes.
        raw(pair[1], Bytes(EncodeSessionLogIn(subType)));
        // Drops whatever the log-in was answered with, so that a later received() holds only
        // answers to the test's own messages.
        received(pair[1]);
        return pair[1];
    }
    int player() { return session(kSubTypePlayer, kLoopback); }
    bool open(int peer) {
        SocketSession* s = sessions_.value(peer);
        // The list is searched before connectFlag is read, and the order matters: sessions_ still
        // holds the pointer after the server has dropped the session, and following it then could
        // reach a deleted object.
        return std::count(ctx_->sessions.begin(), ctx_->sessions.end(), s) && s->connectFlag;
    }
    // Bytes as they come from the peer, served the way the loop does.
    void raw(int peer, const QByteArray& data) {
        int done = 0;
        while (done < data.size()) {
            // MSG_NOSIGNAL turns a write to a closed session into an error instead of a SIGPIPE
            // that would end the test program. A full buffer gives EAGAIN, and serving the session
            // makes room for the next try; any other error ends the sending.
            ssize_t n = ::send(peer, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n > 0)
                done += int(n);
            else if (errno != EAGAIN)
                return;
            serve(peer);
        }
        // After data the loop has already served the session. This call matters for empty data:
        // raw(peer, QByteArray()) sends nothing and only lets the server go on with what it
        // already holds.
        serve(peer);
    }
    // A settings message behind its session prefix.
    void send(int peer, const QByteArray& message) {
        raw(peer,
            Bytes(WrapSessionMessage(kSubTypeSettings, reinterpret_cast<const uint8_t*>(message.constData()),
                                     size_t(message.size()))));
    }
    // Bytes that reached the card while it did not read, from a peer that
    // then gave up and closed its side; the card reads them only afterwards.
    void sendThenLeave(int peer, const QByteArrayList& messages) {
        QByteArray data;
        for (const QByteArray& m : messages)
            data += Bytes(WrapSessionMessage(
                kSubTypeSettings, reinterpret_cast<const uint8_t*>(m.constData()), size_t(m.size())));
        // All messages go out in one call, with no serving in between, so the server finds them
        // and the hang-up together. If they do not fit into the socket buffer at once, nothing is
        // served and the test sees no effect.
        if (::send(peer, data.constData(), size_t(data.size()), MSG_NOSIGNAL) != data.size())
            return;
        // Only the sending side is shut: the server reads the data and then the end of the stream,
        // while the descriptor stays valid until the destructor closes it.
        shutdown(peer, SHUT_WR);
        serve(peer);
    }
    // Closes the session from the server's side, unless the server has done so already. Disk work
    // is finished in both cases, so files may be checked right after.
    void end(int peer) {
        SocketSession* s = sessions_.value(peer);
        if (open(peer))
            CloseClient(*ctx_, s);
        settle();
    }
    // What waits on the disk is done and answered, as the loop would see it.
    void settle() { ctx_->disk->Finish(); }
    // True: a session that waits on the disk is left waiting.
    bool holdDisk = false;
    // Takes everything that is waiting and does not block, so "no answer" comes back as an empty
    // array. What was taken is gone: a second call returns only newer bytes.
    static QByteArray received(int peer) {
        QByteArray out;
        char buf[65536];
        ssize_t n;
        while ((n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            out.append(buf, int(n));
        return out;
    }
    // Frames written since the last call.
    Frames frames() {
        Frames out;
        const QByteArray w = port_.written;
        port_.written.clear();
        // Walks the recorded bytes in steps of one frame length. A step that does not decode is
        // left out and a short rest at the end is ignored, so a damaged frame shows up as a
        // missing one in the comparison.
        for (int i = 0; i + int(kSerialFrameLength) <= w.size(); i += int(kSerialFrameLength)) {
            uint8_t c;
            uint32_t v;
            if (DecodeSerialFrame(reinterpret_cast<const uint8_t*>(w.constData()) + i, kSerialFrameLength, &c,
                                  &v))
                out.append({c, v});
        }
        return out;
    }

private:
    // Serves one session until it has nothing more to do. The session is looked up again on each
    // pass because handling a message can close it.
    void serve(int peer) {
        for (;;) {
            SocketSession* s = sessions_.value(peer);
            if (!open(peer))
                return;
            int pending = 0;
            // FIONREAD gives 0 at the end of the stream as well as on an idle socket. Bytes
            // already read into the session no longer count here, so whole messages still held
            // there are asked for separately; stopping on pending alone would leave them
            // unanswered.
            ioctl(s->fd, FIONREAD, &pending);
            if (pending == 0 && !HasWholeMessage(*s))
                return;
            // Takes the session through the server's own handling, which may deal with fewer
            // messages than are waiting; the loop comes back for the rest.
            TcpServices(*ctx_, s);
            // Without this return a held session with whole messages would keep the loop spinning,
            // since nothing here would finish the disk job it waits for.
            if (holdDisk && s->held)
                return;  // its messages wait for the disk
            // Finishing the disk after each pass lets the next message find the files and answers
            // of the one before it.
            if (!holdDisk)
                settle();
        }
    }

    VlTest::TempCardRoot root_;
    std::unique_ptr<Vl::Card::VCardBackends> backends_;
    RecordingPort port_;
    // Declared after port_ and backends_ because it is built on both; members are destroyed in
    // reverse order of declaration.
    std::unique_ptr<VServerContext> ctx_;
    std::vector<int> peers_;
    // From the peer's descriptor to the server's session. Entries stay after a session has ended,
    // and peers are closed only in the destructor, so a descriptor number cannot return as the key
    // of another session.
    QMap<int, SocketSession*> sessions_;
};

// A file that does not decode gives an empty list, the same as one without records.
Records FileRecords(const QByteArray& file) {
    Records out;
    SettingFile f;
    if (SettingFile::Decode(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), &f))
        for (const SettingRecord& r : f.records)
            out.append({r.key, r.value});
    return out;
}
// Returns the first record with the key. A missing key, or a file that does not decode, gives
// 0xDEADBEEF rather than 0, because 0 is a value the tests expect, for instance for record 11 of
// the boot copy.
uint32_t RecordValue(const QByteArray& file, uint32_t key) {
    for (const auto& r : FileRecords(file))
        if (r.first == key)
            return r.second;
    return 0xDEADBEEF;
}

}  // namespace

// Qt Test stores data columns as QVariant, so these list types must be known to the meta-type
// system before addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(Frames)
Q_DECLARE_METATYPE(Records)

class TestServerSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: x_data() fills the table and x() then runs once for each row.
    // Each run here builds its own Card, so rows do not see each other's files.
    void answers_data();
    void answers();
    void frames_data();
    void frames();
    void luminanceLimit_data();
    void luminanceLimit();
    void realTimeSaveOfScreenSize();
    void serialIni_data();
    void serialIni();
    void savesWaitOnDiskOffTheLoop_data();
    void savesWaitOnDiskOffTheLoop();
    void identityFiles_data();
    void identityFiles();
    void settingUpload_data();
    void settingUpload();
    void fileUploads_data();
    void fileUploads();
    void uploadDoesNotOutliveItsSession();
    void uploadOfAPeerThatLeftIsDropped();
    void requestOfAPeerThatLeft_data();
    void requestOfAPeerThatLeft();
    void failedWritesAreNotConfirmed_data();
    void failedWritesAreNotConfirmed();
    void clock_data();
    void clock();
    void playerMessages();
    void rebootDelay_data();
    void rebootDelay();
    void rebootPlanFiles_data();
    void rebootPlanFiles();
    void countdownEndsInReboot();
    void countdownMeetsItsDeadline_data();
    void countdownMeetsItsDeadline();
};

// What each command answers, byte for byte, on a card with a known
// settings file (or none).
void TestServerSettings::answers_data() {
    QTest::addColumn<Records>("setting");  // empty: no file
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("answer");
    // 48 bytes are six slots of eight, a key and its value. A slot for which the file has no
    // record stays ff.
    const QByteArray none(48, '\xff');
    // The plain card has five of the records this command reports, 12, 18, 3, 4 and 14, listed in
    // the order of the file. They fill 40 bytes, and the sixth slot stays ff.
    QTest::newRow("4: parameters in file order")
        << kPlainCard << QByteArrayList{Cmd(kSetReadParameters)}
        << Hex("0c000000 00000000 12000000 00000000 03000000 80008000 04000000 08000000 0e000000 10000000 "
               "ffffffff ffffffff");
    QTest::newRow("4: none of the keys")
        << Records{{9, 1}, {254, 2}} << QByteArrayList{Cmd(kSetReadParameters)} << none;
    QTest::newRow("4: no settings file") << Records{} << QByteArrayList{Cmd(kSetReadParameters)} << none;
    // The percent is sent as 0x32, which is 50, and comes back as the tenth pair under key 253.
    // Command 13 gives no answer of its own, so these 80 bytes belong to command 8 alone.
    QTest::newRow("8: nine keys and the percent")
        << kPlainCard << QByteArrayList{Cmd(kSetLuminancePercent, "\x32"), Cmd(kSetReadLuminance)}
        << Hex("0b000000 00000000 0c000000 00000000 12000000 00000000 03000000 80008000 09000000 f4010000"
               "fe000000 e8030000 1a000000 00000000 1b000000 00000000 ff000000 00000000 fd000000 32000000");
    // Nine empty slots of eight bytes make the 72 bytes of ff. The percent does not come from the
    // file, so it is still reported, as 100 (0x64).
    QTest::newRow("8: no settings file, percent 100") << Records{} << QByteArrayList{Cmd(kSetReadLuminance)}
                                                      << QByteArray(72, '\xff') + Hex("fd000000 64000000");
    QTest::newRow("9: the working file between percent and zeros")
        << kPlainCard << QByteArrayList{Cmd(kSetDumpSettingFile)}
        << Hex("fd000000 64000000") + SettingBytes(kPlainCard) + QByteArray(8, '\0');
    // Without a file the percent pair is missing as well; only the eight closing zeros are sent.
    QTest::newRow("9: no settings file")
        << Records{} << QByteArrayList{Cmd(kSetDumpSettingFile)} << QByteArray(8, '\0');
    // The first byte counts the bytes after it: 05 is the 00 byte plus the four bytes of the
    // command, here 0x10 for 16.
    QTest::newRow("16: screen test") << kPlainCard << QByteArrayList{Cmd(kSetScreenTest)}
                                     << Hex("05 00 10000000");
    QTest::newRow("18: boot logo removed")
        << kPlainCard << QByteArrayList{Cmd(kSetRemoveBootLogo)} << Hex("05 00 12000000");
    QTest::newRow("24: no luminance file")
        << kPlainCard << QByteArrayList{Cmd(kSetReadLuminanceFile)} << Hex("0000");
    // 0x1a is 26: one byte, four of command and the 21 of a plan. A missing plan is reported as 21
    // zeros, not by silence.
    QTest::newRow("27: no plan") << kPlainCard << QByteArrayList{Cmd(kSetReadRebootPlan)}
                                 << Hex("1a 00 1b000000") + QByteArray(21, '\0');
    // A plan is 21 bytes on the wire and in the answer. The write requests below add four more
    // bytes, which do not come back when the plan is read.
    const QByteArray plan = Hex("01 0200 d4fe 03 04 05 00 01000000 07000000 82000000");
    QTest::newRow("28 then 27") << kPlainCard
                                << QByteArrayList{Cmd(kSetWriteRebootPlan, plan + U32(0)),
                                                  Cmd(kSetReadRebootPlan)}
                                << Hex("05 00 1c000000 1a 00 1b000000") + plan;
    // One byte short of a plan. The read that follows shows that nothing was stored: it still
    // answers 21 zeros.
    QTest::newRow("28 without the whole plan: no answer")
        << kPlainCard << QByteArrayList{Cmd(kSetWriteRebootPlan, plan.left(20)), Cmd(kSetReadRebootPlan)}
        << Hex("1a 00 1b000000") + QByteArray(21, '\0');
    // Known commands that stay silent and numbers with no answer are sent together. The test also
    // checks afterwards that the session is still open, so an odd command must not cost the PC its
    // connection.
    QTest::newRow("13, 22, 20, 29: no answer")
        << kPlainCard
        << QByteArrayList{Cmd(kSetLuminancePercent, "\x10"), Cmd(kSetPlayerCheck), Cmd(20), Cmd(29),
                          Cmd(0xFFFFFFFF)}
        << QByteArray();
    // An end with no data before it is answered with status 0. The count is 09: one byte, four of
    // command and four of status.
    QTest::newRow("14 end without data: status 0")
        << kPlainCard << QByteArrayList{Msg(SettingsMessage::FileEnd(kSetLuminanceFile))}
        << Hex("09 00 0e000000 00000000");
    QTest::newRow("17 data then end: status 1")
        << kPlainCard
        << QByteArrayList{Msg(SettingsMessage::FileBlock(kSetBootLogo,
                                                         reinterpret_cast<const uint8_t*>("logo"), 4)),
                          Msg(SettingsMessage::FileEnd(kSetBootLogo))}
        << Hex("09 00 11000000 01000000");
    QTest::newRow("14 with unknown flag: no answer")
        << kPlainCard << QByteArrayList{Cmd(kSetLuminanceFile, "\x05")} << QByteArray();
    QTest::newRow("14 without its flag byte: dropped")
        << kPlainCard << QByteArrayList{Cmd(kSetLuminanceFile)} << QByteArray();
}

void TestServerSettings::answers() {
    QFETCH(Records, setting);
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, answer);
    Card card;
    // Done before init(), so that the server starts with exactly this state of the file.
    if (!setting.isEmpty())
        card.setting(setting);
    else
        QFile::remove(card.root().cardPath("/home/root/dravo_data/setting.ss"));
    QVERIFY(card.init());
    const int pc = card.session();
    for (const QByteArray& r : requests)
        card.send(pc, r);
    // All answers of the row are compared as one stream, so an extra answer or a wrong order fails
    // as well. Hex text makes the difference readable in the log.
    QCOMPARE(Card::received(pc).toHex(' '), answer.toHex(' '));
    QVERIFY(card.open(pc));
}

// What reaches the display hardware.
void TestServerSettings::frames_data() {
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<Frames>("expected");
    // Sending the working file means an opening pair of frames {1, 0} and {2, 0}, its 15 records
    // in file order, and {2, 1} to close.
    const Frames upload = {{1, 0},   {2, 0},      {11, 0}, {12, 0}, {18, 0},  {3, 0x00800080},
                           {9, 500}, {254, 1000}, {26, 0}, {27, 0}, {255, 0}, {4, 8},
                           {14, 16}, {37, 1},     {40, 0}, {70, 0}, {74, 0},  {2, 1}};
    // The percent is scaled to 255 and cut to a whole number: 50 gives 50 * 255 / 100 = 127. 0 and
    // values above 100 count as 100, so they give 255.
    QTest::newRow("13 with 0: percent 100") << QByteArrayList{Cmd(kSetLuminancePercent, QByteArray(1, '\0'))}
                                            << Frames{{28, 255}, {29, 255}, {30, 255}};
    QTest::newRow("13 with 50") << QByteArrayList{Cmd(kSetLuminancePercent, "\x32")}
                                << Frames{{28, 127}, {29, 127}, {30, 127}};
    QTest::newRow("13 with 101: percent 100")
        << QByteArrayList{Cmd(kSetLuminancePercent, "\x65")} << Frames{{28, 255}, {29, 255}, {30, 255}};
    QTest::newRow("a frame passes unchanged")
        << QByteArrayList{Msg(SettingsMessage::Frame(40, 0x01020304))} << Frames{{40, 0x01020304}};
    // The count is right, 07 for the 01 byte and six more, but six bytes do not make a frame, so
    // nothing reaches the hardware.
    QTest::newRow("a frame of 6 bytes is not written")
        << QByteArrayList{Hex("07 01 a5 28 04030201")} << Frames{};
    // Nine bytes follow the count byte, which says 08.
    QTest::newRow("count byte and frame length disagree")
        << QByteArrayList{Hex("08 01 a5 28 04030201 a5 00")} << Frames{};
    QTest::newRow("10: the working file again") << QByteArrayList{Cmd(kSetRevertHardware)} << upload;
    // Here the count agrees, 09 for the 01 byte and eight more, so only the length of the frame
    // itself can cause the refusal.
    QTest::newRow("8 bytes of frame, n 9") << QByteArrayList{Hex("09 01 a5 28 04030201 a5 00")} << Frames{};
}

void TestServerSettings::frames() {
    QFETCH(QByteArrayList, requests);
    QFETCH(Frames, expected);
    Card card;
    card.setting(kPlainCard);
    QVERIFY(card.init());
    const int pc = card.session();
    for (const QByteArray& r : requests)
        card.send(pc, r);
    QCOMPARE(card.frames(), expected);
    // The session's end gives the hardware the working file again.
    card.end(pc);
    const Frames after = card.frames();
    // Checked first because first() and last() must not be called on an empty list.
    QVERIFY(!after.isEmpty());
    // The closing upload is known by its first and last frames; the records between them are
    // compared in the row for command 10.
    QCOMPARE(after.first(), qMakePair(1, 0u));
    QCOMPARE(after.last(), qMakePair(2, 1u));
}

// The limit search against values worked out independently, and inputs
// that used to index past the tables or divide by zero.
void TestServerSettings::luminanceLimit_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Records>("changes");  // on top of the plain card
    QTest::addColumn<int>("limit");
    QTest::newRow("plain card") << 0 << Records{} << 1000;
    QTest::newRow("ten planes") << 0 << Records{{18, 9}, {4, 4}} << 75;
    QTest::newRow("fourteen planes, wide pulse") << 0 << Records{{12, 4}, {18, 12}, {4, 16}, {14, 32}} << 0;
    QTest::newRow("record 26 shifts the pulse index")
        << 0 << Records{{12, 2}, {26, 1}, {18, 9}, {4, 4}} << 23;
    // Record 3 holds two 16-bit halves: here 64 in the low one and 512 in the high one. With
    // record 70 at 0 the low half would count.
    QTest::newRow("record 70 takes the high half")
        << 0 << Records{{3, 64 | (512u << 16)}, {70, 1}, {18, 9}, {4, 4}} << 68;
    QTest::newRow("kind 2") << 2 << Records{{18, 9}, {4, 4}} << 74;
    QTest::newRow("kind 6") << 6 << Records{{18, 9}, {4, 4}, {37, 3}} << 70;
    QTest::newRow("kind 8") << 8 << Records{{18, 11}, {4, 2}} << 8;
    QTest::newRow("kind 7 always passes") << 7 << Records{{18, 40}, {4, 1}} << 1000;
    QTest::newRow("kind 9 passes") << 9 << Records{{4, 300}, {40, 0}} << 1000;
    QTest::newRow("kind 9 fails") << 9 << Records{{4, 40}, {40, 15}} << 0;
    QTest::newRow("nine of ten keys") << 0 << Records{{74, 0xFFFFFFFF}} << 0;
    QTest::newRow("pulse index 16") << 0 << Records{{12, 10}, {26, 1}} << 0;
    // 0xFFFFFFFC is four short of 2^32, so adding four or more wraps round to a small number that
    // would pass a check for an upper bound. The expected limit is still 0.
    QTest::newRow("pulse index wraps") << 0 << Records{{12, 0xFFFFFFFC}, {26, 1}} << 0;
    QTest::newRow("kind 9 table index 16") << 9 << Records{{4, 300}, {40, 16}} << 0;
    QTest::newRow("kind 9 divisor 0") << 9 << Records{{4, 0}} << 0;
    // 0x80000000 times any even factor is 0 in 32 bits, so a value that is not zero in the file
    // can still end up as a zero divisor.
    QTest::newRow("kind 8 divisor wraps to 0") << 8 << Records{{4, 0x80000000}} << 0;
    QTest::newRow("kind 2 divisor wraps to 0") << 2 << Records{{4, 0x80000000}} << 0;
    QTest::newRow("kind 6 minimum over minus one")
        << 6 << Records{{3, 0x8000}, {14, 128}, {37, 16}, {4, 0xFFFFFFFF}} << 0;
    QTest::newRow("four billion planes") << 0 << Records{{18, 0xFFFFFFFE}} << 0;
    // The rows the PC's writer is held to as well.
    for (const VlTest::LuminanceLimitCase& c : VlTest::kLuminanceLimitCases)
        QTest::newRow(c.name) << 0 << VlTest::LuminanceLimitRecords(c) << int(c.limit);
}

void TestServerSettings::luminanceLimit() {
    QFETCH(int, kind);
    QFETCH(Records, changes);
    QFETCH(int, limit);
    Card card;
    Records records = kPlainCard;
    for (const auto& c : changes) {
        // Each change must hit a record the plain card has. Without this check a mistyped key
        // would change nothing, and the row would test the plain card without anyone noticing.
        bool found = false;
        for (auto& r : records) {
            if (r.first == c.first) {
                // 0xFFFFFFFF on record 74 stands for "leave it out".
                if (c.first == 74 && c.second == 0xFFFFFFFF)
                    r.first = 500;
                else
                    r.second = c.second;
                found = true;
            }
        }
        QVERIFY(found);
    }
    card.setting(records);
    // The driver kind sits in the high 16 bits of fpga. There is no init() in this test: the limit
    // is worked out from the file just written and this field.
    card.ctx().device.fpga = uint32_t(kind) << 16;
    QCOMPARE(card.serial().ComputeMaxLuminance(), limit);
}

// A screen-size frame saved in real time: record 3 changes, the limit and
// value are worked out again and saved, the boot copy carries the limit as
// record 9 and 0 as record 11; the same size again writes nothing.
void TestServerSettings::realTimeSaveOfScreenSize() {
    Card card;
    Records records = kPlainCard;
    // A value other than 0, so that the 0 found later in the boot copy can only come from the
    // server and not from the file as it was.
    records[0].second = 77;  // record 11
    records[2].second = 7;   // eight planes at scan 8
    card.setting(records);
    QVERIFY(card.init());
    const int pc = card.session();
    card.send(pc, Cmd(kSetRealTimeSaveOn));
    // Low half 64, high half 128: the screen goes from 128 x 128 to 64 wide and 128 high.
    card.send(pc, Msg(SettingsMessage::Frame(3, 0x00800040)));
    const QByteArray working = card.read("/home/root/dravo_data/setting.ss");
    QCOMPARE(RecordValue(working, 3), 0x00800040u);
    // 64 wide instead of 128 halves the line time: the limit moves from 151
    // to 152, and the value follows it down from 500.
    QCOMPARE(RecordValue(working, 254), 152u);
    QCOMPARE(RecordValue(working, 9), 152u);
    const QByteArray boot = card.read("/boot/setting.ss");
    QCOMPARE(RecordValue(boot, 9), 152u);
    QCOMPARE(RecordValue(boot, 11), 0u);
    QCOMPARE(RecordValue(boot, 3), 0x00800040u);
    // The frame itself goes through, and the lowered value follows as record 9 so that the
    // hardware matches the file. The new limit is saved but not sent.
    QCOMPARE(card.frames(), (Frames{{3, 0x00800040}, {9, 152}}));

    // With nothing changed in the file there is no new value to send either, so only the PC's own
    // frame comes out.
    card.send(pc, Msg(SettingsMessage::Frame(3, 0x00800040)));
    QCOMPARE(card.frames(), (Frames{{3, 0x00800040}}));
    card.send(pc, Cmd(kSetRealTimeSaveOff));
    QCOMPARE(card.ctx().device.width, 64);
    QCOMPARE(card.ctx().device.height, 128);
    // Saving is off again, so the frame leaves the file alone and record 9 keeps 152.
    card.send(pc, Msg(SettingsMessage::Frame(9, 5)));
    QCOMPARE(RecordValue(card.read("/home/root/dravo_data/setting.ss"), 9), 152u);
}

// serial.ini, read when SIGUSR1 came, on the loop's next pass.
void TestServerSettings::serialIni_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Frames>("expected");
    // 80 percent is 80 * 255 / 100 = 204 for frames 28 to 30. Record 9 is sent with the 500 of the
    // working file.
    const Frames lum80 = {{254, 80}, {9, 500}, {28, 204}, {29, 204}, {30, 204}};
    QTest::newRow("last line without line end") << QByteArray("kLuminance=80") << lum80;
    QTest::newRow("line end") << QByteArray("kLuminance=80\n") << lum80;
    QTest::newRow("CR LF") << QByteArray("kLuminance=80\r\n") << lum80;
    // 8388736 is 128 * 65536 + 128, the packed form of 128 x 128. A luminance of 0 goes out as 0
    // in frame 254, yet counts as 100 percent in frames 28 to 30.
    QTest::newRow("size then luminance")
        << QByteArray("kScreenSize=8388736\nkLuminance=0\n")
        << Frames{{3, 8388736}, {254, 0}, {9, 500}, {28, 255}, {29, 255}, {30, 255}};
    // The first line is 103 characters long. It must be skipped up to its line end, so that the
    // next line is read from its start and its 50 takes effect.
    QTest::newRow("overlong line skipped")
        << QByteArray("kLuminance=80" + QByteArray(90, ' ') + "\nkLuminance=50")
        << Frames{{254, 50}, {9, 500}, {28, 127}, {29, 127}, {30, 127}};
    QTest::newRow("key without value") << QByteArray("kLuminance\nother=5\n") << Frames{};
    QTest::newRow("no file") << QByteArray() << Frames{};
}

void TestServerSettings::serialIni() {
    QFETCH(QByteArray, ini);
    QFETCH(Frames, expected);
    Card card;
    card.setting(kPlainCard);
    QVERIFY(card.init());
    // A null array means that no file is written at all.
    if (!ini.isNull())
        card.write("/home/root/dravo/serial.ini", ini);
    // The file is there but no signal has come, so this pass must do nothing.
    card.serial().HandlePendingSignal();
    QCOMPARE(card.frames(), Frames{});
    // raise() returns only after the handler has run, so the next pass is sure to find the signal.
    // Without a handler in place SIGUSR1 would end the test program.
    raise(SIGUSR1);
    card.serial().HandlePendingSignal();
    card.settle();
    QCOMPARE(card.frames(), expected);
}

// What a save waits on (fsync, the boot copy, sync) runs off the loop: the
// loop serves another session meanwhile, and the saving session's answer
// and its next messages come once the disk is done, in order.
void TestServerSettings::savesWaitOnDiskOffTheLoop_data() {
    // "before" brings the session to the point where a single message, "save", starts the disk
    // work. "file" must read differently afterwards, as that is how the test knows the work was
    // done.
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArray>("save");
    QTest::addColumn<QString>("file");  // what the save changes
    QTest::addColumn<QByteArray>("answer");
    const QByteArray good = SettingBytes({{11, 1}, {12, 2}, {18, 3}, {3, 0x00200040}, {9, 700}, {254, 800}});
    const QByteArray upload = Msg(SettingsMessage::UploadPiece(
        reinterpret_cast<const uint8_t*>(good.constData()), size_t(good.size())));
    const QString working = QStringLiteral("/home/root/dravo_data/setting.ss");
    auto block = [](uint32_t command) {
        return Msg(SettingsMessage::FileBlock(command, reinterpret_cast<const uint8_t*>("data"), 4));
    };
    auto fileEnd = [](uint32_t command) { return Bytes(SettingsFileEndAnswer(command, 1).Encode()); };
    QTest::newRow("5: setting file moved")
        << QByteArrayList{Cmd(kSetUploadStart), upload} << Cmd(kSetSaveUpload) << working << QByteArray();
    QTest::newRow("6: setting file copied") << QByteArrayList{Cmd(kSetUploadStart), upload}
                                            << Cmd(kSetSaveUploadInPlace) << working << QByteArray();
    QTest::newRow("real-time save of a frame")
        << QByteArrayList{Cmd(kSetRealTimeSaveOn)} << Msg(SettingsMessage::Frame(3, 0x00800040)) << working
        << QByteArray();
    QTest::newRow("23: the stick's settings")
        << QByteArrayList{} << Cmd(kSetAdoptStickSetting) << working << QByteArray();
    QTest::newRow("14: brightness table")
        << QByteArrayList{block(kSetLuminanceFile)} << Msg(SettingsMessage::FileEnd(kSetLuminanceFile))
        << "/home/root/dravo_data/luminance_file" << fileEnd(kSetLuminanceFile);
    QTest::newRow("17: boot logo") << QByteArrayList{block(kSetBootLogo)}
                                   << Msg(SettingsMessage::FileEnd(kSetBootLogo)) << "/boot/disp.bin"
                                   << fileEnd(kSetBootLogo);
    QTest::newRow("11: name") << QByteArrayList{} << Cmd(kSetDeviceName, QByteArray("Hall", 5))
                              << "/usr/share/id/name" << QByteArray();
    QTest::newRow("19: ID") << QByteArrayList{} << Cmd(kSetDeviceId, "Z6-0000000002")
                            << "/usr/share/id/config" << QByteArray();
    const QByteArray plan = Hex("01 0200 d4fe 03 04 05 00 01000000 07000000 82000000");
    QTest::newRow("28: reboot plan") << QByteArrayList{} << Cmd(kSetWriteRebootPlan, plan + U32(0))
                                     << "/home/root/dravo_data/reboot_ploy" << Hex("05 00 1c000000");
}

void TestServerSettings::savesWaitOnDiskOffTheLoop() {
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArray, save);
    QFETCH(QString, file);
    QFETCH(QByteArray, answer);
    Card card;
    card.setting(kPlainCard);
    // Settings that differ from the plain card, for the row of command 23; with equal ones the
    // final check for a changed file could not tell whether anything happened.
    card.write("/home/root/setting.ss", SettingBytes({{3, 0x00400040}, {9, 5}, {254, 9}}));
    QVERIFY(card.init());
    const int pc = card.session();
    const int other = card.session();
    for (const QByteArray& r : before)
        card.send(pc, r);
    // Read after the preparing messages, so that the comparison covers the saving message alone.
    const QByteArray old = card.read(file);

    // The disk is busy with something else first.
    std::promise<void> diskFree;
    bool released = false;
    auto release = qScopeGuard([&] {
        if (!released)
            diskFree.set_value();  // a failed check must not leave the worker waiting
    });
    // This job keeps the worker busy until the promise is kept, and what the server posts later
    // waits behind it. The future is shared because a lambda that holds a plain std::future cannot
    // be copied.
    card.ctx().disk->Post(
        [freed = diskFree.get_future().share()] {
            freed.wait();
            return true;
        },
        nullptr);
    // Must be set before the next message. Otherwise serving would call settle() and wait for a
    // job that only this same thread can release, and the test would hang.
    card.holdDisk = true;
    const QByteArray next = Cmd(kSetScreenTest);
    const QByteArray nextAnswer = Hex("05 00 10000000");
    card.send(pc, save);
    card.send(pc, next);
    // Neither the save nor the message after it has been answered. The second one needs no disk,
    // but answering it first would break the order of the session.
    QCOMPARE(Card::received(pc), QByteArray());
    QCOMPARE(card.read(file), old);
    // The other session gets its answer while the disk is still blocked, which shows that the loop
    // itself is not waiting.
    card.send(other, next);
    QCOMPARE(Card::received(other), nextAnswer);

    // The order counts: the worker must be free before settle() waits for it. released then keeps
    // the guard from setting the promise a second time, which would throw.
    diskFree.set_value();
    released = true;
    card.holdDisk = false;
    card.settle();
    // Sends nothing; it lets the server take up the message that was held back behind the save.
    card.raw(pc, QByteArray());
    QCOMPARE(Card::received(pc).toHex(' '), (answer + nextAnswer).toHex(' '));
    QVERIFY(card.read(file) != old);
    QVERIFY(card.open(pc));
}

// The name and the ID files: only text that is fit for them replaces them.
void TestServerSettings::identityFiles_data() {
    QTest::addColumn<uint32_t>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("written");
    QTest::newRow("name") << uint32_t(kSetDeviceName) << QByteArray("Hall sign", 10) << true;
    // 249 bytes is the longest name taken; the next row, one byte longer, leaves the old name in
    // place.
    QTest::newRow("name of 249 bytes") << uint32_t(kSetDeviceName) << QByteArray(249, 'n') << true;
    QTest::newRow("name of 250 bytes") << uint32_t(kSetDeviceName) << QByteArray(250, 'n') << false;
    // The length of 4 includes the terminator, so the line break alone is the reason for the
    // refusal.
    QTest::newRow("name with a line break") << uint32_t(kSetDeviceName) << QByteArray("a\nb", 4) << false;
    QTest::newRow("empty name") << uint32_t(kSetDeviceName) << QByteArray(1, '\0') << false;
    QTest::newRow("ID") << uint32_t(kSetDeviceId) << QByteArray("Z6-0000000002") << true;
    // 13 characters and a zero. The length that counts is that of the text, so these 14 bytes pass
    // while 14 characters in the next row do not.
    QTest::newRow("ID with terminator") << uint32_t(kSetDeviceId) << QByteArray("Z6-0000000002", 14) << true;
    QTest::newRow("ID of 14") << uint32_t(kSetDeviceId) << QByteArray("Z6-00000000022") << false;
    QTest::newRow("ID with a control byte") << uint32_t(kSetDeviceId) << QByteArray("Z6-\x01") << false;
    QTest::newRow("ID beyond ASCII") << uint32_t(kSetDeviceId) << QByteArray("Z6-\xc3\xa9") << false;
    QTest::newRow("ID empty") << uint32_t(kSetDeviceId) << QByteArray(2, '\0') << false;
}

void TestServerSettings::identityFiles() {
    QFETCH(uint32_t, command);
    QFETCH(QByteArray, payload);
    QFETCH(bool, written);
    Card card;
    QVERIFY(card.init());
    const QString file = command == kSetDeviceName ? "/usr/share/id/name" : "/usr/share/id/config";
    const QByteArray before = card.read(file);
    // Reads the server's own copy in memory. The length is bounded by the array, so a field filled
    // to its last byte is not read past its end.
    auto field = [&] {
        const Vl::Wire::VDevice& d = card.ctx().device;
        return command == kSetDeviceId ? QByteArray(d.id, int(qstrnlen(d.id, sizeof d.id)))
                                       : QByteArray(d.name, int(qstrnlen(d.name, sizeof d.name)));
    };
    const QByteArray fieldBefore = field();
    const int pc = card.session();
    card.send(pc, Cmd(command, payload));
    // The text stored is the payload up to its first zero byte, so the expected value is cut there
    // too.
    QByteArray text = payload;
    if (text.indexOf('\0') >= 0)
        text.truncate(text.indexOf('\0'));
    // File and memory must change together or not at all. These commands get no answer either way,
    // so this is the only evidence of what happened.
    QCOMPARE(card.read(file), written ? text : before);
    QCOMPARE(field(), written ? text : fieldBefore);
    QCOMPARE(Card::received(pc), QByteArray());
}

// An uploaded settings file replaces the working one only when it is whole.
void TestServerSettings::settingUpload_data() {
    QTest::addColumn<QByteArray>("upload");
    QTest::addColumn<uint32_t>("save");
    QTest::addColumn<bool>("replaced");
    const Records next = {{11, 1}, {12, 2}, {18, 3}, {3, 0x00200040}, {9, 700}, {254, 800}};
    const QByteArray good = SettingBytes(next);
    QTest::newRow("moved") << good << uint32_t(kSetSaveUpload) << true;
    QTest::newRow("copied") << good << uint32_t(kSetSaveUploadInPlace) << true;
    QTest::newRow("discarded") << good << uint32_t(kSetDiscardUpload) << false;
    QTest::newRow("bad magic") << SettingBytes(next, 0x1234) << uint32_t(kSetSaveUpload) << false;
    QTest::newRow("count 0") << SettingBytes({}) << uint32_t(kSetSaveUpload) << false;
    // Adds 8, the size of one record, to a byte of the header, so the file claims more than it
    // holds.
    QByteArray longer = good;
    longer[4] = char(longer[4] + 8);
    QTest::newRow("length beyond the records") << longer << uint32_t(kSetSaveUpload) << false;
    // Three bytes short, so the last record is incomplete though the header is intact.
    QTest::newRow("cut short") << good.left(good.size() - 3) << uint32_t(kSetSaveUploadInPlace) << false;
    QTest::newRow("nothing uploaded") << QByteArray() << uint32_t(kSetSaveUpload) << false;
}

void TestServerSettings::settingUpload() {
    QFETCH(QByteArray, upload);
    QFETCH(uint32_t, save);
    QFETCH(bool, replaced);
    Card card;
    card.setting(kPlainCard);
    QVERIFY(card.init());
    const QByteArray before = card.read("/home/root/dravo_data/setting.ss");
    const int pc = card.session();
    card.send(pc, Cmd(kSetUploadStart));
    // Five bytes a piece splits the 8-byte header and the 8-byte records across messages: the
    // 56-byte file goes out in twelve pieces, the last of one byte. An empty upload sends none.
    for (int at = 0; at < upload.size(); at += 5) {
        const QByteArray piece = upload.mid(at, 5);
        card.send(pc, Msg(SettingsMessage::UploadPiece(reinterpret_cast<const uint8_t*>(piece.constData()),
                                                       size_t(piece.size()))));
    }
    card.send(pc, Cmd(save));
    const QByteArray working = card.read("/home/root/dravo_data/setting.ss");
    if (!replaced) {
        QCOMPARE(working, before);
        // The limit in use must not change either when the file is refused or discarded.
        QCOMPARE(card.serial().luminance_limit(), 1000);
        return;
    }
    // Copied in place over a longer file keeps that file's tail.
    QCOMPARE(working.left(upload.size()), upload);
    // Six records make 8 + 6 * 8 = 56 bytes, the plain card's 15 make 128. Moved into place the
    // file has 56 bytes; copied over the old one it stays at 128.
    QCOMPARE(working.size(), save == kSetSaveUpload ? upload.size() : before.size());
    QCOMPARE(card.serial().luminance_limit(), 800);
    QCOMPARE(card.serial().luminance_value(), 700);
    // Record 3 is 0x00200040: 64 in the low half for the width, 32 in the high half for the
    // height.
    QCOMPARE(card.ctx().device.width, 64);
    QCOMPARE(card.ctx().device.height, 32);
    // The upload has 1 in record 11, but the boot copy always gets 0 there, as after a real-time
    // save.
    QCOMPARE(RecordValue(card.read("/boot/setting.ss"), 11), 0u);
}

// Files 14 and 17 appear whole or not at all.
void TestServerSettings::fileUploads_data() {
    QTest::addColumn<uint32_t>("command");
    QTest::addColumn<bool>("stick");
    QTest::addColumn<QString>("target");
    QTest::newRow("brightness to flash")
        << uint32_t(kSetLuminanceFile) << false << "/home/root/dravo_data/luminance_file";
    QTest::newRow("brightness to the stick")
        << uint32_t(kSetLuminanceFile) << true << "/home/root/usb_dev/vorel/luminance_file";
    QTest::newRow("boot logo") << uint32_t(kSetBootLogo) << false << "/boot/disp.bin";
}

void TestServerSettings::fileUploads() {
    QFETCH(uint32_t, command);
    QFETCH(bool, stick);
    QFETCH(QString, target);
    Card card;
    QVERIFY(card.init());
    card.write(target, "old");
    // This file on the stick is the only difference in set-up from the flash row, and it moves the
    // target to the stick.
    if (stick)
        card.write("/home/root/usb_dev/vorel/config.qvx", "<Node/>");
    const int player = card.player();
    const int pc = card.session();
    // A running alphabet rather than one repeated letter, so that a lost or swapped block shows in
    // the comparison.
    QByteArray file;
    for (int i = 0; i < 600; ++i)
        file.append(char('a' + i % 26));
    for (int at = 0; at < file.size(); at += int(kSettingsMaxFileBlock)) {
        card.send(pc, Msg(SettingsMessage::FileBlock(
                          command, reinterpret_cast<const uint8_t*>(file.constData()) + at,
                          size_t(qMin(file.size() - at, int(kSettingsMaxFileBlock))))));
        // Checked after each block: until the end message the target keeps its old content, so
        // losing the connection or power halfway cannot leave a mixed file.
        QCOMPARE(card.read(target), QByteArray("old"));
    }
    card.send(pc, Msg(SettingsMessage::FileEnd(command)));
    QCOMPARE(Card::received(pc), Bytes(SettingsFileEndAnswer(command, 1).Encode()));
    QCOMPARE(card.read(target), file);
    if (command == kSetLuminanceFile) {
        // The flash copy is written in the stick row as well, not only the one on the stick.
        QCOMPARE(card.read("/home/root/dravo_data/luminance_file"), file);
        // The player is told about a new brightness file exactly once. For a boot logo it hears
        // nothing, and boot_screen_flag is set instead.
        QCOMPARE(Card::received(player), Bytes(DravoMessage::Short(EN_RecvBrightFile).Encode()));
        QCOMPARE(card.read(stick ? "/home/root/usb_dev/vorel/luminance_file"
                                 : "/home/root/dravo_data/luminance_file"),
                 file);
    } else {
        QCOMPARE(card.ctx().device.boot_screen_flag, 1);
        QCOMPARE(Card::received(player), QByteArray());
    }
    // Data is collected in a ".part" file beside the target; after success none may be left in
    // that folder.
    QVERIFY(
        QDir(QFileInfo(card.root().cardPath(target)).path()).entryList({"*.part"}, QDir::Files).isEmpty());
}

// A session that ends mid-upload leaves nothing behind for the next one to
// finish: neither its settings file nor its brightness file or boot logo.
void TestServerSettings::uploadDoesNotOutliveItsSession() {
    Card card;
    card.setting(kPlainCard);
    QVERIFY(card.init());
    card.write("/boot/disp.bin", "old");
    const QByteArray working = card.read("/home/root/dravo_data/setting.ss");
    const int first = card.session();
    // Three uploads are left open in one session: settings, boot logo and brightness table. Each
    // has its own temporary file, and ending the session must remove them all.
    card.send(first, Cmd(kSetUploadStart));
    const QByteArray next = SettingBytes({{3, 0x00100010}});
    card.send(first, Msg(SettingsMessage::UploadPiece(reinterpret_cast<const uint8_t*>(next.constData()),
                                                      size_t(next.size()))));
    card.send(first,
              Msg(SettingsMessage::FileBlock(kSetBootLogo, reinterpret_cast<const uint8_t*>("new"), 3)));
    card.send(first,
              Msg(SettingsMessage::FileBlock(kSetLuminanceFile, reinterpret_cast<const uint8_t*>("x"), 1)));
    card.end(first);
    QVERIFY(!card.exists("/home/root/dravo_data/setting.ss.bak"));
    QVERIFY(!card.exists("/boot/disp.bin.part"));
    QVERIFY(!card.exists("/home/root/dravo_data/luminance_file.part"));

    const int second = card.session();
    // The new session finishes uploads it did not start. The logo is answered with status 0, and
    // saving the settings has no answer, so exactly one message comes back.
    card.send(second, Msg(SettingsMessage::FileEnd(kSetBootLogo)));
    card.send(second, Cmd(kSetSaveUpload));
    QCOMPARE(Card::received(second), Bytes(SettingsFileEndAnswer(kSetBootLogo, 0).Encode()));
    QCOMPARE(card.read("/boot/disp.bin"), QByteArray("old"));
    QCOMPARE(card.read("/home/root/dravo_data/setting.ss"), working);
    QVERIFY(!card.exists("/home/root/dravo_data/luminance_file"));
}

// A card that was stopped while a file came in must not store it once it
// runs again if the sender has given up meanwhile: the sender reported a
// failure and never sees an answer.
void TestServerSettings::uploadOfAPeerThatLeftIsDropped() {
    for (uint32_t command : {uint32_t(kSetBootLogo), uint32_t(kSetLuminanceFile)}) {
        const char* target =
            command == kSetBootLogo ? "/boot/disp.bin" : "/home/root/dravo_data/luminance_file";
        // A fresh card for each command, so the first round leaves no file or session that could
        // hide a fault in the second.
        Card card;
        card.setting(kPlainCard);
        QVERIFY(card.init());
        card.write(target, "old");
        const int peer = card.session();
        // Block and end message are already waiting when the card first reads. The file is
        // complete by then, so only the sender's departure can keep it from being stored.
        card.sendThenLeave(
            peer, {Msg(SettingsMessage::FileBlock(command, reinterpret_cast<const uint8_t*>("new"), 3)),
                   Msg(SettingsMessage::FileEnd(command))});
        card.settle();
        QCOMPARE(card.read(target), QByteArray("old"));
        QVERIFY(!card.exists(QString::fromLatin1(target) + ".part"));
    }
}

// A stopped card reads a request only after its sender gave up. The clock
// it asked for is late by then, and the user was told it was not set: it
// is not applied. Other settings are still taken, as before.
void TestServerSettings::requestOfAPeerThatLeft_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("applied");
    QTest::newRow("clock") << Msg(SettingsTimeMessage(kSetClock, Q_INT64_C(1925000000000))) << false;
    QTest::newRow("name") << Cmd(kSetDeviceName, QByteArray("Hall", 5)) << true;
}

void TestServerSettings::requestOfAPeerThatLeft() {
    QFETCH(QByteArray, request);
    QFETCH(bool, applied);
    Card card;
    QVERIFY(card.init());
    const QByteArray name = card.read("/usr/share/id/name");
    // Start-up may run commands of its own; they must not count as an effect of the request.
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    card.sendThenLeave(card.session(), {request});
    card.settle();
    const auto recorded = Vl::Card::VCommandRunner::instance().Recorded();
    // A clock change is known by its "date" command. Each row asks for one thing only, so either
    // sign of change stands for that row's request.
    const bool clockSet = std::any_of(recorded.begin(), recorded.end(),
                                      [](const Vl::Card::Argv& argv) { return argv.at(0) == "date"; });
    const bool nameSet = card.read("/usr/share/id/name") != name;
    QCOMPARE(clockSet || nameSet, applied);
    // A second check that does not rely on the command list: a clock that had taken the request
    // would stand in 2031, far beyond the five seconds allowed for the test's own running time.
    const qint64 drift = Vl::Card::VCardClock::NowMs() - QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(qAbs(drift) < 5000, !clockSet);
}

// A target that cannot be replaced (a folder stands in its place): no
// confirmation, and nothing half-written left beside it.
void TestServerSettings::failedWritesAreNotConfirmed_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("answer");
    // Long enough to be accepted as a plan, so the missing answer in this row comes from the
    // failed write and not from the length.
    const QByteArray plan(21, '\x01');
    QTest::newRow("28") << "/home/root/dravo_data/reboot_ploy"
                        << QByteArrayList{Cmd(kSetWriteRebootPlan, plan + U32(0))} << QByteArray();
    for (uint32_t command : {uint32_t(kSetLuminanceFile), uint32_t(kSetBootLogo)}) {
        QTest::newRow(qPrintable(QString::number(command)))
            << (command == kSetBootLogo ? "/boot/disp.bin" : "/home/root/dravo_data/luminance_file")
            << QByteArrayList{Msg(SettingsMessage::FileBlock(command, reinterpret_cast<const uint8_t*>("x"),
                                                             1)),
                              Msg(SettingsMessage::FileEnd(command))}
            << Bytes(SettingsFileEndAnswer(command, 0).Encode());
    }
}

void TestServerSettings::failedWritesAreNotConfirmed() {
    QFETCH(QString, target);
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, answer);
    Card card;
    QVERIFY(card.init());
    // Makes a folder with the name of the target file. A file cannot be renamed over a folder, so
    // the last step of the save fails even when the data itself was written.
    QVERIFY(QDir().mkpath(card.root().cardPath(target)));
    const int player = card.player();
    const int pc = card.session();
    for (const QByteArray& r : requests)
        card.send(pc, r);
    QCOMPARE(Card::received(pc).toHex(' '), answer.toHex(' '));
    // A failure must not be announced elsewhere: the player gets no message, and boot_screen_flag
    // stays 0.
    QCOMPARE(Card::received(player), QByteArray());
    QVERIFY(!card.exists(target + ".part"));
    QCOMPARE(card.ctx().device.boot_screen_flag, 0);
}

// Command 12 sets the card's clock through the runner's argv and answers
// only then; 15 reads the card's clock.
void TestServerSettings::clock_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("set");
    // 1925000000 seconds is 2031-01-01 02:13:20 UTC, the text expected in the "date" command.
    QTest::newRow("2031") << Q_INT64_C(1925000000000) << true;
    QTest::newRow("before 1970") << Q_INT64_C(-1000) << false;
    // This is 2100-01-01 00:00:00 UTC, the first instant past the accepted range.
    QTest::newRow("after 2099") << Q_INT64_C(4102444800000) << false;
    QTest::newRow("int64 minimum") << std::numeric_limits<qint64>::min() << false;
}

void TestServerSettings::clock() {
    QFETCH(qint64, ms);
    QFETCH(bool, set);
    Card card;
    QVERIFY(card.init());
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    const int pc = card.session();
    card.send(pc, Msg(SettingsTimeMessage(kSetClock, ms)));
    const auto recorded = Vl::Card::VCommandRunner::instance().Recorded();
    QCOMPARE(Card::received(pc), set ? Hex("05 00 0c000000") : QByteArray());
    if (set) {
        // The reboot plan is reloaded on the new clock; that rewrites the
        // boot copy of the settings and syncs.
        const std::vector<Vl::Card::Argv> expected = {
            {"date", "-s", "2031-01-01 02:13:20"}, {"hwclock", "-w"}, {"sync"}};
        // The whole list is compared, so the order is checked too: hwclock -w copies the system
        // time to the hardware clock and must come after date has set it.
        QVERIFY(recorded == expected);
    } else {
        // A refused time must not run even part of the sequence, or the hardware clock could be
        // written without need.
        QVERIFY(recorded.empty());
    }
    card.send(pc, Cmd(kSetReadClock));
    SettingsMessage answer;
    const QByteArray back = Card::received(pc);
    QVERIFY(SettingsMessage::Decode(reinterpret_cast<const uint8_t*>(back.constData()), size_t(back.size()),
                                    &answer));
    QCOMPARE(back.size(), int(kSettingsTimeAnswerLength));
    int64_t now = 0;
    QVERIFY(answer.S64At(0, &now));
    // After a refused time the card still shows the host's time. The five seconds leave room for
    // the time that passes between setting and reading.
    const qint64 expected = set ? ms : QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(qAbs(now - expected) < 5000, qPrintable(QString::number(now - expected)));
}

// The commands that only talk to the player.
void TestServerSettings::playerMessages() {
    Card card;
    QVERIFY(card.init());
    const int player = card.player();
    const int pc = card.session();
    // The value reaches the player turned round: 1 becomes 0 and 0 becomes 1, and 2 is not passed
    // on. The smart-setting commands do the same, with off sent as 1 and on as 0. Five commands
    // therefore make four messages.
    card.send(pc, Cmd(kSetSlantLine, U32(1)));
    card.send(pc, Cmd(kSetSlantLine, U32(0)));
    card.send(pc, Cmd(kSetSlantLine, U32(2)));
    card.send(pc, Cmd(kSetSmartSettingOff));
    card.send(pc, Cmd(kSetSmartSettingOn));
    QByteArray expected;
    expected += Bytes(DravoMessage::WithValue(EN_SmartSettingDrawLine, 0).Encode());
    expected += Bytes(DravoMessage::WithValue(EN_SmartSettingDrawLine, 1).Encode());
    expected += Bytes(DravoMessage::WithValue(EN_SmartSettingState, 1).Encode());
    expected += Bytes(DravoMessage::WithValue(EN_SmartSettingState, 0).Encode());
    QCOMPARE(Card::received(player).toHex(' '), expected.toHex(' '));
    card.send(pc, Cmd(kSetEnd));
    QVERIFY(!card.open(pc));
}

namespace {
// Time for the reboot countdown, moved by hand. It is shared by the tests below and some do not
// reset it, so they may rely only on how far it moves and not on where it starts.
int64_t g_monotonicMs = 0;
int64_t ManualMonotonic() { return g_monotonicMs; }
const QString kPlanPath = QStringLiteral("/home/root/dravo_data/reboot_ploy");
QByteArray PlanBytes(const VRebootSession& s) { return Bytes(s.Encode()); }
}  // namespace

// The delay through the file and the card's clock, as the settings session
// arms it after storing a plan.
void TestServerSettings::rebootDelay_data() { VlTest::AddRebootPlanRows(); }

void TestServerSettings::rebootDelay() {
    QFETCH(QByteArray, plan);
    QFETCH(QDateTime, cardTime);
    QFETCH(qint64, seconds);
    Card card;
    QVERIFY(card.init());
    // In place before the plan arrives, because the countdown is armed when the plan is stored and
    // must start on the same clock that later moves it.
    SetRebootMonotonicClock(card.ctx(), ManualMonotonic);
    g_monotonicMs = 1000000;
    QVERIFY(Vl::Card::VCardClock::Set(cardTime.toMSecsSinceEpoch()));
    const int pc = card.session();
    card.send(pc, Cmd(kSetWriteRebootPlan, plan));
    QCOMPARE(Card::received(pc), Hex("05 00 1c000000"));
    QCOMPARE(card.read(kPlanPath), plan);
    QCOMPARE(RebootSecondsLeft(card.ctx()), seconds);
    // The remaining time follows the monotonic clock, not the tick count.
    if (seconds > 2) {
        // The seconds left are rounded up: with 3600 s to go, 1.5 s later 3598.5 remain and 3599
        // is reported. Rows with 2 s or less are left out, so the step does not reach the reboot.
        g_monotonicMs += 1500;
        RebootTimer(card.ctx());
        QCOMPARE(RebootSecondsLeft(card.ctx()), seconds - 1);
        // Two more ticks with the clock standing still must not take anything off.
        RebootTimer(card.ctx());
        RebootTimer(card.ctx());
        QCOMPARE(RebootSecondsLeft(card.ctx()), seconds - 1);
    }
    SetRebootMonotonicClock(card.ctx(), nullptr);
}

// What a new file does to a running countdown of 3600 s.
void TestServerSettings::rebootPlanFiles_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("seconds");
    VRebootSession week;
    week.enable = 1;
    week.hour = 5;
    week.plan_type = 1;
    // Bit 1 is Monday. The test sets the card to Monday, 6 January 2031, 03:00, so this plan for
    // 05:00 gives 7200 s, clearly different from the 3600 s already running.
    week.week_mask = 1u << 1;
    VRebootSession off = week;
    off.enable = 0;
    QTest::newRow("enable 0 stops") << PlanBytes(off) << qint64(-1);
    // One byte short of a plan: the file is ignored and the running countdown goes on, unlike
    // enable 0, which stops it.
    QTest::newRow("20 bytes leave it") << PlanBytes(week).left(20) << qint64(3600);
    QTest::newRow("a longer file's first 21 count") << PlanBytes(week) + "xyz" << qint64(7200);
    QTest::newRow("no file leaves it") << QByteArray() << qint64(3600);
}

void TestServerSettings::rebootPlanFiles() {
    QFETCH(QByteArray, file);
    QFETCH(qint64, seconds);
    Card card;
    QVERIFY(card.init());
    SetRebootMonotonicClock(card.ctx(), ManualMonotonic);
    QVERIFY(
        Vl::Card::VCardClock::Set(QDateTime(QDate(2031, 1, 6), QTime(3, 0), Qt::UTC).toMSecsSinceEpoch()));
    // The plan that runs first: each day at 04:00, one hour after the time the card was set to,
    // hence the 3600 s.
    VRebootSession day;
    day.enable = 1;
    day.hour = 4;
    day.day_interval = 1;
    card.write(kPlanPath, PlanBytes(day));
    ReloadRebootPloy(card.ctx());
    card.settle();  // the boot copy is made on the disk worker
    QCOMPARE(RebootSecondsLeft(card.ctx()), qint64(3600));
    if (file.isEmpty())
        QVERIFY(QFile::remove(card.root().cardPath(kPlanPath)));
    else
        card.write(kPlanPath, file);
    ReloadRebootPloy(card.ctx());
    card.settle();
    QCOMPARE(RebootSecondsLeft(card.ctx()), seconds);
    // Armed twice, the timer still runs once a tick: one reboot, not two.
    if (seconds > 0) {
        ReloadRebootPloy(card.ctx());
        card.settle();
        // Loading a plan runs commands of its own, so they are dropped before the reboots are
        // counted.
        Vl::Card::VCommandRunner::instance().ClearRecorded();
        g_monotonicMs += seconds * 1000;
        // The first tick finds the time used up and reboots. The second one, at the same instant,
        // must find the countdown gone.
        card.ctx().RunTickCallbacks();
        card.ctx().RunTickCallbacks();
        int reboots = 0;
        for (const auto& argv : Vl::Card::VCommandRunner::instance().Recorded())
            reboots += argv == Vl::Card::Argv{"reboot"};
        QCOMPARE(reboots, 1);
        QCOMPARE(RebootSecondsLeft(card.ctx()), qint64(-1));
    }
    SetRebootMonotonicClock(card.ctx(), nullptr);
}

// The end of the countdown: record 9 of the boot copy zeroed, sync, reboot;
// a restart of the server puts record 254's value back.
void TestServerSettings::countdownEndsInReboot() {
    Card card;
    card.setting(kPlainCard);
    QVERIFY(card.init());
    SetRebootMonotonicClock(card.ctx(), ManualMonotonic);
    QVERIFY(Vl::Card::VCardClock::Set(
        QDateTime(QDate(2031, 1, 6), QTime(2, 59, 58), Qt::UTC).toMSecsSinceEpoch()));
    VRebootSession day;
    day.enable = 1;
    day.hour = 3;
    day.day_interval = 1;
    card.write(kPlanPath, PlanBytes(day));
    ReloadRebootPloy(card.ctx());
    card.settle();
    const QByteArray boot = card.read("/boot/setting.ss");
    // While no reboot is in progress the boot copy has record 254's value, 1000, in record 9; the
    // working file has 500 there.
    QCOMPARE(RecordValue(boot, 9), 1000u);
    QCOMPARE(RebootSecondsLeft(card.ctx()), qint64(2));
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    // Ticks come faster than the seconds pass: nothing happens early.
    for (int i = 0; i < 5; ++i)
        card.ctx().RunTickCallbacks();
    QVERIFY(Vl::Card::VCommandRunner::instance().Recorded().empty());
    g_monotonicMs += 2000;
    card.ctx().RunTickCallbacks();
    // sync comes before reboot, so that the changed boot copy is on the card before it goes down.
    const std::vector<Vl::Card::Argv> expected = {{"sync"}, {"reboot"}};
    QVERIFY(Vl::Card::VCommandRunner::instance().Recorded() == expected);
    const QByteArray marked = card.read("/boot/setting.ss");
    QCOMPARE(marked.size(), boot.size());
    // The header takes 8 bytes and each record 8, and record 9 is the fifth in the file, so it
    // starts at 8 + 4 * 8 = 40. Its key stays and only its value becomes 0.
    QCOMPARE(marked.mid(40, 8), Hex("09000000 00000000"));
    // The change is made in place: the bytes before and after that one record are the same as
    // before.
    QCOMPARE(marked.left(40) + marked.mid(48), boot.left(40) + boot.mid(48));
    // The server starts again: the boot copy gets record 9 back.
    ReloadRebootPloy(card.ctx());
    card.settle();
    QCOMPARE(RecordValue(card.read("/boot/setting.ss"), 9), 1000u);
    SetRebootMonotonicClock(card.ctx(), nullptr);
}

// Display ticks at a frame rate, fed as the loop reads them: the restart
// comes within one frame of the planned instant. Counting tick-seconds
// (33 ms a tick) made it up to 1.2 s late at 25 Hz, and the card clock's
// milliseconds up to 1 s more.
void TestServerSettings::countdownMeetsItsDeadline_data() {
    QTest::addColumn<int>("hz");
    QTest::addColumn<int>("msBefore");  // card clock this long before the planned instant
    QTest::newRow("25 Hz, 2 s") << 25 << 2000;
    QTest::newRow("25 Hz, 120 s") << 25 << 120000;
    // Not a whole number of seconds: it is reported as 120 s left, but the reboot is still due
    // after 119.1 s.
    QTest::newRow("25 Hz, 119.1 s") << 25 << 119100;
    QTest::newRow("30 Hz, 120 s") << 30 << 120000;
    QTest::newRow("60 Hz, 119.6 s") << 60 << 119600;
}

void TestServerSettings::countdownMeetsItsDeadline() {
    QFETCH(int, hz);
    QFETCH(int, msBefore);
    Card card;
    card.setting(kPlainCard);
    QVERIFY(card.init());
    SetRebootMonotonicClock(card.ctx(), ManualMonotonic);
    // Starting from 0 makes g_monotonicMs the time since the plan was armed, so it can be compared
    // with msBefore directly.
    g_monotonicMs = 0;
    VRebootSession day;
    day.enable = 1;
    day.hour = 3;
    day.day_interval = 1;
    card.write(kPlanPath, PlanBytes(day));
    // The card's clock runs on meanwhile: the restart may come this much early.
    QElapsedTimer setToArmed;
    setToArmed.start();
    const QDateTime plannedAt(QDate(2031, 1, 6), QTime(3, 0), Qt::UTC);
    QVERIFY(Vl::Card::VCardClock::Set(plannedAt.addMSecs(-msBefore).toMSecsSinceEpoch()));
    ReloadRebootPloy(card.ctx());
    card.settle();
    // The most the card's clock can have moved on between being set and being read for the plan.
    // The countdown is shorter by up to this much.
    const int64_t drift = setToArmed.elapsed();
    // Rounds up to whole seconds: 119100 ms gives (119100 + 999) / 1000 = 120.
    QCOMPARE(RebootSecondsLeft(card.ctx()), qint64((msBefore + 999) / 1000));
    Vl::Card::VCommandRunner::instance().ClearRecorded();

    int pair[2];
    // Datagrams keep each tick a message of its own, so one ServeTick() call cannot read two at
    // once or half of one.
    QCOMPARE(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    uint8_t tick[Vl::Card::kTickMessageSize];
    Vl::Card::BuildTickMessage(Vl::Card::kTickCodeDisplay, 1, tick);
    // Ends at the first recorded command, so g_monotonicMs keeps the time of the tick that caused
    // it. The bound is twice the ticks needed, 6000 for 120 s at 25 Hz, so a reboot that does not
    // come fails the test instead of hanging it.
    for (int64_t n = 1;
         Vl::Card::VCommandRunner::instance().Recorded().empty() && n <= 2LL * hz * msBefore / 1000; ++n) {
        // Worked out from the tick number and not added up, so rounding does not pile up: at 30 Hz
        // tick 30 is at 1000 ms, while adding 33 ms each time would give 990.
        g_monotonicMs = n * 1000 / hz;
        QCOMPARE(send(pair[1], tick, sizeof tick, 0), ssize_t(sizeof tick));
        ServeTick(card.ctx(), pair[0]);
    }
    close(pair[0]);
    close(pair[1]);
    SetRebootMonotonicClock(card.ctx(), nullptr);
    const std::vector<Vl::Card::Argv> expected = {{"sync"}, {"reboot"}};
    QVERIFY(Vl::Card::VCommandRunner::instance().Recorded() == expected);
    const int64_t late = g_monotonicMs - msBefore;
    // At most one frame late, which is 40 ms at 25 Hz and 16 ms at 60 Hz, and early by no more
    // than the time that passed while arming.
    QVERIFY2(late >= -drift && late <= 1000 / hz, qPrintable(QString("%1 ms late").arg(late)));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestServerSettings)
#include "tst_server_settings.moc"
