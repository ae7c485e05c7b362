// The editor's clock plug-in: new clock nodes, the PC's zone, week types,
// the glyph-image sets, the send copy, rescaling and the preview.
#include <QtTest>

#include <QMessageBox>
#include <QPluginLoader>

#include "unusedfiles.h"
#include "clockzone.h"
#include "drwclockimage.h"
#include "glyphset.h"
#include "goldenimage.h"
#include "smallfs.h"
#include "vappconfig.h"
#include "vproxywidget.h"
#include "vclockwidget.h"
#include "vnotify.h"
#include "vtranslation.h"

using namespace Vl::Clockzone;

namespace {

// The text widths and golden images below hold for this font. Where it is not installed Qt quietly
// substitutes another, and the pixel comparisons then fail although the plug-in has not changed.
const char kFamily[] = "WenQuanYi Micro Hei";

// A clock node of the given type with fonts pinned for reproducible images.
Vl::VNode* PinnedClock(Clockzone& plugin, int clock_type) {
    // The caller owns the returned node; the tests hold it in a QScopedPointer.
    Vl::VNode* node = plugin.Create();
    node->SetAttribute(QStringLiteral("ClockType"), clock_type, false);
    // renderSet repeats three of these sizes as plain numbers: 9 and 10 for the analog and digital
    // date, 14 for the digital time. Change them together, and the golden images with them.
    const QList<QPair<const char*, int>> sizes = {
        {"hourScale", 9},    {"analogToptext", 12},  {"analogDate", 9},   {"analogWeek", 9},
        {"analogLurn", 9},   {"digitalToptext", 12}, {"digitalDate", 10}, {"digitalTime", 14},
        {"digitalWeek", 10}, {"digitalLurn", 10},
    };
    // Each element gets its colour by rotating the previous one four bits to the left within 24
    // bits: 0x0000FF, 0x000FF0, 0x00FF00, 0x0FF000, 0xFF0000, 0xF0000F, then 0x0000FF again. A
    // glyph drawn in a neighbour's colour therefore shows up, and reordering the list changes the
    // images.
    int color = 0x0000FF;
    for (const auto& s : sizes) {
        const QString base = QLatin1String(s.first);
        node->SetAttribute(base + QStringLiteral("Font"), QLatin1String(kFamily), false);
        node->SetAttribute(base + QStringLiteral("Size"), s.second, false);
        node->SetAttribute(base + QStringLiteral("Color"), color, false);
        // The shift by 20 brings the top four bits back in at the bottom, and the mask drops what
        // the left shift pushed past bit 23. For example 0xFF0000 becomes 0xFF0000F and then
        // 0xF0000F.
        color = (color << 4 | color >> 20) & 0xFFFFFF;
    }
    return node;
}

// Bare file names, sorted, without subfolders. A folder that does not exist gives an empty list as
// well, so an empty result alone does not prove that the folder is there.
QStringList SetFiles(const QString& dir) {
    QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    return files;
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot named like a test
// plus _data supplies its rows. The tests share one process, and with it the application folder,
// the TZ variable, the translation and image singletons and the loaded week types. init() resets
// the output folder and the language before each row; a test that changes anything else has to
// restore it or leave it harmless for those after it.
class ClockPluginTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void createWritesEveryKey();
    void createDefaults_data();
    void createDefaults();
    void languageDefaults_data();
    void languageDefaults();
    void systemTimeZone_data();
    void systemTimeZone();
    void weekTypes_data();
    void weekTypes();
    void weekTypeFileReadOnce();

    void renderSet_data();
    void renderSet();
    void chineseStrips_data();
    void chineseStrips();
    void renderSwitchesClockType();
    void renderPictureClock();
    void renderAvoidsTakenNumbers();
    void renderReportsUnwritableFolder();
    void removeIgnoresForeignImageNo();

    void generatorCopiesSet_data();
    void generatorCopiesSet();
    void generatorKeepsExistingFiles();
    void generatorReportsMissingImages_data();
    void generatorReportsMissingImages();
    void generatorNamesWhatDidNotFit_data();
    void generatorNamesWhatDidNotFit();

    void resize_data();
    void resize();
    void resizeWalksPrograms();

    void pluginLoads();
    void previewFollowsNode();

private:
    // Ends in a slash, so callers append a file name directly. QTemporaryDir::path() has no such
    // slash, which is why the send folder paths below add one.
    QString OutputFolder() const { return app_dir_.path() + QStringLiteral("/outputpath/"); }
    // Stands in for the application folder of the whole run and is deleted from disk together with
    // the test object.
    QTemporaryDir app_dir_;
};

// Runs once before the first test. If a check fails here Qt Test runs none of the tests, which
// would otherwise work on a half-filled folder.
void ClockPluginTest::initTestCase() {
    // Files the areas leave unused go at once, as no saved project names them.
    VlTest::DeleteUnusedFiles(this);
    QVERIFY(app_dir_.isValid());
    // The environment has to be complete before the first plug-in object exists, because that
    // object already reads from the application folder.
    qputenv("VL_APP_DIR", app_dir_.path().toUtf8());
    // Fixes the zone, so that the defaults expected by createDefaults, +08:00 with index 74, do
    // not depend on the PC running the tests.
    qputenv("TZ", "Asia/Shanghai");
    // QFile::copy does not create folders, so this one must exist before the translation is copied
    // into it.
    QDir(app_dir_.path()).mkpath(QStringLiteral("translations"));
    QVERIFY(QFile::copy(QStringLiteral(CLOCK_TRANSLATION_FILE),
                        app_dir_.path() + QStringLiteral("/translations/vl_zh_CN.qm")));
    // A copy, since weekTypeFileReadOnce overwrites the file; the one in the source tree stays as
    // it is.
    QVERIFY(QFile::copy(QStringLiteral(VL_SOURCE_DIR "/plugins/clockzone/WeekType.xml"),
                        app_dir_.path() + QStringLiteral("/WeekType.xml")));
}

// Runs before every test function and again before each of its data rows, so each row starts
// without glyph files from the one before.
void ClockPluginTest::init() {
    QDir(OutputFolder()).removeRecursively();
    QDir().mkpath(OutputFolder());
    // Several tests switch to English or traditional Chinese and do not switch back; this returns
    // the next row to simplified Chinese.
    Vl::VTranslation::instance()->SetLanguage(QStringLiteral("2052"));
}

void ClockPluginTest::createWritesEveryKey() {
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(plugin.Create());
    QCOMPARE(node->level(), Vl::EN_Area);
    QCOMPARE(node->type(), 3);
    // An exact count, so a key added to or dropped from a new node fails here until the number is
    // adapted. The ten elements with four parts each, checked below, make up 40 of the 82.
    QCOMPARE(node->attributes().size(), 82);
    // A new node has no image number until its glyphs are rendered. The "never rendered" row of
    // generatorReportsMissingImages builds on this.
    QVERIFY(!node->HaveAttribute(QStringLiteral("ImageNo")));
    for (const char* element :
         {"hourScale", "analogToptext", "analogDate", "analogWeek", "analogLurn", "digitalToptext",
          "digitalDate", "digitalTime", "digitalWeek", "digitalLurn"}) {
        // On failure the message names the element but not the part, so look for the missing one
        // among these four.
        for (const char* part : {"Font", "FontIndex", "Size", "Color"})
            QVERIFY2(node->HaveAttribute(QLatin1String(element) + QLatin1String(part)), element);
    }
}

// Values are compared as text, in the form GetAttribute returns them, so numbers stand here in
// decimal.
void ClockPluginTest::createDefaults_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("name") << "name" << QString::fromUtf8("时钟");
    QTest::newRow("width") << "width"
                           << "32";
    QTest::newRow("height") << "height"
                            << "32";
    QTest::newRow("transparency") << "transparency"
                                  << "100";
    QTest::newRow("TimeAdjust") << "TimeAdjust"
                                << "00A00B00";
    QTest::newRow("timeZone") << "timeZone"
                              << "+08:00";
    QTest::newRow("timeZoneIndex") << "timeZoneIndex"
                                   << "74";
    // Colours keep red in the lowest byte, as chineseStrips unpacks them: 255 is 0x0000FF and red,
    // 65280 is 0x00FF00 and green, 16711680 is 0xFF0000 and blue.
    QTest::newRow("hourHandColor") << "hourHandColor"
                                   << "255";
    QTest::newRow("minuteHandColor") << "minuteHandColor"
                                     << "65280";
    QTest::newRow("secondHandColor") << "secondHandColor"
                                     << "16711680";
    QTest::newRow("minuteScaleColor") << "minuteScaleColor"
                                      << "65280";
    QTest::newRow("digitalToptext") << "digitalToptext" << QString::fromUtf8("北京");
    QTest::newRow("digitalTimeSize") << "digitalTimeSize"
                                     << "9";
    QTest::newRow("analogLurnColor") << "analogLurnColor"
                                     << "255";
    QTest::newRow("digitalDisplayType") << "digitalDisplayType"
                                        << "0";
}

