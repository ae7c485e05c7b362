// USB sticks on a whole simulated card: the real server and the real player
// in one card root, sticks plugged in and pulled out with vl-stick. Playing
// from the stick and back to flash, the copy into flash, the model check,
// the clock text, the information file and the stick's firmware packages.
#include "screenfixture.h"

#include "cardscreen.h"
#include "serverkit.h"
#include "vltestsupport.h"
#include "vl/card/screencheck.h"

#include <QPainter>
#include <QtTest>

namespace {

using DravoTest::Differences;
using DravoTest::Page;

// Creates the parent folders first, so callers can name files in folders that do not exist yet.
// Empty data counts as success, since 0 bytes written equals a size of 0; the flag files rely on
// that.
bool WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A program folder as the editor makes it: config.qvx and one page.
void MakeProgram(const QString& folder, const QImage& page, const QString& model = "Z6") {
    DravoTest::WritePageProgram(folder, page, {{"DeviceModel", model}});
}

}  // namespace

// One server and one player serve the whole run, so the tests share the card, the flash program
// and the output. A test has to leave flash holding the program of flash_ again, because the
// following tests wait for that picture.
class TestDravoStick : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void playFromStickThenFlash();
    void copyIntoFlash_data();
    void copyIntoFlash();
    void unplayableProgram_data();
    void unplayableProgram();
    void otherModel();
    void clockTextIsOneArgument();
    void packages_data();
    void packages();

private:
    bool Stick(const QStringList& args);
    QString NewStick();
    bool ScreenShows(const QImage& page, int timeout_ms = 10000);
    QList<QStringList> Commands(const QString& program);
    bool WaitOutput(const QByteArray& text, int timeout_ms = 15000);

    // Declared before dravo_, so it is destroyed after it: the player's object goes first, then
    // the server and the card root.
    ServerKit kit_;
    VlTest::Child dravo_;
    QTemporaryDir work_;
    QString stick_;
    // An offset into dravo_.output() that only moves forward. It keeps a line printed in one test
    // from satisfying a wait in the next.
    int seen_ = 0;  // output read by the checks so far
    // The stick programs use other colours than these two, so a screen check can tell whether
    // flash or the stick is playing.
    const QImage flash_ = Page(Qt::blue, Qt::yellow);
};

void TestDravoStick::initTestCase() {
    QVERIFY(work_.isValid());
    kit_.root().setSetting("server_address", kit_.address().toString());
    kit_.root().setSetting("usb_scan_ms", "200");
    // The flash program has to be in place before the player starts, as the last check here waits
    // for its picture.
    MakeProgram(kit_.cardPath("/home/root/dravo_data/factory"), flash_);
    QVERIFY(kit_.start());
    QVERIFY(dravo_.start(VlTest::binary("dravo"), {}, VlTest::cardEnvironment(kit_.root().path())));
    // This is the child's own wait, not WaitOutput, so seen_ stays 0 and the first WaitOutput
    // searches from the start of the output.
    QVERIFY(dravo_.waitForOutput("GUI thread ID"));
    QVERIFY(ScreenShows(flash_));
}

void TestDravoStick::cleanupTestCase() { dravo_.stop(); }

// Runs after every test and every data row. Some tests have already removed the stick, so neither
// result is checked. The wait also moves seen_ past the pull-out message, so the next test's
// searches begin after this stick.
void TestDravoStick::cleanup() {
    Stick({"remove", "--node", "sda1"});
    WaitOutput("USB Pull Out");
}

