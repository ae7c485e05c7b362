// The video area's preview: geometry written back to the node, the command
// keys it obeys, real playback through libvlc (silent audio) and many
// play / replace / stop cycles, which the sanitizer builds run long.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "vlist.h"
#include "vnode.h"
#include "vshowvideowidget.h"

using Vl::Videozone::VShowvideoWidget;

namespace {

// VL_TEST_DATA_DIR has to be a quoted string literal, because it is joined to the path at compile
// time.
const QString kWide = QStringLiteral(VL_TEST_DATA_DIR "/data/wide.mp4");  // 160 x 90, 1 s
const QString kTall = QStringLiteral(VL_TEST_DATA_DIR "/data/tall.mp4");  // 90 x 160, 1 s

// A screen with one program holding one video area; the screen owns all.
struct Tree {
    std::unique_ptr<Vl::VNode> screen;
    // Borrowed pointers into the tree, valid as long as screen lives. The tests declare their Tree
    // before their Canvas, so the canvas and the preview inside it are destroyed first, while the
    // node the preview was built on still exists.
    Vl::VNode* area = nullptr;
    Vl::VList* list = nullptr;

    Tree(int screen_width, int screen_height, QRect geometry) : screen(new Vl::VNode(Vl::EN_Screen, 0)) {
        screen->SetAttribute(QStringLiteral("width"), screen_width, false);
        screen->SetAttribute(QStringLiteral("height"), screen_height, false);
        auto* program = new Vl::VNode(Vl::EN_Program, 0);
        screen->AddChild(program);
        area = new Vl::VNode(Vl::EN_Area, 0);
        program->AddChild(area);
        area->SetAttribute(QStringLiteral("x"), geometry.x(), false);
        area->SetAttribute(QStringLiteral("y"), geometry.y(), false);
        area->SetAttribute(QStringLiteral("width"), geometry.width(), false);
        area->SetAttribute(QStringLiteral("height"), geometry.height(), false);
        // Defaults the tests start from: free to resize, size write-back on (sizesymbel 1) and
        // frames stretched to the area. A test that needs another mode overwrites these before it
        // places the preview.
        area->SetAttribute(QStringLiteral("Locking"), 0, false);
        area->SetAttribute(QStringLiteral("Locking/false"), 1, false);
        area->SetAttribute(QStringLiteral("sizesymbel"), 1, false);
        area->SetAttribute(QStringLiteral("KeepProportions"), 0, false);
        list = new Vl::VList(QStringLiteral("tempList"));
        area->SetList(QStringLiteral("tempList"), list);
    }

    // Appends one playlist row, with the numbers stored as strings. The source size is whatever
    // the caller claims and need not match the file: framePlacement lists a 90 x 160 clip as 1080
    // x 1920. Rows go in before Canvas::Place, since the preview starts playing in its
    // constructor.
    void Add(const QString& path, int source_width, int source_height, int volume = 100) {
        Vl::VList::Item* item = list->AddItem();
        item->insert(QStringLiteral("FileName"), path);
        item->insert(QStringLiteral("volume"), QString::number(volume));
        item->insert(QStringLiteral("SouWidth"), QString::number(source_width));
        item->insert(QStringLiteral("SouHeight"), QString::number(source_height));
    }
    int Get(const char* key) const { return area->GetAttributeToInt(QLatin1String(key)); }
};

// The host re-parents previews into its canvas; so do the tests.
struct Canvas {
    QWidget widget;
    explicit Canvas(QSize size) {
        // Shown before any preview exists, so a child added later needs its own show(). The dark
        // grey differs from the black bars around a frame, which keeps the preview's edges visible
        // in a grabbed picture.
        widget.resize(size);
        widget.setAutoFillBackground(true);
        widget.setPalette(QPalette(QColor(40, 40, 40)));
        widget.show();
    }
    VShowvideoWidget* Place(Vl::VNode* area) {
        auto* preview = new VShowvideoWidget(area);
        // From here the canvas owns the preview and deletes it with itself; the returned pointer
        // is only borrowed. setParent() also hides a widget, so show() has to come after it.
        preview->setParent(&widget);
        preview->show();
        return preview;
    }
};

bool ShowsFrame(const VShowvideoWidget& preview) { return !preview.pixmap(Qt::ReturnByValue).isNull(); }

}  // namespace

