// Program transfer against the server process: a whole folder, the video
// check, file names from the network, the stick folder, and what a cut
// transfer leaves behind, boot logo included. The answers to single commands
// and data packets are in tst_server_handlers.
#include <QtTest>

#include <unistd.h>

#include "serverkit.h"

using namespace Vl::Wire;

namespace {

// Both are paths as the card sees them; kit.cardPath() turns them into places under the test's own
// root. stickFolderAndRemoval expects a transfer to go to the second one when that folder is there
// and a stick size is set.
const char kFactory[] = "/home/root/dravo_data/factory";
const char kStick[] = "/home/root/usb_dev/vorel";

// Repeatable filler: the same size and seed give the same bytes, so a test can compare what
// arrived with what it sent. Unsigned arithmetic wraps, which the generator relies on.
QByteArray Noise(int size, int seed) {
    QByteArray b(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        b[i] = char(x >> 24);
    }
    return b;
}

// The whole encoded packet, so that a comparison covers the header as well as the code and the
// status.
QByteArray Answer(uint8_t code, uint8_t status) { return ServerKit::bytes(EncodeStatusAnswer(code, status)); }

// Keys are paths below folder and may name sub-folders. The tests call it before kit.start(), so
// the server finds the files when it comes up.
void FillCard(ServerKit& kit, const QString& folder, const QMap<QString, QByteArray>& files) {
    for (auto it = files.begin(); it != files.end(); ++it)
        kit.writeCardFile(folder + "/" + it.key(), it.value());
}

// The card holding program and a boot logo, started, with the player's
// session and a PC's transfer session.
bool StartWithProgram(ServerKit& kit, const QMap<QString, QByteArray>& program, int* player, int* fd) {
    FillCard(kit, kFactory, program);
    kit.writeCardFile("/boot/disp.bin", "old logo");
    // On a failed start neither output is written, which is why the callers set both to -1
    // beforehand.
    if (!kit.start())
        return false;
    *player = kit.playerSession();
    *fd = kit.pcSession();
    return *player >= 0 && *fd >= 0;
}

// Reads count messages and joins the 32-bit values at offset 8 as decimal text, with "-" for a
// message that did not come. Each message adds at least one character, so "12" from two messages
// can only be code 1 followed by code 2; a missing second one gives "1-".
QByteArray PlayerCodes(int player, int count) {
    QByteArray got;
    for (int i = 0; i < count; ++i) {
        QByteArray m = ServerKit::recvPlayerMessage(player);
        got += m.isEmpty()
                   ? QByteArray("-")
                   : QByteArray::number(int(GetU32(reinterpret_cast<const uint8_t*>(m.constData()) + 8)));
    }
    return got;
}

}  // namespace

// Each test fills a card root, starts a server on it, opens its sessions and then compares the
// folder on the card with what should be there. The usual order is handshake, video check, files,
// kCmdAskComplete; leaving out the last one is what makes a transfer unfinished. Where a player is
// connected it joins before the PC, so that it can hear both the start and the end of the
// transfer.
class TestServerTransfer : public QObject {
    Q_OBJECT
private slots:
    void wholeFolderWithVideoPresent();
    // Qt Test calls the slot ending in _data first and then runs the test once per row, so every
    // row has a card and a server of its own.
    void videoCheck_data();
    void videoCheck();
    void unfinishedTransferKeepsProgram_data();
    void unfinishedTransferKeepsProgram();
    void screenFileChecked_data();
    void screenFileChecked();
    void fileNames_data();
    void fileNames();
    void stickFolderAndRemoval();
    void answerToLongQueryStaysBounded();
};