void ClockPluginTest::createDefaults() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(plugin.Create());
    QCOMPARE(node->GetAttribute(key), value);
}

// Both Chinese editors start with the lunar date on and week type 0, the English one with the
// lunar date off and week type 1.
void ClockPluginTest::languageDefaults_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("lunar");
    QTest::addColumn<int>("weekType");
    QTest::newRow("simplified chinese") << "2052" << 1 << 0;
    QTest::newRow("traditional chinese") << "1028" << 1 << 0;
    QTest::newRow("english") << "1033" << 0 << 1;
}

void ClockPluginTest::languageDefaults() {
    QFETCH(QString, language);
    QFETCH(int, lunar);
    QFETCH(int, weekType);
    // The language must be set before the node is made, as the defaults follow the language
    // current at that moment.
    QVERIFY(Vl::VTranslation::instance()->SetLanguage(language));
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(plugin.Create());
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("analogLurnDisplay")), lunar);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("digitalLurnDisplay")), lunar);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("analogWeekType")), weekType);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("digitalWeekType")), weekType);
}

// "text" is the offset read from the PC, "stored" what a new node receives. They differ where the
// offset is not in the plug-in's list: +14:00 is read correctly, but the node falls back to +08:00
// with index 74.
void ClockPluginTest::systemTimeZone_data() {
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("beijing") << QByteArray("Asia/Shanghai") << "+08:00"
                             << "+08:00" << 74;
    // A zero offset is written with a minus sign, and the stored text has to match that spelling
    // exactly.
    QTest::newRow("utc") << QByteArray("UTC") << "-00:00"
                         << "-00:00" << 33;
    // Offsets are not whole hours everywhere; this row covers the 45 minutes.
    QTest::newRow("kathmandu") << QByteArray("Asia/Kathmandu") << "+05:45"
                               << "+05:45" << 67;
    QTest::newRow("not in list") << QByteArray("Pacific/Kiritimati") << "+14:00"
                                 << "+08:00" << 74;
    // The standard offset counts, also while daylight saving is on.
    QTest::newRow("newfoundland") << QByteArray("America/St_Johns") << "-03:30"
                                  << "-03:30" << 23;
}

