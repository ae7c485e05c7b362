// The player link (messages from the player and what reaches the display
// hardware) and the heartbeat to the watchdog.
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

#include "serverkit.h"

using namespace Vl::Wire;

namespace {

using Frames = QList<QPair<int, uint32_t>>;

// Length 16 carries the value. Any other length gives the short form, and the value is dropped.
QByteArray Msg(uint32_t code, int length, uint32_t value = 0) {
    DravoMessage m = length == 16 ? DravoMessage::WithValue(code, value) : DravoMessage::Short(code);
    return ServerKit::bytes(m.Encode());
}

QByteArray Settings(const std::vector<SettingRecord>& records) {
    SettingFile f;
    f.records = records;
    return ServerKit::bytes(f.Encode());
}

// The order matters: settingFileFromStick_data() changes records by index, and rebootRequest()
// finds record 9 by its byte offset. Record 3 packs two sizes into one value, here 64 in the upper
// and 256 in the lower 16 bits.
const std::vector<SettingRecord> kBoard{{11, 1},  {12, 2},    {18, 3}, {3, (64u << 16) | 256u},
                                        {9, 500}, {254, 800}, {22, 0}};

}  // namespace

Q_DECLARE_METATYPE(Frames)

class TestServerPlayer : public QObject {
    Q_OBJECT
private slots:
    void messagesToHardware_data();
    void messagesToHardware();
    void stickState_data();
    void stickState();
    void rebootRequest();
    void settingFileFromStick_data();
    void settingFileFromStick();
    void heartbeatSurvivesWatchdogRestart();
};

void TestServerPlayer::messagesToHardware_data() {
    QTest::addColumn<QByteArray>("messages");
    QTest::addColumn<Frames>("frames");
    const uint32_t size = (96u << 16) | 320u;
    // The 12-byte form has no value to act on, so nothing reaches the serial line.
    QTest::newRow("screen size without value") << Msg(EN_ScreenSize, 12) << Frames{};
    // kBoard holds none of the limit's inputs: the limit becomes 1, and the
    // luminance value follows it down.
    QTest::newRow("screen size") << Msg(EN_ScreenSize, 16, size) << Frames{{3, size}, {9, 1}};
    // The percentage is scaled to 255 for records 28 to 30: 255 x 80 / 100 = 204. Record 9 keeps
    // the file's 500.
    QTest::newRow("luminance 80 %") << Msg(EN_Luminance, 16, 80)
                                    << Frames{{254, 80}, {9, 500}, {28, 204}, {29, 204}, {30, 204}};
    // Record 254 passes on the 0 as received; only the scaled records treat it as 100 %.
    QTest::newRow("luminance 0 reads as 100 %")
        << Msg(EN_Luminance, 16, 0) << Frames{{254, 0}, {9, 500}, {28, 255}, {29, 255}, {30, 255}};
    // The message and the frame have opposite senses: 7 and 1 give frame value 0, and 0 gives 1.
    QTest::newRow("screen off") << Msg(EN_PowerState, 16, 7) << Frames{{2, 0}};
    QTest::newRow("screen on") << Msg(EN_PowerState, 16, 0) << Frames{{2, 1}};
    QTest::newRow("power without value") << Msg(EN_PowerState, 12) << Frames{};
    // TCP may join messages, so the server has to cut them apart by length and carry out both in
    // order.
    QTest::newRow("two messages in one segment")
        << Msg(EN_PowerState, 16, 1) + Msg(EN_PowerState, 16, 0) << Frames{{2, 0}, {2, 1}};
    QTest::newRow("codes meant for the player")
        << Msg(SD_CMD_RECV_PROGRAM, 12) + Msg(EN_SmartSettingState, 16, 1) << Frames{};
    QTest::newRow("unknown code") << Msg(99, 16, 1) << Frames{};
}

void TestServerPlayer::messagesToHardware() {
    QFETCH(QByteArray, messages);
    QFETCH(Frames, frames);
    ServerKit kit;
    kit.writeCardFile("/home/root/dravo_data/setting.ss", Settings(kBoard));
    QVERIFY(kit.start());
    // Read and thrown away, so that the compare below sees only the frames the messages caused.
    kit.serialFrames(200);  // the upload at start
    int player = kit.playerSession();
    QVERIFY(player >= 0);
    QVERIFY(ServerKit::sendAll(player, messages));
    // Frames that are expected are waited for by count. For none there is nothing to wait for, so
    // the line is watched for a fixed 300 ms.
    QCOMPARE(frames.isEmpty() ? kit.serialFrames(300) : kit.serialFramesAtLeast(frames.size()), frames);
    // Messages that are ignored must not cost the player its connection.
    QVERIFY(!ServerKit::closedByPeer(player, 50));
}

