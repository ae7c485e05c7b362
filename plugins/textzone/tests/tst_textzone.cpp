// The text area plug-in, loaded the way the editor loads it: the key set of
// new areas, copy/import/resize, and the page pictures against golden PNGs
// (drawn with the pinned font "WenQuanYi Micro Hei"; fixtures in data/).
// VL_UPDATE_GOLDENS=1 rewrites the goldens from the current output.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include "vl/pc/pcnodeplugin.h"
#include "vappconfig.h"
#include "vlist.h"
#include "sampleareas.h"
#include "vnode.h"

namespace {

// The paths start with VL_TEST_DATA_DIR, a string literal set by the build, so the tests find
// their files from whatever directory they are run in.
QString DataPath(const QString& name) { return QStringLiteral(VL_TEST_DATA_DIR "/data/") + name; }
QString GoldenPath(const QString& name) { return QStringLiteral(VL_TEST_DATA_DIR "/golden/") + name; }

// Tests the raw bytes, so a row is blank when every pixel in it is transparent black. Opaque black
// counts as ink because its alpha byte is 255. Callers convert to ARGB32 first: at four bytes a
// pixel the row has no padding, and bytesPerLine() covers pixels and nothing else.
bool RowBlank(const QImage& image, int y) {
    const uchar* row = image.constScanLine(y);
    for (int i = 0; i < image.bytesPerLine(); ++i)
        if (row[i])
            return false;
    return true;
}

}  // namespace

// Most cases run the same path: create an area node, point it at an HTML file, set its attributes,
// call Generator with an output directory, then read back the node's EffectsList and the PNG files
// its items name. The plug-in and the private application directory are set up once in
// initTestCase and shared by every case. Each case makes its own nodes, so the cases do not depend
// on one another's order.
class TstTextzone : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void createKeySet();
    void pictures_data();
    void pictures();
    void missingDocumentKeepsList();
    void unsavablePagesFailTheArea();
    void longDocumentPages();
    void tooManyPagesAreNotDrawn();
    void longUpwardStrip();
    void wordWiderThanArea_data();
    void wordWiderThanArea();
    void resize_data();
    void resize();
    void copyAndImport();

private:
    // Copies the fixture html from data/ into the file the new node already names, and gives the
    // area its size and its four timing and clearing values.
    std::unique_ptr<Vl::VNode> NewArea(const QString& html, int w, int h);
    // An area of w x h whose document, html, is written to path; null when
    // the file cannot be written.
    std::unique_ptr<Vl::VNode> AreaOfHtml(const QString& path, const QString& html, int w, int h);
    // Set once by initTestCase and not deleted here: the object belongs to the loaded library, and
    // Qt hands out the same instance for it.
    Vl::IPcNodePlugin* plugin_ = nullptr;
    // Lives as long as the test object, so the directory named in VL_APP_DIR stays valid for every
    // case and is removed at the end.
    QTemporaryDir app_dir_;
};

// A failed check here makes Qt Test skip the test functions, which is why they use plugin_ without
// testing it for null.
void TstTextzone::initTestCase() {
    QVERIFY(app_dir_.isValid());
    // Set before the plug-in is loaded and before any node exists, so code that reads the variable
    // from then on gets the temporary directory.
    qputenv("VL_APP_DIR", app_dir_.path().toLocal8Bit());
    // The loader is local, but its destructor does not unload the library, so plugin_ stays valid
    // after this function returns.
    QPluginLoader loader(qEnvironmentVariable("VL_PC_PLUGIN_DIR") + QStringLiteral("/libtextzone.so"));
    // The cast gives null both when the library fails to load and when its root object does not
    // implement the interface. The next check covers the two cases.
    plugin_ = qobject_cast<Vl::IPcNodePlugin*>(loader.instance());
    QVERIFY2(plugin_, qPrintable(loader.errorString()));
}