void TestServerTransfer::wholeFolderWithVideoPresent() {
    ServerKit kit;
    const QByteArray video = Noise(300000, 1);
    // One entry for each fate: old.png and olddir must go, keep.mp4 is the same video the PC has
    // and must stay, and drop.mp4 is a video the new program lacks and must go too.
    FillCard(kit, kFactory,
             {{"old.png", "old"}, {"keep.mp4", video}, {"drop.mp4", "x"}, {"olddir/x.png", "y"}});
    kit.writeCardFile("/boot/disp.bin", "old logo");
    QVERIFY(kit.start());
    int player = kit.playerSession();
    QVERIFY(player >= 0);

    QTemporaryDir pc;
    // Covers nested folders, a file of no bytes, a video the card already holds and one it does
    // not. The map is ordered by path, so the comparison below does not depend on the order of
    // sending.
    const QMap<QString, QByteArray> program{{"config.qvx", VlTest::programScreenFile(64, 32)},
                                            {"a.png", Noise(12345, 2)},
                                            {"sub/dir/b.bin", Noise(100000, 3)},
                                            {"sub/c.txt", QByteArray()},
                                            {"keep.mp4", video},
                                            {"new.mp4", Noise(70000, 4)}};
    for (auto it = program.begin(); it != program.end(); ++it) {
        QDir().mkpath(QFileInfo(pc.path() + "/" + it.key()).path());
        // The file object ends with each round of the loop, which closes and flushes it before
        // sendFolder() reads the folder.
        QFile f(pc.path() + "/" + it.key());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
    int fd = kit.pcSession();
    QVERIFY(fd >= 0);
    QStringList skipped;
    QVERIFY(ProgramSender(fd).sendFolder(pc.path(), &skipped));
    // Only the video already on the card is passed over; new.mp4 has to be sent.
    QCOMPARE(skipped, QStringList{"keep.mp4"});
    kit.closeConnection(fd);
    QCOMPARE(PlayerCodes(player, 2), QByteArray("12"));
    // keep.mp4 must be in the new folder with all its bytes although the PC never sent them.
    QCOMPARE(FolderContents(kit.cardPath(kFactory)), program);
    // filter() keeps every entry whose name contains "factory", so a working folder left beside
    // the real one would show up here.
    QCOMPARE(EntryNames(kit.cardPath("/home/root/dravo_data")).filter("factory"), QStringList{"factory"});
    // A whole new program takes the old boot logo with it.
    QVERIFY(!QFile::exists(kit.cardPath("/boot/disp.bin")));
}

void TestServerTransfer::videoCheck_data() {
    QTest::addColumn<QStringList>("query");  // empty: no query at all
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("left");
    // The card has one a.mp4 and no c.mp4. The answer follows the query, so a.mp4 is named twice,
    // but the folder ends up with the one file. clip.mp4.bak was not asked for and goes.
    QTest::newRow("a name twice is matched twice")
        << QStringList{"a.mp4", "c.mp4", "a.mp4"} << QStringList{"a.mp4", "a.mp4"} << QStringList{"a.mp4"};
    QTest::newRow("names containing .mp4 count as videos")
        << QStringList{"clip.mp4.bak"} << QStringList{"clip.mp4.bak"} << QStringList{"clip.mp4.bak"};
    QTest::newRow("no match") << QStringList{"z.mp4"} << QStringList{} << QStringList{};
    QTest::newRow("no query removes every video") << QStringList{} << QStringList{} << QStringList{};
}

// Sends the query as a raw frame so that the answer packet itself can be looked at. No file is
// sent afterwards, so what is left in the folder is just what the check kept: b.png and the folder
// x go in every row.
void TestServerTransfer::videoCheck() {
    QFETCH(QStringList, query);
    QFETCH(QStringList, held);
    QFETCH(QStringList, left);
    ServerKit kit;
    FillCard(kit, kFactory, {{"a.mp4", "A"}, {"b.png", "B"}, {"x/y.png", "Y"}, {"clip.mp4.bak", "C"}});
    QVERIFY(kit.start());
    int fd = kit.pcSession();
    ProgramSender pc(fd);
    QCOMPARE(pc.handshake(), Answer(4, 1));
    pc.command(kCmdVideoCheckStart, QByteArray(), false);
    if (!query.isEmpty()) {
        std::vector<std::string> names;
        for (const QString& q : query)
            names.push_back(q.toStdString());
        QVERIFY(pc.sendRaw(ServerKit::frame(EncodeVideoCheckQuery(names))));
        QByteArray answer = ServerKit::recvPacket(fd);
        // Must come before the reads below: a shorter answer would make size - 16 wrap round to a
        // huge length.
        QVERIFY(answer.size() >= 16);
        // The 16-bit field at offset 4 counts the whole packet, header included. The names start
        // at offset 16, after the code in byte 15.
        QCOMPARE(int(GetU16(reinterpret_cast<const uint8_t*>(answer.constData()) + 4)), answer.size());
        QCOMPARE(int(answer[15]), 26);
        QStringList got;
        for (const std::string& n : ParseNameList(reinterpret_cast<const uint8_t*>(answer.constData()) + 16,
                                                  size_t(answer.size()) - 16))
            got << QString::fromStdString(n);
        QCOMPARE(got, held);
    }
    pc.command(kCmdVideoCheckEnd, QByteArray(), false);
    QCOMPARE(pc.command(kCmdAskComplete), Answer(10, 1));
    QCOMPARE(EntryNames(kit.cardPath(kFactory)), left);
}

void TestServerTransfer::unfinishedTransferKeepsProgram_data() {
    QTest::addColumn<bool>("sendSomething");
    QTest::newRow("log-in only") << false;
    QTest::newRow("cut in the middle of a file") << true;
}

void TestServerTransfer::unfinishedTransferKeepsProgram() {
    QFETCH(bool, sendSomething);
    ServerKit kit;
    const QMap<QString, QByteArray> before{
        {"config.qvx", "old config"}, {"v.mp4", "video"}, {"p/q.png", "q"}};
    int player = -1, fd = -1;
    QVERIFY(StartWithProgram(kit, before, &player, &fd));
    // Without this block the PC has only logged in, and closing that session must leave the
    // program alone as well.
    if (sendSomething) {
        ProgramSender pc(fd);
        QCOMPARE(pc.handshake(), Answer(4, 1));
        // The card's v.mp4 is not in the query, so a finished transfer would drop it; this one is
        // cut and must not.
        QCOMPARE(pc.videoCheck({"other.mp4"}), QStringList{});
        // One file arrives whole and the next is only announced. If received files went straight
        // into the program folder, config.qvx would differ from before.
        QVERIFY(pc.sendFile("config.qvx", "new config"));
        QVERIFY(pc.sendRaw(ServerKit::frame(EncodeFileBegin("half.png"))));
    }
    // Closing takes the place of kCmdAskComplete. The player still gets the same two messages as
    // after a good transfer.
    kit.closeConnection(fd);
    QCOMPARE(PlayerCodes(player, 2), QByteArray("12"));
    QCOMPARE(FolderContents(kit.cardPath(kFactory)), before);
    // What was received goes off the loop, once the player has heard the end.
    QVERIFY2(VlTest::waitUntil(
                 [&] {
                     // The removal runs alongside the test, so the listing is polled for up to 10
                     // s instead of being read once.
                     return EntryNames(kit.cardPath("/home/root/dravo_data")).filter("factory") ==
                            QStringList{"factory"};
                 },
                 10000),
             qPrintable(EntryNames(kit.cardPath("/home/root/dravo_data")).join(' ')));
    // The program kept goes on with the boot logo it had.
    QCOMPARE(kit.readCardFile("/boot/disp.bin"), QByteArray("old logo"));
}

// A peer need not check the screen file it sends: the card does, before
// the program replaces the one it has. A folder without a screen file is
// the sender's to make and goes in as ever.
void TestServerTransfer::screenFileChecked_data() {
    QTest::addColumn<QByteArray>("screen");  // empty: none sent
    QTest::addColumn<bool>("taken");
    const QByteArray whole = VlTest::programScreenFile(96, 32);
    QTest::newRow("screen it plays") << whole << true;
    QTest::newRow("no screen file") << QByteArray() << true;
    QTest::newRow("width -5") << VlTest::programScreenFile(-5, 32) << false;
    // 65536 is 2^16, which would turn into 0 if it were cut to 16 bits.
    QTest::newRow("height 65536") << VlTest::programScreenFile(96, 65536) << false;
    QTest::newRow("cut off") << whole.left(whole.size() - 10) << false;
    QTest::newRow("not a node file") << QByteArray("<screen/>") << false;
}

void TestServerTransfer::screenFileChecked() {
    QFETCH(QByteArray, screen);
    QFETCH(bool, taken);
    ServerKit kit;
    // The old screen is 64 wide and the good new one 96, and the pages differ too, so the contents
    // show which program the card has.
    const QMap<QString, QByteArray> before{{"config.qvx", VlTest::programScreenFile(64, 32)},
                                           {"a.png", "old page"}};
    int player = -1, fd = -1;
    QVERIFY(StartWithProgram(kit, before, &player, &fd));
    ProgramSender pc(fd);
    QCOMPARE(pc.handshake(), Answer(4, 1));
    QCOMPARE(pc.videoCheck({}), QStringList{});
    QMap<QString, QByteArray> program{{"a.png", "new page"}};
    if (!screen.isEmpty())
        program.insert("config.qvx", screen);
    for (auto it = program.begin(); it != program.end(); ++it)
        QVERIFY(pc.sendFile(it.key(), it.value()));
    // Status 1 means the program was taken, 0 that it was refused. The connection stays open after
    // a refusal, so the question can be put again.
    QCOMPARE(pc.command(kCmdAskComplete), Answer(10, taken ? 1 : 0));
    // Asked again, the card says the same.
    QCOMPARE(pc.command(kCmdAskComplete), Answer(10, taken ? 1 : 0));
    kit.closeConnection(fd);
    QCOMPARE(PlayerCodes(player, 2), QByteArray("12"));
    // A refusal covers the whole transfer: a.png arrived in order, yet the old page stays with the
    // old screen.
    QCOMPARE(FolderContents(kit.cardPath(kFactory)), taken ? program : before);
    QCOMPARE(EntryNames(kit.cardPath("/home/root/dravo_data")).filter("factory"), QStringList{"factory"});
    // The boot logo goes only with a program that was taken; a refused one leaves it as it was.
    QCOMPARE(kit.readCardFile("/boot/disp.bin"), taken ? QByteArray() : QByteArray("old logo"));
    if (!taken)
        QVERIFY(kit.child().waitForOutput("program refused"));
}

void TestServerTransfer::fileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");  // path in the program folder
    QTest::newRow("sub-folders are created") << "sub/dir/f.png" << true << "sub/dir/f.png";
    // 210 characters are sent and the file is looked for under the first 200.
    QTest::newRow("cut to 200 characters") << QString(210, 'n') << true << QString(200, 'n');
    QTest::newRow("parent folder") << "../evil.png" << false << "";
    QTest::newRow("parent inside the name") << "a/../../evil.png" << false << "";
    QTest::newRow("leading slash stays in the folder") << "/tmp/evil.png" << true << "tmp/evil.png";
    QTest::newRow("empty name") << "" << false << "";
    // The name goes through the link made in the test. The file must be found under link/ in the
    // program folder while the link's target stays empty, so the link must not be followed when
    // writing.
    QTest::newRow("through a link of the program folder") << "link/x.png" << true << "link/x.png";
}

