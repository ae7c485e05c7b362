// Temperature and humidity areas (this file is built once for each, with
// VL_HUMIDITY for humidity): glyph images, the preview's reading and layout,
// the panel's writes, the copies at send time and hostile project values.
#include <QtTest>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>

#include "drawimage.h"
#include "formoutline.h"
#include "sensorcontrolwidget.h"
#include "sensorshowwidget.h"
#include "sensorzone.h"
#include "smallfs.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vnotify.h"
#include "widgetfit.h"

using namespace Vl::VL_SENSOR_NAMESPACE;
using Attributes = QMap<QString, QString>;
// The data tables carry whole maps of attributes in one column, which Qt Test stores as a
// QVariant, so the type has to be known to the meta-type system. The alias also keeps the comma of
// the QMap type out of the macro's argument.
Q_DECLARE_METATYPE(Attributes)

namespace {
// NewArea() puts this in place of the font Create() sets, so that the drawn glyphs and the metrics
// the tests work out for themselves come from the same family.
const char* const kFont = "WenQuanYi Micro Hei";

#if defined(VL_HUMIDITY)
// File names expected for one area, each after the node's stem. The tests also take the number of
// files per area from this list, so it must match GlyphKeys().
const QStringList kSuffixes{"Toptext.png", "Number.png", "Symbol.png"};
#else
// A temperature has a decimal point and two unit images besides, so six files per area against
// three for humidity.
const QStringList kSuffixes{"Toptext.png", "Number.png", "Point.png", "UnitS.png", "UnitH.png", "Symbol.png"};
#endif

// The distinct colours of an image's pixels, alpha included.
QSet<QRgb> Colours(const QImage& image) {
    QSet<QRgb> set;
    // One common format first, so that pixels of images saved in different formats compare as the
    // same unpremultiplied values.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            set.insert(argb.pixel(x, y));
    return set;
}
}  // namespace

// Qt Test runs the private slots in the order declared here and calls init() and cleanup() around
// each data row. The application folder and the plug-in last for the whole run, so what a test
// leaves in them is seen by the next; the screen tree and the files in the glyph folder are new
// for each row.
class SensorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void formOutline();
    void sampleAreaFits();
    void create();
    void glyphImages();
    void rerender_data();
    void rerender();
    void emptyCaptionRemovesImage();
    void reading_data();
    void reading();
#if !defined(VL_HUMIDITY)
    void layout_data();
    void layout();
#endif
    void sendRendersAndCopies();
    void copiedAreasGetOwnNames();
    void generatorNamesWhatDidNotFit_data();
    void generatorNamesWhatDidNotFit();
    void panelWrites_data();
    void panelWrites();
    void clamps_data();
    void clamps();
    void resize_data();
    void resize();
    void hostileValues_data();
    void hostileValues();

private:
    Vl::VNode* NewArea(const Attributes& preset = Attributes(), int program = 0);
    // Reads the name from the node at each call, so a path taken after the node was given new
    // names points at the new file.
    QString Glyph(Vl::VNode* node, const char* key) const {
        return GlyphFolder() + node->GetAttribute(QLatin1String(key));
    }
    QStringList FolderFiles() const { return QDir(GlyphFolder()).entryList(QDir::Files, QDir::Name); }

    // Declared first and so destroyed last, after the plug-in and the nodes that work with files
    // below it.
    QTemporaryDir app_;
    std::unique_ptr<SensorZone> plugin_;
    std::unique_ptr<Vl::VNode> screen_;
    // What the next colour dialog answers. An invalid colour stands for a cancelled dialog.
    QColor colour_answer_;
};

void SensorTest::initTestCase() {
    QVERIFY(app_.isValid());
    // Set before the plug-in is made and before GlyphFolder() is asked for the first time, because
    // the glyph folder lies below this path.
    qputenv("VL_APP_DIR", app_.path().toUtf8());
    plugin_.reset(new SensorZone);
    QVERIFY(QDir().mkpath(GlyphFolder()));
    // Answers every dialog at once, as no one is there to close it. The handler reads
    // colour_answer_ when a dialog is asked for, so a test can set it just before its click.
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer answer;
        answer.color = colour_answer_;
        return answer;
    });
}

