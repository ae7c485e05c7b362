// The listener for the PC's test dialog on loopback: blocks cut from the
// stream however it was chunked, the tail of a cut stream, one connection at
// a time, its settings, and an engine fed hostile blocks through it.
#include "fbfixture.h"
#include "vltestsupport.h"

#include "vl/testcard/vpanelprobe.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/screentest.h"

#include <QTcpSocket>
#include <QtTest>

#include <climits>
#include <random>

using Vl::Card::VPanelprobe;
using Vl::Card::VTestcard;
using VlTest::Argb;
using VlTest::FbCard;
namespace W = Vl::Wire;

namespace {

// One helper serves blocks that carry a size and blocks that carry a colour: a is both width and
// red, b both height and green. Bytes(W::kGrayTest, 0, 255) is thus a full green.
QByteArray Bytes(int type, int a = 0, int b = 0, int space = 16) {
    W::ScreenTestBlock block;
    block.type = type;
    block.width = block.red = a;
    block.height = block.green = b;
    block.color_mode = 3;
    block.space = space;
    block.time = 1;
    block.flags = 0x1E;
    const std::vector<uint8_t> v = block.Encode();
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// True means the bytes were handed to the system, not that the listener has read them, so callers
// still wait for a signal or a state. TCP may also join or split what separate calls send.
bool Send(QTcpSocket* socket, const QByteArray& bytes) {
    socket->write(bytes);
    return socket->waitForBytesWritten(5000);
}

}  // namespace

class TstTestcardListener : public QObject {
    Q_OBJECT

private slots:
    // Every test listens on this address with port 0, which lets the system pick a free port; the
    // tests then ask serverPort() for the real one.
    void initTestCase() { address_ = VlTest::uniqueLoopbackAddress(); }
    void framing_data();
    void framing();
    void settings_data();
    void settings();
    void newerConnectionTakesOver();
    void engineThroughListener();

private:
    QHostAddress address_;
};

void TstTestcardListener::framing_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("blocks");
    const QByteArray grid = Bytes(W::kGridTest, 255, 255);
    const QByteArray band = Bytes(W::kColorBand, 256, 100);
    const QByteArray solid = Bytes(W::kGrayTest, 1, 2);
    const QByteArray exit = Bytes(W::kExit);
    QTest::newRow("one block") << QList<QByteArray>{grid} << QList<QByteArray>{grid};
    QTest::newRow("merged") << QList<QByteArray>{solid + band + exit} << QList<QByteArray>{solid, band, exit};
    // Cuts after 5 and after 25 bytes, so no chunk is a whole block and one block must come out
    // only when all three are in.
    QTest::newRow("split") << QList<QByteArray>{grid.left(5), grid.mid(5, 20), grid.mid(25)}
                           << QList<QByteArray>{grid};
    QTest::newRow("split across blocks")
        << QList<QByteArray>{band + grid.left(3), grid.mid(3)} << QList<QByteArray>{band, grid};
    // Ten bytes reach past the type, so the unfinished block is still delivered when the stream
    // ends; in the rows below, one to three bytes don't complete a type and are dropped.
    QTest::newRow("short at the end")
        << QList<QByteArray>{band, grid.left(10)} << QList<QByteArray>{band, grid.left(10)};
    // Cut inside its type it is no block: read as type 0 it would fill the
    // screen black.
    QTest::newRow("lone byte at the end")
        << QList<QByteArray>{exit + QByteArray(1, '\0')} << QList<QByteArray>{exit};
    QTest::newRow("type cut at the end") << QList<QByteArray>{exit + band.left(3)} << QList<QByteArray>{exit};
    QTest::newRow("nothing but a cut type") << QList<QByteArray>{band.left(2)} << QList<QByteArray>{};
    // A type that isn't known gives no length to cut at, so the valid band block behind it is not
    // split off but arrives as part of the same data.
    QTest::newRow("unknown type takes the rest")
        << QList<QByteArray>{Bytes(9) + band} << QList<QByteArray>{Bytes(9) + band};
}

void TstTestcardListener::framing() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, blocks);
    VPanelprobe probe;
    QVERIFY(probe.Init(address_.toString(), 0));
    // The spies are attached before the client connects, so no early signal can be missed.
    QSignalSpy received(&probe, &VPanelprobe::RecvData);
    QSignalSpy failed(&probe, &VPanelprobe::Result);
    QTcpSocket client;
    client.connectToHost(address_, probe.serverPort());
    QVERIFY(client.waitForConnected(5000));
    for (const QByteArray& chunk : chunks)
        QVERIFY(Send(&client, chunk));
    // Closing is part of the test: the end of the stream is what releases a short last block.
    client.disconnectFromHost();
    QTRY_COMPARE(received.count(), blocks.size());
    for (int i = 0; i < blocks.size(); ++i)
        QCOMPARE(received.at(i).at(0).toByteArray(), blocks.at(i));
    QTRY_VERIFY(!probe.hasConnection());
    QCOMPARE(received.count(), blocks.size());  // nothing more once the stream has ended
    QCOMPARE(failed.count(), 0);
}

void TstTestcardListener::settings_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("defaults") << QStringList{} << "0.0.0.0" << 8875;
    // The general bind_address replaces only the default address and leaves the port at 8875. In
    // the row after it screen_test_address wins over bind_address, although both are set.
    QTest::newRow("the card's bind address")
        << QStringList{"bind_address", "127.0.0.9"} << "127.0.0.9" << 8875;
    QTest::newRow("its own") << QStringList{"bind_address", "127.0.0.9",        "screen_test_address",
                                            "127.0.0.7",    "screen_test_port", "18875"}
                             << "127.0.0.7" << 18875;
}

