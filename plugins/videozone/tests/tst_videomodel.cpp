// The video area's node model: placement values for the card, the output
// size handed to the converter, the send file list, use counts, export and
// import of the playlist's files.
#include <QtTest>

#include <QTemporaryDir>

#include <memory>

#include "vappconfig.h"
#include "videomodel.h"
#include "videozone.h"
#include "vlist.h"
#include "vnode.h"

using namespace Vl::Videozone;

// Runs the plugin and its two size functions without a panel. The tests with a data table feed
// ComputePlacement and ComputeScaledSize plain numbers; the others build a small node tree with
// Area() and then read back what Generator, Copy, Export, Import or ReadyToSend did to the items,
// the disk or Config.ini. Qt Test calls init() before each test function and again before each
// data row, so an area lives only as long as the row that built it.
class VideoModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void placement_data();
    void placement();
    void scaledSize_data();
    void scaledSize();
    void generator();
    void generatorSkipsItemsWithoutDigest();
    void generatorUsbExport();
    void readyToSend_data();
    void readyToSend();
    void copyCounts();
    void exportImport();

private:
    // A screen > program > video area of the given size, one item per source.
    Vl::VNode* Area(int width, int height, const QStringList& sources, const QStringList& digests);

    // Declared first and so destroyed last: the folder outlives the tree and the plugin that work
    // in it.
    QTemporaryDir app_;
    std::unique_ptr<Vl::VNode> screen_;
    std::unique_ptr<Videozone> plugin_;
};

void VideoModelTest::initTestCase() {
    QVERIFY(app_.isValid());
    // Set before the plugin is built in the next statement, so that code reading the variable from
    // the constructor on gets the temporary folder.
    qputenv("VL_APP_DIR", app_.path().toUtf8());
    plugin_.reset(new Videozone);
}

// Gives each test an empty output folder and a new tree. Config.ini lies in that folder too, so
// use counts start from nothing; copyCounts depends on this when it expects exactly 2.
void VideoModelTest::init() {
    QDir(Vl::VAppConfig::OutputDir()).removeRecursively();
    QDir().mkpath(Vl::VAppConfig::OutputDir());
    screen_.reset(new Vl::VNode(Vl::EN_Screen, 0));
    // Area() hangs its node under this first child, so the program has to be there before a test
    // body starts.
    screen_->AddChild(new Vl::VNode(Vl::EN_Program, 0));
}

// Builds one playlist item per source, with the digest at the same index. Items get the area's own
// size; a test that needs another size changes the item afterwards. The returned node stays in the
// tree under screen_, and the tests do not delete it.
Vl::VNode* VideoModelTest::Area(int width, int height, const QStringList& sources,
                                const QStringList& digests) {
    Vl::VNode* area = plugin_->Create();
    area->SetAttribute("width", width);
    area->SetAttribute("height", height);
    Vl::VList* list = area->GetList("tempList");
    for (int i = 0; i < sources.size(); ++i) {
        Vl::VList::Item* item = list->AddItem();
        item->insert("FileName", sources[i]);
        // QStringList::value() gives an empty string past the end, so a digest list shorter than
        // the source list is allowed here.
        item->insert("md5Value", digests.value(i));
        item->insert("w", QString::number(width));
        item->insert("h", QString::number(height));
    }
    screen_->children().first()->AddChild(area);
    return area;
}

