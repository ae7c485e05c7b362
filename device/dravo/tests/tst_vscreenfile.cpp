// The screen file of a folder on its own: read whole or not at all, made
// for this device model or not, and the boot logo that comes with it.
#include "playerpartfixture.h"
#include "screenfixture.h"

#include "screenfile.h"

#include "vnode.h"
#include "vl/card/commandrunner.h"
#include "vl/wire/bootlogo.h"
#include "vl/wire/setting.h"

#include <QtTest>

namespace {

// Both folders are paths as the card names them, with the closing slash that the tests need when
// they append a file name. root_.cardPath() turns the joined path into the one the test touches on
// disk. kStick is also compared with in bootLogo() to tell whether a folder is the stick's.
const QString kFlash = QStringLiteral("/home/root/dravo_data/factory/");
const QString kStick = QStringLiteral("/home/root/usb_dev/vorel/");

// A screen file of one program, as the editor writes it.
QByteArray ScreenBytes(const DravoTest::Attributes& attributes = {}) {
    auto screen = DravoTest::MakeScreen(attributes);
    DravoTest::AddProgram(screen.get());
    QByteArray bytes;
    // Written to memory, not to a file, so that the rows of verdict_data() can damage the bytes
    // before the card gets them.
    Vl::VXmlDataAccess().WriteNode(screen.get(), bytes);
    return bytes;
}

// The outer node is the first of the depth levels, so the first loop opens depth - 1 more and the
// second closes all of them: Nested(16) opens 1 + 15 and closes 16. The outer node names a size of
// 64 x 32, which leaves the depth as the only thing to judge.
QByteArray Nested(int depth) {
    QByteArray bytes =
        "<Node Level=\"1\" Type=\"0\"><Attribute Name=\"width\">64</Attribute>"
        "<Attribute Name=\"height\">32</Attribute>";
    for (int i = 1; i < depth; ++i)
        bytes += "<Node Level=\"2\" Type=\"0\">";
    for (int i = 0; i < depth; ++i)
        bytes += "</Node>";
    return bytes;
}

// A screen file of programs, each holding areas of the given sizes at (0, 0).
QByteArray ProgramsOf(const QVector<QVector<QSize>>& programs) {
    auto screen = DravoTest::MakeScreen();
    for (const QVector<QSize>& areas : programs) {
        // The program is made with as many areas as there are sizes, so child i is there for each
        // size i. Only width and height are changed below.
        Vl::VNode* program = DravoTest::AddProgram(screen.get(), {}, areas.size());
        for (int i = 0; i < areas.size(); ++i) {
            program->children().at(i)->SetAttribute("Width", QString::number(areas.at(i).width()));
            program->children().at(i)->SetAttribute("Height", QString::number(areas.at(i).height()));
        }
    }
    QByteArray bytes;
    Vl::VXmlDataAccess().WriteNode(screen.get(), bytes);
    return bytes;
}

// Width and height must fit into 16 bits, as the encoder takes them so; 64 x 32 makes 2048 pixels
// of one colour. The returned array copies the encoded bytes and does not point into the local
// buffer.
QByteArray Logo(int width, int height) {
    const std::vector<uint32_t> pixels(size_t(width * height), 0xff00ff00u);
    const auto bytes = Vl::Wire::EncodeBootLogo(uint16_t(width), uint16_t(height), pixels.data());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

}  // namespace

// Each test puts files into the card's folders, calls one static function of VScreenFile and looks
// at the result. The tests share those folders and the recorded commands, so none may count on
// what another left there.
class TestVScreenFile : public QObject, private DravoTest::PlayerPartFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void read_data();
    void read();
    void verdict_data();
    void verdict();
    void sameDevice_data();
    void sameDevice();
    void bootLogo_data();
    void bootLogo();
};

void TestVScreenFile::initTestCase() { QVERIFY(PrepareCard()); }

// Runs after each data row. Not every row makes all of these files; removing one that is not there
// does no harm. The identity is written again because sameDevice() replaces or removes it, and the
// recorded commands are cleared because bootLogo() looks at the last one.
void TestVScreenFile::cleanup() {
    for (const QString& path :
         {kFlash + "config.qvx", kFlash + "disp.bin", kStick + "disp.bin", QString("/boot/disp.bin")})
        QFile::remove(root_.cardPath(path));
    WriteCardFile("/usr/share/id/config", "VL-SIM-0001");
    Vl::Card::VCommandRunner::instance().ClearRecorded();
}

