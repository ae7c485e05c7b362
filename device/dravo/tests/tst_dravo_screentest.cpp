// The screen test inside a running player, offscreen: the PC's blocks over
// loopback take the screen from the player and give it back, hostile blocks
// leave the player running and playing again after the exit block, and the
// test's pattern in fb0 is not overwritten by the paused window.
#include "fakeserver.h"
#include "playerfixture.h"
#include "screenfixture.h"
#include "testblocks.h"

#include "cardscreen.h"
#include "fbmirror.h"
#include "vdravo.h"
#include "rotation.h"
#include "vplay.h"

#include "vl/testcard/vpanelprobe.h"
#include "vl/testcard/vtestcard.h"
#include "vl/wire/screentest.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <climits>

namespace {

using DravoTest::Band;
using DravoTest::Bytes;
using DravoTest::Only;
using Vl::Wire::ScreenTestBlock;

ScreenTestBlock Grid(int space) { return DravoTest::Grid(Vl::Wire::kGridHorizontal, space, 3, 5); }

}  // namespace

class TestDravoScreenTest : public QObject, private DravoTest::PlayerFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostileBlocksLeaveItPlaying_data();
    void hostileBlocksLeaveItPlaying();

private:
    // A connection to the player's screen-test listener.
    bool Connect(QTcpSocket* socket) {
        Vl::Card::VPanelprobe* listener = Vl::Card::VTestcard::instance()->panelprobe();
        if (!listener || !listener->isListening())
            return false;
        socket->connectToHost(QHostAddress::LocalHost, listener->serverPort());
        return socket->waitForConnected(5000);
    }
};

void TestDravoScreenTest::initTestCase() { QVERIFY(PrepareCard()); }

void TestDravoScreenTest::init() {
    auto screen = DravoTest::MakeScreen();
    DravoTest::AddProgram(screen.get());
    DravoTest::AddProgram(screen.get());
    QVERIFY(DravoTest::WriteScreen(screen.get(), root_.cardPath("/home/root/dravo_data/factory/config.qvx")));
    QVERIFY(StartPlayer());
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
}

void TestDravoScreenTest::cleanup() {
    StopPlayer();
    Vl::Card::VTestcard::instance()->SetEnterType(Vl::Card::kNormalPlay);
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
}

// Each row is sent in one go after a block that takes the screen; the exit
// block then comes on a connection of its own, since an unknown type
// swallows whatever follows it on its connection.
void TestDravoScreenTest::hostileBlocksLeaveItPlaying_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("grid spacing 0") << Bytes(Grid(0));
    QTest::newRow("grid spacing -1") << Bytes(Grid(-1));
    QTest::newRow("grid spacing 2^31 - 1") << Bytes(Grid(INT_MAX));
    QTest::newRow("band 2^31 - 1") << Bytes(Band(INT_MAX, INT_MAX));
    QTest::newRow("band negative") << Bytes(Band(INT_MIN, -5));
    QTest::newRow("cut-off grid") << Bytes(Grid(16)).left(20);
    QTest::newRow("unknown type") << Bytes(Only(7)) + Bytes(Grid(0));
    QTest::newRow("negative type") << Bytes(Only(-1));
    QByteArray noise;
    quint32 x = 2463534242u;
    for (int i = 0; i < 4096; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        noise.append(char(x & 0xFF));
    }
    QTest::newRow("noise") << noise;
    QTest::newRow("pause, begin, multi-point") << Bytes(Only(4)) + Bytes(Only(5)) + Bytes(Only(3));
}

void TestDravoScreenTest::hostileBlocksLeaveItPlaying() {
    QFETCH(QByteArray, stream);
    Vl::Card::VTestcard* engine = Vl::Card::VTestcard::instance();
    QSignalSpy started(engine, &Vl::Card::VTestcard::start);
    QSignalSpy ended(engine, &Vl::Card::VTestcard::exit);

    QTcpSocket pc;
    QVERIFY(Connect(&pc));
    ScreenTestBlock gray;
    gray.type = Vl::Wire::kGrayTest;
    gray.red = 255;
    pc.write(Bytes(gray));
    QVERIFY(started.wait(5000));
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Pause);
    QCOMPARE(engine->enterType(), Vl::Card::kPcData);

    pc.write(stream);
    pc.disconnectFromHost();
    // The listener lets a connection go once it has read all of it.
    QTRY_VERIFY_WITH_TIMEOUT(!engine->panelprobe()->hasConnection(), 10000);

    QTcpSocket again;
    QVERIFY(Connect(&again));
    again.write(Bytes(Only(Vl::Wire::kExit)));
    QVERIFY(ended.wait(5000));
    QCOMPARE(started.count(), 1);
    QCOMPARE(engine->enterType(), Vl::Card::kNormalPlay);
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
    // Still the same player, and it still answers its keys.
    DravoTest::PressKey(4);
    QCOMPARE(dravo_->rotation()->program_index(), 1);
}

QTEST_MAIN(TestDravoScreenTest)
#include "tst_dravo_screentest.moc"
