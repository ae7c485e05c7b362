// Page arithmetic, slicing, inversion and the page bookkeeping of a
// spreadsheet area, on a stand-in renderer with given cell sizes; and the
// reader of cell sizes from flat ODF.
#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include "areacolor.h"
#include "fakerenderer.h"
#include "sheetgeometry.h"
#include "sheetgridreader.h"
#include "sheetpipeline.h"
#include "sheetrenderer.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "vnode.h"

using namespace Vl::VSheetzone;
using Vl::VNode;

using Ints = QList<int>;
using SheetTest::FakeRenderer;
using SheetTest::Points;
using SheetTest::RowColour;
using SheetTest::Sizes;
// QTest::addColumn and QFETCH pass values through QMetaType, so Sizes has to be declared before a
// table can use it as a column type. The macro specialises a Qt template and therefore stays
// outside every namespace.
Q_DECLARE_METATYPE(Sizes)

namespace {

// Builds a fresh area node that the caller owns; the tests hold it in a QScopedPointer. Talready
// and pagcout start at 0 so that a test can see whether Convert wrote them, and both alignments
// start at 2, which is centred. No FileList is attached, so a test that needs existing pages calls
// AddPage first.
VNode* Area(const QString& source, QSize size) {
    auto* node = new VNode(Vl::VLevel(3), 8);
    node->SetAttribute(QStringLiteral("SouceFilePath"), source, false);
    node->SetAttribute(QStringLiteral("width"), size.width(), false);
    node->SetAttribute(QStringLiteral("height"), size.height(), false);
    node->SetAttribute(QStringLiteral("AlignstyleH"), 2, false);
    node->SetAttribute(QStringLiteral("AlignstyleV"), 2, false);
    node->SetAttribute(QStringLiteral("ReserveColor"), 0, false);
    node->SetAttribute(QStringLiteral("Talready"), 0, false);
    node->SetAttribute(QStringLiteral("pagcout"), 0, false);
    return node;
}

// Goes through the production reader of the list, so entries that PageNames filters out do not
// appear here either; pagesPresent relies on that.
QStringList Names(VNode* node) { return SheetPipeline::PageNames(node); }

// Adds only the list entry, no file on disk. A test that needs the picture as well must write it
// into image_dir_ itself.
void AddPage(VNode* node, const QString& name) {
    // GetList gives null until a list is attached, so the first page creates the list and later
    // ones append to the same one.
    if (!node->GetList(QStringLiteral("FileList")))
        node->SetList(QStringLiteral("FileList"), new Vl::VList(QStringLiteral("FileList")));
    node->GetList(QStringLiteral("FileList"))->AddItem()->insert(QStringLiteral("FileName"), name);
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, so the two names must be changed together. init() and cleanup() run around every
// data row, not just around every test function, so rows share neither messages nor page files.
class TestSheetPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void contentWidth_data();
    void contentWidth();
    void pageHeights_data();
    void pageHeights();
    void slicing_data();
    void slicing();
    void continuousStrip();
    void inversion_data();
    void inversion();
    void returnQColor();

    void failures_data();
    void failures();
    void missingSourceChangesNothing();
    void rebuildsTheList();
    void pagesPresent_data();
    void pagesPresent();
    void composeOnGrid();

    void readGrid_data();
    void readGrid();
    void lengths_data();
    void lengths();

private:
    // Holds the settings, the source file and the program's directories for the whole run; it is
    // deleted with its contents when the test object goes.
    QTemporaryDir dir_;
    QString image_dir_;
    // An empty file that only has to exist: the cell sizes come from the fake renderer, but
    // Convert gives up before rendering when the source is not there.
    QString source_;
    // Texts of the dialogs raised during the current row, in the order they came; failures()
    // compares that order too.
    QStringList messages_;
};

// The environment variables are set before the first call of VAppConfig::instance(), so that the
// configuration finds the temporary directory rather than the user's own. ExcelImageDir() is asked
// only after that.
void TestSheetPages::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.path().toUtf8());
    qputenv("VL_SETTINGS_FILE", dir_.filePath(QStringLiteral("test.ini")).toUtf8());
    Vl::VAppConfig::instance();
    image_dir_ = Vl::VAppConfig::ExcelImageDir();
    source_ = dir_.filePath(QStringLiteral("book.xlsx"));
    QFile file(source_);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Replaces the dialogs with a recorder that answers at once with a default Answer, so no row waits
// for a user and the tests can check which texts would have been shown.
void TestSheetPages::init() {
    messages_.clear();
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        messages_.append(request.text);
        return Vl::VDialogs::Answer();
    });
}