void TestVScreenFile::read_data() {
    QTest::addColumn<QString>("content");  // "whole", "cut", "none"
    QTest::addColumn<bool>("tree");
    QTest::newRow("whole") << "whole" << true;
    QTest::newRow("cut off") << "cut" << false;
    QTest::newRow("missing") << "none" << false;
}

void TestVScreenFile::read() {
    QFETCH(QString, content);
    QFETCH(bool, tree);
    if (content != "none") {
        auto screen = DravoTest::MakeScreen();
        DravoTest::AddProgram(screen.get());
        const QString path = root_.cardPath(kFlash + "config.qvx");
        QVERIFY(DravoTest::WriteScreen(screen.get(), path));
        // Half the length loses at least the closing tag of the screen node, so a reader that gave
        // back what it had so far would return a tree here.
        if (content == "cut")
            QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
    }
    const std::unique_ptr<Vl::VNode> read = Vl::VScreenFile::Read(kFlash);
    QCOMPARE(bool(read), tree);
    if (tree)
        QCOMPARE(read->children().size(), 1);
}

// What the card makes of a screen file (the server's check and the
// player's read agree): a tree only for a screen the card's models drive,
// in a file no larger than the card reads, that the tree reader reads whole.
void TestVScreenFile::verdict_data() {
    using V = Vl::Card::VScreenVerdict;
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    // The rows change copies of this: replace() and append() work in place, and a change to it
    // would carry over into the rows after.
    const QByteArray whole = ScreenBytes();
    QTest::newRow("largest screen") << ScreenBytes({{"width", "896"}, {"height", "512"}})
                                    << int(V::kPlayable);
    QTest::newRow("one column wider")
        << ScreenBytes({{"width", "897"}, {"height", "512"}}) << int(V::kUnshowable);
    QTest::newRow("one row higher") << ScreenBytes({{"width", "896"}, {"height", "513"}})
                                    << int(V::kUnshowable);
    QTest::newRow("65535 x 65535") << ScreenBytes({{"width", "65535"}, {"height", "65535"}})
                                   << int(V::kUnshowable);
    // The quotes keep the match to the whole attribute name, and the areas' "Height" stays because
    // the search minds upper and lower case.
    QTest::newRow("no height") << QByteArray(whole).replace("\"height\"", "\"tall\"") << int(V::kUnshowable);
    // A file the editor could not make: only its size is looked at.
    QTest::newRow("a byte over the bound")
        << QByteArray(whole).append(QByteArray(int(Vl::Card::kMostScreenFileBytes) + 1 - whole.size(), ' '))
        << int(V::kTooLarge);
    // Spaces fill the file to exactly the bound. With the row before, which has one byte more,
    // this fixes that the bound itself is still allowed.
    QTest::newRow("at the bound") << QByteArray(whole).append(
                                         QByteArray(int(Vl::Card::kMostScreenFileBytes) - whole.size(), ' '))
                                  << int(V::kPlayable);
    // The row needs the word in what MakeScreen() writes; without a match the file would stay
    // whole and be playable.
    QTest::newRow("bytes that are no UTF-8")
        << QByteArray(whole).replace("unlimit", "unl\xff\xfeimit") << int(V::kDamaged);
    // The length 8 is given because a plain string would end at the NUL and leave just "unl".
    QTest::newRow("a NUL") << QByteArray(whole).replace("unlimit", QByteArray("unl\0imit", 8))
                           << int(V::kDamaged);
    // 16 levels are read and 17 are not, so the limit counts the screen node itself.
    QTest::newRow("nodes 16 deep") << Nested(16) << int(V::kPlayable);
    QTest::newRow("nodes 17 deep") << Nested(17) << int(V::kDamaged);
    QTest::newRow("first node without a level")
        << QByteArray(whole).replace("Level=\"1\"", "Kind=\"1\"") << int(V::kDamaged);
    QTest::newRow("not XML") << QByteArray("width=64\nheight=32\n") << int(V::kDamaged);
    // What follows the screen node is not read, by the check nor the tree.
    QTest::newRow("junk after the screen") << QByteArray(whole).append("<Node><") << int(V::kPlayable);
    // The byte C0 occurs in no valid UTF-8. Unlike the junk of the row before, it spoils the file
    // even after the screen node: the encoding is judged over the whole file, the markup only up
    // to the end of the screen.
    QTest::newRow("bytes that are no text after the screen")
        << QByteArray(whole).append("\xC0\xC0") << int(V::kDamaged);
    // "wid th" to an XML reader: the size stays the one named first.
    QTest::newRow("a CR inside a name, the size named again")
        << QByteArray(whole).replace("<Node Level=\"2\"",
                                     "<Attribute Name=\"wid\rth\">96</Attribute><Node Level=\"2\"")
        << int(V::kPlayable);
    // Swaps one value in the areas' text. It searches for the value AddProgram() gives by default,
    // 16 for a size and 0 for a place: area("Width", "897") turns "Width">16< into "Width">897<.
    // If those defaults change, nothing matches and the rows judge an unchanged file.
    const auto area = [&whole](const char* key, const char* value) {
        return QByteArray(whole).replace(
            QByteArray("\"") + key + "\">" + (key[0] == 'W' || key[0] == 'H' ? "16" : "0") + "<",
            QByteArray("\"") + key + "\">" + value + "<");
    };
    // Areas are measured against the largest screen, 896 x 512, and not against the one they are
    // on: 896 wide from X 0 just fits.
    QTest::newRow("an area past its own screen only") << area("Width", "896") << int(V::kPlayable);
    QTest::newRow("an area wider than any screen") << area("Width", "897") << int(V::kUnshowable);
    QTest::newRow("an area of 20000 x 20000")
        << QByteArray(area("Width", "20000")).replace("\"Height\">16<", "\"Height\">20000<")
        << int(V::kUnshowable);
    // The area is 16 high, so from Y 497 it ends at 513, one row past 512; from 496 it would still
    // fit.
    QTest::newRow("an area placed past any screen") << area("Y", "497") << int(V::kUnshowable);
    QTest::newRow("an area at a negative place") << area("X", "-1") << int(V::kUnshowable);
    // However small its areas, a program holds no more than the player
    // shows; the bound is each program's, not the file's.
    const int most = Vl::Wire::kMostAreasInProgram;
    const QVector<QSize> cells(most, QSize(8, 8));
    QTest::newRow("the most areas in a program") << ProgramsOf({cells}) << int(V::kPlayable);
    // The extra area is 0 x 0 and adds no pixels, so the count alone makes the difference.
    QTest::newRow("an area more") << ProgramsOf({cells + QVector<QSize>{QSize(0, 0)}}) << int(V::kUnshowable);
    QTest::newRow("the most areas in each of three programs")
        << ProgramsOf({cells, cells, cells}) << int(V::kPlayable);
    QTest::newRow("an area more in the last of three programs")
        << ProgramsOf({cells, cells, cells + QVector<QSize>{QSize(8, 8)}}) << int(V::kUnshowable);
    // The second bound is on the pixels of a program's areas added up, even where they lie on top
    // of each other, as they do here at (0, 0). For 896 x 512 that is 4 x 458752 = 1835008 pixels.
    // Two programs of that much are fine, and a 1 x 1 area more in one of them is not.
    const QSize largest(Vl::Wire::kLargestScreenWidth, Vl::Wire::kLargestScreenHeight);
    const QVector<QSize> four(4, largest);
    QTest::newRow("areas covering four largest screens") << ProgramsOf({four, four}) << int(V::kPlayable);
    QTest::newRow("a pixel more") << ProgramsOf({four, four + QVector<QSize>{QSize(1, 1)}})
                                  << int(V::kUnshowable);
}