void ClockPluginTest::systemTimeZone() {
    QFETCH(QByteArray, tz);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(int, index);
    // Set before the plug-in and the node are made, so that both see the zone of this row.
    qputenv("TZ", tz);
    Clockzone plugin;
    QCOMPARE(Clockzone::GetSystemTimeZone(), text);
    QScopedPointer<Vl::VNode> node(plugin.Create());
    // Put back before the two comparisons below: a failing QCOMPARE leaves the function at once,
    // and the row's zone would stay set for the tests that follow.
    qputenv("TZ", "Asia/Shanghai");
    QCOMPARE(node->GetAttribute(QStringLiteral("timeZone")), stored);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("timeZoneIndex")), index);
}

// Entries come from Item elements below a WeekType root; other elements are passed over, and a
// wrong root gives an empty list.
void ClockPluginTest::weekTypes_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("sunday");
    QTest::newRow("items among other elements")
        << QByteArray(
               "<WeekType><Item name='a' Monday='M' Sunday='S'/><Other name='x'/>"
               "<Item name='b'/></WeekType>")
        << QStringList{"a", "b"} << "S";
    // An Item counts even without all its days; a day that is not given becomes an empty string.
    QTest::newRow("item without sunday")
        << QByteArray("<WeekType><Item name='a' Monday='M'/></WeekType>") << QStringList{"a"} << "";
    QTest::newRow("other root") << QByteArray("<Weeks><Item name='a'/></Weeks>") << QStringList() << "";
    // The Item is opened before the error is reached, yet the expected list is empty: a broken
    // file yields no entries, not the part read so far.
    QTest::newRow("not well-formed") << QByteArray("<WeekType><Item name='a'>") << QStringList() << "";
}

void ClockPluginTest::weekTypes() {
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, names);
    QFETCH(QString, sunday);
    const QList<WeekType> entries = ParseWeekTypes(xml);
    QStringList got;
    for (const WeekType& entry : entries) {
        got << entry.name;
        // Days have fixed positions, Monday at 0 and Sunday at 6, so each entry needs seven of
        // them whatever the XML leaves out.
        QCOMPARE(entry.days.size(), 7);
    }
    QCOMPARE(got, names);
    // first() must not be called on an empty list, and two of the rows expect one.
    if (!entries.isEmpty())
        QCOMPARE(entries.first().days.at(6), sunday);
}

void ClockPluginTest::weekTypeFileReadOnce() {
    // The list was filled from the shipped file when the first plug-in was made.
    QList<WeekType>& types = Clockzone::GetWeekType();
    QCOMPARE(types.size(), 4);
    QCOMPARE(types.at(1).days.at(0), QStringLiteral("Monday"));
    QFile file(app_dir_.path() + QStringLiteral("/WeekType.xml"));
    // The changed file stays in the application folder for the rest of the run. Later tests are
    // not affected, because the list in memory is the one in use.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One item instead of four, so a second read of the file would show as a size of 1 below.
    file.write("<WeekType><Item name='only'/></WeekType>");
    file.close();
    QCOMPARE(Clockzone::GetWeekType().size(), 4);
}

// The number of images depends on the clock type and not on the language.
void ClockPluginTest::renderSet_data() {
    QTest::addColumn<int>("clockType");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("count");
    QTest::newRow("analog chinese") << 0 << "2052" << 25;
    QTest::newRow("digital chinese") << 1 << "2052" << 29;
    QTest::newRow("digital english") << 1 << "1033" << 29;
}

