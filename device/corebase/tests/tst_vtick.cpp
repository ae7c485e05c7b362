/*
 * Feeds datagrams to the running VTick and checks which of its signals come out, and in what
 * order. initTestCase puts a temporary card root in force before it asks for the tick, then logs
 * each signal by name in events_. All rows share that list, so dispatch empties it before it sends
 * anything.
 */
#include "tick.h"
#include "vltestsupport.h"
#include "vplay.h"

#include "vl/card/tickchannel.h"

#include <QtTest>

using Vl::VTick;
using namespace Vl::Card;

namespace {

QByteArray Message(int32_t code, int32_t value) {
    uint8_t msg[kTickMessageSize];
    BuildTickMessage(code, value, msg);
    return QByteArray(reinterpret_cast<const char*>(msg), int(sizeof msg));
}

}  // namespace

class TestTick : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dispatch_data();
    void dispatch();

private:
    VlTest::TempCardRoot card_;
    QStringList events_;
};

void TestTick::initTestCase() {
    QVERIFY(card_.isValid());
    card_.activate();
    VTick* tick = VTick::instance();
    QVERIFY(tick->isRunning());
    // With this as context, a signal raised in another thread is queued to the test's own thread,
    // so events_ needs no lock.
    connect(tick, &VTick::tick, this, [this] { events_ << "tick"; });
    connect(tick, &VTick::sys_tick, this, [this] { events_ << "sys_tick"; });
    connect(tick, &VTick::ScreenTest, this, [this] { events_ << "ScreenTest"; });
}

void TestTick::dispatch_data() {
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QStringList>("events");

    QByteArray oversized = Message(kTickCodeDisplay, 1) + QByteArray(200, '\x01');
    QByteArray late_code(200, '\0');  // a test key beyond the 128 bytes that are read
    late_code.replace(130, kTickMessageSize, Message(kTickCodeTestKey, 1));

    QTest::newRow("display tick while stopped")
        << false << QList<QByteArray>{Message(98, 1)} << QStringList{"sys_tick"};
    // The list is compared in order, so tick must come before sys_tick.
    QTest::newRow("display tick while playing")
        << true << QList<QByteArray>{Message(98, 1)} << QStringList{"tick", "sys_tick"};
    QTest::newRow("display tick, value 0") << true << QList<QByteArray>{Message(98, 0)} << QStringList{};
    QTest::newRow("test key, value 2") << false << QList<QByteArray>{Message(97, 2)} << QStringList{};
    QTest::newRow("test key") << false << QList<QByteArray>{Message(97, 1)} << QStringList{"ScreenTest"};
    QTest::newRow("unknown code") << true << QList<QByteArray>{Message(99, 1)} << QStringList{};
    // Cut at 16 bytes, the message keeps its header alone; at 20, in the next row, it also has the
    // four-byte code but no value.
    QTest::newRow("header only") << false << QList<QByteArray>{Message(98, 1).left(16)} << QStringList{};
    QTest::newRow("code without value")
        << false << QList<QByteArray>{Message(98, 1).left(20)} << QStringList{};
    QTest::newRow("oversized, then the next message")
        << false << QList<QByteArray>{oversized, Message(97, 1)} << QStringList{"sys_tick", "ScreenTest"};
    QTest::newRow("content past the read size") << false << QList<QByteArray>{late_code} << QStringList{};
}

// Each row ends with a test-key message, so the row is done once its
// ScreenTest arrived.
void TestTick::dispatch() {
    QFETCH(bool, playing);
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QStringList, events);
    Vl::VPlay::instance()->SetState(playing ? Vl::EN_Play : Vl::EN_Stop);
    events_.clear();
    // Signals that a row does not expect land ahead of this last ScreenTest, so the comparison
    // sees them even when the row expects none.
    datagrams << Message(97, 1);
    events << "ScreenTest";
    for (const QByteArray& d : datagrams) {
        // QtTest fails a test whose ignored message never comes, so the log line is announced once
        // for each valid test key: twice in the "test key" row.
        if (d == Message(97, 1))
            QTest::ignoreMessage(QtDebugMsg, ">>>>>>>>>>>>>>>>>>run testcard\n");
        QCOMPARE(SendTickDatagram(d.constData(), size_t(d.size())), 1);
    }
    // The size is needed as well as the last name: the "test key" row expects two ScreenTest, and
    // the first alone would end the wait. It also keeps last() off an empty list.
    QVERIFY(
        VlTest::waitUntil([&] { return events_.size() >= events.size() && events_.last() == "ScreenTest"; }));
    QCOMPARE(events_, events);
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
}

QTEST_GUILESS_MAIN(TestTick)
#include "tst_vtick.moc"