void TestVScreenFile::verdict() {
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QVERIFY(VlTest::writeFile(root_.cardPath(kFlash + "config.qvx"), content));
    Vl::Card::VScreenVerdict verdict;
    const std::unique_ptr<Vl::VNode> read = Vl::VScreenFile::Read(kFlash, &verdict);
    // The reason given by the check is printed on a mismatch, so a failing row tells why the file
    // was judged as it was.
    QVERIFY2(int(verdict.kind) == kind, verdict.why.c_str());
    // Tree, kind and reason must agree: a tree comes with kPlayable and an empty reason, and any
    // other kind with no tree and a reason.
    QCOMPARE(bool(read), kind == int(Vl::Card::VScreenVerdict::kPlayable));
    QCOMPARE(verdict.why.empty(), bool(read));
    // The tree holds the values judged.
    if (read) {
        QCOMPARE(read->GetAttributeToInt("width"), verdict.width);
        QCOMPARE(read->GetAttributeToInt("height"), verdict.height);
    }
}

void TestVScreenFile::sameDevice_data() {
    QTest::addColumn<QByteArray>("id");  // empty: no identity file
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("same");
    // The model must be all that stands before the first dash. "V" begins the identity but no dash
    // follows it, and "SIM" has its dash but does not stand at the start.
    QTest::newRow("model and dash") << QByteArray("VL-SIM-0001") << "VL" << true;
    QTest::newRow("shorter model") << QByteArray("VL-SIM-0001") << "V" << false;
    QTest::newRow("model further in") << QByteArray("VL-SIM-0001") << "SIM" << false;
    QTest::newRow("no identity") << QByteArray() << "VL" << false;
}