void ClockPluginTest::renderSet() {
    QFETCH(int, clockType);
    QFETCH(QString, language);
    QFETCH(int, count);
    QVERIFY(Vl::VTranslation::instance()->SetLanguage(language));
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, clockType));
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    const QString first = node->GetAttribute(QStringLiteral("ImageNo"));
    // Rendered a second time with nothing changed, to compare the numbers of both runs.
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    const QString image_no = node->GetAttribute(QStringLiteral("ImageNo"));
    // Image numbers have four digits from 1000 to 1999, which is also the range that
    // renderAvoidsTakenNumbers fills up.
    QVERIFY(image_no.toInt() >= 1000 && image_no.toInt() <= 1999);
    // Unchanged, the set keeps its number: the card has its files already.
    QCOMPARE(image_no, first);

    // Only the new set is there, complete.
    const QStringList expected = GlyphFiles(QString(), clockType, image_no);
    QCOMPARE(expected.size(), count);
    QStringList sorted = expected;
    sorted.sort();
    // The folder listing is sorted by name, so the expected names are sorted too. Equality also
    // rules out files left over from the first run.
    QCOMPARE(SetFiles(OutputFolder()), sorted);

    // Text images are as wide as their text: month names with and without
    // a full stop, " AM" with its blank.
    const QString lang_dir = language == QLatin1String("2052") ? QStringLiteral("zh") : QStringLiteral("en");
    const QString prefix = GlyphPrefix(clockType);
    // The date size that PinnedClock sets for this clock type.
    QFont date_font(QLatin1String(kFamily), clockType == 0 ? 9 : 10);
    // The glyphs are drawn without smoothing, and the metrics have to come from a font set up the
    // same way to give the same widths.
    date_font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics date_metrics(date_font);
    // The key is the month number used in the file name, counted from 1. March is abbreviated with
    // a full stop, May and August have none.
    const QList<QPair<int, QString>> months = {{5, "May"}, {8, "Aug"}, {3, "Mar."}};
    for (const auto& month : months) {
        // If the file is missing the QImage is null with width 0, so the width check fails without
        // a separate test for existence.
        const QImage image(OutputFolder() + prefix + image_no +
                           QStringLiteral("_dateEnMonth_%1.png").arg(month.first));
        QCOMPARE(image.width(), date_metrics.horizontalAdvance(month.second));
        QCOMPARE(image.height(), date_metrics.height());
    }
    if (clockType == 1) {
        QFont time_font(QLatin1String(kFamily), 14);
        time_font.setStyleStrategy(QFont::NoAntialias);
        const QImage am(OutputFolder() + prefix + image_no + QStringLiteral("_timeAM.png"));
        // The blank belongs to the image. Measuring "AM" alone would come out narrower than the
        // file.
        QCOMPARE(am.width(), QFontMetrics(time_font).horizontalAdvance(QStringLiteral(" AM")));
    }

    for (const QString& file : expected) {
        // Drops the prefix and the number, which differs from run to run, so that the golden name
        // is stable. For example digital_1234_timeAM.png leaves _timeAM.png and is compared with
        // glyphs/zh/digital__timeAM.png.
        const QString suffix = file.mid(prefix.size() + image_no.size());
        const QImage image(OutputFolder() + file);
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        // An empty result means the images match; otherwise it holds the reason, which is shown
        // after the file name.
        const QString why = ClockTest::CompareWithGolden(
            image, QStringLiteral("glyphs/%1/%2%3").arg(lang_dir, prefix, suffix));
        QVERIFY2(why.isEmpty(), qPrintable(file + QLatin1String(": ") + why));
    }
}

void ClockPluginTest::chineseStrips_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("clockType");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("element");  // the node keys of its font
    QTest::addColumn<QString>("characters");
    // 17 characters, hence 17 cells in the strip. Their order counts, because a cell is found by
    // its position.
    const QString lunar = QString::fromUtf8("一二三四五六七八九十农历年月日初正");
    const QString date = QString::fromUtf8("年月日");
    const QString time = QString::fromUtf8("时分秒");
    QTest::newRow("lunar, english editor") << "1033" << 1 << "_lunar.png"
                                           << "digitalLurn" << lunar;
    QTest::newRow("date, english editor") << "1033" << 1 << "_dateCh.png"
                                          << "digitalDate" << date;
    QTest::newRow("time, english editor") << "1033" << 1 << "_timeCh.png"
                                          << "digitalTime" << time;
    QTest::newRow("lunar, chinese editor, analog") << "2052" << 0 << "_lunar.png"
                                                   << "analogLurn" << lunar;
    QTest::newRow("date, chinese editor, analog") << "2052" << 0 << "_dateCh.png"
                                                  << "analogDate" << date;
    QTest::newRow("time, traditional chinese editor") << "1028" << 1 << "_timeCh.png"
                                                      << "digitalTime" << time;
}

void ClockPluginTest::chineseStrips() {
    // The characters are what the sign shows, not words of the editor's
    // language: each strip holds them drawn in the element's font, in cells
    // of one character each.
    QFETCH(QString, language);
    QFETCH(int, clockType);
    QFETCH(QString, suffix);
    QFETCH(QString, element);
    QFETCH(QString, characters);
    QVERIFY(Vl::VTranslation::instance()->SetLanguage(language));
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, clockType));
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    const QImage strip(OutputFolder() + GlyphPrefix(clockType) +
                       node->GetAttribute(QStringLiteral("ImageNo")) + suffix);

    // Font, size and colour are read back from the node and not repeated here, so the expected
    // image follows whatever PinnedClock sets.
    QFont font(node->GetAttribute(element + QStringLiteral("Font")),
               node->GetAttributeToInt(element + QStringLiteral("Size")));
    font.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics metrics(font);
    const int color = node->GetAttributeToInt(element + QStringLiteral("Color"));
    QImage expected(metrics.horizontalAdvance(characters), metrics.height(), QImage::Format_ARGB32);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    painter.setFont(font);
    // Red is the low byte. The digital time has 0x000FF0, which gives red 240, green 15 and blue
    // 0.
    painter.setPen(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    painter.drawText(expected.rect(), Qt::AlignCenter, characters);
    // Ends the drawing before the image is read for the comparison.
    painter.end();
    // QImage treats images of different formats as unequal, so the strip is brought to the format
    // of the expected image first.
    QCOMPARE(strip.convertToFormat(QImage::Format_ARGB32), expected);

    // The card cuts cell k at k times the width / the number of cells.
    const int cell = strip.width() / characters.size();
    for (int k = 1; k < characters.size(); ++k)
        QCOMPARE(metrics.horizontalAdvance(characters.left(k)), k * cell);
}