// The handler captures this, so it is taken out again after each row. The image directory is
// deleted and then recreated empty, because inversion() and pagesPresent() write into it directly
// and need it to exist.
void TestSheetPages::cleanup() {
    Vl::VDialogs::SetHandler({});
    QDir(image_dir_).removeRecursively();
    QDir().mkpath(image_dir_);
}

// The width is the sum of the columns plus one grid line before each and one after the last: 50 +
// 60 + 3 = 113. Widths are in pixels, and the result never exceeds the area width in these rows.
void TestSheetPages::contentWidth_data() {
    QTest::addColumn<Sizes>("columns");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected");

    QTest::newRow("all fit: sum + count + 1") << Sizes{50, 60} << 200 << 113;
    QTest::newRow("exactly fits") << Sizes{100, 97} << 200 << 200;
    // The column that no longer fits is left out, but its grid line is still counted: 50 + 3 = 53,
    // not 52. The next row shows the same with three columns, 40 + 40 + 4 = 84.
    QTest::newRow("second too wide: first stays") << Sizes{50, 200} << 200 << 53;
    QTest::newRow("third too wide") << Sizes{40, 40, 200} << 100 << 84;
    // When not even the first column fits, the content takes the whole area width instead of
    // becoming empty. The next row reaches the same case by its lines alone: 199 + 2 = 201 is more
    // than 200.
    QTest::newRow("first too wide: area width") << Sizes{300, 10} << 200 << 200;
    QTest::newRow("first fits only without its lines") << Sizes{199} << 200 << 200;
    QTest::newRow("no columns") << Sizes{} << 200 << 0;
    QTest::newRow("zero-width columns") << Sizes{0, 0} << 10 << 3;
    // Three columns at the top of the 16-bit range; the first is already too wide, so the result
    // is the area width of 100.
    QTest::newRow("huge columns") << Sizes{32767, 32767, 32767} << 100 << 100;
}

void TestSheetPages::contentWidth() {
    QFETCH(Sizes, columns);
    QFETCH(int, width);
    QFETCH(int, expected);
    QCOMPARE(ContentWidth(columns, width), expected);
}

// Rows are packed greedily, and each page counts its own top and bottom line. With 30-px rows in
// 100, three rows take 90 + 4 = 94 and a fourth would need 125, so the last two rows make a second
// page of 60 + 3 = 63.
void TestSheetPages::pageHeights_data() {
    QTest::addColumn<Sizes>("rows");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<Ints>("expected");

    QTest::newRow("30-px rows in 100: 94, next from row 4")
        << Sizes{30, 30, 30, 30, 30} << 100 << false << Ints{94, 63};
    // A row is never split over pages. One that is too tall gets a page of its own that is higher
    // than the area, 99 + 2 = 101, and slicing() checks how such a page is cropped.
    QTest::newRow("a 99-px row is a 101-px page") << Sizes{99} << 100 << false << Ints{101};
    QTest::newRow("tall row between short ones") << Sizes{30, 99, 30} << 100 << false << Ints{32, 101, 32};
    QTest::newRow("98 + 2 lines fits exactly") << Sizes{98} << 100 << false << Ints{100};
    QTest::newRow("one page per row") << Sizes{60, 60, 60} << 100 << false << Ints{62, 62, 62};
    // In continuous mode the list has a single 0, a marker for one strip rather than a height;
    // continuousStrip() checks what is drawn for it.
    QTest::newRow("continuous: one 0") << Sizes{30, 30} << 100 << true << Ints{0};
    QTest::newRow("no rows") << Sizes{} << 100 << false << Ints{};
    QTest::newRow("zero-height rows") << Sizes{0, 0, 0} << 100 << false << Ints{4};
    // No row fits into a height of 0, yet each still gets its page of 5 + 2 = 7, so the packing
    // moves on by at least one row per page.
    QTest::newRow("area of height 0") << Sizes{5, 5} << 0 << false << Ints{7, 7};
}

void TestSheetPages::pageHeights() {
    QFETCH(Sizes, rows);
    QFETCH(int, height);
    QFETCH(bool, continuous);
    QFETCH(Ints, expected);
    QCOMPARE(PageHeights(rows, height, continuous), expected);
}