void SensorTest::init() {
    // Tests compare the folder's whole listing, so files of an earlier row would break their
    // counts.
    for (const QString& name : FolderFiles())
        QFile::remove(GlyphFolder() + name);
    // A level 1 screen of 64 x 32 with two level 2 programs, which NewArea() picks by index 0 or
    // 1. The expected positions in clamps_data() follow from the width of 64.
    screen_.reset(new Vl::VNode(Vl::VLevel(1), 0));
    screen_->SetAttribute("width", 64);
    screen_->SetAttribute("height", 32);
    screen_->AddChild(new Vl::VNode(Vl::VLevel(2), 0));
    screen_->AddChild(new Vl::VNode(Vl::VLevel(2), 0));
}

// The plug-in stays for the next row; only the tree goes.
void SensorTest::cleanup() { screen_.reset(); }

// Makes an area as the editor would and hangs it in a program of the screen. The preset is written
// after the fonts, so a row may replace any attribute, and before AddChild(), so the area joins
// the tree with its final values. The node belongs to the tree from then on and must not be
// deleted by the test.
Vl::VNode* SensorTest::NewArea(const Attributes& preset, int program) {
    Vl::VNode* node = plugin_->Create();
    node->SetAttribute("tempFont", kFont);
    node->SetAttribute("textFont", kFont);
    for (auto it = preset.cbegin(); it != preset.cend(); ++it)
        node->SetAttribute(it.key(), it.value());
    screen_->children().at(program)->AddChild(node);
    return node;
}

// The panel as built keeps every control with its name, caption, range,
// initial state and place in the tab order (it runs first, before any area
// is bound).
void SensorTest::formOutline() {
    // The form name of the kind picks the outline, so each build is held against its own file.
    const QString path = QStringLiteral(VL_TEST_DATA_DIR "/") + QLatin1String(Kind().form) + ".outline";
    // A panel of its own, not the plug-in's, so no area has touched its controls.
    SensorControlWidget panel(Kind());
    const QStringList lost = VlTest::OutlineLosses(&panel, path);
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
}