void TstTestcardListener::settings() {
    QFETCH(QStringList, lines);
    FbCard card(64, 48);
    // The list holds names and values in turn, so the loop steps by two; the empty list of the
    // defaults row sets nothing.
    for (int i = 0; i + 1 < lines.size(); i += 2)
        card.setSetting(lines[i], lines[i + 1]);
    QFETCH(QString, address);
    QFETCH(int, port);
    QCOMPARE(VPanelprobe::SettingAddress(), address);
    // QCOMPARE wants the same type on both sides, hence the cast of the port to int.
    QCOMPARE(int(VPanelprobe::SettingPort()), port);
}

void TstTestcardListener::newerConnectionTakesOver() {
    VPanelprobe probe;
    QVERIFY(probe.Init(address_.toString(), 0));
    QSignalSpy received(&probe, &VPanelprobe::RecvData);
    QTcpSocket first, second;
    first.connectToHost(address_, probe.serverPort());
    QVERIFY(first.waitForConnected(5000));
    QVERIFY(Send(&first, Bytes(W::kColorBand, 1, 2).left(7)));  // cut short
    // Makes sure the first connection has been taken on before the second one is opened; otherwise
    // there would be nothing to take over from.
    QTRY_VERIFY(probe.hasConnection());

    // Created before the second client connects, because the listener may close the first one as
    // soon as that happens.
    QSignalSpy firstClosed(&first, &QTcpSocket::disconnected);
    second.connectToHost(address_, probe.serverPort());
    QVERIFY(second.waitForConnected(5000));
    QVERIFY(firstClosed.wait(5000));
    // The older stream's cut block is dropped with it, not glued to the
    // newer one.
    QVERIFY(Send(&second, Bytes(W::kPause)));
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toByteArray(), Bytes(W::kPause));
}

void TstTestcardListener::engineThroughListener() {
    FbCard card(480, 400);
    // The settings have to be in place before the engine is built, since it is already listening
    // when its constructor returns.
    card.setSetting("screen_test_address", address_.toString());
    card.setSetting("screen_test_port", "0");
    // Time moves only through Advance(), so the test needs no real waiting. The clock is declared
    // before the engine that holds a pointer to it and so outlives it.
    Vl::VManualClock clock;
    VTestcard::Options options;
    options.clock = &clock;
    VTestcard engine(options);
    QVERIFY(engine.panelprobe() && engine.panelprobe()->isListening());
    QSignalSpy started(&engine, &VTestcard::start);
    QSignalSpy exited(&engine, &VTestcard::exit);
    QSignalSpy blocks(engine.panelprobe(), &VPanelprobe::RecvData);

    // The fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(char(rng()));
    // Grid spacings of 0, -1 and INT_MAX and band sizes of INT_MAX try out division, stepping and
    // overflow in the drawing; the last entry is a grid block cut to 30 bytes.
    const QList<QByteArray> hostile{
        Bytes(W::kGridTest, 255, 255, 0),       Bytes(W::kGridTest, 255, 255, -1),
        Bytes(W::kGridTest, 255, 255, INT_MAX), Bytes(W::kColorBand, INT_MAX, INT_MAX),
        Bytes(W::kColorBand, INT_MAX, 100),     Bytes(W::kGridTest, 255, 255, 16).left(30),
    };
    QTcpSocket pc;
    pc.connectToHost(address_, engine.panelprobe()->serverPort());
    QVERIFY(pc.waitForConnected(5000));
    for (const QByteArray& block : hostile) {
        const int before = blocks.count();
        QVERIFY(Send(&pc, block));
        const auto* raw = reinterpret_cast<const uint8_t*>(block.constData());
        // Only a block whose length matches its type is waited for. The cut one stays incomplete
        // while the stream is open, and waiting for its signal would run into the time-out.
        if (W::ScreenTestBlockLength(raw, size_t(block.size())) == size_t(block.size()))
            QTRY_VERIFY(blocks.count() > before);
        engine.Tick();
    }
    // An unknown type, then noise: whatever arrives with it is dropped.
    QVERIFY(Send(&pc, Bytes(9) + noise));
    pc.disconnectFromHost();
    QTRY_VERIFY(!engine.panelprobe()->hasConnection());
    // Twenty steps of 300 take the clock 6000 further, with a tick after each, so the engine also
    // has to keep running on whatever the bad blocks left behind.
    for (int i = 0; i < 20; ++i) {
        clock.Advance(300);
        engine.Tick();
    }
    // Many blocks on one connection count as one start, and neither the noise nor the lost
    // connection may count as an exit.
    QCOMPARE(started.count(), 1);
    QCOMPARE(exited.count(), 0);

    // The dialog comes back: a colour, then its close.
    QTcpSocket again;
    again.connectToHost(address_, engine.panelprobe()->serverPort());
    QVERIFY(again.waitForConnected(5000));
    // Blocks from the first connection are already in the spy, so the new one is recognised by
    // growth and not by a fixed number.
    const int before = blocks.count();
    QVERIFY(Send(&again, Bytes(W::kGrayTest, 0, 255)));
    QTRY_VERIFY(blocks.count() > before);
    QCOMPARE(engine.enterType(), Vl::Card::kPcData);
    engine.Tick();
    QCOMPARE(card.at(300, 300), Argb(0, 255, 0));
    QVERIFY(Send(&again, Bytes(W::kExit)));
    // The exit block takes effect with no Tick() in between, and enterType() is back at normal
    // play by the time the signal has been seen.
    QTRY_COMPARE(exited.count(), 1);
    QCOMPARE(engine.enterType(), Vl::Card::kNormalPlay);
}

QTEST_GUILESS_MAIN(TstTestcardListener)
#include "tst_testcard_listener.moc"