// Alignment 0 is left or top, 1 is right or bottom, 2 is the middle. The second page starts at
// picture row 93, not 94, because the line that closes the first page also opens the next: the
// five rows give a picture of 5 * 30 + 6 = 156 rows, and 93 + 63 = 156.
void TestSheetPages::slicing_data() {
    QTest::addColumn<Sizes>("columns");
    QTest::addColumn<Sizes>("rows");
    QTest::addColumn<int>("alignH");
    QTest::addColumn<int>("alignV");
    // Per page: x, y where the content lands, first picture row, rows shown.
    QTest::addColumn<QList<QVector<int>>>("pages");

    const Sizes five{30, 30, 30, 30, 30};
    // Area 60 x 100; one 50-px column gives content 52 wide (odd: 8 to share).
    QTest::newRow("left top; pages share a row")
        << Sizes{50} << five << 0 << 0 << QList<QVector<int>>{{0, 0, 0, 94}, {0, 0, 93, 63}};
    // The content is 51 + 2 = 53 wide, which leaves 7 pixels and puts x at 3. Downwards, 100 - 94
    // = 6 gives 3 on the first page and 100 - 63 = 37 gives 18 on the second.
    QTest::newRow("centre, odd remainder rounds down")
        << Sizes{51} << five << 2 << 2 << QList<QVector<int>>{{3, 3, 0, 94}, {3, 18, 93, 63}};
    QTest::newRow("right, bottom") << Sizes{50} << five << 1 << 1
                                   << QList<QVector<int>>{{8, 6, 0, 94}, {8, 37, 93, 63}};
    // A value outside 0 to 2 falls back to left and top.
    QTest::newRow("value 3 is left and top")
        << Sizes{50} << five << 3 << 3 << QList<QVector<int>>{{0, 0, 0, 94}, {0, 0, 93, 63}};
    // A 103-px row: a 105-px page, 100 rows of it shown.
    QTest::newRow("tall row cropped: top")
        << Sizes{50} << Sizes{103} << 0 << 0 << QList<QVector<int>>{{0, 0, 0, 100}};
    // For a page higher than the area the vertical alignment chooses which part is kept, since
    // there is nothing to share out. Of the 105 rows 5 must go: bottom skips the first 5, and the
    // middle, in the next row, skips 5 / 2 = 2.
    QTest::newRow("tall row cropped: bottom")
        << Sizes{50} << Sizes{103} << 0 << 1 << QList<QVector<int>>{{0, 0, 5, 100}};
    QTest::newRow("tall row cropped: middle")
        << Sizes{50} << Sizes{103} << 0 << 2 << QList<QVector<int>>{{0, 0, 2, 100}};
    // The 80-px column does not fit, so the content is as wide as the area, 60, and right
    // alignment has no space left to move it: x stays 0.
    QTest::newRow("content wider than the area")
        << Sizes{80} << Sizes{30} << 1 << 0 << QList<QVector<int>>{{0, 0, 0, 32}};
}

// Runs a whole conversion and then checks the written page files pixel by pixel. It relies on the
// fake renderer giving every picture row its own colour through RowColour, so a page that starts
// one row off shows up as a wrong colour.
void TestSheetPages::slicing() {
    QFETCH(Sizes, columns);
    QFETCH(Sizes, rows);
    QFETCH(int, alignH);
    QFETCH(int, alignV);
    QFETCH(QList<QVector<int>>, pages);

    FakeRenderer renderer;
    // The renderer takes its grid in points, while the tables above are in pixels; Points
    // converts, for example 40 px to 30 pt.
    renderer.grid = {Points(columns), Points(rows)};
    QScopedPointer<VNode> node(Area(source_, QSize(60, 100)));
    node->SetAttribute(QStringLiteral("AlignstyleH"), alignH, false);
    node->SetAttribute(QStringLiteral("AlignstyleV"), alignV, false);
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages::kAll);
    QVERIFY(pipeline.Convert(node.data(), QSize(60, 100), image_dir_, nullptr));
    QVERIFY(messages_.isEmpty());

    const QStringList names = Names(node.data());
    QCOMPARE(names.size(), pages.size());
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("pagcout")), pages.size());
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("Talready")), 1);
    // Read from the pipeline after Convert, because it is the width of that conversion; for the
    // 80-px column it is the cropped 60.
    const int cw = pipeline.content_width();
    for (int k = 0; k < pages.size(); ++k) {
        // A loaded PNG may come in another pixel format, so it is brought to ARGB32 before pixels
        // are compared.
        const QImage page =
            QImage(QDir(image_dir_).filePath(names.at(k))).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(page.size(), QSize(60, 100));
        const int x = pages[k][0], y = pages[k][1], src = pages[k][2], shown = pages[k][3];
        for (int j = 0; j < 100; ++j) {
            // The content covers page rows y to y + shown - 1, and page row j shows picture row
            // src + j - y. On the second bottom-aligned page, row 37 shows picture row 93.
            const bool inside = j >= y && j < y + shown;
            const QRgb expected = inside ? RowColour(src + j - y) : 0u;
            // Inside the content the whole colour must match; outside only the alpha is compared,
            // since the colour of a fully transparent pixel has no meaning.
            QCOMPARE(page.pixel(x, j) & (inside ? 0xFFFFFFFFu : 0xFF000000u), expected);
            // The last content column, held to the page by qMin. Together with the two checks
            // below it pins both side edges: content up to the edge, transparency one pixel beyond
            // it.
            QCOMPARE(page.pixel(qMin(x + cw, 60) - 1, j) & (inside ? 0xFFFFFFFFu : 0xFF000000u), expected);
            if (x > 0)
                QCOMPARE(qAlpha(page.pixel(x - 1, j)), 0);
            if (x + cw < 60)
                QCOMPARE(qAlpha(page.pixel(x + cw, j)), 0);
        }
    }
}