// Bound to an area, the panel at its first size cuts no caption off, and
// a font box narrower than its family shows the family's start.
void SensorTest::sampleAreaFits() {
    auto* panel = qobject_cast<SensorControlWidget*>(plugin_->ControlWidget(NewArea({{"toptext", "Hall"}})));
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    // The findings are collected first and checked after hide(): a failing QVERIFY2 returns at
    // once and would leave the plug-in's panel on the screen for the tests that follow.
    const QStringList cut = VlTest::CutTexts(panel) + VlTest::EditTextsShownFromEnd(panel);
    VlTest::SaveShot(panel, QLatin1String(Kind().form));
    panel->hide();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void SensorTest::create() {
    // These nodes are not put in the screen tree, so the test owns them.
    std::unique_ptr<Vl::VNode> a(plugin_->Create());
    std::unique_ptr<Vl::VNode> b(plugin_->Create());
    QCOMPARE(int(a->level()), 3);
    QCOMPARE(a->type(), AreaType());
    QCOMPARE(plugin_->type(), AreaType());
    QVERIFY(!plugin_->icon().isNull());
    QCOMPARE(a->GetAttribute("tempFont"), QStringLiteral("宋体"));
    // With no files in the way the stem is the node's own id.
    QCOMPARE(GlyphStem(a.get()), QString::number(a->id()));
    QVERIFY(GlyphStem(a.get()) != GlyphStem(b.get()));
#if defined(VL_HUMIDITY)
    QCOMPARE(a->GetAttribute("temperatureValue"), QString("50"));
    QCOMPARE(a->GetAttribute("toptext"), QString("The Humidity"));
    QVERIFY(!a->HaveAttribute("UnitIMageS") && !a->HaveAttribute("PointImage"));
#else
    QCOMPARE(a->GetAttribute("temperatureValue"), QString("25"));
    QCOMPARE(a->GetAttribute("toptext"), QString("Current temperature"));
#endif
    // A stem whose files lie in the folder is not handed out again.
    const int next = b->id() + 1;
    // Ids count up by one, so the next node's id is known beforehand. If b has id 7, the file
    // 8Number.png is put in the way: the next node still gets id 8, but its stem must be another
    // one.
    QFile taken(GlyphFolder() + QString::number(next) + "Number.png");
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    std::unique_ptr<Vl::VNode> c(plugin_->Create());
    // Guards the check below: if the id were not the expected one, a different stem would prove
    // nothing.
    QCOMPARE(c->id(), next);
    QVERIFY(GlyphStem(c.get()) != QString::number(next));
}

void SensorTest::glyphImages() {
    // Colours are stored with red in the lowest byte: 255 is red, 65280 (0x00FF00) green and
    // 16711680 (0xFF0000) blue. The caption keeps its default red, which tells the two colour
    // attributes apart.
    Vl::VNode* node = NewArea({{"tempColor", "65280"}});
    // Building the preview is what draws the images; creating the node writes no file.
    SensorShowWidget preview(node);
    QStringList expected;
    for (const QString& suffix : kSuffixes)
        expected << GlyphStem(node) + suffix;
    // List comparison depends on order, and FolderFiles() is sorted by name.
    expected.sort();
    QCOMPARE(FolderFiles(), expected);
    const QRgb green = qRgba(0, 255, 0, 255), red = qRgba(255, 0, 0, 255);
    for (const QString& name : expected) {
        const QImage image(GlyphFolder() + name);
        QVERIFY2(image.hasAlphaChannel(), qPrintable(name));
        QCOMPARE(image.pixel(0, 0), qRgba(0, 0, 0, 0));
        // No antialiasing: the glyph colour and transparency only.
        const QSet<QRgb> colours = Colours(image);
        // The sets must be equal, so a single blended edge pixel would add a third colour and
        // fail.
        QCOMPARE(colours, (QSet<QRgb>{qRgba(0, 0, 0, 0), name.endsWith("Toptext.png") ? red : green}));
    }
    // The strip: ten cells as wide as the widest digit, "1" centred in its cell.
    QFont font = DrawImage::GlyphFont(kFont, 9);
    // The size 9 in these metrics has to be the reading size of a new area, as the strip's
    // expected width is computed from it.
    QFontMetrics metrics(font);
    int widest = 0;
    for (int d = 0; d < 10; ++d)
        widest = qMax(widest, metrics.horizontalAdvance(QString::number(d)));
    const QImage strip(Glyph(node, "NumberImage"));
    QCOMPARE(strip.width(), 10 * widest);
    // Start values that no pixel can give: if the cell of "1" is blank, right stays at -1, below
    // left, and the check after the loops fails.
    int left = widest, right = -1;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = widest; x < 2 * widest; ++x)
            if (qAlpha(strip.pixel(x, y))) {
                // Columns are counted from the left edge of the second cell, which spans widest to
                // 2 * widest - 1 in the strip.
                left = qMin(left, x - widest);
                right = qMax(right, x - widest);
            }
    QVERIFY(right >= left);
    // Compares the empty columns on both sides of the digit. In a cell 10 wide with ink in columns
    // 3 to 5 they are 3 and 10 - 1 - 5 = 4, a difference of 1. Two are allowed, for rounding and
    // the glyph's own side bearings.
    QVERIFY2(qAbs(left - (widest - 1 - right)) <= 2,
             qPrintable(QString("%1 %2 %3").arg(left).arg(right).arg(widest)));
#if !defined(VL_HUMIDITY)
    // The units read as degree signs in English too.
    QFont unit_font = DrawImage::GlyphFont(kFont, 9);
    QCOMPARE(QImage(Glyph(node, "UnitIMageS")).width(), QFontMetrics(unit_font).horizontalAdvance("°C"));
#endif
}

// Each row changes one attribute and says which of the two groups of images must get new contents;
// the other group must stay the same byte for byte.
void SensorTest::rerender_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("caption");  // the caption image changes
    QTest::addColumn<bool>("reading");  // the reading's images change
    QTest::newRow("tempColor") << "tempColor"
                               << "16711680" << false << true;
    QTest::newRow("textColor") << "textColor"
                               << "16711680" << true << false;
    QTest::newRow("tempSize") << "tempSize"
                              << "20" << false << true;
    QTest::newRow("toptext") << "toptext"
                             << "Hall" << true << false;
    QTest::newRow("adjust draws nothing") << "adjust"
                                          << "3" << false << false;
    QTest::newRow("layout draws nothing") << "multiple"
                                          << "1" << false << false;
}