std::unique_ptr<Vl::VNode> TstTextzone::NewArea(const QString& html, int w, int h) {
    std::unique_ptr<Vl::VNode> node(plugin_->Create());
    // Create() has already made an empty file under this name, and QFile::copy refuses to
    // overwrite, so that file has to go first.
    QFile::remove(node->GetAttribute("FileName"));
    QFile::copy(DataPath(html), node->GetAttribute("FileName"));
    node->SetAttribute("Width", w);
    node->SetAttribute("Height", h);
    // Distinct values show that each item copies the right key.
    node->SetAttribute("DisplayInterval", "7");
    // The four values also differ from the defaults in createKeySet (5, 0, 5 and 50), so an item
    // filled with defaults instead of the node's values would fail in pictures().
    node->SetAttribute("ClearSreenEffects", "3");
    node->SetAttribute("ClearInterval", "11");
    node->SetAttribute("RemainInterval", "42");
    return node;
}

// Unlike NewArea, this points the node at the caller's path and leaves the other attributes as
// Create() set them. The directory holding path must outlive the call to Generator, which reads
// the document from there.
std::unique_ptr<Vl::VNode> TstTextzone::AreaOfHtml(const QString& path, const QString& html, int w, int h) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0)
        return nullptr;
    // Closing flushes the buffered text to disk before the document is opened again by name.
    file.close();
    std::unique_ptr<Vl::VNode> node(plugin_->Create());
    node->SetAttribute("FileName", path);
    node->SetAttribute("Width", w);
    node->SetAttribute("Height", h);
    return node;
}

// The whole attribute map is compared, so an extra key fails as surely as a missing or changed
// one. The second node is there to show that two areas do not share their files.
void TstTextzone::createKeySet() {
    // QCOMPARE needs the same type on both sides, hence the cast to int.
    QCOMPARE(int(plugin_->level()), 3);
    QCOMPARE(plugin_->type(), 2);
    std::unique_ptr<Vl::VNode> a(plugin_->Create());
    std::unique_ptr<Vl::VNode> b(plugin_->Create());
    const QMap<QString, QString> expected{{"X", "0"},
                                          {"Y", "0"},
                                          {"Width", "32"},
                                          {"Height", "32"},
                                          {"name", "Text"},
                                          {"DisplayEffects", "0"},
                                          {"DisplayInterval", "5"},
                                          {"ClearSreenEffects", "0"},
                                          {"ClearInterval", "5"},
                                          {"RemainInterval", "50"},
                                          {"BlockMargin", "0"},
                                          {"ContentAlign", "132"},
                                          {"Alpha", "100"},
                                          {"HeadCloseToTail", "0"},
                                          {"Speed", "4"}};
    QMap<QString, QString> got = a->attributes();
    // take() removes the two path keys from the map. Their values differ from node to node, so
    // they are checked by directory and uniqueness instead of against fixed text.
    const QString preview = got.take("PreviewImage");
    const QString html = got.take("FileName");
    QCOMPARE(got, expected);
    QVERIFY(a->HaveList("EffectsList"));
    QCOMPARE(a->GetList("EffectsList")->items()->size(), 0);
    // An empty list has no current item. After a successful Generator run the index is 0, as
    // pictures() checks.
    QCOMPARE(a->GetList("EffectsList")->index(), -1);
    QVERIFY(preview.startsWith(Vl::VAppConfig::SubPreviewDir()));
    QVERIFY(html.startsWith(Vl::VAppConfig::WorkDir()));
    // Both files must already exist and be empty: Create() puts them on disk and does not just
    // make up names.
    for (const QString& path : {preview, html}) {
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QCOMPARE(QFileInfo(path).size(), 0);
    }
    QVERIFY(b->GetAttribute("PreviewImage") != preview);
    QVERIFY(b->GetAttribute("FileName") != html);
}