// Qt Test runs initTestCase first and then the other slots in the order declared; a slot ending in
// _data fills the table for its namesake, which runs once per row.
class VideoPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sizeWriteBack_data();
    void sizeWriteBack();
    void sizeCommands();
    void playCounterStaysInList_data();
    void playCounterStaysInList();
    void framePlacement_data();
    void framePlacement();
    void advancesThroughPlaylist();
    void volumeRowHoldsAdvance();
    void stopAndEndName();
    void playReplaceStopCycles();

private:
    // Lives as long as the test object, so the directory the environment variables point to exists
    // through all the tests and is removed at the end.
    QTemporaryDir dir_;
};

void VideoPreviewTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // The environment is set here, before any test creates a preview, so that settings go to the
    // temporary directory and sound goes to the dummy output.
    qputenv("VL_APP_DIR", dir_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    // A failure in initTestCase skips all the tests, so a missing clip shows up here and not as a
    // row of playback timeouts.
    QVERIFY(QFileInfo(kWide).isFile());
}

void VideoPreviewTest::sizeWriteBack_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("resize");
    QTest::addColumn<int>("sizesymbel");
    QTest::addColumn<int>("lockingEnabled");
    QTest::addColumn<int>("locking");
    QTest::addColumn<QRect>("expected");

    const QRect free(0, 0, 64, 32);
    // Width goes up to the next even number, 101 to 102, and height to the next multiple of 4, 50
    // to 52.
    QTest::newRow("odd width, height to 4") << free << QSize(101, 50) << 1 << 1 << 0 << QRect(0, 0, 102, 52);
    QTest::newRow("even sizes kept") << free << QSize(100, 48) << 1 << 1 << 0 << QRect(0, 0, 100, 48);
    // 21 would round up to 22, but from x 1900 only 20 pixels are left on the 1920 wide screen, so
    // the width is cut to 20.
    QTest::newRow("right edge cuts to screen")
        << QRect(1900, 0, 20, 32) << QSize(21, 32) << 1 << 1 << 0 << QRect(1900, 0, 20, 32);
    // From x 1901 there are 19 pixels left, an odd number. Moving x to 1900 makes that an even 20.
    QTest::newRow("odd room moves x left")
        << QRect(1901, 0, 18, 32) << QSize(21, 32) << 1 << 1 << 0 << QRect(1900, 0, 20, 32);
    // Height 9 rounds up to 12, but from y 1070 only 10 pixels remain. Moving y up to 1068 leaves
    // exactly 12, a multiple of 4.
    QTest::newRow("bottom edge moves y up")
        << QRect(0, 1070, 32, 8) << QSize(32, 9) << 1 << 1 << 0 << QRect(0, 1068, 32, 12);
    QTest::newRow("write-back off") << free << QSize(101, 50) << 0 << 1 << 0 << free;
    // The geometry is held only when Locking/false is 0; the next row keeps Locking at 1 and the
    // resize is still written back.
    QTest::newRow("fixed and locked") << free << QSize(101, 50) << 1 << 0 << 1 << free;
    QTest::newRow("locked but resizable") << free << QSize(101, 50) << 1 << 1 << 1 << QRect(0, 0, 102, 52);
}

void VideoPreviewTest::sizeWriteBack() {
    QFETCH(QRect, area);
    QFETCH(QSize, resize);
    QFETCH(int, sizesymbel);
    QFETCH(int, lockingEnabled);
    QFETCH(int, locking);
    QFETCH(QRect, expected);

    Tree tree(1920, 1080, area);
    tree.area->SetAttribute(QStringLiteral("sizesymbel"), sizesymbel, false);
    tree.area->SetAttribute(QStringLiteral("Locking/false"), lockingEnabled, false);
    tree.area->SetAttribute(QStringLiteral("Locking"), locking, false);
    Canvas canvas(QSize(1920, 1080));
    VShowvideoWidget* preview = canvas.Place(tree.area);
    // QWidget::resize() clamps to these limits. They replace the ones the preview has, and each
    // size in the table fits between them, so the widget gets exactly the requested size, such as
    // 32 x 9.
    preview->setMinimumSize(8, 8);
    preview->setMaximumSize(1024, 512);
    preview->resize(resize);

    // Read straight after resize() without running the event loop, so the write-back has to happen
    // within the resize itself. The node is compared, not the widget.
    QCOMPARE(QRect(tree.Get("x"), tree.Get("y"), tree.Get("width"), tree.Get("height")), expected);
}