// The preview has to be alive while the attribute is written, since it draws the images anew in
// answer to the change. The files are read straight after SetAttribute(), so the drawing must be
// done by the time that call returns.
void SensorTest::rerender() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, caption);
    QFETCH(bool, reading);
    Vl::VNode* node = NewArea();
    SensorShowWidget preview(node);
    // A file that cannot be opened reads as empty, so an image that vanished counts as changed.
    auto read = [node, this](const char* k) {
        QFile file(Glyph(node, k));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray old_caption = read("ToptextImage"), old_strip = read("NumberImage"),
                     old_symbol = read("SymbolIMage");
    node->SetAttribute(key, value);
    QCOMPARE(read("ToptextImage") != old_caption, caption);
    QCOMPARE(read("NumberImage") != old_strip, reading);
    // The symbol goes with the digits: it takes the reading's colour and size, not the caption's.
    QCOMPARE(read("SymbolIMage") != old_symbol, reading);
}

void SensorTest::emptyCaptionRemovesImage() {
    Vl::VNode* node = NewArea();
    SensorShowWidget preview(node);
    QVERIFY(QFile::exists(Glyph(node, "ToptextImage")));
    node->SetAttribute("toptext", "");
    QVERIFY(!QFile::exists(Glyph(node, "ToptextImage")));
    // The rectangles are results of the drawing, so they are read only after it.
    preview.DrawBackground();
    QVERIFY(preview.caption_rect().isNull());
    // Only the reading, centred both ways.
    const QRect value = preview.value_rect();
    QVERIFY(!value.isEmpty());
    // Each half is rounded down by itself. For an area 64 wide and a reading 21 wide this gives 32
    // - 10 = 22, where (64 - 21) / 2 would give 21.
    QCOMPARE(value.topLeft(),
             QPoint(preview.width() / 2 - value.width() / 2, preview.height() / 2 - value.height() / 2));
}

void SensorTest::reading_data() {
    QTest::addColumn<Attributes>("preset");
    QTest::addColumn<QString>("text");
#if defined(VL_HUMIDITY)
    QTest::newRow("50 %") << Attributes() << "50";
    // The adjustment is added to the sample: 50 + 10 = 60. At -50 the result is 0, which is still
    // shown as a digit.
    QTest::newRow("adjust 10") << Attributes{{"adjust", "10"}} << "60";
    QTest::newRow("adjust -50") << Attributes{{"adjust", "-50"}} << "0";
#else
    // The text holds the whole degrees only; the point and the last digit are added when the image
    // is composed.
    QTest::newRow("25.0") << Attributes() << "25";
    // 25 * 9 / 5 + 32 = 77.
    QTest::newRow("77.0") << Attributes{{"Centigrade", "0"}, {"Fahrenheit", "1"}} << "77";
    // The adjustment counts in the unit shown and is added after the conversion: 77 + 1 = 78.
    // Added before it, 26 degrees Celsius would give 78.8.
    QTest::newRow("78.0") << Attributes{{"Centigrade", "0"}, {"Fahrenheit", "1"}, {"adjust", "1"}} << "78";
    // The value at which both scales meet, and a check that the sign survives the conversion.
    QTest::newRow("-40 F") << Attributes{{"Centigrade", "0"},
                                         {"Fahrenheit", "1"},
                                         {"temperatureValue", "-40"}}
                           << "-40";
    QTest::newRow("adjust -30") << Attributes{{"adjust", "-30"}} << "-5";
#endif
}

void SensorTest::reading() {
    QFETCH(Attributes, preset);
    QFETCH(QString, text);
    Vl::VNode* node = NewArea(preset);
    SensorShowWidget preview(node);
    QCOMPARE(preview.value_text(), text);
    const QImage strip(Glyph(node, "NumberImage"));
    const QImage symbol(Glyph(node, "SymbolIMage"));
    // The strip holds the ten digits in cells of equal width.
    const int cell = strip.width() / 10;
    const QImage value = preview.ComposeValueImage();
#if defined(VL_HUMIDITY)
    // "50" takes two cells, followed by the symbol image.
    QCOMPARE(value.width(), cell * text.size() + symbol.width());
#else
    const QImage point(Glyph(node, "PointImage"));
    // A preset without the Fahrenheit key yields an empty string here, which selects the Celsius
    // unit.
    const QImage unit(Glyph(node, preset.value("Fahrenheit") == "1" ? "UnitIMageH" : "UnitIMageS"));
    // One cell more than the text has characters, for the digit after the point: "25" is drawn as
    // "25.0" with three cells, the point and the unit. A minus takes a full cell too, so "-5" also
    // needs three.
    QCOMPARE(value.width(), cell * (text.size() + 1) + point.width() + unit.width());
    if (text.startsWith('-')) {
        // The minus glyph leads, drawn from the left edge.
        QCOMPARE(value.copy(0, 0, symbol.width(), symbol.height()).convertToFormat(QImage::Format_ARGB32),
                 symbol.convertToFormat(QImage::Format_ARGB32));
    }
#endif
}