void TestVScreenFile::sameDevice() {
    QFETCH(QByteArray, id);
    QFETCH(QString, model);
    QFETCH(bool, same);
    if (id.isEmpty())
        QFile::remove(root_.cardPath("/usr/share/id/config"));
    else
        WriteCardFile("/usr/share/id/config", id);
    auto screen = DravoTest::MakeScreen({{"DeviceModel", model}});
    QCOMPARE(Vl::VScreenFile::IsSameDev(screen.get()), same);
    // No tree counts as another device and must not crash.
    QVERIFY(!Vl::VScreenFile::IsSameDev(nullptr));
}

// The screen is 64 x 32.
void TestVScreenFile::bootLogo_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("logoInFolder");
    QTest::addColumn<QSize>("bootLogo");  // empty: none
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("folderKeeps");
    QTest::addColumn<bool>("bootKeeps");
    // A logo in flash is used up by the copy, while one on the stick stays there for the next
    // card. Without a logo in the folder, a load from flash removes a boot logo that does not fit
    // the 64 x 32 screen, and a load from the stick leaves it alone.
    QTest::newRow("logo in flash") << kFlash << true << QSize() << true << false << false;
    QTest::newRow("logo on the stick") << kStick << true << QSize() << true << true << false;
    QTest::newRow("boot logo of the screen's size")
        << kFlash << false << QSize(64, 32) << false << false << true;
    QTest::newRow("boot logo of another size") << kFlash << false << QSize(32, 32) << false << false << false;
    QTest::newRow("another size, from the stick")
        << kStick << false << QSize(32, 32) << false << false << true;
}

void TestVScreenFile::bootLogo() {
    QFETCH(QString, folder);
    QFETCH(bool, logoInFolder);
    QFETCH(QSize, bootLogo);
    QFETCH(bool, copied);
    QFETCH(bool, folderKeeps);
    QFETCH(bool, bootKeeps);
    if (logoInFolder)
        WriteCardFile(folder + "disp.bin", Logo(64, 32));
    if (!bootLogo.isEmpty())
        WriteCardFile("/boot/disp.bin", Logo(bootLogo.width(), bootLogo.height()));
    Vl::VScreenFile::InstallBootLogo(folder, folder == kStick, 64, 32, &Vl::Card::VCommandRunner::instance());
    const auto recorded = Vl::Card::VCommandRunner::instance().Recorded();
    // The emptiness test comes first because back() on an empty list is undefined. Only the last
    // command counts, and its last argument is the target.
    QCOMPARE(!recorded.empty() && recorded.back().at(0) == "cp", copied);
    if (copied)
        QCOMPARE(QString::fromStdString(recorded.back().back()), root_.cardPath("/boot/disp.bin"));
    QCOMPARE(QFileInfo::exists(root_.cardPath(folder + "disp.bin")), folderKeeps);
    // For rows with a logo in the folder the recorded command is the proof, so their bootKeeps
    // value is not looked at.
    if (!logoInFolder)
        QCOMPARE(QFileInfo::exists(root_.cardPath("/boot/disp.bin")), bootKeeps);
}

QTEST_MAIN(TestVScreenFile)
#include "tst_vscreenfile.moc"
