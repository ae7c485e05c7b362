// The player's side of the server link against a fake server on loopback:
// log-in, the messages the player acts on (whole, coalesced and split), the
// screen size it reports, reconnection after the server went away, the
// reboot it asks for when the time switch closes the screen.
#include "fakeserver.h"
#include "screenfixture.h"

#include "serverlink.h"
#include "vdravo.h"
#include "rotation.h"
#include "messagebox.h"
#include "timeswitch.h"
#include "remotekeys.h"
#include "stick.h"
#include "serverlink.h"
#include "vappconfig.h"
#include "vplay.h"
#include "vmonitorusb.h"
#include "vl/testcard/vpanelprobe.h"
#include "vl/testcard/vtestcard.h"

#include "vl/card/cardconfig.h"
#include "vl/card/commandrunner.h"
#include "vl/time/vclock.h"
#include "vltestsupport.h"

#include "vl/wire/bytes.h"
#include "vl/wire/dravo.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

using DravoTest::FakeServer;
using DravoTest::Msg;

// The player logs "EN_PowerState" for each message 11 it acts on; the
// count tells when a marker sent behind other messages has been read.
int g_power_states = 0;
int g_loads = 0;  // ends of transfers handled, each with its load
QtMessageHandler g_previous_handler = nullptr;

void CountPowerStates(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text == QLatin1String("EN_PowerState"))
        ++g_power_states;
    if (text == QLatin1String("EN_RecvProgramFinish"))
        ++g_loads;
    if (g_previous_handler)
        g_previous_handler(type, context, text);
}

}  // namespace

class TestDravoServerLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginAndScreenSize();
    void messages_data();
    void messages();
    void transferStartAndEndInOneRead();
    void transferEndWithStickProgram();
    void messageSplitOverReads();
    void reconnectAfterServerRestart();
    void stickStateAndSettingFile();
    void silentServerDoesNotStopDrawing();
    void stickPulledOut_data();
    void stickPulledOut();
    void timeSwitchEndAsksForReboot();

private:
    QString factory() const { return root_.cardPath("/home/root/dravo_data/factory"); }
    void WriteScreen(int programs = 1, const DravoTest::Attributes& attributes = {}) {
        auto screen = DravoTest::MakeScreen({{"width", "96"}, {"height", "48"}});
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            screen->SetAttribute(it.key(), it.value());
        for (int i = 0; i < programs; ++i)
            DravoTest::AddProgram(screen.get());
        QVERIFY(DravoTest::WriteScreen(screen.get(), factory() + "/config.qvx"));
    }
    void Send(const QByteArray& bytes) {
        QVERIFY(server_->player());
        server_->player()->write(bytes);
        server_->player()->flush();
    }

    void StartPlayer() {
        dravo_.reset(new Vl::VDravo(Vl::VDravoPlatform::Simulated(&clock_)));
        dravo_->show();
    }

    VlTest::TempCardRoot root_;
    Vl::VManualClock clock_;
    quint16 port_ = 0;
    std::unique_ptr<FakeServer> server_;
    std::unique_ptr<Vl::VDravo> dravo_;
};

void TestDravoServerLink::initTestCase() {
    g_previous_handler = qInstallMessageHandler(CountPowerStates);
    QVERIFY(root_.isValid());
    port_ = VlTest::freePort();
    root_.setSetting("tcp_port", QString::number(port_));
    root_.setSetting("watchdog_port", QString::number(VlTest::freePort()));
    root_.setSetting("screen_test_address", "127.0.0.1");
    root_.setSetting("screen_test_port", QString::number(VlTest::freePort()));
    // One scan for each stick put in: the cases drive the rest.
    root_.setSetting("usb_scan_ms", "600000");
    root_.activate();
}

void TestDravoServerLink::init() {
    server_.reset(new FakeServer);
    QVERIFY(server_->listen(port_));
    WriteScreen();
    StartPlayer();
    QTRY_VERIFY(server_->player() != nullptr);
}

void TestDravoServerLink::cleanup() {
    dravo_.reset();
    server_.reset();
    Vl::Card::VTestcard::instance()->SetEnterType(Vl::Card::kNormalPlay);
}

void TestDravoServerLink::loginAndScreenSize() {
    QCOMPARE(server_->logins(), 1);
    QVERIFY(dravo_->server_link()->socket() >= 0);
    // After the load the player reports its window: 96 | 48 << 16.
    QTRY_VERIFY(server_->received().contains(Msg(Vl::Wire::EN_ScreenSize, 96 | (48 << 16))));
}