void TestServerTransfer::fileNames() {
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    ServerKit kit;
    const QString outside = kit.cardPath("/outside");
    QDir().mkpath(outside);
    QDir().mkpath(kit.cardPath(kFactory));
    // Made before the server starts, as part of the program already on the card. Its target lies
    // outside the program folder, where nothing may be written.
    QVERIFY(QFile::link(outside, kit.cardPath(kFactory) + "/link"));
    QVERIFY(kit.start());
    int fd = kit.pcSession();
    ProgramSender pc(fd);
    QCOMPARE(pc.handshake(), Answer(4, 1));
    pc.sendFile(name, "data");
    if (!accepted) {
        // A refused name ends the session; there is no answer packet to read, and the result of
        // sendFile() is not looked at.
        QVERIFY(ServerKit::closedByPeer(fd));
    } else {
        QCOMPARE(pc.command(kCmdAskComplete), Answer(10, 1));
        QCOMPARE(kit.readCardFile(QString(kFactory) + "/" + stored), QByteArray("data"));
    }
    QCOMPARE(EntryNames(outside), QStringList{});
    // From the factory folder both parent rows lead here: "../evil.png" directly, and
    // "a/../../evil.png" by going into a and then up twice.
    QVERIFY(!QFile::exists(kit.cardPath("/home/root/dravo_data/evil.png")));
    QVERIFY(!QFile::exists(kit.cardPath("/tmp/evil.png")));
}