// The row name is part of the golden file's name: "three-pages" with a count of 3 is compared with
// three-pages-0.png to three-pages-2.png. Renaming a row therefore means renaming its goldens.
// Effects below 43 give pages of the area's size; 43 and 44 give strips that keep the area's
// height, and 45 gives a strip that keeps its width.
void TstTextzone::pictures_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("effect");
    QTest::addColumn<int>("head_to_tail");
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("count");

    QTest::newRow("one-page") << "one_page.html" << QSize(64, 32) << 0 << 0 << 132 << 1;
    QTest::newRow("three-pages") << "three_pages.html" << QSize(64, 16) << 2 << 0 << 132 << 3;
    // Two pictures are expected here, against three for the row above with the same area size.
    QTest::newRow("blank-middle-page") << "blank_middle.html" << QSize(64, 16) << 0 << 0 << 132 << 2;
    // The same document as "one-page" with another alignment value. For 32 the first pixel row
    // must hold ink, for 64 the last one.
    QTest::newRow("align-top") << "one_page.html" << QSize(64, 32) << 0 << 0 << 32 << 1;
    QTest::newRow("align-bottom") << "one_page.html" << QSize(64, 32) << 0 << 0 << 64 << 1;
    QTest::newRow("strip-left") << "strip_line.html" << QSize(64, 16) << 43 << 0 << 132 << 1;
    QTest::newRow("strip-right") << "strip_line.html" << QSize(64, 16) << 44 << 0 << 132 << 1;
    QTest::newRow("strip-left-tiled") << "strip_short.html" << QSize(64, 16) << 43 << 1 << 132 << 1;
    QTest::newRow("strip-up") << "strip_up.html" << QSize(64, 16) << 45 << 0 << 132 << 1;
    QTest::newRow("strip-up-joined") << "strip_up.html" << QSize(64, 16) << 45 << 1 << 132 << 1;
    QTest::newRow("strip-up-short") << "strip_short.html" << QSize(64, 32) << 45 << 0 << 132 << 1;
}

void TstTextzone::pictures() {
    QFETCH(QString, html);
    QFETCH(QSize, area);
    QFETCH(int, effect);
    QFETCH(int, head_to_tail);
    QFETCH(int, align);
    QFETCH(int, count);

    std::unique_ptr<Vl::VNode> node = NewArea(html, area.width(), area.height());
    node->SetAttribute("DisplayEffects", effect);
    node->SetAttribute("HeadCloseToTail", head_to_tail);
    node->SetAttribute("ContentAlign", align);
    QTemporaryDir out;
    QList<QHash<QString, QString>*> files;
    // The directory is passed with a trailing slash, while the items' names begin with "/sub/" and
    // are joined to out.path() without one. A real list is passed here to show that the plug-in
    // adds nothing to it; the other cases pass null.
    plugin_->Generator(node.get(), out.path() + "/", &files);
    QVERIFY(files.isEmpty());

    Vl::VList* list = node->GetList("EffectsList");
    QCOMPARE(list->items()->size(), count);
    QCOMPARE(list->index(), 0);
    const bool update = qEnvironmentVariableIntValue("VL_UPDATE_GOLDENS") == 1;
    for (int i = 0; i < count; ++i) {
        // A const copy, so that operator[] returns an empty string for a missing key and does not
        // insert it.
        const QHash<QString, QString> item = *list->items()->at(i);
        // Six keys are the file name and the five values compared below, so an item with an
        // additional key fails.
        QCOMPARE(item.keys().size(), 6);
        QVERIFY(item["FileName"].startsWith("/sub/"));
        QCOMPARE(item["DisplayEffects"], QString::number(effect));
        QCOMPARE(item["DisplayInterval"], QStringLiteral("7"));
        QCOMPARE(item["ClearSreenEffects"], QStringLiteral("3"));
        QCOMPARE(item["ClearInterval"], QStringLiteral("11"));
        QCOMPARE(item["RemainInterval"], QStringLiteral("42"));

        const QString path = out.path() + item["FileName"];
        QImage actual(path);
        QVERIFY2(!actual.isNull(), qPrintable(path));
        // The picture and its golden are both brought to ARGB32, so the comparison does not depend
        // on the format each PNG loads with, and RowBlank gets the layout it needs.
        actual = actual.convertToFormat(QImage::Format_ARGB32);
        // Geometry the card relies on, whatever the font draws.
        if (effect < 43)
            QCOMPARE(actual.size(), area);
        else if (effect == 45)
            QCOMPARE(actual.width(), area.width());
        else
            QCOMPARE(actual.height(), area.height());
        if (align == 32)
            QVERIFY(!RowBlank(actual, 0));
        if (align == 64)
            QVERIFY(!RowBlank(actual, actual.height() - 1));

        const QString golden = GoldenPath(QStringLiteral("%1-%2.png").arg(QTest::currentDataTag()).arg(i));
        // Goldens are rewritten only after the checks above have passed for this picture, so one
        // of the wrong size or alignment does not become the new reference.
        if (update) {
            // QFile::copy does not replace an existing file.
            QFile::remove(golden);
            QVERIFY(QFile::copy(path, golden));
            continue;
        }
        QImage expected(golden);
        QVERIFY2(!expected.isNull(), qPrintable(golden));
        if (actual != expected.convertToFormat(QImage::Format_ARGB32)) {
            // The output directory is deleted when the test returns, so the differing picture is
            // saved outside it for inspection. QFAIL returns at the first difference, so a row
            // keeps at most one picture per run, and the process id keeps runs apart.
            const QString kept = QDir::temp().filePath(QStringLiteral("textzone-%1-%2.png")
                                                           .arg(QTest::currentDataTag())
                                                           .arg(QCoreApplication::applicationPid()));
            actual.save(kept);
            QFAIL(qPrintable(QStringLiteral("%1 differs from %2 (kept as %3)").arg(path, golden, kept)));
        }
    }
}

