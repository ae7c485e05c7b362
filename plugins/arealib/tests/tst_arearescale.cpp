// The rescale that follows a change of the screen's size, for every area
// kind through the plug-in the editor loads, with the kind's panel bound to
// the area and its preview on a canvas, as while the user works on the
// program with another area selected.
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "areacolor.h"
#include "areakind.h"
#include "pluginregistry.h"
#include "areakinds.h"
#include "sampleareas.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vproxywidget.h"

class TstAreaRescale : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void rescale_data();
    void rescale();
    void colourKeys();

private:
    VPluginRegistry plugins_;
    QTemporaryDir dir_;
};

void TstAreaRescale::initTestCase() {
    QVERIFY(dir_.isValid());
    UseEditorFolders(dir_);
    // The video panel asks before it rescales video areas.
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (const Kind& kind : kKinds)
        QVERIFY2(plugins_.Find(Vl::EN_Area, kind.type), kind.name);
}

void TstAreaRescale::rescale_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");

    struct Case {
        const char* name;
        QSize from, to;
        QRect area, expected;
        // Video areas are kept even (and within what the card decodes).
        QRect video;
    };
    const Case cases[] = {
        // Scaled position, not pushed back by the old height the panel
        // still shows while the rescale writes.
        {"halved", {640, 256}, {320, 128}, {100, 150, 200, 60}, {50, 75, 100, 30}, {50, 75, 100, 30}},
        {"doubled", {64, 32}, {128, 64}, {10, 5, 20, 10}, {20, 10, 40, 20}, {20, 10, 40, 20}},
        // At least 8 wide and high, then moved back inside the screen.
        {"smallest", {64, 32}, {16, 8}, {10, 5, 20, 10}, {2, 0, 8, 8}, {2, 0, 8, 8}},
        {"odd", {64, 32}, {96, 48}, {10, 4, 22, 9}, {15, 6, 33, 13}, {15, 6, 34, 14}},
        // Nothing to scale from.
        {"no old size", {0, 0}, {96, 48}, {10, 4, 22, 9}, {10, 4, 22, 9}, {10, 4, 22, 9}},
        // Low and right: the place scales as much as the size does.
        {"low right", {320, 128}, {160, 64}, {200, 80, 102, 44}, {100, 40, 51, 22}, {100, 40, 52, 22}},
    };
    for (const Kind& kind : kKinds)
        for (const Case& c : cases)
            QTest::addRow("%s, %s", kind.name, c.name)
                << kind.type << c.from << c.to << c.area
                << (kind.type == Vl::Area::kVideo ? c.video : c.expected);
}

void TstAreaRescale::rescale() {
    QFETCH(int, type);
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(QRect, area);
    QFETCH(QRect, expected);

    Vl::IPcNodePlugin* plugin = plugins_.Find(Vl::EN_Area, type);
    auto screen = std::make_unique<Vl::VNode>(Vl::EN_Screen, 0);
    const QSize shown = from.isEmpty() ? to : from;
    screen->SetAttribute("width", shown.width(), false);
    screen->SetAttribute("height", shown.height(), false);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen->AddChild(program);
    Vl::VNode* node = plugin->Create();
    program->AddChild(node);
    VlTest::Place(node, area, Capitals(type));
    // An area of another kind beside it is not this plug-in's to rescale.
    auto* other = new Vl::VNode(Vl::EN_Area, type == Vl::Area::kClock ? Vl::Area::kSheet : Vl::Area::kClock);
    program->AddChild(other);
    VlTest::Place(other, area);
    if (type == Vl::Area::kVideo) {
        // Its size is locked, as once videos were added.
        node->SetAttribute("Locking", 1, false);
        node->SetAttribute("Locking/false", 0, false);
    }

    // The panel shows the area, as when the user picked it.
    QVERIFY(plugin->ControlWidget(node));
    QCOMPARE(Stored(node), area);

    // The canvas shows the program: the area's preview, and the other
    // area's, which is selected.
    QWidget canvas;
    canvas.resize(shown);
    std::unique_ptr<QWidget> preview(plugin->ShowWidget(node));
    QVERIFY(preview);
    preview->setParent(&canvas);
    auto* selected = new QLabel(&canvas);
    selected->setGeometry(area);
    Vl::VProxyWidget::instance()->set_widget(selected);
    canvas.show();
    Vl::VProxyWidget::instance()->show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QCOMPARE(Stored(node), area);

    // The editor stores the new size, then has every plug-in rescale.
    screen->SetAttribute("width", to.width(), false);
    screen->SetAttribute("height", to.height(), false);
    plugin->ResizeNodeContent(from, to, screen.get());
    QCOMPARE(Stored(node), expected);
    QCOMPARE(Stored(other), area);
    // The preview shows it, and what its size timer does later (write its
    // size back, or take the node's) changes nothing.
    QCOMPARE(preview->geometry(), expected);
    QVERIFY(QMetaObject::invokeMethod(preview.get(), "ResetSize"));
    QCOMPARE(Stored(node), expected);
    QCOMPARE(preview->geometry(), expected);
    Vl::VProxyWidget::instance()->set_widget(nullptr);
}

void TstAreaRescale::colourKeys() {
    // Area keys hold red in the low byte; the program's background is RGB.
    const struct {
        int key;
        QColor colour;
    } cases[] = {{0x003264C8, QColor(200, 100, 50)}, {0x00FFFFFF, Qt::white}, {0, Qt::black}};
    for (const auto& c : cases) {
        QCOMPARE(Vl::Area::ColorFromKey(c.key), c.colour);
        QCOMPARE(Vl::Area::KeyFromColor(c.colour), c.key);
    }
    QCOMPARE(Vl::Area::ColorFromRgbKey(int(0xFFC86432u)), QColor(200, 100, 50));
}

QTEST_MAIN(TstAreaRescale)
#include "tst_arearescale.moc"