void TestDravoServerLink::messages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("expect");
    QTest::newRow("1 transfer begins") << Msg(1) << "loading";
    QTest::newRow("8 smart setting on") << Msg(8, 0) << "paused";
    QTest::newRow("8 smart setting off") << Msg(8, 1) << "resumed";
    QTest::newRow("8 without its value") << Msg(8) << "playing";
    // Any state but 0 ends the smart setting, as the server only sends 0 and 1.
    QTest::newRow("8 state out of range") << Msg(8, 7) << "resumed";
    QTest::newRow("9 network lost") << Msg(9) << "network";
    QTest::newRow("10 draw the line") << Msg(10, 0) << "line";
    QTest::newRow("10 back to play") << Msg(10, 1) << "playing";
    QTest::newRow("11 power state") << Msg(11, 1) << "playing";
    QTest::newRow("12 transfer unfinished") << Msg(12) << "dropped";
    QTest::newRow("unknown code") << Msg(42) << "playing";
}

void TestDravoServerLink::messages() {
    QFETCH(QByteArray, message);
    QFETCH(QString, expect);
    Vl::VPlay* play = Vl::VPlay::instance();
    QCOMPARE(play->state(), Vl::EN_Play);
    if (expect == "resumed") {
        Send(Msg(8, 0));
        QTRY_VERIFY(dravo_->keys()->smart_setting());
    }
    QPointer<Vl::Card::VPanelprobe> listener = Vl::Card::VTestcard::instance()->panelprobe();
    QPointer<Vl::VNode> tree = dravo_->rotation()->screen();
    const int power_states = g_power_states;
    Send(message);
    // A marker behind the message: once it has been acted on, so has the message.
    Send(Msg(11, 0));
    QTRY_VERIFY_WITH_TIMEOUT(g_power_states > power_states, 5000);
    if (expect == "loading") {
        QVERIFY(dravo_->message_box()->shown());
        QCOMPARE(play->state(), Vl::EN_Stop);
        QVERIFY(dravo_->rotation()->area_widgets().isEmpty());
    } else if (expect == "paused") {
        QVERIFY(dravo_->keys()->smart_setting());
        QCOMPARE(play->state(), Vl::EN_Pause);
    } else if (expect == "resumed") {
        QVERIFY(!dravo_->keys()->smart_setting());
        QCOMPARE(play->state(), Vl::EN_Play);
    } else if (expect == "network") {
        QVERIFY(listener.isNull());  // a new one took its place
        QVERIFY(Vl::Card::VTestcard::instance()->panelprobe());
    } else if (expect == "line") {
        QVERIFY(Vl::Card::VTestcard::instance()->enterType() != Vl::Card::kNormalPlay);
    } else if (expect == "dropped") {
        QCOMPARE(dravo_->rotation()->screen(), nullptr);
        QCOMPARE(dravo_->rotation()->current_program(), nullptr);
        QCOMPARE(play->state(), Vl::EN_Stop);  // play stops before the tree goes
        QVERIFY(dravo_->rotation()->area_widgets().isEmpty());
        QTRY_VERIFY(tree.isNull());
    } else {
        QCOMPARE(play->state(), Vl::EN_Play);
        QCOMPARE(dravo_->rotation()->screen(), tree.data());
        QVERIFY(!dravo_->keys()->smart_setting());
        QCOMPARE(Vl::Card::VTestcard::instance()->enterType(), Vl::Card::kNormalPlay);
    }
}

void TestDravoServerLink::transferStartAndEndInOneRead() {
    QPointer<Vl::VNode> tree = dravo_->rotation()->screen();
    WriteScreen(2);  // the transfer brought a new screen
    Send(Msg(1) + Msg(2));
    QTRY_VERIFY(dravo_->rotation()->screen() != tree.data() && dravo_->rotation()->screen());
    QCOMPARE(dravo_->rotation()->screen()->children().size(), 2);
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
    QVERIFY(!dravo_->message_box()->shown());
}