// A document that cannot be read must leave the area as it was: the item added beforehand stays in
// the list, and not even the "sub" directory is created.
void TstTextzone::missingDocumentKeepsList() {
    std::unique_ptr<Vl::VNode> node(plugin_->Create());
    node->SetAttribute("FileName", "/nonexistent/area.html");
    node->GetList("EffectsList")->AddItem()->insert("FileName", "/sub/old.png");
    QTemporaryDir out;
    plugin_->Generator(node.get(), out.path() + "/", nullptr);
    QCOMPARE(node->GetList("EffectsList")->items()->size(), 1);
    QVERIFY(!QFileInfo::exists(out.path() + "/sub"));
}

void TstTextzone::unsavablePagesFailTheArea() {
    // "sub" is a plain file: no picture can be saved, and the area says
    // which one and why.
    std::unique_ptr<Vl::VNode> node = NewArea("three_pages.html", 64, 16);
    QTemporaryDir out;
    // With a file in the directory's place, opening anything below "sub" fails with ENOTDIR, even
    // when the tests run as root, whom read-only permissions would not stop.
    QFile blocker(out.path() + "/sub");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Vl::VGenerated made = plugin_->Generator(node.get(), out.path() + "/", nullptr);
    // Not ok and not cancelled together mark a real failure, as opposed to a run the user stopped.
    QVERIFY(!made.ok());
    QVERIFY(!made.cancelled);
    // The message is the full path of the picture, a colon and the system's text for the error.
    // strerror answers in the current locale, so the expected text is built from it and not
    // written out.
    QCOMPARE(made.error, out.path() + "/sub/image.png: " + QString::fromLocal8Bit(strerror(ENOTDIR)));
}

void TstTextzone::longDocumentPages() {
    // Far taller than one picture may be: every page still comes out whole.
    QString html = "<html><body>";
    for (int i = 0; i < 2500; ++i)
        html += QStringLiteral(
                    "<p style=\"font-family:'WenQuanYi Micro Hei'; font-size:12px; color:#fff;\">L%1</p>")
                    .arg(i);
    html += "</body></html>";
    QTemporaryDir out;
    std::unique_ptr<Vl::VNode> node = AreaOfHtml(out.path() + "/long.html", html, 64, 4000);
    QVERIFY(node);
    plugin_->Generator(node.get(), out.path() + "/", nullptr);
    Vl::VList* list = node->GetList("EffectsList");
    // At 12 rows a line, 2,500 lines make 30,000 rows, or 7.5 pages of 4,000, so fewer than 8
    // pages would mean that text was lost.
    QVERIFY2(list->items()->size() >= 8, qPrintable(QString::number(list->items()->size())));
    for (const auto* item : *list->items()) {
        QImage page(out.path() + item->value("FileName"));
        // The last page must have the full area size too, although its text may end earlier.
        QCOMPARE(page.size(), QSize(64, 4000));
        const QImage argb = page.convertToFormat(QImage::Format_ARGB32);
        int text_rows = 0;
        for (int y = 0; y < argb.height(); ++y)
            text_rows += RowBlank(argb, y) ? 0 : 1;
        QVERIFY(text_rows > 1000);  // a full page of lines, not a cut-off one
    }
}