void TestServerTransfer::stickFolderAndRemoval() {
    ServerKit kit;
    kit.root().setSetting("usb_statfs", "1073741824:524288000");  // 1 GiB stick, 500 MiB free
    QDir().mkpath(kit.cardPath(kStick));
    // The stick already holds a screen file. It is still there at the end although only a.png was
    // sent, so here a transfer adds to the folder and does not replace it, unlike in the factory
    // folder.
    FillCard(kit, kStick, {{"config.qvx", VlTest::programScreenFile(64, 32)}});
    QVERIFY(kit.start());
    int player = kit.playerSession();
    int fd = kit.pcSession();
    ProgramSender pc(fd);
    QCOMPARE(pc.handshake(), Answer(4, 1));
    QVERIFY(pc.sendFile("a.png", "on the stick"));
    QCOMPARE(pc.command(kCmdAskComplete), Answer(10, 1));
    QCOMPARE(kit.readCardFile(QString(kStick) + "/a.png"), QByteArray("on the stick"));
    QCOMPARE(EntryNames(kit.cardPath(kFactory)), QStringList{});

    // The player reports the stick gone: the next data packet ends the session.
    QCOMPARE(pc.handshake(), Answer(4, 1));
    QVERIFY(pc.sendRaw(ServerKit::frame(EncodeFileBegin("b.png"))));
    QVERIFY(ServerKit::sendAll(player,
                               ServerKit::bytes(DravoMessage::WithValue(EN_UsbDevStateChang, 2).Encode())));
    // The player's message and the PC's data travel on different connections. Waiting until a
    // search shows no stick makes sure the server has handled the removal before the data packet
    // is sent.
    QTRY_COMPARE(kit.search().device.usb_size, 0);
    QVERIFY(pc.sendRaw(ServerKit::frame(EncodeDataPacket(reinterpret_cast<const uint8_t*>("b"), 1))));
    QVERIFY(ServerKit::closedByPeer(fd));
    // b.png was announced but must not appear. The extra parentheses keep the comma inside the
    // braces from splitting the macro's arguments.
    QCOMPARE(EntryNames(kit.cardPath(kStick)), (QStringList{"a.png", "config.qvx"}));
}