void TestServerPlayer::stickState_data() {
    QTest::addColumn<QString>("stick");  // usb_statfs setting, empty = none
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("programMiB");  // size of the stick's program folder
    // The setting is total:free in bytes and the reported size is in KiB: 524288000 / 1024 =
    // 512000.
    QTest::newRow("stick mounted") << "1073741824:524288000" << 1u << 512000 << "/home/root/usb_dev/vorel/f"
                                   << 0;
    // There is free space enough, but the total is only 600 MiB, so programs go to the card's own
    // folder.
    QTest::newRow("too small a stick is no stick")
        << "629145600:524288000" << 1u << 0 << "/home/root/dravo_data/factory/f" << 0;
    // The reported size drops to 0, yet the file still lands on the stick, because the transfer
    // looks at the space itself.
    QTest::newRow("value 2 is a removal")
        << "1073741824:524288000" << 2u << 0 << "/home/root/usb_dev/vorel/f" << 0;
    QTest::newRow("250 MiB free is too little")
        << "1073741824:262144000" << 1u << 0 << "/home/root/dravo_data/factory/f" << 0;
    // 250 MiB free plus the 100 MiB already in the program folder make 350 MiB, which is 358400
    // KiB and enough.
    QTest::newRow("the program folder counts as free")
        << "1073741824:262144000" << 1u << 358400 << "/home/root/usb_dev/vorel/f" << 100;
}

void TestServerPlayer::stickState() {
    QFETCH(QString, stick);
    QFETCH(uint, value);
    QFETCH(int, size);
    QFETCH(QString, target);
    QFETCH(int, programMiB);
    ServerKit kit;
    if (programMiB) {
        // The file lies one folder further down, so the row also shows that subfolders are
        // counted.
        QDir().mkpath(kit.cardPath("/home/root/usb_dev/vorel/sub"));
        QFile big(kit.cardPath("/home/root/usb_dev/vorel/sub/video.mp4"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(programMiB) << 20));  // sparse: only its size counts
    }
    if (!stick.isEmpty())
        kit.root().setSetting("usb_statfs", stick);
    QVERIFY(kit.start());
    int player = kit.playerSession();
    QVERIFY(ServerKit::sendAll(player, Msg(EN_UsbDevStateChang, 16, value)));
    // The message is handled in the server's own time, so the search answer is asked for
    // repeatedly until it shows the size.
    QTRY_COMPARE(kit.search().device.usb_size, size);
    // A transfer decides its folder for itself at log-in.
    int fd = kit.pcSession();
    ProgramSender pc(fd);
    QVERIFY(!pc.handshake().isEmpty());
    QVERIFY(pc.sendFile("f", "x"));
    // The file is looked for only after the server has confirmed completion with 1.
    QCOMPARE(pc.command(kCmdAskComplete), ServerKit::bytes(EncodeStatusAnswer(kCmdCompleteBack, 1)));
    QCOMPARE(kit.readCardFile(target), QByteArray("x"));
}

void TestServerPlayer::rebootRequest() {
    ServerKit kit;
    kit.writeCardFile("/home/root/dravo_data/setting.ss", Settings(kBoard));
    QVERIFY(kit.start());
    int player = kit.playerSession();
    QVERIFY(ServerKit::sendAll(player, Msg(EN_RebootDevice, 16, 3)));
    QTRY_VERIFY(kit.root().recordedCommands().contains(QStringList{"reboot"}));
    // The boot copy is marked (record 9 at 0) and flushed before the reboot.
    const auto commands = kit.root().recordedCommands();
    const int reboot = commands.lastIndexOf(QStringList{"reboot"});
    // The command directly before the reboot has to be sync, or the mark could be lost with the
    // unwritten data.
    QCOMPARE(commands.value(reboot - 1), QStringList{"sync"});
    // Record 9 is the fifth of kBoard. With 8 bytes ahead of the records and 8 bytes for each, it
    // starts at 8 + 4 x 8 = 40: the key, then the value, both little-endian.
    QCOMPARE(kit.readCardFile("/boot/setting.ss").mid(40, 8).toHex(), QByteArray("0900000000000000"));
    // The server goes on.
    QVERIFY(!ServerKit::closedByPeer(player, 50));
}