// Rows for ComputePlacement. The first column "h" repeats "height" in each row, because the
// function takes both.
void VideoModelTest::placement_data() {
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("souWidth");
    QTest::addColumn<QString>("souHeight");
    QTest::addColumn<QString>("resolution");
    // The axes are swapped: in each row tdisp_x is 512 - y - h and tdisp_y is plain x. The disp
    // pair starts from tdisp_x and from 128 + x, and adds the margins that centre a picture
    // smaller than its area.
    QTest::addColumn<QList<int>>("expected");  // tdisp_x, tdisp_y, disp_x, disp_y

    // Without keep there is no margin: 512 - 20 - 180 = 312 for both x values, and 128 + 10 = 138
    // for disp_y.
    QTest::newRow("stretched") << 180 << 10 << 20 << 320 << 180 << false << "1920"
                               << "1080"
                               << "320:180" << QList<int>{312, 10, 312, 138};
    // 160 / 0.5625 = 284 wide, its height rounds up to the area's 160.
    QTest::newRow("kept, pillarbox") << 160 << 0 << 0 << 320 << 160 << true << "1920"
                                     << "1080"
                                     << "284:160" << QList<int>{352, 0, 353, 146};
    // The full width gives 180 of 240 rows: centred by the margin.
    QTest::newRow("kept, letterbox") << 240 << 0 << 0 << 320 << 240 << true << "1920"
                                     << "1080"
                                     << "320:180" << QList<int>{272, 0, 304, 128};
    // At 0.5625 a width of 64 needs only 36 of the 100 rows, but the resolution says 64:100 and no
    // margin is expected: 512 - 7 - 100 = 405 for both x values.
    QTest::newRow("kept, narrow area") << 100 << 0 << 7 << 64 << 100 << true << "1920"
                                       << "1080"
                                       << "64:100" << QList<int>{405, 0, 405, 128};
    // 64 / 0.5625 gives 114 of 200 columns. The expected disp_y is 128 + 5 = 133, without the half
    // gap of 43 that the pillarbox row has as (320 - 284) / 2 = 18; disp_x is one more than
    // tdisp_x.
    QTest::newRow("kept, low area") << 64 << 5 << 0 << 200 << 64 << true << "1920"
                                    << "1080"
                                    << "114:64" << QList<int>{448, 5, 449, 133};
    // No source size: the area's own ratio; the W_H fallback counts as 0.
    QTest::newRow("kept, zero source size") << 160 << 0 << 0 << 320 << 160 << true << "0"
                                            << ""
                                            << "320_160" << QList<int>{352, 0, 353, 288};
    // Text that is no number, a negative number and an empty resolution must give the same result
    // as the zero row above: the whole width counts as gap, so disp_y is 128 + 320 / 2 = 288.
    QTest::newRow("kept, unreadable size") << 160 << 0 << 0 << 320 << 160 << true << "abc"
                                           << "-5"
                                           << "" << QList<int>{352, 0, 353, 288};
    // Extreme shapes stay finite.
    QTest::newRow("kept, needle source") << 160 << 0 << 0 << 320 << 160 << true << "1"
                                         << "1e30"
                                         << "64:160" << QList<int>{352, 0, 353, 256};
    // A picture of no height leaves half of 160 as margin, and 2 is added as in the letterbox row
    // (272 + 30 + 2 = 304): 352 + 80 + 2 = 434.
    QTest::newRow("kept, flat source") << 160 << 0 << 0 << 320 << 160 << true << "1e30"
                                       << "1"
                                       << "320:0" << QList<int>{352, 0, 434, 128};
}

void VideoModelTest::placement() {
    QFETCH(int, h);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, keep);
    QFETCH(QString, souWidth);
    QFETCH(QString, souHeight);
    QFETCH(QString, resolution);
    QFETCH(QList<int>, expected);
    // The ratio is height over width, 0.5625 for 1920 x 1080. The area's size goes in as well,
    // because it supplies the ratio when the source size is unusable.
    const float ratio = SourceRatio(souWidth, souHeight, width, height);
    // The ratio is used as a divisor, as in 160 / 0.5625, so zero, infinity or NaN has to be
    // caught before the placement is computed.
    QVERIFY(std::isfinite(ratio) && ratio > 0);
    const Placement p = ComputePlacement(h, x, y, width, height, keep, ratio, resolution);
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas into several macro arguments.
    QCOMPARE((QList<int>{p.tdisp_x, p.tdisp_y, p.disp_x, p.disp_y}), expected);
}