void ClockPluginTest::renderSwitchesClockType() {
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 0));
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    const QString analog_no = node->GetAttribute(QStringLiteral("ImageNo"));
    node->SetAttribute(QStringLiteral("ClockType"), 1, false);
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    // Holds the type of the last rendering. After a switch the node's ClockType no longer tells
    // which prefix the files on disk have.
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("OldClockType")), 1);
    const QStringList files = SetFiles(OutputFolder());
    // The digital set alone. Had the 25 analog files stayed behind, there would be 54.
    QCOMPARE(files.size(), 29);
    for (const QString& file : files)
        QVERIFY2(file.startsWith(QStringLiteral("digital_") + node->GetAttribute(QStringLiteral("ImageNo"))),
                 qPrintable(file));
    QVERIFY(!files.join(',').contains(QStringLiteral("analog_") + analog_no));
}

void ClockPluginTest::renderPictureClock() {
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 0));
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    // A picture clock has no glyph files. Rendering it still has work to do: it removes the analog
    // set and leaves the node with a valid number.
    node->SetAttribute(QStringLiteral("ClockType"), 2, false);
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("OldClockType")), 2);
    QVERIFY(IsValidImageNo(node->GetAttribute(QStringLiteral("ImageNo"))));
    QCOMPARE(SetFiles(OutputFolder()), QStringList());
}

void ClockPluginTest::renderAvoidsTakenNumbers() {
    // Every number but 1500 already names another area's set.
    for (int n = 1000; n <= 1999; ++n) {
        if (n == 1500)
            continue;
        // One file with either prefix is enough to take a number, so even numbers get a digital
        // file and odd ones an analog file. The files are empty, as the name is what counts.
        QFile file(OutputFolder() +
                   QStringLiteral("%1_%2_toptext.png").arg(n % 2 ? "analog" : "digital").arg(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 1));
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    QCOMPARE(node->GetAttribute(QStringLiteral("ImageNo")), QStringLiteral("1500"));

    // An unchanged clock keeps 1500; a changed one deletes its set, which
    // frees 1500 again, but gets a new number, the only other free one.
    QVERIFY(QFile::remove(OutputFolder() + QStringLiteral("analog_1501_toptext.png")));
    // With 1501 free as well, the unchanged clock could move now; it has to stay where it is.
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    QCOMPARE(node->GetAttribute(QStringLiteral("ImageNo")), QStringLiteral("1500"));
    // Another top text makes another image, so the set is no longer the one the old number stands
    // for.
    node->SetAttribute(QStringLiteral("digitalToptext"), QStringLiteral("Changed"), false);
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    QCOMPARE(node->GetAttribute(QStringLiteral("ImageNo")), QStringLiteral("1501"));
}

void ClockPluginTest::renderReportsUnwritableFolder() {
    QDir(OutputFolder()).removeRecursively();
    {
        // A plain file in the place of the folder makes creating the folder and writing into it
        // fail, even for a user whom permissions would not stop. The block closes the file before
        // rendering starts.
        QFile blocker(app_dir_.path() + QStringLiteral("/outputpath"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 1));
    // Swallows the expected warning, and also fails the test if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("incomplete")));
    QVERIFY(!Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    // Otherwise init() could not create the folder of the same name for the next test.
    QFile::remove(app_dir_.path() + QStringLiteral("/outputpath"));
}

void ClockPluginTest::removeIgnoresForeignImageNo() {
    // With the folder "analog_" present the unchecked name would resolve
    // to a file outside the output folder.
    QDir(app_dir_.path()).mkpath(QStringLiteral("victim"));
    // The system follows ".." only through folders that exist. With this one,
    // outputpath/analog_/../../victim/x_toptext.png leads up to the application folder and from
    // there to the victim file.
    QDir(OutputFolder()).mkpath(QStringLiteral("analog_"));
    const QString victim = app_dir_.path() + QStringLiteral("/victim/x_toptext.png");
    QFile file(app_dir_.path() + QStringLiteral("/victim/x_toptext.png"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 0));
    node->SetAttribute(QStringLiteral("ImageNo"), QStringLiteral("/../../victim/x"), false);
    Vl::DrwClockIMage::instance()->RemoveImages(node.data());
    QVERIFY(QFile::exists(victim));
    // An invalid number gives no file names at all, so code that goes through this list has
    // nothing to touch.
    QVERIFY(GlyphFiles(OutputFolder(), 0, QStringLiteral("/../../victim/x")).isEmpty());
}

void ClockPluginTest::generatorCopiesSet_data() {
    QTest::addColumn<int>("clockType");
    QTest::addColumn<int>("count");
    QTest::newRow("analog") << 0 << 25;
    QTest::newRow("digital") << 1 << 29;
    QTest::newRow("picture") << 2 << 0;
}

// Compares the send folder with the output folder by file name, after rendering and then
// generating.
void ClockPluginTest::generatorCopiesSet() {
    QFETCH(int, clockType);
    QFETCH(int, count);
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, clockType));
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    QTemporaryDir send;
    QList<QHash<QString, QString>*> files;
    plugin.Generator(node.data(), send.path(), &files);
    // The plug-in copies the set itself and adds nothing to the list of files. The other tests
    // pass a null pointer for that list.
    QVERIFY(files.isEmpty());
    QCOMPARE(SetFiles(send.path()), SetFiles(OutputFolder()));
    QCOMPARE(SetFiles(send.path()).size(), count);
}

void ClockPluginTest::generatorKeepsExistingFiles() {
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 1));
    QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    QTemporaryDir send;
    const QString name =
        QStringLiteral("digital_%1_timeNumber.png").arg(node->GetAttribute(QStringLiteral("ImageNo")));
    // Takes the name of one file of the set, with content no image could have, so that overwriting
    // would be noticed.
    QFile old(send.path() + QLatin1Char('/') + name);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("kept");
    // Must be closed here: that writes the data out, and the same object is opened again below for
    // reading.
    old.close();
    plugin.Generator(node.data(), send.path(), nullptr);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("kept"));
    // The kept file and the 28 others, so one existing file does not stop the rest from being
    // copied.
    QCOMPARE(SetFiles(send.path()).size(), 29);
}