void TestServerPlayer::settingFileFromStick_data() {
    QTest::addColumn<QByteArray>("stickFile");  // empty = missing
    QTest::addColumn<bool>("adopted");
    auto changed = kBoard;
    changed[3].value = (32u << 16) | 128u;
    changed[4].value = 1;
    changed[5].value = 2;
    changed[0].value = 0;  // the server clears record 11 of the boot copy when it starts
    // Records 3, 9 and 254 are left out of the comparison, so the file counts as the one already
    // in use.
    QTest::newRow("only size and luminance differ") << Settings(changed) << false;
    auto more = kBoard;
    more.push_back({40, 3});
    QTest::newRow("different record count") << Settings(more) << true;
    // One differing value in a record that is compared, here record 12, is enough for the file to
    // be taken over.
    auto other = kBoard;
    other[1].value = 9;
    QTest::newRow("different value") << Settings(other) << true;
}

void TestServerPlayer::settingFileFromStick() {
    QFETCH(QByteArray, stickFile);
    QFETCH(bool, adopted);
    ServerKit kit;
    kit.writeCardFile("/home/root/dravo_data/setting.ss", Settings(kBoard));
    kit.writeCardFile("/boot/setting.ss", Settings(kBoard));
    kit.writeCardFile("/home/root/setting.ss", stickFile);
    QVERIFY(kit.start());
    int settings = kit.pcSession(kSubTypeSettings);
    int player = kit.playerSession();
    QVERIFY(settings >= 0 && player >= 0);
    kit.serialFrames(200);
    QVERIFY(ServerKit::sendAll(player, Msg(EN_UpdateSettingFile, 16, 0)));
    if (!adopted) {
        // Nothing visible changes when the file is refused, so the printed line is the sign that
        // the request has been dealt with.
        QVERIFY(kit.child().waitForOutput("setting.ss file not has been to update."));
        QVERIFY(!ServerKit::closedByPeer(settings, 200));
        QCOMPARE(kit.readCardFile("/home/root/dravo_data/setting.ss"), Settings(kBoard));
        return;
    }
    // The settings session that worked on the old file is ended.
    QVERIFY(ServerKit::closedByPeer(settings));
    QCOMPARE(kit.readCardFile("/home/root/dravo_data/setting.ss"), stickFile);
    // The boot copy: the whole file as units, luminance replaced by the
    // limit (0: the file holds none of its inputs) and record 11 cleared.
    SettingFile boot;
    QByteArray bootBytes = kit.readCardFile("/boot/setting.ss");
    QVERIFY(SettingFile::Decode(reinterpret_cast<const uint8_t*>(bootBytes.constData()),
                                size_t(bootBytes.size()), &boot));
    // Records are changed in place: the boot copy has neither gained nor lost any.
    QCOMPARE(bootBytes.size(), stickFile.size());
    for (const SettingRecord& r : boot.records) {
        if (r.key == 11)
            QCOMPARE(r.value, 0u);
        if (r.key == 9)
            QCOMPARE(r.value, 0u);
    }
    // The serial line saw the opening frames, each record and the closing
    // frame.
    Frames frames = kit.serialFrames(1000);
    QVERIFY(frames.size() >= 3);
    // The upload is bracketed: it opens with frame 1 at 0 and closes with frame 2 at 1, the same
    // frame that "screen on" sends.
    QCOMPARE(frames.first(), qMakePair(1, 0u));
    QCOMPARE(frames.last(), qMakePair(2, 1u));
}

void TestServerPlayer::heartbeatSurvivesWatchdogRestart() {
    ServerKit kit;
    QVERIFY(kit.start());  // no watchdog yet: the server runs regardless
    // An answered search shows that the server is up although its heartbeat has nowhere to go.
    QCOMPARE(kit.search().device.IdText(), std::string(kCardId));

    // The first round proves that the server connects late, the second that it connects again
    // after a loss. The listener is local to the round, so the port is free for the next one.
    for (int round = 0; round < 2; ++round) {
        QTcpServer watchdog;
        QVERIFY(watchdog.listen(kit.address(), kit.watchdogPort()));
        QVERIFY(watchdog.waitForNewConnection(5000));
        QTcpSocket* beat = watchdog.nextPendingConnection();
        QByteArray got;
        // Each beat is the six bytes "server" without a separator, so 12 bytes make two beats. The
        // comma expression adds new data on every poll before testing the size.
        QTRY_VERIFY_WITH_TIMEOUT((got += beat->readAll(), got.size() >= 12), 5000);
        QVERIFY(got.startsWith("serverserver"));
        // The watchdog goes away; the server must come back to the next one.
        beat->abort();
        watchdog.close();
        QVERIFY(kit.child().waitForOutput("send heartbeat fail."));
    }
    QVERIFY(kit.output().contains("send heartbeat fail."));
}

QTEST_GUILESS_MAIN(TestServerPlayer)
#include "tst_server_player.moc"