// Each row expects two sizes: "output" is the size of the picture, and "scale" is the text for the
// converter, in which neither side goes below 64.
void VideoModelTest::scaledSize_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("souWidth");
    QTest::addColumn<QString>("souHeight");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<QString>("scale");

    // The full width would need 320 * 0.5625 = 180 rows and only 160 exist, so the height decides
    // and the width becomes 160 / 0.5625 = 284.
    QTest::newRow("kept, height bound") << 320 << 160 << true << "1920"
                                        << "1080" << QSize(284, 160) << "284:160";
    // The same 180 rows fit into 240, so here the width decides.
    QTest::newRow("kept, width bound") << 320 << 240 << true << "1920"
                                       << "1080" << QSize(320, 180) << "320:180";
    // 320 * 0.566 is 181.12, and the expected height is 180, a multiple of 4.
    QTest::newRow("kept, height to 4") << 320 << 400 << true << "1000"
                                       << "566" << QSize(320, 180) << "320:180";
    // The picture stays 48 wide while the converter is asked for 64; the next row shows the same
    // for the height.
    QTest::newRow("stretched, narrow") << 48 << 200 << false << "1920"
                                       << "1080" << QSize(48, 200) << "64:200";
    QTest::newRow("stretched, low") << 200 << 40 << false << "1920"
                                    << "1080" << QSize(200, 40) << "200:64";
    // With no usable source size the area's own ratio applies, 160 / 320, and the picture fills
    // the area.
    QTest::newRow("kept, no source size") << 320 << 160 << true << ""
                                          << "0" << QSize(320, 160) << "320:160";
    // Source and area both lack a size, so neither can give a ratio. The result still has to be
    // defined: an empty picture and the smallest scale.
    QTest::newRow("kept, zero area") << 0 << 0 << true << ""
                                     << "" << QSize(0, 0) << "64:64";
}

void VideoModelTest::scaledSize() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, keep);
    QFETCH(QString, souWidth);
    QFETCH(QString, souHeight);
    QFETCH(QSize, output);
    QFETCH(QString, scale);
    const ScaledSize s =
        ComputeScaledSize(width, height, keep, SourceRatio(souWidth, souHeight, width, height));
    QCOMPARE(s.output, output);
    QCOMPARE(s.scale, scale);
}

// Follows one playlist through Generator: the list it fills, the names it gives the items and the
// placement values it writes into them. The name is the digest, then MR with KeepProportions set
// (plain R in the USB test), then the area's size.
void VideoModelTest::generator() {
    const QString a(32, 'a');
    // Two items of one source and size share a file; another size is its own.
    Vl::VNode* area = Area(320, 160, {"/v/a.avi", "/v/a.avi", "/v/a.avi"}, {a, a, a});
    area->SetAttribute("KeepProportions", 1);
    // Only the item's own height changes, not the area's. The list therefore gets a second entry
    // with h = 100, but both entries name the same 320_160 file, because the name follows the
    // area.
    area->GetList("tempList")->items()->at(2)->insert("h", "100");
    QList<QHash<QString, QString>*> files;
    plugin_->Generator(area, app_.path() + "/send/", &files);
    // QCOMPARE leaves the test function when it fails, so files[1] below is not reached with a
    // shorter list.
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[0]->value("FileName"), Vl::VAppConfig::OutputDir() + a + "MR320_160.mp4");
    QCOMPARE(files[0]->value("md5Value"), a);
    QCOMPARE(files[1]->value("FileName"), files[0]->value("FileName"));
    QCOMPARE(files[1]->value("h"), QString("100"));
    // The send carries the converted file from the output folder under the
    // name the items give the card.
    for (const QHash<QString, QString>* entry : files) {
        QCOMPARE(entry->value(Vl::kSendFilePath), Vl::VAppConfig::OutputDir() + a + "MR320_160.mp4");
        QCOMPARE(entry->value(Vl::kSendFileName), a + "MR320_160.mp4");
    }
    const auto* items = area->GetList("tempList")->items();
    QCOMPARE(items->at(0)->value("AbsoluteathName"), a + "MR320_160.mp4");
    QCOMPARE(items->at(1)->value("AbsoluteathName"), a + "MR320_160.mp4");
    QCOMPARE(items->at(2)->value("AbsoluteathName"), a + "MR320_160.mp4");
    // A normal send leaves the item's source path alone; only an export to USB replaces it, as
    // generatorUsbExport shows.
    QCOMPARE(items->at(0)->value("FileName"), QString("/v/a.avi"));
    // The placement values have to reach each item, including the second one, which adds no entry
    // to the list.
    for (const Vl::VList::Item* item : *items)
        for (const char* key : {"tdisp_x", "tdisp_y", "disp_x", "disp_y"})
            QVERIFY2(!item->value(key).isEmpty(), key);
    // Generator allocates the entries and the caller owns them.
    qDeleteAll(files);
}