// True only if vl-stick ends within 10 seconds with exit code 0; a program that cannot be started
// gives false as well.
bool TestDravoStick::Stick(const QStringList& args) {
    QProcess p;
    p.start(VlTest::binary("vl-stick"), QStringList{"--card-root", kit_.root().path()} + args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

QString TestDravoStick::NewStick() {
    // The millisecond clock in the name gives each data row a folder of its own under work_, so
    // nothing from an earlier stick is found again. The caller fills the folder before inserting
    // it.
    stick_ = work_.path() + QStringLiteral("/stick%1").arg(QDateTime::currentMSecsSinceEpoch());
    QDir().mkpath(stick_ + "/vorel/tips");
    return stick_;
}

bool TestDravoStick::ScreenShows(const QImage& page, int timeout_ms) {
    // The middle of the 128 x 64 LED area that begins at x = 128: it spans x 160 to 223 and y 16
    // to 47, which leaves 32 pixels at either side and 16 above and below. What surrounds the page
    // is not compared.
    const QRect region(128 + 32, 16, 64, 32);
    // Composes the screen anew at each poll and succeeds on the first one without a differing
    // pixel, so a page that appears late still passes.
    return VlTest::waitUntil(
        [&] { return Differences(Vl::Card::ComposeScreen(kit_.root().path(), region), page) == 0; },
        timeout_ms);
}

// The program name stays as the first element of each result, which is why the expected lists
// begin with it. Nothing limits the list to the current test, so tests that expect no new command
// compare counts taken before and after.
QList<QStringList> TestDravoStick::Commands(const QString& program) {
    QList<QStringList> out;
    for (const QStringList& c : kit_.root().recordedCommands())
        if (!c.isEmpty() && c.first() == program)
            out << c;
    return out;
}

bool TestDravoStick::WaitOutput(const QByteArray& text, int timeout_ms) {
    const bool ok = VlTest::waitUntil([&] { return dravo_.output().indexOf(text, seen_) >= 0; }, timeout_ms);
    // The output only grows at its end, so this second search finds the same place. With seen_ at
    // 100 and the 12 characters of "USB Pull Out" found at 140, seen_ becomes 152. After a failed
    // wait it stays where it was.
    if (ok)
        seen_ = dravo_.output().indexOf(text, seen_) + text.size();
    else
        qWarning("no \"%s\" in the player's output since:\n%s", text.constData(),
                 dravo_.output().mid(seen_).right(4000).constData());
    return ok;
}

void TestDravoStick::playFromStickThenFlash() {
    const QString stick = NewStick();
    const QImage page = Page(Qt::green, Qt::magenta);
    MakeProgram(stick + "/vorel", page);
    // The figures fit together for blocks of 1024 bytes: 7812500 x 1024 = 8000000000.
    QVERIFY(Stick({"insert", "--node", "sda1", "--blocks", "7812500", "--size", "8000000000", "--free",
                   "4000000000", stick}));
    QVERIFY2(ScreenShows(page), dravo_.output().right(3000).constData());
    // Mounted without running anything off the stick.
    QVERIFY(Commands("mount").contains(
        QStringList{"mount", "-o", "nosuid,nodev,noexec", "/dev/sda1", "/home/root/usb_dev/"}));
    // VL_STICK_SHOT keeps the composed screen where it says.
    const QString png = qEnvironmentVariable("VL_STICK_SHOT", work_.path() + "/stick.png");
    // Only the exit code of this run is checked; the picture is for looking at. The pixels were
    // already compared by ScreenShows.
    QProcess compose;
    compose.start(VlTest::binary("vl-fbcompose"), {"--card-root", kit_.root().path(), "--out", png, "--x",
                                                   "128", "--y", "0", "--width", "128", "--height", "64"});
    QVERIFY(compose.waitForFinished(10000));
    QCOMPARE(compose.exitCode(), 0);

    // The information file on the stick.
    QFile info(kit_.cardPath("/home/root/usb_dev/vl_info.txt"));
    // Read through the card's mount folder, so it has to come before the stick is removed. There
    // is no retry: the file must be complete by the time the stick's page is on the screen.
    QVERIFY(info.open(QIODevice::ReadOnly));
    QCOMPARE(info.readAll(), QByteArray("new dravo version:1.0.3.10\nID:Z6-0000000001\nuImage:\n"));

    QVERIFY(Stick({"remove", "--node", "sda1"}));
    QVERIFY(ScreenShows(flash_));
    // Retried, because the command may be recorded after the screen has gone back to flash.
    QTRY_VERIFY(Commands("umount").contains(QStringList{"umount", "/dev/sda1"}));
    QVERIFY(QFile::exists(stick + "/vorel/config.qvx"));  // the stick's folder is back out of the card
}

// The copy's tip crosses the LED screen once, over black; only then does the
// new program play. Without a tip picture the new program plays at once.
void TestDravoStick::copyIntoFlash_data() {
    QTest::addColumn<bool>("tipPicture");
    QTest::addColumn<QImage>("page");
    // The two rows use different colours, so a page left over from one row cannot pass for the
    // other's.
    QTest::newRow("tip") << true << Page(Qt::red, Qt::cyan);
    QTest::newRow("no tip picture") << false << Page(Qt::darkRed, Qt::darkCyan);
}

void TestDravoStick::copyIntoFlash() {
    QFETCH(bool, tipPicture);
    QFETCH(QImage, page);
    const QString stick = NewStick();
    MakeProgram(stick + "/vorel", page);
    // The empty flag file is what asks for the copy; without it, as in playFromStickThenFlash, the
    // program plays from the stick and flash stays as it was.
    QVERIFY(WriteFile(stick + "/vorel/tips/OfflinePlay.flag", ""));
    // An orange frame, 8 pixels wide at the sides and 6 at top and bottom, around a white field of
    // 24 x 12. The frame differs from the black behind it, so a tip cut off at the edge does not
    // match.
    QImage tip(40, 24, QImage::Format_ARGB32);
    tip.fill(QColor(255, 128, 0));
    QPainter(&tip).fillRect(8, 6, 24, 12, Qt::white);
    if (tipPicture)
        QVERIFY(tip.save(stick + "/vorel/tips/CopyFinish.png"));
    QVERIFY(Stick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "0", "--free", "0", stick}));
    QVERIFY2(WaitOutput("End To Copy"), dravo_.output().right(3000).constData());

    if (tipPicture) {
        // The whole tip on the screen, somewhere along its way, nothing else.
        const QRect led(128, 0, 128, 64);
        QImage black(led.size(), QImage::Format_ARGB32);
        black.fill(Qt::black);
        QImage seen;
        // Looks at one composed frame. It is kept in seen, outside the lambda, so the frame that
        // matched can be saved afterwards.
        auto tip_shown = [&] {
            seen = Vl::Card::ComposeScreen(kit_.root().path(), led);
            // Tries each position where the tip fits whole: x runs from 0 to 128 - 40 = 88, always
            // at the top row.
            for (int x = 0; x + tip.width() <= seen.width(); ++x)
                if (Differences(seen.copy(x, 0, tip.width(), tip.height()), tip) == 0) {
                    // Blacks out the tip in a copy and expects the rest to be black too, which
                    // shows that neither program is playing beside it. If something else is there,
                    // this frame fails and the next poll takes a new one.
                    QImage rest = seen.convertToFormat(QImage::Format_ARGB32);
                    QPainter(&rest).fillRect(x, 0, tip.width(), tip.height(), Qt::black);
                    return Differences(rest, black) == 0;
                }
            return false;
        };
        QVERIFY2(VlTest::waitUntil(tip_shown, 15000), dravo_.output().right(3000).constData());
        seen.save(qEnvironmentVariable("VL_STICK_TIP_SHOT", work_.path() + "/tip.png"), "PNG");
    }
    QVERIFY(ScreenShows(page, 15000));
    // The flag file arrives in flash too, so the copy takes the tips folder along with the
    // program.
    QVERIFY(QFile::exists(kit_.cardPath("/home/root/dravo_data/factory/tips/OfflinePlay.flag")));
    Stick({"remove", "--node", "sda1"});
    // Flash now holds the stick's program.
    QVERIFY(ScreenShows(page));
    // The copy replaced the flash program, so the old one is written back; later tests wait for
    // its picture.
    MakeProgram(kit_.cardPath("/home/root/dravo_data/factory"), flash_);
}

