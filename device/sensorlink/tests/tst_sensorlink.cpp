// The simulated sensor: datagrams under the card root become key presses
// and luminance readings; anything else is dropped. vl-sensor sends them
// from outside.
#include "sensorinterface.h"
#include "vltestsupport.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// The tests share one sensor object, so a level set by one row is still there in the next.
class TestSensorLink : public QObject {
    Q_OBJECT

private slots:
    // The root must be active before GetInstance, whose first call binds the socket under it. The
    // luminance can be checked for 0 only here, before a test sends a level.
    void initTestCase() {
        QVERIFY(root_.isValid());
        root_.activate();
        sensor_ = Vl::SensorInterface::GetInstance();
        QCOMPARE(sensor_->GetLuminance(), 0u);  // no reading yet
    }

    void datagrams_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("key");        // expected key, -1 none
        QTest::addColumn<int>("luminance");  // expected level, -1 none
        QTest::newRow("key") << QByteArray("key 5") << 5 << -1;
        QTest::newRow("key with newline") << QByteArray("key 26\n") << 26 << -1;
        QTest::newRow("luminance") << QByteArray("lum 300") << -1 << 300;
        QTest::newRow("highest level") << QByteArray("lum 65535") << -1 << 65535;
        // 65535 and 65536 lie on either side of the limit. The "-1" of the next row fails earlier,
        // when it is converted to an unsigned number.
        QTest::newRow("level beyond 16 bits") << QByteArray("lum 65536") << -1 << -1;
        QTest::newRow("negative level") << QByteArray("lum -1") << -1 << -1;
        QTest::newRow("unknown word") << QByteArray("temp 20") << -1 << -1;
        QTest::newRow("not a number") << QByteArray("key x") << -1 << -1;
        QTest::newRow("missing value") << QByteArray("key") << -1 << -1;
    }
    void datagrams() {
        QFETCH(QByteArray, datagram);
        QFETCH(int, key);
        QFETCH(int, luminance);
        QSignalSpy keys(sensor_, &Vl::SensorInterface::RecvKeyPress);
        QVERIFY(Vl::SendSensorDatagram(datagram));
        // A marker datagram behind it shows the first one has been handled.
        QSignalSpy marks(sensor_, &Vl::SensorInterface::RecvLuminance);
        // Datagrams keep their order, so once level 7 arrives the first one has been handled or
        // dropped, with no need to wait out a time limit for the dropped ones. The marks spy
        // misses nothing although it is made after the first send: the socket is read only when
        // the event loop runs.
        QVERIFY(Vl::SendSensorDatagram("lum 7"));
        QVERIFY(
            VlTest::waitUntil([&] { return marks.count() > 0 && marks.last().at(0).toInt() == 7; }, 2000));
        if (key < 0) {
            QCOMPARE(keys.count(), 0);
        } else {
            QCOMPARE(keys.count(), 1);
            QCOMPARE(keys.at(0).at(0).toInt(), key);
        }
        if (luminance >= 0) {
            // For "lum 300" the spy holds 300 and then the marker's 7, hence two entries.
            QCOMPARE(marks.count(), 2);
            QCOMPARE(marks.at(0).at(0).toInt(), luminance);
        } else {
            QCOMPARE(marks.count(), 1);
        }
        QCOMPARE(sensor_->GetLuminance(), 7u << 16);
    }

    void tool_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("key");        // expected key, -1 none
        QTest::addColumn<int>("luminance");  // expected level, -1 none
        QTest::newRow("key") << QStringList{"key", "21"} << 0 << 21 << -1;
        QTest::newRow("luminance") << QStringList{"lum", "300"} << 0 << -1 << 300;
        // 27 and 0 lie just outside 1..26. The tool keeps this range itself and exits with 2;
        // Handle passes on any whole number as a key.
        QTest::newRow("key out of range") << QStringList{"key", "27"} << 2 << -1 << -1;
        QTest::newRow("key 0") << QStringList{"key", "0"} << 2 << -1 << -1;
        QTest::newRow("level out of range") << QStringList{"lum", "65536"} << 2 << -1 << -1;
        QTest::newRow("not a number") << QStringList{"key", "2x"} << 2 << -1 << -1;
        QTest::newRow("unknown word") << QStringList{"press", "2"} << 2 << -1 << -1;
        QTest::newRow("missing value") << QStringList{"key"} << 2 << -1 << -1;
    }
    void tool() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(int, key);
        QFETCH(int, luminance);
        QSignalSpy keys(sensor_, &Vl::SensorInterface::RecvKeyPress);
        QSignalSpy levels(sensor_, &Vl::SensorInterface::RecvLuminance);
        QProcess tool;
        tool.start(VlTest::binary("vl-sensor"), QStringList{"--card-root", root_.path()} + arguments);
        // This wait does not run the test's event loop, so the datagram stays queued in the socket
        // until keys.wait or levels.wait below. Those need the signal to come after they start.
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), exitCode);
        if (key >= 0) {
            QVERIFY(keys.wait(5000));
            QCOMPARE(keys.at(0).at(0).toInt(), key);
        }
        if (luminance >= 0) {
            QVERIFY(levels.wait(5000));
            QCOMPARE(levels.at(0).at(0).toInt(), luminance);
        }
        // The marker has to be the only thing that arrives: one level and no key prove that the
        // tool sent nothing for arguments it refused.
        if (exitCode != 0) {
            QVERIFY(Vl::SendSensorDatagram("lum 7"));
            QVERIFY(levels.wait(5000));
            QCOMPARE(keys.count(), 0);
            QCOMPARE(levels.count(), 1);
        }
    }
    // No sensor is bound under the other root, so the send fails. Exit code 1 tells that apart
    // from the 2 for bad arguments.
    void toolWithoutPlayer() {
        VlTest::TempCardRoot other;
        QProcess tool;
        tool.start(VlTest::binary("vl-sensor"), {"--card-root", other.path(), "key", "1"});
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 1);
    }

private:
    VlTest::TempCardRoot root_;
    Vl::SensorInterface* sensor_ = nullptr;
};

QTEST_GUILESS_MAIN(TestSensorLink)
#include "tst_sensorlink.moc"