void ClockPluginTest::generatorReportsMissingImages_data() {
    QTest::addColumn<QString>("change");
    // %1 is replaced by the number the clock had after rendering. For 1234 the deleted file is
    // reported as digital_1234_timeCh.png.
    QTest::addColumn<QString>("missing");  // the file the failure names; empty: none
    QTest::newRow("complete") << ""
                              << "";
    QTest::newRow("empty top text has no image") << "emptyTop"
                                                 << "";
    QTest::newRow("file deleted") << "delete"
                                  << "digital_%1_timeCh.png";
    QTest::newRow("never rendered") << "noImageNo"
                                    << "digital__toptext.png";
    QTest::newRow("not a number") << "foreignImageNo"
                                  << "digital_../%1_toptext.png";
}

// A set with a file missing fails the generation, which names the file: the
// card would show the clock without that text.
void ClockPluginTest::generatorReportsMissingImages() {
    QFETCH(QString, change);
    QFETCH(QString, missing);
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 1));
    // Emptied before rendering, so the set is complete without a top text image and its absence is
    // no failure.
    if (change == QLatin1String("emptyTop"))
        node->SetAttribute(QStringLiteral("digitalToptext"), QString(), false);
    if (change != QLatin1String("noImageNo"))
        QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(node.data()));
    // Read before the attribute is changed below, so the expected message can be built from the
    // real number. It is empty for the row that was not rendered.
    const QString image_no = node->GetAttribute(QStringLiteral("ImageNo"));
    if (change == QLatin1String("delete"))
        QVERIFY(QFile::remove(OutputFolder() + QStringLiteral("digital_%1_timeCh.png").arg(image_no)));
    if (change == QLatin1String("foreignImageNo"))
        node->SetAttribute(QStringLiteral("ImageNo"), QStringLiteral("../") + image_no, false);

    QTemporaryDir send;
    // Announced just for the rows that expect a failure, as an announced warning that does not
    // come fails the test.
    if (!missing.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not sent")));
    const Vl::VGenerated made = plugin.Generator(node.data(), send.path(), nullptr);
    if (missing.isEmpty())
        QVERIFY2(made.ok(), qPrintable(made.error));
    else
        QCOMPARE(made.error,
                 OutputFolder() + missing.arg(image_no) + QStringLiteral(": No such file or directory"));
    // A number that is not valid must not lead to a single copied file.
    if (change == QLatin1String("foreignImageNo"))
        QVERIFY(SetFiles(send.path()).isEmpty());
}

void ClockPluginTest::generatorNamesWhatDidNotFit_data() {
    QTest::addColumn<QString>("full");  // the folder on a full file system
    QTest::newRow("glyph folder: the set cannot be drawn") << "glyphs";
    QTest::newRow("send folder: the set cannot be copied") << "send";
}

// A glyph that could not be written, where the set is drawn or where it is
// copied for the card, fails the generation with its path and the system's
// reason.
void ClockPluginTest::generatorNamesWhatDidNotFit() {
    QFETCH(QString, full);
    QTemporaryDir send;
    // Declared after the send folder and so destroyed before it, while the folder it may be
    // mounted on still exists.
    VlTest::SmallFs fs;
    QString why;
    // Not every system lets the tests mount a file system; the row is then skipped with the reason
    // and does not fail.
    if (!fs.Mount(full == QLatin1String("glyphs") ? OutputFolder() : send.path(), 256 * 1024, &why))
        QSKIP(qPrintable(why));
    QVERIFY(fs.Fill());
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 1));
    if (full == QLatin1String("glyphs"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("incomplete")));
    // The result is not checked, because it depends on the row: drawing fails on the full glyph
    // folder and works when just the send folder is full.
    Vl::DrwClockIMage::instance()->RenderImages(node.data());
    // Expected in both rows: a set that could not be drawn completely cannot be sent either.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not sent")));
    const Vl::VGenerated made = plugin.Generator(node.data(), send.path(), nullptr);
    const QString folder = full == QLatin1String("glyphs") ? OutputFolder() : send.path() + QLatin1Char('/');
    // The path is escaped, since it may hold characters with a meaning in the pattern. Which
    // number is drawn is open, so digital_1234_toptext.png: No space left on device is one text
    // that fits.
    const QRegularExpression expected(
        QLatin1Char('^') + QRegularExpression::escape(folder) +
        QStringLiteral("digital_[0-9]+_[A-Za-z]+\\.png: No space left on device$"));
    QVERIFY2(expected.match(made.error).hasMatch(), qPrintable(made.error));
}