// A stick whose screen file is for a screen the card cannot show: it is
// neither played nor copied into flash; flash's program plays on, and the
// display hardware never hears of the stick's screen size.
void TestDravoStick::unplayableProgram_data() {
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<qint64>("bytes");  // the screen file's size at least
    QTest::addColumn<QByteArray>("why");
    QTest::addColumn<QString>("areaSide");  // the area's width and height; empty: as the editor makes it
    QTest::newRow("played from the stick")
        << false << "-5"
        << "64" << qint64(0) << QByteArray("is for a screen of -5 x 64") << "";
    QTest::newRow("copied into flash") << true << "-5"
                                       << "64" << qint64(0) << QByteArray("is for a screen of -5 x 64") << "";
    QTest::newRow("65535 x 65535, copied into flash")
        << true << "65535"
        << "65535" << qint64(0) << QByteArray("is for a screen of 65535 x 65535") << "";
    // One byte above the limit. The file is grown to at least this size, so its exact length is
    // not known here and the expected text stops after the first digits.
    QTest::newRow("a file larger than the card reads, played from the stick")
        << false << "128"
        << "64" << Vl::Card::kMostScreenFileBytes + 1 << QByteArray("has 83") << "";
    // The screen size itself is one the card can show, so the refusal has to come from the area
    // alone.
    QTest::newRow("an area of 20000 x 20000, played from the stick")
        << false << "128"
        << "64" << qint64(0) << QByteArray("is for a screen of 128 x 64 and holds an area of 20000 x 20000")
        << "20000";
    QTest::newRow("an area of 20000 x 20000, copied into flash")
        << true << "128"
        << "64" << qint64(0) << QByteArray("is for a screen of 128 x 64 and holds an area of 20000 x 20000")
        << "20000";
}