void VideoModelTest::generatorSkipsItemsWithoutDigest() {
    // Project text must never turn into a path outside the output folder.
    Vl::VNode* area = Area(64, 64, {"/v/a.avi", "/v/b.avi", "/v/c.avi", "/v/d.avi"},
                           {"../../x", "00", "ero", QString(32, 'A')});
    QList<QHash<QString, QString>*> files;
    plugin_->Generator(area, app_.path() + "/send/", &files);
    QVERIFY(files.isEmpty());
    // A refused item gets no card name either, so nothing later can build a path from it.
    for (const Vl::VList::Item* item : *area->GetList("tempList")->items())
        QCOMPARE(item->value("AbsoluteathName"), QString());
}

// With ExportUsb set on the screen, Generator also copies the converted file into the given folder
// and rewrites each item to the bare file name. Two equal items still give one entry.
void VideoModelTest::generatorUsbExport() {
    const QString a(32, 'c');
    Vl::VNode* area = Area(96, 48, {"/v/a.avi", "/v/a.avi"}, {a, a});
    screen_->SetAttribute("ExportUsb", 1);
    QFile out(Vl::VAppConfig::OutputDir() + a + "R96_48.mp4");
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("converted");
    // Closing flushes the bytes to disk; the copy made by Generator would otherwise not be sure to
    // find them.
    out.close();
    QTemporaryDir usb;
    QList<QHash<QString, QString>*> files;
    plugin_->Generator(area, usb.path() + "/", &files);
    QCOMPARE(files.size(), 1);
    QFile copied(usb.filePath(a + "R96_48.mp4"));
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), QByteArray("converted"));
    for (const Vl::VList::Item* item : *area->GetList("tempList")->items())
        QCOMPARE(item->value("FileName"), a + "R96_48.mp4");
    qDeleteAll(files);
}

// Three inputs decide the state: whether the area was looked at, whether all its files were found,
// and whether a conversion is running. The text is empty only when the state is ready.
void VideoModelTest::readyToSend_data() {
    QTest::addColumn<bool>("looked_at");  // the transcoder went over the area
    QTest::addColumn<bool>("converted");  // it found every file there
    QTest::addColumn<int>("transcoding");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("waiting");
    const QString clip = VL_TEST_DATA_DIR "/data/wide.mp4";
    const QString plain = "the video conversion of Clip";
    QTest::newRow("new area") << false << false << 0 << clip << int(Vl::VSendReadiness::kIdle) << plain;
    QTest::newRow("converting") << true << false << 1 << clip << int(Vl::VSendReadiness::kWorking) << plain;
    // Gives the same answer as a new area although "already" is "0" here and unset there: with
    // nothing running, both are idle.
    QTest::newRow("conversion failed")
        << true << false << 0 << clip << int(Vl::VSendReadiness::kIdle) << plain;
    QTest::newRow("converted") << true << true << 0 << clip << int(Vl::VSendReadiness::kReady) << "";
    // Nothing can convert it: the user is told what to do.
    QTest::newRow("source gone") << true << false << 0 << "/v/a.avi" << int(Vl::VSendReadiness::kIdle)
                                 << plain + " (a.avi cannot be read: put the file back or delete its row)";
}