// A long text in a small area (520 KB in 32 x 16): more pages than a card's
// screen file can list, each page's entry taking more than 128 of its
// 8 MiB. Known once the text is laid out: no page is drawn (that would take
// minutes) and the area says why, keeping the list it had.
void TstTextzone::tooManyPagesAreNotDrawn() {
    QTemporaryDir out;
    std::unique_ptr<Vl::VNode> node =
        AreaOfHtml(out.path() + "/long.html", QString::fromUtf8(VlTest::LongTextDocument(520)), 32, 16);
    QVERIFY(node);
    // The message begins with the area's name, so the pattern below depends on this value.
    node->SetAttribute("name", "Notice");
    node->GetList("EffectsList")->AddItem()->insert("FileName", "/sub/old.png");
    const Vl::VGenerated made = plugin_->Generator(node.get(), out.path() + "/", nullptr);
    QVERIFY(!made.ok());
    QVERIFY(!made.cancelled);
    // The page count may carry group separators that vary with the locale, so the pattern accepts
    // digits, commas, dots and spaces, and 65536 with or without one character after the 65.
    QVERIFY2(QRegularExpression("^Notice makes [0-9,.\\s]+ pages, more than the 65.?536 a card's screen file "
                                "can list$")
                 .match(made.error)
                 .hasMatch(),
             qPrintable(made.error));
    // The list is empty as well when "sub" does not exist, so the check holds whether or not the
    // directory was made.
    QCOMPARE(QDir(out.path() + "/sub").entryList({"*.png"}, QDir::Files).size(), 0);
    QCOMPARE(node->GetList("EffectsList")->items()->size(), 1);
}

void TstTextzone::longUpwardStrip() {
    // 10,000 characters scrolling up in an area 96 wide: far taller than
    // one picture may be. Words of capitals and digits leave a blank row
    // above and below each line, so a line cut in two shows at a strip's
    // edge. The first word is red, the last blue.
    QString words;
    // Each word takes six characters with its space, so the loop stops after 1,667 words, at
    // 10,002 characters.
    for (int i = 0; words.size() < 10000; ++i)
        words += QStringLiteral("W%1 ").arg(i, 4, 10, QLatin1Char('0'));
    // Cuts the 10,002 characters to 9,995, which removes the last word and the space before it.
    // The text then ends with the whole word W1665.
    words.chop(words.size() - 9995);
    const QString html = QStringLiteral(
                             "<html><body><p style=\"font-family:'WenQuanYi Micro Hei'; font-size:20px; "
                             "color:#ffffff\"><span style=\"color:#ff0000\">FIRST</span> %1 "
                             "<span style=\"color:#0000ff\">LAST</span></p></body></html>")
                             .arg(words);
    QTemporaryDir out;
    std::unique_ptr<Vl::VNode> node = AreaOfHtml(out.path() + "/long.html", html, 96, 64);
    QVERIFY(node);
    node->SetAttribute("DisplayEffects", 45);
    plugin_->Generator(node.get(), out.path() + "/", nullptr);

    // Looks for an exact, fully opaque match. Blended pixels at the edge of a letter do not count,
    // so a letter must have at least one fully covered pixel.
    const auto has = [](const QImage& image, QRgb colour) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == colour)
                    return true;
        return false;
    };
    Vl::VList* list = node->GetList("EffectsList");
    // With a single strip no cut would have been made, and the checks on strip edges would prove
    // nothing.
    QVERIFY2(list->items()->size() > 1, qPrintable(QString::number(list->items()->size())));
    for (int i = 0; i < list->items()->size(); ++i) {
        const QImage strip = QImage(out.path() + list->items()->at(i)->value("FileName"))
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(list->items()->at(i)->value("DisplayEffects"), QStringLiteral("45"));
        QCOMPARE(strip.width(), 96);
        // The text part may be up to 32,768 rows and the blank part adds the area height of 64, so
        // the limit is 32,832.
        QVERIFY2(strip.height() <= 0x8000 + 64, qPrintable(QString::number(strip.height())));
        // Each strip starts above a line; its text is followed by the blank
        // area height.
        QVERIFY2(RowBlank(strip, 0), qPrintable(QStringLiteral("strip %1 starts inside a line").arg(i)));
        // Walks up from the bottom to the last row with ink. In a strip of 32,832 rows whose last
        // ink is in row 32,767, the blank rows below number 32,832 - 1 - 32,767 = 64, which just
        // passes.
        int last = strip.height() - 1;
        while (last > 0 && RowBlank(strip, last))
            --last;
        QVERIFY(strip.height() - 1 - last >= 64);
        if (i == 0)
            QVERIFY2(has(strip, qRgb(255, 0, 0)), "the first word is not in the first strip");
        if (i == list->items()->size() - 1)
            QVERIFY2(has(strip, qRgb(0, 0, 255)), "the last word is not in the last strip");
    }
}