void TestDravoStick::unplayableProgram() {
    QFETCH(bool, copy);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(qint64, bytes);
    QFETCH(QByteArray, why);
    QFETCH(QString, areaSide);
    const QString factory = kit_.cardPath("/home/root/dravo_data/factory");
    // Names and contents of the flash folder before the insert; the same call after the refusal
    // must give an equal map, so even a partly made copy would be noticed.
    const QMap<QString, QByteArray> kept = FolderContents(factory);
    const QString stick = NewStick();
    DravoTest::Attributes area;
    if (!areaSide.isEmpty())
        area = {{"Width", areaSide}, {"Height", areaSide}};
    DravoTest::WritePageProgram(stick + "/vorel", Page(Qt::green, Qt::magenta),
                                {{"width", width}, {"height", height}}, area);
    if (bytes > 0)
        QVERIFY(DravoTest::GrowWithPages(stick + "/vorel/config.qvx", bytes));
    if (copy)
        QVERIFY(WriteFile(stick + "/vorel/tips/OfflinePlay.flag", ""));
    kit_.serialFrames(0);
    // Both outputs still hold the lines of earlier tests, so the checks below compare with these
    // counts instead of searching for the text.
    const int copies = dravo_.output().count("Begin To Copy");
    const int mounts = kit_.output().count("usb mount.");
    QVERIFY(Stick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "0", "--free", "0", stick}));
    QVERIFY(WaitOutput("program refused, the stick's is not played: its config.qvx " + why));
    QVERIFY2(ScreenShows(flash_), dravo_.output().right(3000).constData());
    QCOMPARE(FolderContents(factory), kept);
    QCOMPARE(dravo_.output().count("Begin To Copy"), copies);
    // The player tells the server of the stick after its last scan of it,
    // and after any screen size it sent for it: nothing reaches the hardware.
    QVERIFY2(VlTest::waitUntil([&] { return kit_.output().count("usb mount.") > mounts; }, 15000),
             kit_.output().right(3000).constData());
    // Frames of type 3 carry the screen size, width in the low 16 bits and height in the high
    // ones: 128 + 64 x 65536 = 4194432. Other types pass unchecked.
    for (const auto& frame : kit_.serialFrames())
        QVERIFY2(frame.first != 3 || frame.second == (128u | 64u << 16),
                 qPrintable(QString::number(frame.second)));
    // Checked a second time, now that the server knows of the stick, so a late switch away from
    // flash is caught as well.
    QVERIFY(ScreenShows(flash_));
}

void TestDravoStick::otherModel() {
    const QString stick = NewStick();
    MakeProgram(stick + "/vorel", Page(Qt::white, Qt::black), "G8");
    // Gives the stick a clock text, so the unchanged count of date commands below means that it
    // was passed over, not that there was none.
    QVERIFY(WriteFile(stick + "/vorel/ExportTime", "2031-01-01 00:00:00"));
    const int dates = Commands("date").size();
    QVERIFY(Stick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "0", "--free", "0", stick}));
    QVERIFY(WaitOutput("Dev NOT the same"));
    QTRY_VERIFY(dravo_.output().contains("DevNotMatch.png"));
    QVERIFY(ScreenShows(flash_));
    QCOMPARE(Commands("date").size(), dates);  // no clock change from a stick of another model
}

void TestDravoStick::clockTextIsOneArgument() {
    const QString stick = NewStick();
    MakeProgram(stick + "/vorel", Page(Qt::green, Qt::magenta));
    const QByteArray text = "2030-01-02 03:04:05\"; touch /tmp/hacked; echo \"";
    QVERIFY(WriteFile(stick + "/vorel/ExportTime", text));
    QVERIFY(Stick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "0", "--free", "0", stick}));
    QVERIFY(WaitOutput("IsSameDev"));
    // The recorded command must have exactly three elements, the last being the file's text
    // unchanged, with its spaces, quotes and semicolons. Text split at spaces or wrapped in a
    // shell command line would give another list.
    QTRY_VERIFY(Commands("date").contains(QStringList{"date", "-s", QString::fromLatin1(text)}));
    QVERIFY(!QFile::exists("/tmp/hacked"));
}