// What the host waits for before a send: the conversion of the area's
// playlist for its size.
void VideoModelTest::readyToSend() {
    QFETCH(bool, looked_at);
    QFETCH(bool, converted);
    QFETCH(int, transcoding);
    QFETCH(QString, source);
    QFETCH(int, state);
    QFETCH(QString, waiting);
    Vl::VNode* area = Area(64, 32, {source}, {QString(32, 'a')});
    area->SetAttribute("name", "Clip");
    // "already" is written only for areas the transcoder has seen. Leaving it unset is a case of
    // its own, the "new area" row.
    if (looked_at)
        area->SetShadowAttribute("already", converted ? "1" : "0");
    area->SetAttribute("transcoding", transcoding);
    const Vl::VSendReadiness readiness = plugin_->ReadyToSend(area);
    QCOMPARE(int(readiness.state), state);
    QCOMPARE(readiness.waiting_for, waiting);
    // Nodes of other kinds, and a video area that holds areas, wait for nothing.
    QCOMPARE(plugin_->ReadyToSend(screen_.get()).state, Vl::VSendReadiness::kReady);
    // A child turns the area into a container. It has to wait for nothing then, even in the rows
    // that were idle or working a moment ago.
    area->AddChild(new Vl::VNode(Vl::EN_Area, 2));
    QCOMPARE(plugin_->ReadyToSend(area).state, Vl::VSendReadiness::kReady);
}

void VideoModelTest::copyCounts() {
    Vl::VNode* area = Area(320, 240, {"/v/a.avi", "/v/b.avi"}, {QString(32, 'a'), QString(32, 'b')});
    // Two copies of an area with two items must add two uses to each of the two files, not four to
    // one.
    plugin_->Copy(area);
    plugin_->Copy(area);
    // QSettings objects on one file share their data within a process, so the counts are visible
    // here without a sync.
    QSettings counts(Vl::VAppConfig::OutputDir() + "Config.ini", QSettings::IniFormat);
    // Counted per converted file.
    QCOMPARE(counts.value("FILENAME/" + QString(32, 'a') + "R320_240.mp4").toInt(), 2);
    QCOMPARE(counts.value("FILENAME/" + QString(32, 'b') + "R320_240.mp4").toInt(), 2);
}

// Export copies the sources into a folder and sets each FileName to the bare name there; Import
// puts a folder in front of that name. A real digest names the copy, with the source's extension
// kept.
void VideoModelTest::exportImport() {
    QTemporaryDir sources;
    QTemporaryDir target;
    const QString digest(32, 'd');
    QStringList paths;
    for (const QString name : {"one.avi", "two.avi", "three.avi"}) {
        QFile f(sources.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Each file contains its own name, so the read-back below shows which source ended up
        // under which exported name.
        f.write(name.toUtf8());
        paths << f.fileName();
    }
    // Two placeholder digests must not end up under one name.
    Vl::VNode* area = Area(64, 64, paths, {"00", "00", digest});
    const QString dir = target.path() + "/";
    plugin_->Export(area, dir);
    const auto* items = area->GetList("tempList")->items();
    const QString first = items->at(0)->value("FileName");
    const QString second = items->at(1)->value("FileName");
    QVERIFY(first != second);
    QCOMPARE(items->at(2)->value("FileName"), digest + ".avi");
    for (int i = 0; i < 3; ++i) {
        QFile f(dir + items->at(i)->value("FileName"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Different names alone would not show that the two "00" items kept their own content;
        // comparing the bytes does.
        QCOMPARE(f.readAll(), QFileInfo(paths[i]).fileName().toUtf8());
    }
    plugin_->Import(area, "/import/");
    // The import folder does not exist. Import only has to rewrite the names, which this shows.
    QCOMPARE(items->at(2)->value("FileName"), "/import/" + digest + ".avi");
    QCOMPARE(items->at(0)->value("FileName"), "/import/" + first);
}

QTEST_MAIN(VideoModelTest)
#include "tst_videomodel.moc"
