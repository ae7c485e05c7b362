// Pieces of the server that no client can reach yet: the senders that the
// settings session will use, the tick reader and the tick table.
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "player_link.h"
#include "kernel_monitor.h"
#include "server.h"
#include "session.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/wire.h"

using namespace Vl::Wire;

namespace {

// Tick callbacks take no argument, so each one counts in a slot of this shared array.
int s_calls[3];
void TickA() { ++s_calls[0]; }
void TickB() { ++s_calls[1]; }
void TickC() { ++s_calls[2]; }

// Does not wait: with nothing sent it returns an empty array, which is how nothingWithoutPlayer
// sees silence. One call returns at most 256 bytes.
QByteArray ReadAvailable(int fd) {
    char buf[256];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

}  // namespace

// Calls the server's functions directly in the test process, with socket pairs in place of clients
// and of the tick device. The session list and the tick table are global, so a test that sets them
// has to clear them again for the next one.
class TestServerUnits : public QObject {
    Q_OBJECT
private slots:
    void sendersToPlayer_data();
    void sendersToPlayer();
    void nothingWithoutPlayer();
    void tickSeconds();
    void tickTable();
};

void TestServerUnits::sendersToPlayer_data() {
    QTest::addColumn<int>("sender");  // 0 SmartSettingFlag, 1 PaintSlantLine, 2 NetworkError
    QTest::addColumn<unsigned>("flag");
    QTest::addColumn<QByteArray>("message");
    auto msg = [](const DravoMessage& m) {
        std::vector<uint8_t> v = m.Encode();
        return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
    };
    // The value sent is the flag turned round: 0 gives 1, and anything else, such as 1 or 5, gives
    // 0.
    QTest::newRow("smart setting 0") << 0 << 0u << msg(DravoMessage::WithValue(EN_SmartSettingState, 1));
    QTest::newRow("smart setting 1") << 0 << 1u << msg(DravoMessage::WithValue(EN_SmartSettingState, 0));
    QTest::newRow("smart setting 5") << 0 << 5u << msg(DravoMessage::WithValue(EN_SmartSettingState, 0));
    QTest::newRow("slant line 0") << 1 << 0u << msg(DravoMessage::WithValue(EN_SmartSettingDrawLine, 1));
    QTest::newRow("slant line 5") << 1 << 5u << msg(DravoMessage::WithValue(EN_SmartSettingDrawLine, 0));
    // This message carries no value, and the flag column is not used for it.
    QTest::newRow("network error") << 2 << 0u << msg(DravoMessage::Short(EN_NetworkAbnormal));
}

void TestServerUnits::sendersToPlayer() {
    QFETCH(int, sender);
    QFETCH(unsigned, flag);
    QFETCH(QByteArray, message);
    int pair[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SocketSession pc, player;
    // The PC session comes first in the list and has no usable socket, so a sender that simply
    // took the first entry would deliver nothing to the pair.
    pc.fd = -1;
    pc.subType = kSubTypeTransfer;
    player.fd = pair[0];
    player.subType = kSubTypePlayer;
    player.session = &g_playerMarker;
    std::vector<SocketSession*> list{&pc, &player};
    g_llist = &list;
    if (sender == 0)
        SmartSettingFlag(flag);
    else if (sender == 1)
        PaintSlantLine(flag);
    else
        NetworkError();
    // The list is a local variable, so the global pointer is cleared before it goes away, and
    // before the comparison, because a failing QCOMPARE returns at once.
    g_llist = nullptr;
    QCOMPARE(ReadAvailable(pair[1]), message);
    close(pair[0]);
    close(pair[1]);
}

void TestServerUnits::nothingWithoutPlayer() {
    int pair[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SocketSession pc;
    // The PC session has a working socket here, so a message sent to it by mistake would be read
    // at the other end.
    pc.fd = pair[0];
    pc.subType = kSubTypeSettings;
    pc.session = &pc;
    std::vector<SocketSession*> list{&pc};
    g_llist = &list;
    SmartSettingFlag(0);
    NetworkError();
    g_llist = nullptr;
    QCOMPARE(ReadAvailable(pair[1]), QByteArray());
    close(pair[0]);
    close(pair[1]);
}

void TestServerUnits::tickSeconds() {
    int pair[2];
    // Datagrams keep message borders, so one send is one tick for ReadTick().
    QCOMPARE(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
    auto tick = [&](int32_t code, int32_t value) {
        uint8_t m[Vl::Card::kTickMessageSize];
        Vl::Card::BuildTickMessage(code, value, m);
        send(pair[1], m, sizeof m, 0);
        return ReadTick(pair[0]);
    };
    // Every display tick counts 33 ms: the 31st makes the first second and
    // leaves 23 ms, so the next second takes 30 ticks (23 + 30 x 33 = 1013).
    for (int i = 1; i <= 30; ++i)
        QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 1), 0);
    // The 30 ticks before make 990 ms, so one more counted tick would complete the second. Neither
    // a test-key message nor a display message with value 0 may do so.
    QCOMPARE(tick(Vl::Card::kTickCodeTestKey, 1), 0);
    QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 0), 0);
    QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 1), 1);
    // 23 + 29 x 33 = 980 ms, still short of a second.
    for (int i = 1; i <= 29; ++i)
        QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 1), 0);
    QCOMPARE(tick(Vl::Card::kTickCodeDisplay, 1), 1);
    // Nothing to read is no tick.
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    // The socket was made non-blocking first, as a blocking read on an empty one would wait for
    // ever. -1 keeps "no message" apart from 0, a message that completed no second.
    QCOMPARE(ReadTick(pair[0]), -1);
    close(pair[0]);
    close(pair[1]);
}

void TestServerUnits::tickTable() {
    // Five slots: a sixth callback is ignored; a callback inserted twice runs
    // twice; removal clears the first slot that holds it.
    InsertToTick(nullptr);
    InsertToTick(TickA);
    InsertToTick(TickA);
    InsertToTick(TickB);
    InsertToTick(TickB);
    InsertToTick(TickB);
    // The slots hold A, A, B, B, B, so this one is dropped. After one TickA is removed, the second
    // insertion of TickC finds the free slot, which gives the counts 1, 3 and 1.
    InsertToTick(TickC);
    RemoveFromTick(TickA);
    InsertToTick(TickC);
    memset(s_calls, 0, sizeof s_calls);
    RunTickCallbacks();
    QCOMPARE(s_calls[0], 1);
    QCOMPARE(s_calls[1], 3);
    QCOMPARE(s_calls[2], 1);
    // One removal clears one slot, so TickB is listed three times to leave the global table empty.
    for (TickFunction f : {TickA, TickB, TickB, TickB, TickC})
        RemoveFromTick(f);
}

QTEST_GUILESS_MAIN(TestServerUnits)
#include "tst_server_units.moc"