// A continuous area gives one picture that holds the whole content followed by one empty area
// height: 63 + 100 = 163 rows. Right alignment still applies, so the 52-px content starts at x =
// 60 - 52 = 8.
void TestSheetPages::continuousStrip() {
    FakeRenderer renderer;
    renderer.grid = {Points({50}), Points({30, 30})};  // picture 52 x 63
    QScopedPointer<VNode> node(Area(source_, QSize(60, 100)));
    node->SetAttribute(QStringLiteral("ContinuousUpward"), 1, false);
    node->SetAttribute(QStringLiteral("AlignstyleH"), 1, false);
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages::kAll);
    QVERIFY(pipeline.Convert(node.data(), QSize(60, 100), image_dir_, nullptr));
    QCOMPARE(pipeline.page_heights(), Ints{0});
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("pagcout")), 1);
    const QStringList names = Names(node.data());
    QCOMPARE(names.size(), 1);
    const QImage strip(QDir(image_dir_).filePath(names.first()));
    QCOMPARE(strip.size(), QSize(60, 163));
    // Row 62 is the last line of the 63-row picture. The two checks after it look at the first row
    // below it and the first column to its left, which must both be transparent.
    QCOMPARE(strip.pixel(8, 62), RowColour(62));
    QCOMPARE(qAlpha(strip.pixel(8, 63)), 0);
    QCOMPARE(qAlpha(strip.pixel(7, 0)), 0);
}

// Inversion also swaps red and blue: the new red is 255 minus the old blue. So (200, 100, 50)
// becomes (255 - 50, 255 - 100, 255 - 200) = (205, 155, 55), and red becomes yellow rather than
// cyan. Fully transparent pixels are left as they are, and any other alpha in the table ends as
// opaque.
void TestSheetPages::inversion_data() {
    QTest::addColumn<QRgb>("before");
    QTest::addColumn<QRgb>("after");
    QTest::newRow("(200, 100, 50)") << qRgb(200, 100, 50) << qRgb(205, 155, 55);
    QTest::newRow("white to black") << qRgb(255, 255, 255) << qRgb(0, 0, 0);
    QTest::newRow("red to yellow") << qRgb(255, 0, 0) << qRgb(255, 255, 0);
    QTest::newRow("transparent stays") << qRgba(10, 20, 30, 0) << qRgba(10, 20, 30, 0);
    QTest::newRow("half alpha becomes opaque") << qRgba(10, 20, 30, 128) << qRgb(225, 235, 245);
}

void TestSheetPages::inversion() {
    QFETCH(QRgb, before);
    QFETCH(QRgb, after);
    // Through the pipeline, so the page file itself is rewritten.
    QImage page(3, 2, QImage::Format_ARGB32);
    page.fill(before);
    QScopedPointer<VNode> node(Area(source_, QSize(3, 2)));
    AddPage(node.data(), QStringLiteral("inv.png"));
    QVERIFY(page.save(QDir(image_dir_).filePath(QStringLiteral("inv.png"))));
    SheetPipeline::InvertPages(node.data(), image_dir_);
    const QImage inverted =
        QImage(QDir(image_dir_).filePath(QStringLiteral("inv.png"))).convertToFormat(QImage::Format_ARGB32);
    // The first check reads the far corner and the second the opposite one, so a loop that stops
    // short of the last row or column is noticed.
    QCOMPARE(inverted.pixel(2, 1), after);
    SheetPipeline::InvertPages(node.data(), image_dir_);
    // Inverting twice restores the colour, as the swap and the subtraction both undo themselves.
    // Half-transparent pixels are left out because the first pass has already made them opaque and
    // their alpha cannot come back.
    if (qAlpha(before) == 0 || qAlpha(before) == 255)
        QCOMPARE(QImage(QDir(image_dir_).filePath(QStringLiteral("inv.png")))
                     .convertToFormat(QImage::Format_ARGB32)
                     .pixel(0, 0),
                 before);
}