// A name is 95 + 4 characters and a zero byte, 100 in all. After the 16 header bytes 8192 leaves
// room for 81 of them (16 + 8100 = 8116); an 82nd would make 8216. The answer must therefore stop
// at a whole name, and the session must go on working.
void TestServerTransfer::answerToLongQueryStaysBounded() {
    ServerKit kit;
    const QString video = QString(95, 'v') + ".mp4";
    FillCard(kit, kFactory, {{video, "V"}});
    QVERIFY(kit.start());
    int fd = kit.pcSession();
    ProgramSender pc(fd);
    QCOMPARE(pc.handshake(), Answer(4, 1));
    pc.command(kCmdVideoCheckStart, QByteArray(), false);
    // 91 copies of the name: about 9100 name bytes in one query.
    QByteArray names;
    for (int i = 0; i < 91; ++i)
        names += video.toLatin1() + '\0';
    QByteArray answer = pc.command(kCmdVideoCheckQuery, names);
    QVERIFY(answer.size() >= 16 && answer.size() <= 8192);
    // The length field has to give the shortened size, not the size all 91 names would have
    // needed.
    QCOMPARE(int(GetU16(reinterpret_cast<const uint8_t*>(answer.constData()) + 4)), answer.size());
    QCOMPARE(answer.count(QByteArray(video.toLatin1() + '\0')), 81);
    QCOMPARE(pc.command(kCmdAskReady), Answer(6, 1));
}

// Runs without a GUI, so no display is needed. The .moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerTransfer)
#include "tst_server_transfer.moc"