void ClockPluginTest::resize_data() {
    QTest::addColumn<QSize>("oldSize");
    QTest::addColumn<QSize>("newSize");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");
    // Both factors are 1/2, so 100, 40, 20, 10 becomes 50, 20, 10, 5, and the height is then
    // raised to the minimum of 8.
    QTest::newRow("halved, raised to 8")
        << QSize(128, 64) << QSize(64, 32) << QRect(100, 40, 20, 10) << QRect(50, 20, 10, 8);
    // Halving gives 15, 10, 20, 5, and the height is raised to 8. The area would then end at 35 of
    // 32 and at 18 of 16, so it moves back to 12, 8. The minimum has to be applied before the
    // move, or the area would stick out at the bottom.
    QTest::newRow("kept inside") << QSize(64, 32) << QSize(32, 16) << QRect(30, 20, 40, 10)
                                 << QRect(12, 8, 20, 8);
    QTest::newRow("doubled") << QSize(64, 32) << QSize(128, 64) << QRect(10, 5, 20, 10)
                             << QRect(20, 10, 40, 20);
    // Without an old width or height there is no factor to scale by, so the area stays as it is in
    // both directions.
    QTest::newRow("no old width") << QSize(0, 32) << QSize(128, 64) << QRect(10, 5, 20, 10)
                                  << QRect(10, 5, 20, 10);
    QTest::newRow("no old height") << QSize(64, 0) << QSize(128, 64) << QRect(10, 5, 20, 10)
                                   << QRect(10, 5, 20, 10);
}

// Makes an area of any type; type 3 is the clock plug-in's own. The position is set before anyone
// listens, so it causes no recorded change.
static Vl::VNode* Area(int type, const QRect& r) {
    auto* area = new Vl::VNode(Vl::EN_Area, type);
    area->SetAttribute(QStringLiteral("x"), r.x(), false);
    area->SetAttribute(QStringLiteral("y"), r.y(), false);
    area->SetAttribute(QStringLiteral("width"), r.width(), false);
    area->SetAttribute(QStringLiteral("height"), r.height(), false);
    return area;
}

static QRect AreaRect(Vl::VNode* area) {
    return QRect(area->GetAttributeToInt(QStringLiteral("x")), area->GetAttributeToInt(QStringLiteral("y")),
                 area->GetAttributeToInt(QStringLiteral("width")),
                 area->GetAttributeToInt(QStringLiteral("height")));
}

void ClockPluginTest::resize() {
    QFETCH(QSize, oldSize);
    QFETCH(QSize, newSize);
    QFETCH(QRect, area);
    QFETCH(QRect, expected);
    Vl::VNode screen(Vl::EN_Screen, 0);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen.AddChild(program);
    Vl::VNode* clock = Area(3, area);
    program->AddChild(clock);
    QStringList changes;
    // Connected after the area was filled, so the list holds just the changes made by the plug-in,
    // in their order.
    connect(clock, &Vl::VData::AttributeChanged, this, [&changes](const QString& key) { changes << key; });
    Clockzone plugin;
    plugin.ResizeNodeContent(oldSize, newSize, &screen);
    QCOMPARE(AreaRect(clock), expected);
    // The rows with a zero size expect no change of the area, and nothing is demanded there about
    // the notices.
    if (expected != area) {
        // resetArea is written before and after the new position and size and ends at 0, so it
        // brackets the separate changes for whoever listens to the node.
        QCOMPARE(changes.first(), QStringLiteral("resetArea"));
        QCOMPARE(changes.last(), QStringLiteral("resetArea"));
        QCOMPARE(clock->GetAttributeToInt(QStringLiteral("resetArea")), 0);
    }
}

void ClockPluginTest::resizeWalksPrograms() {
    Vl::VNode screen(Vl::EN_Screen, 0);
    QList<Vl::VNode*> clocks;
    Vl::VNode* picture = nullptr;
    for (int p = 0; p < 2; ++p) {
        auto* program = new Vl::VNode(Vl::EN_Program, 0);
        screen.AddChild(program);
        clocks << Area(3, QRect(20, 20, 40, 40));
        program->AddChild(clocks.last());
        // The area of another type stands next to a clock in the second program, so skipping it is
        // tested in a program that is scaled.
        if (p == 1) {
            picture = Area(1, QRect(20, 20, 40, 40));
            program->AddChild(picture);
        }
    }
    Clockzone plugin;
    plugin.ResizeNodeContent(QSize(128, 128), QSize(64, 64), &screen);
    QCOMPARE(AreaRect(clocks[0]), QRect(10, 10, 20, 20));
    QCOMPARE(AreaRect(clocks[1]), QRect(10, 10, 20, 20));
    // Scaled along, it would be 10, 10, 20, 20. The plug-in changes areas of its own type and
    // leaves the others alone.
    QCOMPARE(AreaRect(picture), QRect(20, 20, 40, 40));
}