// The key holds red in its lowest byte: 0x3264C8 is blue 0x32 = 50, green 0x64 = 100 and red 0xC8
// = 200. This is the reverse of the byte order of a QRgb.
void TestSheetPages::returnQColor() {
    QCOMPARE(Vl::Area::ColorFromKey(0x003264C8), QColor(200, 100, 50));
    QCOMPARE(Vl::Area::ColorFromKey(0x00FFFFFF), QColor(Qt::white));
}

// Each row pairs a renderer status with a message mode. kAll shows the specific text and then the
// general failure text, kFirst stops after the first, and kNone is silent. Where the general text
// is itself the first one, as with TooLarge, kAll shows it only once. The texts are compared
// exactly, so any change of wording must be made here as well.
void TestSheetPages::failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");

    const QString missing = QStringLiteral(
        "Please confirm that you have installed soffice (Debian package "
        "libreoffice-calc-nogui)!");
    const QString opening = QStringLiteral("Error opening file!");
    const QString failed =
        QStringLiteral("File conversion failed! Please check file width or document is too large!");
    using S = SheetRenderer::Status;
    using M = SheetPipeline::Messages;
    // The enum values travel through the table as int, which needs no metatype declaration;
    // failures() casts them back.
    QTest::newRow("missing, send walk")
        << int(S::ConverterMissing) << int(M::kAll) << QStringList{missing, failed};
    QTest::newRow("missing, preview") << int(S::ConverterMissing) << int(M::kFirst) << QStringList{missing};
    QTest::newRow("missing, preparation") << int(S::ConverterMissing) << int(M::kNone) << QStringList{};
    // Where the converter tells why, the message says it below its own text.
    const QString unread = opening + QStringLiteral("\nThe converter soffice could not read book.xlsx.");
    QTest::newRow("cannot open, send walk")
        << int(S::OpenFailed) << int(M::kAll) << QStringList{unread, failed};
    QTest::newRow("cannot open, preview") << int(S::OpenFailed) << int(M::kFirst) << QStringList{unread};
    QTest::newRow("not a spreadsheet")
        << int(S::NotASheet) << int(M::kFirst)
        << QStringList{failed +
                       QStringLiteral("\nThe converter soffice did not read book.xlsx as a spreadsheet.")};
    QTest::newRow("too slow")
        << int(S::TimedOut) << int(M::kFirst)
        << QStringList{failed + QStringLiteral("\nThe converter soffice did not finish book.xlsx in time.")};
    QTest::newRow("no picture") << int(S::Failed) << int(M::kFirst) << QStringList{failed};
    QTest::newRow("too large") << int(S::TooLarge) << int(M::kAll) << QStringList{failed};
    QTest::newRow("too large, preparation") << int(S::TooLarge) << int(M::kNone) << QStringList{};
}

// Besides the messages, this checks that a failed conversion leaves the node as it was: the same
// attributes and the same page list, so the earlier pages can still be shown.
void TestSheetPages::failures() {
    QFETCH(int, status);
    QFETCH(int, mode);
    QFETCH(QStringList, expected);

    FakeRenderer renderer;
    renderer.status = SheetRenderer::Status(status);
    QScopedPointer<VNode> node(Area(source_, QSize(60, 100)));
    AddPage(node.data(), QStringLiteral("old.png"));
    // auto makes this a copy, not a reference, so the comparison after Convert is against the old
    // state.
    const auto before = node->attributes();
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages(mode));
    QVERIFY(!pipeline.Convert(node.data(), QSize(60, 100), image_dir_, nullptr));
    QCOMPARE(messages_, expected);
    QCOMPARE(node->attributes(), before);
    QCOMPARE(Names(node.data()), QStringList{QStringLiteral("old.png")});
}