void TestDravoServerLink::transferEndWithStickProgram() {
    // The server says where the program went: to the stick (then it is
    // played from there) or to flash, also while a stick is in (one the
    // server found too small or too full). A server that does not say sent
    // it to the stick whenever one was in. Without a stick, a screen file
    // left at its mount point is not played.
    const QString stick = root_.cardPath("/home/root/usb_dev/vorel");
    QVERIFY(QDir().mkpath(stick));
    auto screen = DravoTest::MakeScreen();
    for (int i = 0; i < 3; ++i)
        DravoTest::AddProgram(screen.get());
    QVERIFY(DravoTest::WriteScreen(screen.get(), stick + "/config.qvx"));
    const int loads = g_loads;
    Send(Msg(2));
    QTRY_VERIFY(g_loads > loads);
    QVERIFY(!Vl::VAppConfig::instance()->PlayUSBFile());
    QVERIFY(!dravo_->rotation()->screen() || dravo_->rotation()->screen()->children().size() != 3);

    QTemporaryDir own;
    QVERIFY(QDir().mkpath(own.path() + "/vorel"));
    const auto vlStick = [this](const QStringList& args) {
        QProcess p;
        p.start(VlTest::binary("vl-stick"), QStringList{"--card-root", root_.path()} + args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    };
    QVERIFY(vlStick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "1073741824", "--free",
                     "524288000", own.path()}));
    QTRY_VERIFY_WITH_TIMEOUT(Vl::VMonitorUsb::instance()->StickMounted(), 15000);
    QVERIFY(DravoTest::WriteScreen(screen.get(), stick + "/config.qvx"));
    const auto ended = [&](const QByteArray& end, bool onStick) {
        const int before = g_loads;
        Send(end);
        return QTest::qWaitFor([&] { return g_loads > before; }) &&
               Vl::VAppConfig::instance()->PlayUSBFile() == onStick && dravo_->rotation()->screen() &&
               (dravo_->rotation()->screen()->children().size() == 3) == onStick;
    };
    QVERIFY(ended(Msg(2, Vl::Wire::kReceivedInFlash), false));
    QVERIFY(ended(Msg(2, Vl::Wire::kReceivedOnStick), true));
    QVERIFY(ended(Msg(2, Vl::Wire::kReceivedInFlash), false));
    QVERIFY(ended(Msg(2), true));
    QVERIFY(vlStick({"remove", "--node", "sda1"}));
    QTRY_VERIFY(!Vl::VMonitorUsb::instance()->StickMounted());
    QTRY_VERIFY(!Vl::VAppConfig::instance()->PlayUSBFile());
    QFile::remove(stick + "/config.qvx");
}

void TestDravoServerLink::messageSplitOverReads() {
    const QByteArray m = Msg(8, 0);
    // The log-in answer comes off the stream first: then only the parts
    // of the message are left in it.
    const Vl::VServerLink* link = dravo_->server_link();
    Send(m.left(5));
    QTRY_COMPARE(link->pending(), 5);
    QVERIFY(!dravo_->keys()->smart_setting());
    Send(m.mid(5, 9));
    QTRY_COMPARE(link->pending(), 14);
    QVERIFY(!dravo_->keys()->smart_setting());
    Send(m.mid(14) + Msg(8, 1).left(3));
    QTRY_VERIFY(dravo_->keys()->smart_setting());
    Send(Msg(8, 1).mid(3));
    QTRY_VERIFY(!dravo_->keys()->smart_setting());
}

void TestDravoServerLink::reconnectAfterServerRestart() {
    server_.reset(new FakeServer);  // the old connections close with it
    QVERIFY(server_->listen(port_));
    QTRY_VERIFY_WITH_TIMEOUT(server_->player() != nullptr, 5000);
    QCOMPARE(server_->logins(), 1);
    // The new session carries the messages.
    Send(Msg(8, 0));
    QTRY_VERIFY(dravo_->keys()->smart_setting());
    Send(Msg(8, 1));
    QTRY_VERIFY(!dravo_->keys()->smart_setting());
}

void TestDravoServerLink::stickStateAndSettingFile() {
    dravo_->stick()->StateChanged(true);
    dravo_->stick()->StateChanged(false);
    QTRY_VERIFY(server_->received().contains(Msg(7, 1) + Msg(7, 0)));

    // A stick's settings file that differs from the boot copy is reported
    // at every load; an equal one is not.
    const QString stick = root_.cardPath("/home/root/usb_dev/vorel");
    QVERIFY(QDir().mkpath(stick));
    QFile::remove(stick + "/setting.ss");
    QVERIFY(QFile::copy(root_.cardPath("/boot/setting.ss"), stick + "/setting.ss"));
    server_->clearReceived();
    QVERIFY(QMetaObject::invokeMethod(dravo_.get(), "Load", Qt::DirectConnection));
    QTRY_VERIFY(server_->received().contains(Msg(Vl::Wire::EN_ScreenSize, 96 | (48 << 16))));
    QVERIFY(!server_->received().contains(Msg(6, 0)));
    QFile f(stick + "/setting.ss");
    QVERIFY(f.open(QIODevice::Append));
    f.write(QByteArray(8, '\1'));
    f.close();
    QVERIFY(QMetaObject::invokeMethod(dravo_.get(), "Load", Qt::DirectConnection));
    QTRY_VERIFY(server_->received().contains(Msg(6, 0)));
    QFile::remove(stick + "/setting.ss");
}