#if !defined(VL_HUMIDITY)
// In the two-line rows each part is centred across: (64 - 40) / 2 = 12 and (64 - 20) / 2 = 22. The
// upper part ends 2 above the middle at 16 and the lower one starts 2 below it, so the reading
// lies at 16 - 2 - 10 = 4 or at 18. The space of 5 plays no part there.
void SensorTest::layout_data() {
    QTest::addColumn<int>("multiple");
    QTest::addColumn<int>("swap");
    QTest::addColumn<QPoint>("caption");
    QTest::addColumn<QPoint>("reading");
    // 64 x 32 area, reading 20 x 10, caption 40 x 12, space 5.
    QTest::newRow("two lines, reading first") << 1 << 1 << QPoint(12, 18) << QPoint(22, 4);
    QTest::newRow("two lines, caption first") << 1 << 0 << QPoint(12, 2) << QPoint(22, 18);
    // On one line the second part starts after the first and the space: 40 + 5 = 45, or 20 + 5 =
    // 25 with the reading first. Both are centred in height, 16 - 6 = 10 and 16 - 5 = 11. Together
    // they need 65 of 64 pixels, and the first still starts at 0.
    QTest::newRow("one line, caption first") << 0 << 0 << QPoint(0, 10) << QPoint(45, 11);
    QTest::newRow("one line, reading first") << 0 << 1 << QPoint(25, 10) << QPoint(0, 11);
}

void SensorTest::layout() {
    QFETCH(int, multiple);
    QFETCH(int, swap);
    QFETCH(QPoint, caption);
    QFETCH(QPoint, reading);
    Vl::VNode* node = NewArea({{"width", "64"},
                               {"height", "32"},
                               {"multiple", QString::number(multiple)},
                               {"swapArea", QString::number(swap)},
                               {"space", "5"}});
    // Built before the images are replaced, because it draws its own glyphs and would overwrite
    // them.
    SensorShowWidget preview(node);
    // Glyphs of fixed sizes: strip cells 4 wide, point and unit 4 x 10 ("25.0" is 20 wide).
    auto put = [node, this](const char* key, int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QVERIFY(image.save(Glyph(node, key)));
    };
    put("ToptextImage", 40, 12);
    // Three digit cells of 4, the point and the unit make 3 * 4 + 4 + 4 = 20.
    put("NumberImage", 40, 10);
    put("PointImage", 4, 10);
    put("UnitIMageS", 4, 10);
    node->SetAttribute("Centigrade", "1", true);  // reloads the glyphs
    // Only a key that draws nothing may be written before this; a new colour or size would put
    // real glyphs over the fixed ones.
    preview.DrawBackground();
    QCOMPARE(preview.value_rect(), QRect(reading, QSize(20, 10)));
    QCOMPARE(preview.caption_rect(), QRect(caption, QSize(40, 12)));
}
#endif