void VideoPreviewTest::sizeCommands() {
    Tree tree(800, 300, QRect(10, 20, 64, 32));
    Canvas canvas(QSize(800, 300));
    VShowvideoWidget* preview = canvas.Place(tree.area);

    // Locked: the preview takes the node's size and keeps it.
    tree.area->SetAttribute(QStringLiteral("Locking/false"), 0, true);
    QCOMPARE(preview->minimumSize(), QSize(64, 32));
    QCOMPARE(preview->maximumSize(), QSize(64, 32));

    // Unlocked again: bounded by the screen (and 1024 x 512 at most).
    tree.area->SetAttribute(QStringLiteral("Locking/false"), 1, true);
    QCOMPARE(tree.Get("sizeend"), 1);
    // The smaller of screen and fixed limit on each axis: 800 against 1024, 300 against 512.
    QCOMPARE(preview->maximumSize(), QSize(800, 300));
    QCOMPARE(preview->minimumSize(), QSize(8, 8));

    // Both numbers are stored first; the resizemax write that follows is what makes the preview
    // apply them, so it has to come last.
    tree.area->SetAttribute(QStringLiteral("newwidth"), 400, false);
    tree.area->SetAttribute(QStringLiteral("newheight"), 200, false);
    tree.area->SetAttribute(QStringLiteral("resizemax"), QStringLiteral("resizemax"), true);
    QCOMPARE(preview->maximumSize(), QSize(400, 200));
    tree.area->SetAttribute(QStringLiteral("initArea"), QStringLiteral("initArea"), false);
    QCOMPARE(preview->maximumSize(), QSize(800, 300));

    // The panel's geometry edits move and size the widget.
    tree.area->SetAttribute(QStringLiteral("x"), 100, true);
    tree.area->SetAttribute(QStringLiteral("width"), 128, true);
    // Only x and width were edited; y 20 and height 32 still come from the tree's starting
    // geometry.
    QCOMPARE(preview->geometry(), QRect(100, 20, 128, 32));
    QCOMPARE(preview->FrameSize(), QSize(128, 32));
}

void VideoPreviewTest::playCounterStaysInList_data() {
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("played");
    // The list has two rows, so 0 and 1 are valid counters. Anything outside, 2 as well as -3,
    // falls back to row 0.
    QTest::newRow("second item") << 1 << 1;
    QTest::newRow("past the end") << 2 << 0;
    QTest::newRow("negative") << -3 << 0;
}

void VideoPreviewTest::playCounterStaysInList() {
    QFETCH(int, counter);
    QFETCH(int, played);

    Tree tree(800, 300, QRect(0, 0, 64, 32));
    tree.Add(kWide, 160, 90);
    tree.Add(kTall, 90, 160);
    // Starting on row 1 makes the fallback to row 0 visible as a change of file.
    tree.list->set_index(1);  // the constructor plays item 1 first
    Canvas canvas(QSize(800, 300));
    VShowvideoWidget* preview = canvas.Place(tree.area);
    QCOMPARE(preview->LastPlayed(), QDir::toNativeSeparators(kTall));

    tree.area->SetAttribute(QStringLiteral("setplaycunt"), counter, true);
    QCOMPARE(preview->Counter(), played);
    QCOMPARE(preview->LastPlayed(), QDir::toNativeSeparators(played ? kTall : kWide));
    QCOMPARE(tree.area->GetAttribute(QStringLiteral("playthistimename")), preview->LastPlayed());
    QCOMPARE(tree.Get("isplay"), 1);
}

void VideoPreviewTest::framePlacement_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sourceWidth");
    QTest::addColumn<int>("sourceHeight");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QSize>("frame");

    QTest::newRow("stretched") << kWide << 160 << 90 << 0 << QSize(320, 240);
    QTest::newRow("wide kept") << kWide << 160 << 90 << 1 << QSize(320, 180);
    // Fitting 1080 x 1920 to height 240 scales by 0.125 and gives width 135; the expected frame is
    // the even number below, 134.
    QTest::newRow("tall kept") << kTall << 1080 << 1920 << 1 << QSize(134, 240);
    // No usable source size: the area's own shape.
    QTest::newRow("no source size") << kWide << 0 << 0 << 1 << QSize(320, 240);
}