// A source that does not exist ends the conversion before the renderer is called. Even with kAll
// there is no message, and no empty FileList is left on the node.
void TestSheetPages::missingSourceChangesNothing() {
    FakeRenderer renderer;
    renderer.grid = {Points({10}), Points({10})};
    QScopedPointer<VNode> node(Area(dir_.filePath(QStringLiteral("gone.xlsx")), QSize(60, 100)));
    const auto before = node->attributes();
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages::kAll);
    QVERIFY(!pipeline.Convert(node.data(), QSize(60, 100), image_dir_, nullptr));
    QCOMPARE(renderer.calls, 0);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(node->attributes(), before);
    QVERIFY(!node->GetList(QStringLiteral("FileList")));
}

// Three conversions of the same node in a row; each step builds on the state the one before it
// left, so their order matters.
void TestSheetPages::rebuildsTheList() {
    FakeRenderer renderer;
    renderer.grid = {Points({10}), Points({10})};
    QScopedPointer<VNode> node(Area(source_, QSize(60, 100)));
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages::kAll);

    // No list yet: the conversion attaches one.
    QVERIFY(pipeline.Convert(node.data(), QSize(60, 100), image_dir_, nullptr));
    const QStringList first = Names(node.data());
    QCOMPARE(first.size(), 1);

    // Again: old items go, their files stay, new pages get free names.
    QVERIFY(pipeline.Convert(node.data(), QSize(60, 100), image_dir_, nullptr));
    const QStringList second = Names(node.data());
    QCOMPARE(second.size(), 1);
    QVERIFY(second != first);
    // The old picture must survive the second conversion even though no list item names it any
    // more; this is also why the new page needs a different name.
    QVERIFY(QFile::exists(QDir(image_dir_).filePath(first.first())));

    // A sheet with no used rows empties the list and leaves the counters.
    node->SetAttribute(QStringLiteral("Talready"), 0, false);
    // Only the rows are cleared, the column stays. The conversion still counts as a success, but
    // with no page to write it leaves Talready at the 0 set above and pagcout at the 1 of the
    // previous run.
    renderer.grid.row_pt.clear();
    QVERIFY(pipeline.Convert(node.data(), QSize(60, 100), image_dir_, nullptr));
    QVERIFY(Names(node.data()).isEmpty());
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("Talready")), 0);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("pagcout")), 1);
}

// A missing list counts as not present, while an empty one counts as present, since none of its
// files is missing. The last column is what PageNames returns, which does not depend on the files:
// in the row with one missing, both names are still listed.
void TestSheetPages::pagesPresent_data() {
    QTest::addColumn<bool>("hasList");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QStringList>("plain");

    QTest::newRow("no list") << false << QStringList() << QStringList() << false << QStringList();
    QTest::newRow("empty list") << true << QStringList{} << QStringList() << true << QStringList();
    QTest::newRow("all there") << true << QStringList{"a.png", "b.png"} << QStringList{"a.png", "b.png"}
                               << true << QStringList{"a.png", "b.png"};
    QTest::newRow("one missing") << true << QStringList{"a.png", "b.png"} << QStringList{"a.png"} << false
                                 << QStringList{"a.png", "b.png"};
    // Names with a separator of either kind, the parent directory and the empty name are dropped
    // from the list. They do not count as missing files either, so the answer rests on a.png alone
    // and is true.
    QTest::newRow("paths skipped") << true
                                   << QStringList{"../x.png", "/etc/passwd", "a\\b.png", "..", "", "a.png"}
                                   << QStringList{"a.png"} << true << QStringList{"a.png"};
}

void TestSheetPages::pagesPresent() {
    QFETCH(bool, hasList);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, present);
    QFETCH(bool, expected);
    QFETCH(QStringList, plain);

    QScopedPointer<VNode> node(Area(source_, QSize(60, 100)));
    if (hasList)
        node->SetList(QStringLiteral("FileList"), new Vl::VList(QStringLiteral("FileList")));
    for (const QString& name : listed)
        AddPage(node.data(), name);
    // Opening for writing creates an empty file, which is enough: the check is for existence, and
    // the pictures are not decoded.
    for (const QString& name : present)
        QFile(QDir(image_dir_).filePath(name)).open(QIODevice::WriteOnly);
    QCOMPARE(SheetPipeline::PagesPresent(node.data(), image_dir_), expected);
    QCOMPARE(Names(node.data()), plain);
}