void SensorTest::sendRendersAndCopies() {
    // Three areas in two programs, beside a clock that is left alone.
    Vl::VNode* a = NewArea({}, 0);
    Vl::VNode* b = NewArea({}, 0);
    Vl::VNode* c = NewArea({}, 1);
    screen_->children().at(1)->AddChild(new Vl::VNode(Vl::VLevel(3), 3));
    // No preview was made, so whatever appears below comes from the signal alone.
    QVERIFY(FolderFiles().isEmpty());
    // Must come before Generator(), which copies from the glyph folder what this draws.
    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    QCOMPARE(FolderFiles().size(), 3 * kSuffixes.size());
    QTemporaryDir send;
    const QString dir = send.path() + "/";
    // A file of the same name with other contents already lies in the target folder; it has to
    // survive the copying.
    QFile earlier(dir + a->GetAttribute("NumberImage"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    for (Vl::VNode* node : {a, b, c})
        plugin_->Generator(node, dir, nullptr);
    QStringList sent = QDir(dir).entryList(QDir::Files);
    // The earlier file has the name of one of the glyphs, so it is counted among them and adds
    // none.
    QCOMPARE(sent.size(), 3 * kSuffixes.size());
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
    for (const QString& name : sent) {
        if (name == a->GetAttribute("NumberImage"))
            continue;
        QFile copy(dir + name), original(GlyphFolder() + name);
        QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original.readAll());
    }
}

void SensorTest::generatorNamesWhatDidNotFit_data() {
    QTest::addColumn<QString>("full");  // the folder on a full file system
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("failed");  // the key of the glyph named; empty: none
    // The error names a single glyph, and in both rows with a full folder that is the caption's.
    QTest::newRow("glyph folder: not drawn") << "glyphs"
                                             << "Now"
                                             << "ToptextImage";
    QTest::newRow("send folder: not copied") << "send"
                                             << "Now"
                                             << "ToptextImage";
    // No caption, no caption glyph: nothing is missing.
    QTest::newRow("empty caption") << ""
                                   << ""
                                   << "";
}

// A glyph that could not be written, where it is drawn or where it is
// copied for the card, fails the generation with its path and the system's
// reason; one that is not drawn is no failure.
void SensorTest::generatorNamesWhatDidNotFit() {
    QFETCH(QString, full);
    QFETCH(QString, caption);
    QFETCH(QString, failed);
    Vl::VNode* node = NewArea({{"toptext", caption}});
    QTemporaryDir send;
    // Declared after the temporary folder and so destroyed before it, which matters when it is
    // mounted on that folder's path.
    VlTest::SmallFs fs;
    QString why;
    if (!full.isEmpty()) {
        // Mounting may not be possible on the machine that runs the tests; the row is then skipped
        // with the reason.
        if (!fs.Mount(full == "glyphs" ? GlyphFolder() : send.path(), 256 * 1024, &why))
            QSKIP(qPrintable(why));
        // Filled before the signal, so that the very first glyph finds no room.
        QVERIFY(fs.Fill());
    }
    // Expected only when the drawing itself fails. Qt Test fails a test whose announced message
    // does not come, so the other rows must not announce it.
    if (full == "glyphs")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No space left on device"));
    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    const Vl::VGenerated made = plugin_->Generator(node, send.path() + "/", nullptr);
    if (failed.isEmpty()) {
        QVERIFY2(made.ok(), qPrintable(made.error));
        // All images but the caption's.
        QCOMPARE(QDir(send.path()).entryList(QDir::Files).size(), kSuffixes.size() - 1);
        return;
    }
    const QString folder = full == "glyphs" ? GlyphFolder() : send.path() + "/";
    QCOMPARE(made.error, folder + node->GetAttribute(failed) + ": No space left on device");
}

void SensorTest::copiedAreasGetOwnNames() {
    Vl::VNode* a = NewArea({{"tempColor", "255"}}, 0);
    Vl::VNode* b = NewArea({{"tempColor", "16711680"}}, 1);
    // Gives b the names of a, as in an area that was copied with all its attributes.
    for (const GlyphKey& glyph : GlyphKeys())
        b->SetAttribute(glyph.key, a->GetAttribute(glyph.key));
    // Sending must notice that both areas use one stem. If they kept it, the area drawn second
    // would overwrite the other's strip and both would show one colour.
    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    QVERIFY(!GlyphStem(b).isEmpty());
    QVERIFY(GlyphStem(a) != GlyphStem(b));
    QVERIFY(Colours(QImage(Glyph(a, "NumberImage"))).contains(qRgba(255, 0, 0, 255)));
    QVERIFY(Colours(QImage(Glyph(b, "NumberImage"))).contains(qRgba(0, 0, 255, 255)));
}

// The last column serves twice: it holds the values the node must have afterwards, and its keys
// are the only ones the panel may write on the way.
void SensorTest::panelWrites_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QColor>("dialog");
    QTest::addColumn<Attributes>("stored");
    const QColor none;
    // The list of sizes starts at 7, so an index stands for index + 7: item 0 is 7 and item 93 is
    // 100.
    QTest::newRow("size item 0") << "comboBox_tempSize"
                                 << "0" << none << Attributes{{"tempSize", "7"}};
    QTest::newRow("last size item") << "comboBox_textSize"
                                    << "93" << none << Attributes{{"textSize", "100"}};
    QTest::newRow("green") << "pushButton_tempColor"
                           << "" << QColor(Qt::green) << Attributes{{"tempColor", "65280"}};
    QTest::newRow("blue") << "pushButton_textColor"
                          << "" << QColor(Qt::blue) << Attributes{{"textColor", "16711680"}};
    // The answer is an invalid colour, and the default 255 must remain.
    QTest::newRow("colour cancelled") << "pushButton_tempColor"
                                      << "" << none << Attributes{{"tempColor", "255"}};
    QTest::newRow("caption") << "lineEdit_topText"
                             << "Hall" << none << Attributes{{"toptext", "Hall"}};
    QTest::newRow("adjust") << "spinBox_adjust"
                            << "-7" << none << Attributes{{"adjust", "-7"}};
#if defined(VL_HUMIDITY)
    QTest::newRow("adjust 100") << "spinBox_adjust"
                                << "100" << none << Attributes{{"adjust", "100"}};
#else
    // The control's range ends at 99 here, so setting 100 leaves 99; humidity takes the full 100.
    QTest::newRow("adjust capped at 99") << "spinBox_adjust"
                                         << "100" << none << Attributes{{"adjust", "99"}};
    QTest::newRow("Fahrenheit") << "radioButton_fahrenheit"
                                << "" << none << Attributes{{"Fahrenheit", "1"}, {"Centigrade", "0"}};
    QTest::newRow("Celsius again") << "radioButton_centigrade"
                                   << "" << none << Attributes{{"Fahrenheit", "0"}, {"Centigrade", "1"}};
#endif
}

