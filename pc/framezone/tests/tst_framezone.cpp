// Decorated borders: pattern loading, the running and flickering borders
// step by step, wide pictures, and the selector's writes.
#include <QtTest>

#include <QComboBox>
#include <QWidget>

#include "vnode.h"
#include "vwidgetframe.h"

namespace {
const QRgb kPicture = qRgb(255, 0, 255);  // no pattern uses magenta

// One opaque colour throughout, so a pixel that differs from kPicture was painted by the border.
QPixmap Picture(int w, int h) {
    QPixmap pixmap(w, h);
    pixmap.fill(QColor::fromRgb(kPicture));
    return pixmap;
}

// Pixel (2, 2) lies in the corner where the 5-pixel top and left sides overlap, so one sample
// tells whether a border was drawn.
bool Framed(const QPixmap& pixmap) { return pixmap.toImage().pixel(2, 2) != kPicture; }
}  // namespace

class FrameTest : public QObject {
    Q_OBJECT

private slots:
    void loadImage_data();
    void loadImage();
    void runningStep();
    void highPatternSwapsDirection();
    void noBorder_data();
    void noBorder();
    void flicker();
    void wideSidesOpaque_data();
    void wideSidesOpaque();
    void selector();
};

// The rows sit at the edges of the resource rule: 15 is the last BMP, 16 the first PNG, 40 the
// last pattern. An empty resource marks a number that must leave no pattern.
void FrameTest::loadImage_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("resource");
    QTest::newRow("15 is a BMP") << 15 << ":/bound/15.bmp";
    QTest::newRow("16 is a PNG") << 16 << ":/bound/16.png";
    QTest::newRow("40") << 40 << ":/bound/40.png";
    QTest::newRow("41 loads nothing") << 41 << "";
}

void FrameTest::loadImage() {
    QFETCH(int, n);
    QFETCH(QString, resource);
    Vl::VWidgetFrame frame;
    frame.LoadImage(n);
    if (resource.isEmpty()) {
        QVERIFY(frame.pattern().isNull());
        return;
    }
    const QImage original(resource);
    QVERIFY(!original.isNull());
    QCOMPARE(frame.pattern().size(), QSize(original.width(), 5));
}

// Paint n starts at offset 10 * (n - 1): paint 301 draws at 3000 and leaves step() at 3010, and
// paint 302 starts again at 0.
void FrameTest::runningStep() {
    Vl::VWidgetFrame frame;
    frame.LoadImage(16);
    frame.ModifyEffects(3);
    const QImage strip_source = frame.pattern();
    QList<int> starts;
    for (int call = 1; call <= 302; ++call) {
        QPixmap pixmap = Picture(100, 40);
        // Read before paint, which advances the step. The 3010 left by paint 301 is put back to 0
        // only inside the next paint, so the test applies the same reset to know the offset in
        // advance.
        const int step = frame.step() > 3000 ? 0 : frame.step();
        frame.paint(&pixmap);
        if (call == 1 || call == 2 || call == 301 || call == 302) {
            starts << step;
            // The top edge starts at the strip's offset `step` (x 10 lies past the left side).
            const QImage drawn = pixmap.toImage();
            QCOMPARE(drawn.pixel(10, 0), strip_source.pixel((step + 10) % strip_source.width(), 0));
        }
    }
    QCOMPARE(starts, (QList<int>{0, 10, 3000, 0}));
}

void FrameTest::highPatternSwapsDirection() {
    // Pattern 25 with effect 4 runs as effect 3: the top starts at the step.
    Vl::VWidgetFrame frame;
    frame.LoadImage(25);
    frame.ModifyEffects(4);
    QPixmap first = Picture(100, 40);
    frame.paint(&first);
    QPixmap second = Picture(100, 40);
    frame.paint(&second);
    // The swap is local to one paint; the effect that was set still reads 4.
    QCOMPARE(frame.GetEffectsIndex(), 4);
    const QImage pattern = frame.pattern();
    // The second paint starts at step 10, so pixel 10 shows strip column 20, and pixel 50 shows
    // column 60. Unswapped, effect 4 would start at 4000 - 10 - 100 = 3890.
    QCOMPARE(second.toImage().pixel(10, 0), pattern.pixel(20 % pattern.width(), 0));
    QCOMPARE(second.toImage().pixel(50, 2), pattern.pixel(60 % pattern.width(), 2));
}

void FrameTest::noBorder_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<int>("pattern");
    QTest::newRow("effect 1") << 1 << 3;
    QTest::newRow("effect 0") << 0 << 3;
    QTest::newRow("effect 99") << 99 << 3;
    QTest::newRow("effect -1") << -1 << 3;
    QTest::newRow("pattern 0 leaves the label") << 2 << 0;
}

