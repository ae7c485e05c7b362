// A whole simulated card: the real control server and the real player in
// one temporary card root. A program sent to the server is played, and the
// composed screen shows the page image that was sent. A brightness file sent
// through the settings session sets the display hardware's brightness as
// the card's clock passes its times, and the remote and the light sensor
// move it.
#include "screenfixture.h"

#include "cardscreen.h"
#include "sensorinterface.h"
#include "serverkit.h"
#include "vltestsupport.h"

#include <QPainter>
#include <QtTest>

#include <sys/socket.h>

namespace {

using DravoTest::Attributes;
using DravoTest::Differences;
using DravoTest::Page;

Attributes Default(int percent) {
    return {{"bs_setting", "bs_default"}, {"bs_default_brightness", QString::number(percent)}};
}

QByteArray Request(const Vl::Wire::SettingsMessage& m) {
    return ServerKit::frame(m.Encode(), Vl::Wire::kSubTypeSettings);
}

}  // namespace

class TestDravoCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void transferIsPlayed();
    void reconnectAfterServerRestart();
    void brightnessTable();
    void brightnessKeysAndSensor();

private:
    // Sets the card's clock (UTC) through the settings session.
    void SetClock(const QDateTime& utc);
    // Sends a brightness file through the settings session, as the PC does.
    void SendBrightFile(const Attributes& attributes);
    // The percents the server passed to the display hardware, read until
    // count have come or the time is up.
    QList<uint32_t> Percents(int count, int timeout_ms = 5000);
    // A program folder as the PC sends it: config.qvx and the page image.
    QString MakeProgram(const QString& name, const QImage& page);
    // Sends the folder, then waits until the screen shows page; the time
    // from the end of the transfer to that frame.
    qint64 SendAndWait(const QString& folder, const QImage& page);
    int Logins() { return dravo_.output().count("Login server success"); }

    ServerKit kit_;
    VlTest::Child dravo_;
    QTemporaryDir work_;
};

void TestDravoCard::initTestCase() {
    QVERIFY(work_.isValid());
    kit_.root().setSetting("server_address", kit_.address().toString());
    QVERIFY(kit_.start());
    QProcessEnvironment env = VlTest::cardEnvironment(kit_.root().path());
    QVERIFY(dravo_.start(VlTest::binary("dravo"), {}, env));
    QVERIFY(dravo_.waitForOutput("GUI thread ID"));
    QTRY_COMPARE_WITH_TIMEOUT(Logins(), 1, 5000);
}

void TestDravoCard::cleanupTestCase() { dravo_.stop(); }

QString TestDravoCard::MakeProgram(const QString& name, const QImage& page) {
    const QString folder = work_.path() + "/" + name;
    DravoTest::WritePageProgram(folder, page);
    return folder;
}

qint64 TestDravoCard::SendAndWait(const QString& folder, const QImage& page) {
    const int fd = kit_.pcSession();
    if (fd < 0) {
        qWarning("no transfer session");
        return -1;
    }
    ProgramSender pc(fd);
    if (!pc.sendFolder(folder)) {
        qWarning("transfer failed: %s", kit_.output().right(2000).constData());
        return -1;
    }
    // The transfer ends when the PC leaves the session (the descriptor
    // itself belongs to the kit).
    ::shutdown(fd, SHUT_RDWR);
    QElapsedTimer since_end;
    since_end.start();
    // The area stands at (32, 16) of the window, the window at (128, 0).
    const QRect region(128 + 32, 16, 64, 32);
    const bool shown = VlTest::waitUntil(
        [&] { return Differences(Vl::Card::ComposeScreen(kit_.root().path(), region), page) == 0; }, 10000);
    return shown ? since_end.elapsed() : -1;
}

void TestDravoCard::transferIsPlayed() {
    const QImage page = Page(Qt::blue, Qt::yellow);
    const qint64 ms = SendAndWait(MakeProgram("first", page), page);
    QVERIFY2(ms >= 0, dravo_.output().right(3000).constData());
    qInfo("transfer end to first frame of the new program: %lld ms", ms);

    // The PNG that the compose tool writes shows the page, pixel for pixel.
    const QString png = work_.path() + "/screen.png";
    QProcess compose;
    compose.start(VlTest::binary("vl-fbcompose"), {"--card-root", kit_.root().path(), "--out", png, "--x",
                                                   "160", "--y", "16", "--width", "64", "--height", "32"});
    QVERIFY(compose.waitForFinished(10000));
    QCOMPARE(compose.exitCode(), 0);
    QCOMPARE(Differences(QImage(png), page), 0);

    // The player told the server its window size, which went to the display
    // hardware as serial command 3.
    bool size_sent = false;
    for (const auto& frame : kit_.serialFrames(500))
        size_sent = size_sent || (frame.first == 3 && frame.second == (128u | (64u << 16)));
    QVERIFY(size_sent);
}

void TestDravoCard::reconnectAfterServerRestart() {
    kit_.child().stop();
    QVERIFY(kit_.start(false));  // the serial line stays linked
    QTRY_COMPARE_WITH_TIMEOUT(Logins(), 2, 5000);
    const QImage page = Page(Qt::green, Qt::magenta);
    QVERIFY2(SendAndWait(MakeProgram("second", page), page) >= 0, dravo_.output().right(3000).constData());
}