void SensorTest::panelWrites() {
    QFETCH(QString, control);
    QFETCH(QString, input);
    QFETCH(QColor, dialog);
    QFETCH(Attributes, stored);
    // Set before the click, which opens the dialog and takes the answer within the same call.
    colour_answer_ = dialog;
    Vl::VNode* node = NewArea();
    auto* panel = qobject_cast<SensorControlWidget*>(plugin_->ControlWidget(node));
    // Created after the panel was bound, so that only writes caused by the control under test are
    // recorded.
    QSignalSpy written(node, &Vl::VNode::AttributeChanged);
    QWidget* w = panel->findChild<QWidget*>(control);
    QVERIFY2(w, qPrintable(control));
    // The type of the control decides how the input is applied. Push and radio buttons are both
    // QAbstractButton and are clicked; their input column stays empty.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setCurrentIndex(input.toInt());
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(input);
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
        spin->setValue(input.toInt());
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->click();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QCOMPARE(node->GetAttribute(it.key()), it.value());
    // The first argument of the signal is the key that changed.
    for (const QList<QVariant>& call : written) {
        const QString key = call.at(0).toString();
#if defined(VL_HUMIDITY)
        QVERIFY2(key != "Centigrade" && key != "Fahrenheit", qPrintable(key));
#endif
        QVERIFY2(stored.contains(key), qPrintable(key));
    }
}

void SensorTest::clamps_data() {
    QTest::addColumn<Attributes>("preset");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("input");
    QTest::addColumn<Attributes>("stored");
    // The screen is 64 wide, so an area of 20 can start at 64 - 20 = 44 at most.
    QTest::newRow("x pushed inside") << Attributes{{"width", "20"}} << "spinBox_x" << 50
                                     << Attributes{{"x", "44"}};
    // Here x stays and the width gives way: 64 - 10 = 54.
    QTest::newRow("width cut") << Attributes{{"x", "10"}} << "spinBox_w" << 60 << Attributes{{"width", "54"}};
    // 44 + 20 is exactly 64, which still fits and must not be moved.
    QTest::newRow("exact fit kept") << Attributes{{"width", "20"}} << "spinBox_x" << 44
                                    << Attributes{{"x", "44"}};
    QTest::newRow("bound wider than the screen")
        << Attributes{{"width", "100"}} << "" << 0 << Attributes{{"width", "64"}};
}

void SensorTest::clamps() {
    QFETCH(Attributes, preset);
    QFETCH(QString, control);
    QFETCH(int, input);
    QFETCH(Attributes, stored);
    Vl::VNode* node = NewArea(preset);
    auto* panel = qobject_cast<SensorControlWidget*>(plugin_->ControlWidget(node));
    // A row without a control checks what binding the area does by itself.
    if (!control.isEmpty())
        panel->findChild<QSpinBox*>(control)->setValue(input);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QCOMPARE(node->GetAttribute(it.key()), it.value());
}