// There are two ways to get no border. With pattern 3 and an effect outside 2 to 5, no side is
// painted but the label still takes the picture. With pattern 0, paint returns at once and the
// label's pixmap stays null.
void FrameTest::noBorder() {
    QFETCH(int, effect);
    QFETCH(int, pattern);
    Vl::VWidgetFrame frame;
    frame.LoadImage(pattern);
    frame.ModifyEffects(effect);
    QPixmap pixmap = Picture(60, 30);
    frame.paint(&pixmap);
    QVERIFY(!Framed(pixmap));
    QCOMPARE(frame.pixmap(Qt::ReturnByValue).isNull(), pattern == 0);
}

void FrameTest::flicker() {
    Vl::VWidgetFrame frame;
    frame.LoadImage(5);
    frame.ModifyEffects(5);
    QList<int> shown;
    for (int call = 1; call <= 19 + 18; ++call) {
        QPixmap pixmap = Picture(60, 30);
        frame.paint(&pixmap);
        if (Framed(pixmap))
            shown << call;
    }
    // Paint n sees step 5 * (n - 1), so the shown steps 5, 30, 50, 70 and 90 fall on paints 2, 7,
    // 11, 15 and 19. Paint 20 wraps from 95 to 5, not to 0, so the next round takes 18 paints and
    // shows at 20, 25, 29, 33 and 37.
    QCOMPARE(shown.mid(0, 5), (QList<int>{2, 7, 11, 15, 19}));
    QCOMPARE(shown.size(), 10);  // then 5 of the next 18 calls
}

void FrameTest::wideSidesOpaque_data() {
    QTest::addColumn<int>("effect");
    QTest::addColumn<int>("calls");
    QTest::newRow("still") << 2 << 1;
    QTest::newRow("counterclockwise at step 3000") << 4 << 301;
    QTest::newRow("clockwise at step 3000") << 3 << 301;
}

// A picture 1920 wide needs a strip of 4 * 1920 = 7680 columns. The last still piece covers 5760
// to 7680; at step 3000 the running top piece covers 3000 to 4920 clockwise and 2760 to 4680
// counterclockwise. A strip of 4000 would leave gaps in each case.
void FrameTest::wideSidesOpaque() {
    QFETCH(int, effect);
    QFETCH(int, calls);
    Vl::VWidgetFrame frame;
    frame.LoadImage(16);
    frame.ModifyEffects(effect);
    QPixmap pixmap;
    for (int i = 0; i < calls; ++i) {
        // Starts transparent, so alpha 255 on an edge can only come from the border.
        pixmap = QPixmap(1920, 200);
        pixmap.fill(Qt::transparent);
        frame.paint(&pixmap);
    }
    const QImage drawn = pixmap.toImage();
    for (int x = 0; x < 1920; ++x) {
        QVERIFY2(qAlpha(drawn.pixel(x, 0)) == 255, qPrintable(QString::number(x)));
        QVERIFY2(qAlpha(drawn.pixel(x, 199)) == 255, qPrintable(QString::number(x)));
    }
    for (int y = 0; y < 200; ++y) {
        QVERIFY2(qAlpha(drawn.pixel(0, y)) == 255, qPrintable(QString::number(y)));
        QVERIFY2(qAlpha(drawn.pixel(1919, y)) == 255, qPrintable(QString::number(y)));
    }
}

void FrameTest::selector() {
    QWidget parent;
    // Declared after its parent, so it is destroyed first and leaves the parent's child list; the
    // other way round, the parent would delete an object on the stack.
    Vl::VControFrameWidget selector(&parent);
    QCOMPARE(parent.objectName(), QString("Form"));
    QCOMPARE(selector.effects()->count(), 5);
    QCOMPARE(selector.frames()->count(), 40);
    QCOMPARE(selector.frames()->itemText(11), QString("12"));
    Vl::VNode node(Vl::VLevel(3), 1);
    // No node yet: nothing to write.
    emit selector.effects()->activated(2);
    selector.Init(&node);
    QCOMPARE(node.GetAttribute("SetEffects"), QString("0"));
    QCOMPARE(node.GetAttribute("SetFrame"), QString("0"));
    // Created after Init, so the writes Init makes are not counted.
    QSignalSpy written(&node, &Vl::VNode::AttributeChanged);
    emit selector.effects()->activated(4);
    emit selector.frames()->activated(11);
    emit selector.frames()->activated(11);  // written again, announced again
    QCOMPARE(node.GetAttribute("SetEffects"), QString("4"));
    QCOMPARE(node.GetAttribute("SetFrame"), QString("11"));
    QCOMPARE(written.count(), 3);
    // A choice made from code writes nothing.
    selector.effects()->setCurrentIndex(1);
    QCOMPARE(node.GetAttribute("SetEffects"), QString("4"));
}

QTEST_MAIN(FrameTest)
#include "tst_framezone.moc"