void VideoPreviewTest::framePlacement() {
    QFETCH(QString, file);
    QFETCH(int, sourceWidth);
    QFETCH(int, sourceHeight);
    QFETCH(int, keep);
    QFETCH(QSize, frame);

    Tree tree(800, 300, QRect(0, 0, 320, 240));
    tree.area->SetAttribute(QStringLiteral("KeepProportions"), keep, false);
    tree.Add(file, sourceWidth, sourceHeight);
    Canvas canvas(QSize(800, 300));
    VShowvideoWidget* preview = canvas.Place(tree.area);
    // Checked before the event loop has run, so the size comes from the list row and not from a
    // decoded frame.
    QCOMPARE(preview->FrameSize(), frame);

    // A decoded frame arrives and is drawn centred on black.
    QTRY_VERIFY_WITH_TIMEOUT(ShowsFrame(*preview), 10000);
    // The pixmap covers the whole area, bars included, whatever the size of the frame inside it.
    const QImage shown = preview->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), QSize(320, 240));
    const QString shots = qEnvironmentVariable("VL_SHOTS_DIR");
    // Optional picture for the "wide kept" row only. The wait for another frame after the move
    // runs the event loop before the grab, and the directory must already exist or save() fails.
    if (!shots.isEmpty() && keep && sourceWidth == 160) {
        preview->move(40, 30);
        QTRY_VERIFY(preview->FramesShown() > 1);
        QVERIFY(canvas.widget.grab().save(shots + "/preview-canvas.png"));
    }
    QVERIFY(shown.pixelColor(160, 120) != QColor(Qt::black));
    // A 320 x 180 frame leaves bars of 30 pixels above and below, so y 5 is in the top bar. In the
    // same way a 134 wide frame leaves 93 pixels at each side, which puts x 8 in the left bar.
    if (frame.height() < 240)
        QCOMPARE(shown.pixelColor(160, 5), QColor(Qt::black));
    // The clip's left edge is a red bar.
    QCOMPARE(shown.pixelColor(8, 120) == QColor(Qt::black), frame.width() < 320);
}

void VideoPreviewTest::advancesThroughPlaylist() {
    Tree tree(800, 300, QRect(0, 0, 64, 32));
    tree.Add(kWide, 160, 90);
    tree.Add(kTall, 90, 160);
    tree.Add(kWide, 160, 90);
    Canvas canvas(QSize(800, 300));
    VShowvideoWidget* preview = canvas.Place(tree.area);
    QCOMPARE(tree.list->index(), 0);

    // Busy: the refresh step leaves the play alone.
    QVERIFY(preview->IsPlaying());
    preview->updateInterface();
    QCOMPARE(tree.list->index(), 0);

    // The clip runs out by itself; then every idle refresh moves on.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->IsPlaying(), 10000);
    QList<int> order;
    // updateInterface() moves to the next row and plays it; play_stop then makes the preview idle
    // again, without which the next refresh would leave the play alone. From row 0 this gives 1,
    // 2, back to 0, then 1.
    for (int i = 0; i < 4; ++i) {
        preview->updateInterface();
        order << tree.list->index();
        tree.area->SetAttribute(QStringLiteral("play_stop"), 1, true);
    }
    QCOMPARE(order, (QList<int>{1, 2, 0, 1}));
    // Stopping does not clear the last played name. Rows 0 and 2 hold the same file, which is why
    // the order above is checked by index.
    QCOMPARE(preview->LastPlayed(), QDir::toNativeSeparators(kTall));
}

void VideoPreviewTest::volumeRowHoldsAdvance() {
    Tree tree(800, 300, QRect(0, 0, 64, 32));
    tree.Add(kWide, 160, 90, 100);
    tree.Add(kTall, 90, 160, 35);
    Canvas canvas(QSize(800, 300));
    VShowvideoWidget* preview = canvas.Place(tree.area);
    QCOMPARE(preview->RefreshInterval(), 3000);

    // A row outside the list holds the advance and plays nothing.
    tree.area->SetAttribute(QStringLiteral("SetVideoVolume"), 5, true);
    QVERIFY(!preview->RefreshActive());
    // Even idle and with the refresh step called by hand, the list stays on row 0 while the hold
    // lasts.
    tree.area->SetAttribute(QStringLiteral("play_stop"), 1, true);
    preview->updateInterface();
    QCOMPARE(tree.list->index(), 0);

    // The second row plays at once at its own volume; that play releases the
    // hold and the refresh runs every 2 s from then on.
    tree.area->SetAttribute(QStringLiteral("SetVideoVolume"), 1, true);
    QCOMPARE(preview->LastPlayed(), QDir::toNativeSeparators(kTall));
    QCOMPARE(preview->AppliedVolume(), 35);
    QCOMPARE(VShowvideoWidget::SharedVolume(), 35);
    QVERIFY(preview->RefreshActive());
    QCOMPARE(preview->RefreshInterval(), 2000);

    // The slider's volume only changes the current play.
    tree.area->SetAttribute(QStringLiteral("videovolume"), 60, true);
    QCOMPARE(preview->AppliedVolume(), 60);
    // Still the row's own 35: the slider value does not reach the shared volume.
    QCOMPARE(VShowvideoWidget::SharedVolume(), 35);
}