void TestDravoStick::packages_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QString>("fault");    // "", "short", "gzip"
    QTest::addColumn<QString>("started");  // the version whose script starts, "" for none
    QTest::newRow("one package") << QStringList{"dravo.tar.gz_1_0_4_2.bin"} << QList<int>{0} << ""
                                 << "1.0.4.2";
    QTest::newRow("same version: nothing") << QStringList{"dravo.tar.gz_1_0_3_10.bin"} << QList<int>{0} << ""
                                           << "";
    // The names differ in case: by byte value "Dravo" sorts before "dravo" and b would be chosen.
    // Expecting a means that case is ignored. The row also shows that type 2 is accepted, unlike
    // type 3 below.
    QTest::newRow("two packages: the first by name")
        << QStringList{"Dravo.tar.gz_b.bin", "dravo.tar.gz_a.bin"} << QList<int>{0, 2} << ""
        << "a";
    QTest::newRow("type 3") << QStringList{"dravo.tar.gz_1.bin"} << QList<int>{3} << ""
                            << "";
    QTest::newRow("one byte short") << QStringList{"dravo.tar.gz_1.bin"} << QList<int>{0} << "short"
                                    << "";
    QTest::newRow("corrupt gzip") << QStringList{"dravo.tar.gz_1.bin"} << QList<int>{0} << "gzip"
                                  << "";
}

void TestDravoStick::packages() {
    QFETCH(QStringList, names);
    QFETCH(QList<int>, types);
    QFETCH(QString, fault);
    QFETCH(QString, started);
    const QString stick = NewStick();
    QVERIFY(WriteFile(kit_.cardPath("/usr/share/info/dravo_state"), "10"));
    for (int i = 0; i < names.size(); ++i) {
        QTemporaryDir pkg;
        // The tag is the version text that the package's script leaves in the card's version file,
        // so the file later tells which package was staged.
        const QString tag = names[i].contains("_a.") ? "a" : names[i].contains("_b.") ? "b" : "1.0.4.2";
        QVERIFY(VlTest::writeUpdateScript(pkg.path(), tag));
        QByteArray archive = VlTest::tarGz(pkg.path(), {"update.sh"});
        // The damage is done before packing, so the package is built around the faulty archive.
        if (fault == "short")
            archive.chop(1);
        // Flipping all eight bits changes the byte whatever its value was.
        if (fault == "gzip")
            archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0xFF);
        const quint32 version = names[i].contains("1_0_3_10") ? 0x0100030A : 0x01000402 + quint32(i);
        QVERIFY(WriteFile(stick + "/vorel/" + names[i],
                          VlTest::firmwarePackage(quint32(types[i]), version, archive)));
    }
    const int starts = Commands("/bin/sh").size();
    QVERIFY(Stick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "0", "--free", "0", stick}));
    QVERIFY(WaitOutput("current_version"));
    // These sticks hold no config.qvx, so this message comes once the packages have been dealt
    // with. Only then does an unchanged count of started scripts mean anything.
    QVERIFY(WaitOutput("not exists"));  // the scan went on to the screen file
    if (started.isEmpty()) {
        QCOMPARE(Commands("/bin/sh").size(), starts);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(Commands("/bin/sh").size(), starts + 1, 15000);
        // The staged script is the chosen package's: the test plays it.
        QProcess script;
        // Points the script at the simulated card, where the version file is read below.
        script.setProcessEnvironment(VlTest::cardEnvironment(kit_.root().path()));
        script.start("/bin/sh", {kit_.cardPath("/tmp/VL_Firmware/update.sh")});
        QVERIFY(script.waitForFinished(10000));
        QFile version(kit_.cardPath("/home/root/dravo/version"));
        QVERIFY(version.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLatin1(version.readAll()), started);
        // Puts the old version back for the rows that follow; the row for the same version depends
        // on the card being at 1.0.3.10.
        QVERIFY(WriteFile(kit_.cardPath("/home/root/dravo/version"), "1.0.3.10"));
    }
    // The marker of an earlier upgrade is read and removed.
    if (started.isEmpty())
        QTRY_VERIFY(!QFile::exists(kit_.cardPath("/usr/share/info/dravo_state")));
}

QTEST_MAIN(TestDravoStick)
#include "tst_dravo_stick.moc"