// Cells are copied out of the rendering and spread apart to make room for one-pixel lines. The
// picture is 40 + 40 + 3 = 83 wide and 20 + 2 = 22 high, with vertical lines at x = 0, 41 and 82
// and cells at 1 to 40 and 42 to 81.
void TestSheetPages::composeOnGrid() {
    // Two cells of 30 x 15 pt (40 x 20 px) side by side; the rendering has
    // the left cell red and the right one blue, without grid lines.
    QImage rendered(80, 20, QImage::Format_ARGB32);
    rendered.fill(Qt::red);
    for (int x = 40; x < 80; ++x)
        for (int y = 0; y < 20; ++y)
            rendered.setPixel(x, y, qRgb(0, 0, 255));
    const SheetGrid grid{Points({40, 40}), Points({20})};
    const QImage picture = ComposeOnGrid(rendered, grid, Qt::gray);
    QCOMPARE(picture.size(), QSize(83, 22));
    QCOMPARE(picture.pixel(0, 5), QColor(Qt::gray).rgb());
    QCOMPARE(picture.pixel(1, 1), qRgb(255, 0, 0));
    // The last pixel of the left cell, right before the line at 41; with the check at 42 it shows
    // that no cell pixel is lost or doubled where the line is put in.
    QCOMPARE(picture.pixel(40, 20), qRgb(255, 0, 0));
    QCOMPARE(picture.pixel(41, 5), QColor(Qt::gray).rgb());
    QCOMPARE(picture.pixel(42, 1), qRgb(0, 0, 255));
    QCOMPARE(picture.pixel(81, 20), qRgb(0, 0, 255));
    QCOMPARE(picture.pixel(82, 21), QColor(Qt::gray).rgb());
    // Beyond the bounds nothing is drawn at all.
    QVERIFY(ComposeOnGrid(rendered, SheetGrid{QVector<double>(2, 20000.0), Points({20})}, Qt::gray).isNull());
    // There are two bounds, one on the side and one on the number of pixels. A single row of 32768
    // is too long, 10000 x 10000 is refused for its 100 million pixels, and the 64 million of 8000
    // x 8000 are accepted.
    QVERIFY(!PictureFits(QSize(32768, 1)));
    QVERIFY(!PictureFits(QSize(10000, 10000)));
    QVERIFY(PictureFits(QSize(8000, 8000)));
}

namespace {

// Wraps styles and tables in the smallest flat ODF document the tests need. The namespace URIs are
// the standard ones, and the fragments passed in must use the same prefixes, as they are declared
// only here.
QByteArray Fods(const QByteArray& styles, const QByteArray& tables) {
    return "<?xml version=\"1.0\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
           "<office:automatic-styles>" +
           styles + "</office:automatic-styles><office:body><office:spreadsheet>" + tables +
           "</office:spreadsheet></office:body></office:document>";
}

// Column styles of 72 pt and 30 pt and a row style of 0.5 cm, about 14.17 pt; ro2 has a negative
// height on purpose, for the row of bad sizes.
const QByteArray kStyles =
    "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
    "style:column-width=\"1in\"/></style:style>"
    "<style:style style:name=\"co2\" style:family=\"table-column\"><style:table-column-properties "
    "style:column-width=\"30pt\"/></style:style>"
    "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
    "style:row-height=\"0.5cm\"/></style:style>"
    "<style:style style:name=\"ro2\" style:family=\"table-row\"><style:table-row-properties "
    "style:row-height=\"-3pt\"/></style:style>";

// Only a cell with content extends the used range. Putting kText or kEmpty at the end of a row
// therefore decides how many columns and rows the reader must report.
const QByteArray kText =
    "<table:table-cell office:value-type=\"string\"><text:p>x</text:p></table:table-cell>";
const QByteArray kEmpty = "<table:table-cell/>";

}  // namespace

