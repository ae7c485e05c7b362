// The simulated sensor: datagrams under the card root become key presses
// and luminance readings; anything else is dropped.
#include "sensorinterface.h"
#include "vltestsupport.h"

#include <QSignalSpy>
#include <QtTest>

class TestSensorLink : public QObject {
    Q_OBJECT

private slots:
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
            QCOMPARE(marks.count(), 2);
            QCOMPARE(marks.at(0).at(0).toInt(), luminance);
        } else {
            QCOMPARE(marks.count(), 1);
        }
        QCOMPARE(sensor_->GetLuminance(), 7u << 16);
    }

private:
    VlTest::TempCardRoot root_;
    Vl::SensorInterface* sensor_ = nullptr;
};

QTEST_GUILESS_MAIN(TestSensorLink)
#include "tst_sensorlink.moc"