void SensorTest::resize_data() {
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("newX");
    QTest::addColumn<int>("newWidth");
    // Position and width are scaled by new over old width: 40 * 50 / 100 = 20 and 20 * 50 / 100 =
    // 10.
    QTest::newRow("halved") << QSize(100, 50) << QSize(50, 50) << 40 << 20 << 20 << 10;
    // 90 becomes 45, but 45 + 10 would pass the new edge at 50, so x moves back to 40.
    QTest::newRow("pushed inside") << QSize(100, 50) << QSize(50, 50) << 90 << 20 << 40 << 10;
    // Half of 5 lies below the smallest width allowed, so the area gets 8.
    QTest::newRow("minimum width") << QSize(100, 50) << QSize(50, 50) << 10 << 5 << 5 << 8;
    // Both 60s become 30, and since 30 + 30 passes 32, x moves back to 32 - 30 = 2.
    QTest::newRow("wide area") << QSize(64, 32) << QSize(32, 32) << 60 << 60 << 2 << 30;
    // There is no factor to scale by when the old width is 0, so the values stay.
    QTest::newRow("old size 0 does nothing") << QSize(0, 32) << QSize(32, 32) << 60 << 60 << 60 << 60;
}

void SensorTest::resize() {
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(int, x);
    QFETCH(int, width);
    QFETCH(int, newX);
    QFETCH(int, newWidth);
    Vl::VNode* node = NewArea({{"x", QString::number(x)}, {"width", QString::number(width)}});
    // An area of another type in the same program. The whole screen is handed to the plug-in,
    // which may scale its own type only.
    auto* picture = new Vl::VNode(Vl::VLevel(3), 1);
    picture->SetAttribute("x", 40);
    screen_->children().at(0)->AddChild(picture);
    plugin_->ResizeNodeContent(from, to, screen_.get());
    QCOMPARE(node->GetAttributeToInt("x"), newX);
    QCOMPARE(node->GetAttributeToInt("width"), newWidth);
    QCOMPARE(picture->GetAttributeToInt("x"), 40);
}

void SensorTest::hostileValues_data() {
    QTest::addColumn<Attributes>("preset");
    // Digits and the right suffix, so the form alone would pass. The other keys keep their own
    // stem, however, so the node has no common one.
    const QString longName = QString(10000, '7') + "Number.png";
    QTest::newRow("../ names") << Attributes{{"NumberImage", "../../x.png"},
                                             {"ToptextImage", "../Toptext.png"}};
    QTest::newRow("absolute names") << Attributes{{"NumberImage", "/tmp/x/1Number.png"},
                                                  {"SymbolIMage", "/etc/passwd"}};
    QTest::newRow("10 kB name") << Attributes{{"NumberImage", longName}, {"toptext", QString(10000, 'x')}};
    QTest::newRow("tempSize 500") << Attributes{{"tempSize", "500"}, {"textSize", "-3"}};
    // An empty name added to the folder's path would give the folder itself.
    QTest::newRow("empty names") << Attributes{{"NumberImage", ""}, {"SymbolIMage", ""}};
}

void SensorTest::hostileValues() {
    QFETCH(Attributes, preset);
    QTemporaryDir outside;
    // The glyph folder spelled out, so the check of the copies does not rest on GlyphFolder().
    const QString sandbox = app_.path() + "/outputpath/";
    Vl::VNode* node = NewArea(preset);
    // The signal comes before any preview, so sending meets the names as the project holds them.
    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    SensorShowWidget preview(node);
    preview.DrawBackground();
    QTemporaryDir send;
    plugin_->Generator(node, send.path() + "/", nullptr);
    // The node got a fresh set of stored-form names; every file lies in its folder.
    QVERIFY(!GlyphStem(node).isEmpty());
    for (const QString& name : FolderFiles())
        QVERIFY2(name.startsWith(GlyphStem(node)), qPrintable(name));
    QVERIFY(!QFile::exists(app_.path() + "/x.png"));
    // Where "../Toptext.png" would end up if it were simply added to the glyph folder's path.
    QVERIFY(!QFile::exists(app_.path() + "/Toptext.png"));
    // Whatever was copied must have its source under the same name in the glyph folder.
    for (const QString& name : QDir(send.path()).entryList(QDir::Files))
        QVERIFY2(QFile::exists(sandbox + name), qPrintable(name));
    QVERIFY(QDir(send.path()).entryList(QDir::Files).size() <= kSuffixes.size());
}

// Creates the QApplication that the widgets and fonts need before any test runs.
QTEST_MAIN(SensorTest)
#include "tst_sensorzone.moc"