namespace {

// Columns that hold ink, counted line by line (rows of ink between blank
// rows), so that lines stacked on one page count apart.
int InkColumns(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    int columns = 0;
    // Each pass skips blank rows and then takes one run of inked rows, top to y - 1, so y always
    // advances. Below the last line the run is empty and adds nothing. A null picture has height 0
    // and counts 0, so a picture that failed to load lowers the total.
    for (int y = 0; y < image.height();) {
        while (y < image.height() && RowBlank(image, y))
            ++y;
        const int top = y;
        while (y < image.height() && !RowBlank(image, y))
            ++y;
        for (int x = 0; x < image.width(); ++x)
            for (int row = top; row < y; ++row)
                if (image.pixel(x, row)) {
                    // A column counts once per line however many inked pixels it has. Two lines
                    // with ink in columns 0 to 9 give 20, not 10.
                    ++columns;
                    break;
                }
    }
    return columns;
}

}  // namespace

void TstTextzone::wordWiderThanArea_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("effect");
    QTest::newRow("pages") << "Hi LED23456" << QSize(64, 32) << 0;
    QTest::newRow("move-up") << "ENDMARK" << QSize(40, 32) << 4;
    QTest::newRow("upward-strip") << "ENDMARK" << QSize(40, 32) << 45;
}

// A word wider than its area breaks at the area's edge: its pictures hold
// every column of ink the same text has drawn on one line of a wide area.
void TstTextzone::wordWiderThanArea() {
    QFETCH(QString, text);
    QFETCH(QSize, area);
    QFETCH(int, effect);
    const QString html = QStringLiteral(
                             "<html><body style=\"font-family:'WenQuanYi Micro Hei'\"><p style=\"margin:0; "
                             "font-size:16px; color:#fff\">%1</p></body></html>")
                             .arg(text);
    // Draws the text in an area of the given size and adds up the ink of all its pictures. The
    // output directory is deleted on return, so the pictures are read inside the lambda.
    const auto ink = [this, &html, effect](const QSize& size) {
        QTemporaryDir out;
        std::unique_ptr<Vl::VNode> node =
            AreaOfHtml(out.path() + "/text.html", html, size.width(), size.height());
        node->SetAttribute("DisplayEffects", effect);
        plugin_->Generator(node.get(), out.path() + "/", nullptr);
        int columns = 0;
        for (const auto* item : *node->GetList("EffectsList")->items())
            columns += InkColumns(QImage(out.path() + item->value("FileName")));
        return columns;
    };
    const int whole = ink(QSize(1000, 200));
    QVERIFY(whole > 0);
    // Breaking a word can raise the count, since a column shared by two letters on one line counts
    // twice once they stand on different lines. Hence "at least" and not "equal".
    QVERIFY2(ink(area) >= whole, qPrintable(QStringLiteral("%1 of %2 columns").arg(ink(area)).arg(whole)));
}