void VideoPreviewTest::stopAndEndName() {
    Tree tree(800, 300, QRect(0, 0, 64, 32));
    tree.Add(kWide, 160, 90);
    Canvas canvas(QSize(800, 300));
    VShowvideoWidget* preview = canvas.Place(tree.area);
    QVERIFY(preview->IsPlaying());

    // Another file's name leaves the play alone; the played one stops it.
    tree.area->SetAttribute(QStringLiteral("endplayname"), kTall, true);
    QVERIFY(preview->IsPlaying());
    // The clip is one second long and no event loop has run since it started, so it is this name
    // that ends the play and not the end of the file.
    tree.area->SetAttribute(QStringLiteral("endplayname"), kWide, true);
    QVERIFY(!preview->IsPlaying());

    // A missing file is not played; the pending name is taken from the node.
    tree.area->SetAttribute(QStringLiteral("play_video_file"), dir_.path() + "/missing.mp4", true);
    tree.area->SetAttribute(QStringLiteral("freshplay"), QStringLiteral("bb"), true);
    QVERIFY(!preview->IsPlaying());
    tree.area->SetAttribute(QStringLiteral("play_video_file"), kTall, true);
    // play_video_file only stores the name and freshplay starts it. kTall is not in this list, so
    // the file plays by its path alone.
    tree.area->SetAttribute(QStringLiteral("freshplay"), QStringLiteral("bb"), true);
    QVERIFY(preview->IsPlaying());
    QCOMPARE(preview->LastPlayed(), QDir::toNativeSeparators(kTall));
}

// Each cycle plays one item, replaces it with the other before the first has
// shown anything, waits for a frame of the second and stops. Under the
// sanitizer builds VL_PREVIEW_CYCLES asks for the long run.
void VideoPreviewTest::playReplaceStopCycles() {
    // A value that is not a number reads as 0, which skips the loop and leaves only the deletion
    // at the end.
    const int cycles = qEnvironmentVariableIsSet("VL_PREVIEW_CYCLES")
                           ? qEnvironmentVariableIntValue("VL_PREVIEW_CYCLES")
                           : 10;
    Tree tree(800, 300, QRect(0, 0, 96, 64));
    tree.area->SetAttribute(QStringLiteral("KeepProportions"), 1, false);
    tree.Add(kWide, 160, 90);
    tree.Add(kTall, 90, 160);
    Canvas canvas(QSize(800, 300));
    VShowvideoWidget* preview = canvas.Place(tree.area);
    for (int i = 0; i < cycles; ++i) {
        // Cycle 0 plays row 0 then 1, cycle 1 plays row 1 then 0. The event loop does not run
        // between the two calls, so the replacement hits a play that is still starting.
        tree.list->set_index(i % 2);
        tree.list->set_index((i + 1) % 2);
        // Taken anew in each cycle, so frames counted in earlier cycles cannot satisfy the wait.
        const int shown = preview->FramesShown();
        QTRY_VERIFY_WITH_TIMEOUT(preview->FramesShown() > shown, 10000);
        tree.area->SetAttribute(QStringLiteral("play_stop"), 1, true);
        QVERIFY(!preview->IsPlaying());
    }
    // Gone while a play is still opening.
    tree.list->set_index(0);
    // Deleting a child widget also removes it from its parent, so the canvas does not delete it a
    // second time.
    delete preview;
    QVERIFY(canvas.widget.findChildren<VShowvideoWidget*>().isEmpty());
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(VideoPreviewTest)
#include "tst_videopreview.moc"