void TestDravoCard::SetClock(const QDateTime& utc) {
    const int fd = kit_.pcSession(Vl::Wire::kSubTypeSettings);
    QVERIFY(fd >= 0);
    QVERIFY(ServerKit::sendAll(
        fd, Request(Vl::Wire::SettingsTimeMessage(Vl::Wire::kSetClock, utc.toMSecsSinceEpoch()))));
    QCOMPARE(ServerKit::recvExact(fd, 6).toHex(), QByteArray("05000c000000"));
    QVERIFY(ServerKit::sendAll(fd, Request(Vl::Wire::SettingsMessage::Command(Vl::Wire::kSetEnd))));
    QVERIFY(ServerKit::closedByPeer(fd));
}

void TestDravoCard::SendBrightFile(const Attributes& attributes) {
    QByteArray file;
    Vl::VXmlDataAccess().WriteNode(DravoTest::MakeBrightFile(attributes).get(), file);
    const int fd = kit_.pcSession(Vl::Wire::kSubTypeSettings);
    QVERIFY(fd >= 0);
    for (int at = 0; at < file.size(); at += int(Vl::Wire::kSettingsMaxFileBlock)) {
        const QByteArray block = file.mid(at, int(Vl::Wire::kSettingsMaxFileBlock));
        QVERIFY(ServerKit::sendAll(
            fd, Request(Vl::Wire::SettingsMessage::FileBlock(
                    Vl::Wire::kSetLuminanceFile, reinterpret_cast<const uint8_t*>(block.constData()),
                    size_t(block.size())))));
    }
    QVERIFY(ServerKit::sendAll(fd, Request(Vl::Wire::SettingsMessage::FileEnd(Vl::Wire::kSetLuminanceFile))));
    const auto stored = Vl::Wire::SettingsFileEndAnswer(Vl::Wire::kSetLuminanceFile, 1).Encode();
    QCOMPARE(ServerKit::recvExact(fd, int(stored.size())), ServerKit::bytes(stored));
    QVERIFY(ServerKit::sendAll(fd, Request(Vl::Wire::SettingsMessage::Command(Vl::Wire::kSetEnd))));
    QVERIFY(ServerKit::closedByPeer(fd));
}

QList<uint32_t> TestDravoCard::Percents(int count, int timeout_ms) {
    QList<uint32_t> percents;
    QList<QPair<int, uint32_t>> frames;
    QElapsedTimer t;
    t.start();
    while (percents.size() < count && t.elapsed() < timeout_ms) {
        frames += kit_.serialFrames(100);
        // A percent is (254, p), (9, value), then 28, 29 and 30 with its
        // level; a record 254 of an upload of setting.ss is not one.
        percents.clear();
        for (int i = 0; i + 4 < frames.size(); ++i) {
            const uint32_t p = frames[i].second;
            const uint32_t level = p * 255 / 100;
            if (frames[i].first == 254 && frames[i + 1].first == 9 && frames[i + 2] == qMakePair(28, level) &&
                frames[i + 3] == qMakePair(29, level) && frames[i + 4] == qMakePair(30, level))
                percents << p;
        }
    }
    return percents;
}

// The table 06:00 -> 80, 18:00 -> 40 (the screen is on UTC, as the card).
void TestDravoCard::brightnessTable() {
    const Attributes table{{"bs_setting", "bs_custom"},
                           {"bs_custom_time_1", "06:00:00"},
                           {"bs_custom_brightness_1", "80"},
                           {"bs_en_1", "1"},
                           {"bs_custom_time_2", "18:00:00"},
                           {"bs_custom_brightness_2", "40"},
                           {"bs_en_2", "1"}};
    const QDate day(2030, 6, 3);
    SetClock(QDateTime(day, QTime(17, 59, 55), Qt::UTC));
    kit_.serialFrames(200);
    SendBrightFile(table);
    QCOMPARE(Percents(1), QList<uint32_t>{80});
    // The card's clock passes 18:00 within seconds; anything sent between
    // would come before the percent awaited next.
    QCOMPARE(Percents(1, 15000), QList<uint32_t>{40});
    SetClock(QDateTime(day.addDays(1), QTime(5, 59, 55), Qt::UTC));
    QCOMPARE(Percents(1, 15000), QList<uint32_t>{80});
    // Loaded before the day's first time: yesterday's last is in force.
    SetClock(QDateTime(day, QTime(3, 0), Qt::UTC));
    SendBrightFile(table);
    QCOMPARE(Percents(1), QList<uint32_t>{40});
}

void TestDravoCard::brightnessKeysAndSensor() {
    SendBrightFile(Default(47));
    QCOMPARE(Percents(1), QList<uint32_t>{47});
    QVERIFY(Vl::SendSensorDatagram("key 5"));
    QCOMPARE(Percents(1), QList<uint32_t>{50});
    QVERIFY(kit_.readCardFile("/home/root/dravo_data/luminance_file")
                .contains("<Attribute Name=\"bs_default_brightness\">50</Attribute>"));

    SendBrightFile({{"bs_setting", "bs_automatic"}});
    QVERIFY(Vl::SendSensorDatagram("lum 210"));
    // Each second of the player's, the reading goes out again.
    const QList<uint32_t> sent = Percents(3);
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.last(), 31u);
}

QTEST_MAIN(TestDravoCard)
#include "tst_dravo_card.moc"