// The new screen is 64 x 32 in every row. "halved" scales by 64/128 and 32/64. In "minimum-size"
// 10 becomes 5 and is raised to 8. In "kept-inside" 120,60 becomes 60,30 and the size 8 x 4
// becomes 8 x 8; that would end at 68,38, so the area moves back to 56,24. With an old width of 0
// there is no scale, and the rectangle stays as it was.
void TstTextzone::resize_data() {
    QTest::addColumn<QSize>("old_size");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("halved") << QSize(128, 64) << QRect(100, 40, 28, 24) << QRect(50, 20, 14, 12);
    QTest::newRow("minimum-size") << QSize(128, 64) << QRect(0, 0, 10, 10) << QRect(0, 0, 8, 8);
    QTest::newRow("kept-inside") << QSize(128, 64) << QRect(120, 60, 16, 8) << QRect(56, 24, 8, 8);
    QTest::newRow("zero-old-size") << QSize(0, 64) << QRect(100, 40, 28, 24) << QRect(100, 40, 28, 24);
}

void TstTextzone::resize() {
    QFETCH(QSize, old_size);
    QFETCH(QRect, area);
    QFETCH(QRect, expected);
    Vl::VNode screen(Vl::EN_Screen, 0);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen.AddChild(program);
    Vl::VNode* text = plugin_->Create();
    program->AddChild(text);
    auto* picture = new Vl::VNode(Vl::EN_Area, 1);  // another kind: left alone
    program->AddChild(picture);
    for (Vl::VNode* n : {text, picture}) {
        n->SetAttribute("X", area.x());
        n->SetAttribute("Y", area.y());
        n->SetAttribute("Width", area.width());
        n->SetAttribute("Height", area.height());
    }
    // The call gets the root of the tree, so the plug-in has to find its own areas two levels
    // down, below the program.
    plugin_->ResizeNodeContent(old_size, QSize(64, 32), &screen);
    auto rect = [](Vl::VNode* n) {
        return QRect(n->GetAttributeToInt("X"), n->GetAttributeToInt("Y"), n->GetAttributeToInt("Width"),
                     n->GetAttributeToInt("Height"));
    };
    QCOMPARE(rect(text), expected);
    QCOMPARE(rect(picture), area);
    // Create() made these two files on disk, and the test removes them again.
    QFile::remove(text->GetAttribute("FileName"));
    QFile::remove(text->GetAttribute("PreviewImage"));
}

void TstTextzone::copyAndImport() {
    std::unique_ptr<Vl::VNode> source = NewArea("one_page.html", 64, 32);
    // Built by hand with type 2, the value plugin_->type() returns, and given the source's own
    // paths. This is a node whose attributes were copied while its files are still shared.
    std::unique_ptr<Vl::VNode> copy(new Vl::VNode(Vl::EN_Area, 2));
    copy->SetAttribute("FileName", source->GetAttribute("FileName"));
    copy->SetAttribute("PreviewImage", source->GetAttribute("PreviewImage"));
    plugin_->Copy(copy.get());
    QVERIFY(copy->GetAttribute("FileName") != source->GetAttribute("FileName"));
    QVERIFY(copy->GetAttribute("PreviewImage") != source->GetAttribute("PreviewImage"));
    QFile a(source->GetAttribute("FileName")), b(copy->GetAttribute("FileName"));
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Copy must give the node a new file with the same contents, not just a new name.
    QCOMPARE(b.readAll(), a.readAll());

    // Neither path has to exist. Import keeps the part after the last slash and puts the project
    // directory in front, so "C:/a/b/" is dropped.
    copy->SetAttribute("FileName", "C:/a/b/Subtitle3.html");
    plugin_->Import(copy.get(), "D:/proj/");
    QCOMPARE(copy->GetAttribute("FileName"), QStringLiteral("D:/proj/Subtitle3.html"));
}

// The .moc file is included below because the Q_OBJECT class is defined in this .cpp file; without
// it the class's meta-object would be undefined at link time.
QTEST_MAIN(TstTextzone)
#include "tst_textzone.moc"