void TestDravoServerLink::silentServerDoesNotStopDrawing() {
    // A server that takes the connection but never answers the log-in: the
    // player starts and plays without waiting for it.
    dravo_.reset();
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    qputenv("VL_TCP_PORT", QByteArray::number(silent.serverPort()));
    Vl::Card::VCardConfig::Reload();
    QElapsedTimer t;
    t.start();
    StartPlayer();
    const qint64 ms = t.elapsed();
    qunsetenv("VL_TCP_PORT");
    Vl::Card::VCardConfig::Reload();
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    QVERIFY(dravo_->server_link()->socket() >= 0);
    QVERIFY(dravo_->rotation()->current_program());
}

void TestDravoServerLink::stickPulledOut_data() {
    QTest::addColumn<bool>("fromStick");
    QTest::addColumn<bool>("boxShown");
    QTest::addColumn<bool>("reloaded");
    QTest::newRow("playing from the stick") << true << false << true;
    QTest::newRow("playing from flash") << false << false << false;
    QTest::newRow("playing from flash, loading shown") << false << true << true;
}

void TestDravoServerLink::stickPulledOut() {
    QFETCH(bool, fromStick);
    QFETCH(bool, boxShown);
    QFETCH(bool, reloaded);
    const QString stick = root_.cardPath("/home/root/usb_dev/vorel");
    if (fromStick) {
        QVERIFY(QDir().mkpath(stick));
        auto screen = DravoTest::MakeScreen();
        for (int i = 0; i < 3; ++i)
            DravoTest::AddProgram(screen.get());
        QVERIFY(DravoTest::WriteScreen(screen.get(), stick + "/config.qvx"));
        Vl::VAppConfig::instance()->set_factory_dir("/home/root/usb_dev/vorel/");
        QVERIFY(QMetaObject::invokeMethod(dravo_.get(), "Load", Qt::DirectConnection));
        QCOMPARE(dravo_->rotation()->screen()->children().size(), 3);
    }
    if (boxShown) {
        Send(Msg(1));
        QTRY_VERIFY(dravo_->message_box()->shown());
    }
    QPointer<Vl::VNode> tree = dravo_->rotation()->screen();
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    emit Vl::VMonitorUsb::instance()->UsbPullOut();

    bool killed = false;
    for (const auto& argv : Vl::Card::VCommandRunner::instance().Recorded())
        killed = killed || argv == Vl::Card::Argv{"killall", "-9", "mplayer"};
    QCOMPARE(killed, fromStick);
    QVERIFY(!Vl::VAppConfig::instance()->PlayUSBFile());
    QVERIFY(!dravo_->message_box()->shown());
    QCOMPARE(dravo_->rotation()->screen() != tree.data(), reloaded);
    QCOMPARE(dravo_->rotation()->screen()->children().size(), 1);  // the flash program
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
    QFile::remove(stick + "/config.qvx");
}

void TestDravoServerLink::timeSwitchEndAsksForReboot() {
    // One period of ten seconds; the player starts a second before it.
    clock_.SetNow(QDateTime(QDate(2026, 12, 14), QTime(7, 59, 59)));
    WriteScreen(
        1, {{"en_time_swicht", "1"}, {"ts_en_1", "1"}, {"ts_on_1", "08:00:00"}, {"ts_off_1", "08:00:10"}});
    server_->clearReceived();
    QVERIFY(QMetaObject::invokeMethod(dravo_.get(), "Load", Qt::DirectConnection));
    QCOMPARE(dravo_->rotation()->current_program(), nullptr);
    QVERIFY(!dravo_->rotation()->open());
    // Without a brightness file the load puts the screen at full brightness.
    QTRY_COMPARE(server_->received(),
                 Msg(Vl::Wire::EN_ScreenSize, 96 | (48 << 16)) + Msg(Vl::Wire::EN_Luminance, 100));

    clock_.Advance(1000);  // 08:00:00: the period opens
    QVERIFY(dravo_->rotation()->open());
    QVERIFY(dravo_->rotation()->current_program());
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);

    server_->clearReceived();
    clock_.Advance(9000);  // 08:00:09: still open
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Play);
    clock_.Advance(1000);  // 08:00:10: closed, and the card is to reboot
    QCOMPARE(Vl::VPlay::instance()->state(), Vl::EN_Stop);
    QVERIFY(!dravo_->rotation()->open());
    QVERIFY(!dravo_->time_switch()->power_on());
    QTRY_COMPARE(server_->received(), Msg(Vl::Wire::EN_RebootDevice));
}

QTEST_MAIN(TestDravoServerLink)
#include "tst_dravo_serverlink.moc"