void TestSheetPages::readGrid_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVector<double>>("columns");
    QTest::addColumn<QVector<double>>("rows");

    const double cm = 72.0 / 2.54 * 0.5;
    // The only text is in the third cell of the third row, so the range is 3 x 3, counted from A1
    // with the empty rows before it. The 1000 repeats of co2 shrink to the two that are used, and
    // the 16000 cells and 1048000 rows after the text are ignored; otherwise the grid would be
    // huge.
    QTest::newRow("used range from A1")
        << Fods(kStyles,
                "<table:table table:name=\"a\">"
                "<table:table-column table:style-name=\"co1\"/>"
                "<table:table-column table:style-name=\"co2\" "
                "table:number-columns-repeated=\"1000\"/>"
                "<table:table-row table:style-name=\"ro1\" "
                "table:number-rows-repeated=\"2\">" +
                    kEmpty +
                    "</table:table-row>"
                    "<table:table-row table:style-name=\"ro1\">" +
                    kEmpty + kEmpty + kText +
                    "<table:table-cell table:number-columns-repeated=\"16000\"/>"
                    "</table:table-row>"
                    "<table:table-row table:number-rows-repeated=\"1048000\">" +
                    kEmpty + "</table:table-row></table:table>")
        << true << QVector<double>{72, 30, 30} << QVector<double>{cm, cm, cm};
    // Without styles a column is 64 pt and a row 12.8 pt. The second sheet has two filled cells,
    // so a reader that went on to it would report two columns.
    QTest::newRow("no styles: defaults; only the first sheet")
        << Fods("", "<table:table><table:table-row>" + kText +
                        "</table:table-row></table:table><table:table><table:table-row>" + kText + kText +
                        "</table:table-row></table:table>")
        << true << QVector<double>{64} << QVector<double>{12.8};
    // A repeat count of -7 is taken as one column, and a negative height becomes 0 while the row
    // itself stays in the list.
    QTest::newRow("bad sizes count as 0")
        << Fods(kStyles,
                "<table:table><table:table-column table:style-name=\"co1\" "
                "table:number-columns-repeated=\"-7\"/><table:table-row table:style-name=\"ro2\">" +
                    kText + "</table:table-row></table:table>")
        << true << QVector<double>{72} << QVector<double>{0};
    // The inner table has two filled cells in its row. Counting them would give a second column or
    // a third row, where only the two outer rows and one column are expected.
    QTest::newRow("rows of a table inside a cell do not count")
        << Fods("", "<table:table><table:table-row><table:table-cell><table:table><table:table-row>" + kText +
                        kText +
                        "</table:table-row></table:table></table:table-cell></table:table-row>"
                        "<table:table-row>" +
                        kText + "</table:table-row></table:table>")
        << true << QVector<double>{64} << QVector<double>{12.8, 12.8};
    // A sheet without content is read successfully and gives an empty grid; only a document
    // without a spreadsheet or with broken XML reports failure, as in the two rows below.
    QTest::newRow("empty sheet") << Fods("", "<table:table><table:table-row>" + kEmpty +
                                                 "</table:table-row></table:table>")
                                 << true << QVector<double>{} << QVector<double>{};
    QTest::newRow("no spreadsheet") << QByteArray("<?xml version=\"1.0\"?><doc/>") << false
                                    << QVector<double>{} << QVector<double>{};
    QTest::newRow("broken xml") << QByteArray("<office:document") << false << QVector<double>{}
                                << QVector<double>{};
}

void TestSheetPages::readGrid() {
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);
    QFETCH(QVector<double>, columns);
    QFETCH(QVector<double>, rows);

    QBuffer buffer(&xml);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Starts as the opposite of the expected result, so the test fails if the reader never sets
    // it.
    bool read_ok = !ok;
    const SheetGrid grid = ReadFlatOdfGrid(&buffer, &read_ok);
    QCOMPARE(read_ok, ok);
    // The sizes are compared first, so the loops below cannot index past the end of the grid. The
    // values are then compared with a tolerance, since converting centimetres does not give exact
    // doubles.
    QCOMPARE(grid.column_pt.size(), columns.size());
    QCOMPARE(grid.row_pt.size(), rows.size());
    for (int i = 0; i < columns.size(); ++i)
        QVERIFY2(qAbs(grid.column_pt.at(i) - columns.at(i)) < 1e-6, qPrintable(QString::number(i)));
    for (int i = 0; i < rows.size(); ++i)
        QVERIFY2(qAbs(grid.row_pt.at(i) - rows.at(i)) < 1e-6, qPrintable(QString::number(i)));
}

// All units end in points, 72 to the inch: 0.889 * 72 = 64.008. Text without a unit, without a
// number or with a negative value gives 0 instead of an error, and so does 1e400, which is beyond
// the range of a double.
void TestSheetPages::lengths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("points");
    QTest::newRow("pt") << "60pt" << 60.0;
    QTest::newRow("in") << "0.889in" << 64.008;
    QTest::newRow("cm") << "2.54cm" << 72.0;
    QTest::newRow("mm") << "25.4mm" << 72.0;
    QTest::newRow("no unit") << "12" << 0.0;
    QTest::newRow("negative") << "-1in" << 0.0;
    QTest::newRow("not a number") << "abcpt" << 0.0;
    QTest::newRow("infinite") << "1e400pt" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

void TestSheetPages::lengths() {
    QFETCH(QString, text);
    QFETCH(double, points);
    QVERIFY(qAbs(LengthInPoints(text) - points) < 1e-9);
}

// The class has Q_OBJECT and is defined in this .cpp file, so the moc output has to be included at
// the end, after the class is known.
QTEST_MAIN(TestSheetPages)
#include "tst_sheetpages.moc"