void ClockPluginTest::pluginLoads() {
    QPluginLoader loader(qEnvironmentVariable("VL_PC_PLUGIN_DIR") + QStringLiteral("/libclockzone.so"));
    QObject* root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    // Asking again returns the same root object and does not make a second one.
    QCOMPARE(loader.instance(), root);
    QCOMPARE(QLatin1String(root->metaObject()->className()), QLatin1String("Vl::Clockzone::Clockzone"));
    // Gives null if the library was built against another interface identifier, even though it
    // loaded and the class name is right.
    auto* plugin = qobject_cast<Vl::IPcNodePlugin*>(root);
    QVERIFY(plugin);
    QCOMPARE(plugin->level(), Vl::EN_Area);
    QCOMPARE(plugin->type(), 3);
    QCOMPARE(plugin->name(), QString::fromUtf8("时钟"));
    QVERIFY(!plugin->icon().isNull());
}

void ClockPluginTest::previewFollowsNode() {
    Clockzone plugin;
    QScopedPointer<Vl::VNode> node(PinnedClock(plugin, 1));
    node->SetAttribute(QStringLiteral("width"), 128, false);
    node->SetAttribute(QStringLiteral("height"), 64, false);
    // The host places previews on its canvas.
    QWidget canvas;
    // Destroyed before the node, being declared after it. The preview becomes its child below and
    // so goes first too, while the node it follows still exists.
    canvas.resize(256, 128);
    auto* clock = qobject_cast<Vclockwidget*>(plugin.ShowWidget(node.data()));
    QVERIFY(clock);
    // Previews are made anew whenever the canvas is rebuilt (a deletion,
    // another program): the time shows at once, not after the first tick.
    QVERIFY(clock->pixmap());
    const QImage shown = clock->pixmap()->toImage().convertToFormat(QImage::Format_ARGB32);
    // Looks for one pixel that is neither transparent nor black. An empty pixmap or a plain black
    // background would not pass.
    bool drawn = false;
    for (int y = 0; y < shown.height() && !drawn; ++y)
        for (int x = 0; x < shown.width() && !drawn; ++x)
            drawn = qAlpha(shown.pixel(x, y)) != 0 && (shown.pixel(x, y) & 0xFFFFFF) != 0;
    QVERIFY(drawn);
    clock->setParent(&canvas);
    canvas.show();
    QVERIFY(clock->ticking());
    QCOMPARE(clock->tick_interval(), 500);
    const QString first = node->GetAttribute(QStringLiteral("ImageNo"));
    QVERIFY(IsValidImageNo(first));
    // Showing the preview has already rendered the set; the test itself does not call
    // RenderImages.
    QCOMPARE(SetFiles(OutputFolder()).size(), 29);

    // Rendered again on this change; the glyphs show the same, so the set
    // keeps its number.
    node->SetAttribute(QStringLiteral("drawSource"), 1, true);
    const QString second = node->GetAttribute(QStringLiteral("ImageNo"));
    QCOMPARE(second, first);
    QCOMPARE(SetFiles(OutputFolder()).size(), 29);

    // From here the node leads and the widget follows.
    node->SetAttribute(QStringLiteral("x"), 17, true);
    node->SetAttribute(QStringLiteral("y"), 9, true);
    QCOMPARE(clock->pos(), QPoint(17, 9));
    // A resize with the mouse happens inside the host's selection frame.
    Vl::VProxyWidget* frame = Vl::VProxyWidget::instance();
    frame->set_widget(clock);
    frame->show();
    // Here it is the other way round: inside the frame, the new size of the widget is written back
    // to the node.
    clock->resize(100, 50);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("width")), 100);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("height")), 50);
    // Taken out of the frame first, so that the next change is again one the widget takes over
    // from the node.
    frame->set_widget(nullptr);
    frame->hide();
    node->SetAttribute(QStringLiteral("width"), 90, true);
    QCOMPARE(clock->width(), 90);

    clock->DrawClockDisplayImage();
    QVERIFY(clock->pixmap() && !clock->pixmap()->isNull());

    node->SetAttribute(QStringLiteral("transparency"), 2, true);
    QCOMPARE(clock->opacity(), 0.01);

    // The host's deletion notice, which reaches the plug-in: the set is
    // left for the host to delete.
    const QStringList set = SetFiles(OutputFolder());
    QVERIFY(!set.isEmpty());
    QStringList freed;
    // The plug-in answers by adding the paths of its set to the list, and the call returns when
    // all receivers have run.
    emit Vl::VNotify::instance()->DeletingNode(node.data(), &freed);
    QStringList names;
    // The answers are paths, whereas the folder listing holds bare names.
    for (const QString& file : qAsConst(freed))
        names << QFileInfo(file).fileName();
    // Each clock plug-in object of the process answers.
    names.removeDuplicates();
    names.sort();
    QCOMPARE(names, set);
}

// Creates the application object before the tests run, which fonts, pixmaps and widgets need. The
// moc file is included below because the class with Q_OBJECT is declared in a source file and not
// in a header.
QTEST_MAIN(ClockPluginTest)
#include "tst_clockplugin.moc"
