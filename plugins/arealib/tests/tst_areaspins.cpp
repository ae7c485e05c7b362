// Numbers typed into the boxes of every area kind's panel, as the editor
// loads it: a number is taken as typed or refused with its reason, never
// cut or moved to fit. The area stands at (10, 4), 40 x 20, on a 96 x 64
// screen.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "areakind.h"
#include "pluginregistry.h"
#include "areakinds.h"
#include "sampleareas.h"
#include "spintyping.h"
#include "vnode.h"

namespace {

const QSize kScreen(96, 64);
const QRect kArea(10, 4, 40, 20);

// The panel's box of that name; the kinds' forms name their boxes
// differently ("X" or "spinBox_x").
QAbstractSpinBox* Box(QWidget* panel, const QStringList& names) {
    for (const QString& name : names)
        if (auto* box = panel->findChild<QAbstractSpinBox*>(name))
            return box;
    return nullptr;
}

}  // namespace

class TstAreaSpins : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void typed_data();
    void typed();
    void stepped_data();
    void stepped();

private:
    // An area of the kind at `at` on a screen of kScreen, which the test
    // keeps until it ends.
    Vl::VNode* NewArea(int type, const QRect& at = kArea);
    // The kind's panel bound to node, shown and active; null when it did
    // not get so.
    QWidget* ShowPanel(int type, Vl::VNode* node);

    VPluginRegistry plugins_;
    QTemporaryDir dir_;
    std::unique_ptr<Vl::VNode> screen_;
};

void TstAreaSpins::cleanup() { screen_.reset(); }

Vl::VNode* TstAreaSpins::NewArea(int type, const QRect& at) {
    screen_ = std::make_unique<Vl::VNode>(Vl::EN_Screen, 0);
    screen_->SetAttribute("width", kScreen.width(), false);
    screen_->SetAttribute("height", kScreen.height(), false);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(program);
    Vl::VNode* node = plugins_.Find(Vl::EN_Area, type)->Create();
    program->AddChild(node);
    VlTest::Place(node, at, Capitals(type));
    return node;
}

QWidget* TstAreaSpins::ShowPanel(int type, Vl::VNode* node) {
    QWidget* panel = plugins_.Find(Vl::EN_Area, type)->ControlWidget(node);
    if (!panel)
        return nullptr;
    panel->show();
    // The panels are shown again and again: each time it is the window the
    // keys go to.
    QApplication::setActiveWindow(panel);
    return QTest::qWaitForWindowActive(panel) ? panel : nullptr;
}

void TstAreaSpins::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", (dir_.path() + "/app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (dir_.path() + "/setting.ini").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    QDir().mkpath(dir_.path() + "/app");
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (const Kind& kind : kKinds)
        QVERIFY2(plugins_.Find(Vl::EN_Area, kind.type), kind.name);
}

void TstAreaSpins::typed_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("box");
    QTest::addColumn<QString>("typed");
    // What the refusal says; empty when the number is taken.
    QTest::addColumn<QString>("said");
    // The area's geometry afterwards; none where the box is not a place
    // or size.
    QTest::addColumn<QRect>("area");

    const QStringList x{"X", "spinBox_x"}, y{"Y", "spinBox_y"}, w{"Width", "spinBox_w"},
        h{"Height", "spinBox_h"};
    const QString wide = "(the area is 40 wide on a screen 96 wide).";
    const QString high = "(the area is 20 high on a screen 64 high).";
    const QString across = "(the area starts at 10 on a screen 96 wide).";
    const QString down = "(the area starts at 4 on a screen 64 high).";
    const struct {
        const char* name;
        QStringList box;
        const char* typed;
        QString said;
        QRect area;
    } geometry[] = {
        {"X in range", x, "30", "", QRect(30, 4, 40, 20)},
        {"Height in range", h, "40", "", QRect(10, 4, 40, 40)},
        // The X 150 on a 96 wide screen: it became 96 less the width.
        {"X past the edge", x, "150", "X: 150 is not allowed; enter a whole number from 0 to 56 " + wide,
         kArea},
        {"X below", x, "-5", "X: -5 is not allowed; enter a whole number from 0 to 56 " + wide, kArea},
        {"Y garbage", y, "abc", "Y: No number was given; enter a whole number from 0 to 44 " + high, kArea},
        {"Width past the edge", w, "90",
         "Width: 90 is not allowed; enter a whole number from 8 to 86 " + across, kArea},
        // Above the box's own 9999: it lost its last digit, then was cut.
        {"Width above the box", w, "10000",
         "Width: 10000 is not allowed; enter a whole number from 8 to 86 " + across, kArea},
        {"Height below", h, "4", "Height: 4 is not allowed; enter a whole number from 8 to 60 " + down,
         kArea},
    };
    for (const Kind& kind : kKinds)
        for (const auto& c : geometry)
            QTest::addRow("%s, %s", kind.name, c.name) << kind.type << c.box << c.typed << c.said << c.area;

    // The other boxes of the panels: times, opacity, spacing.
    const QStringList alpha{"Alpha", "horizontalSlider_transparency"};
    const struct {
        const char* name;
        int type;
        QStringList box;
        const char* typed;
        QString said;
    } others[] = {
        {"text, display time 4096",
         Vl::Area::kText,
         {"DisplayInterval"},
         "4096",
         "Display: 4096 is not allowed; enter a whole number from 1 to 1000."},
        {"text, display time in range", Vl::Area::kText, {"DisplayInterval"}, "999", ""},
        {"text, opacity 150", Vl::Area::kText, alpha, "150",
         "Transparency: 150 is not allowed; enter a whole number from 0 to 100."},
        {"temperature, opacity 150", Vl::Area::kTemperature, alpha, "150",
         "Transparency: 150 is not allowed; enter a whole number from 0 to 100."},
        {"temperature, spacing 99999999",
         Vl::Area::kTemperature,
         {"spinBox_sapce"},
         "99999999",
         "99999999 is not allowed; enter a whole number from 0 to 99."},
        {"spreadsheet, hold 70000",
         Vl::Area::kSheet,
         {"RemainInterval"},
         "70000",
         "Hold: 70000 is not allowed; enter a whole number from 0 to 6000."},
        {"spreadsheet, opacity 99", Vl::Area::kSheet, alpha, "99", ""},
        {"clock, opacity 150", Vl::Area::kClock, alpha, "150",
         "Transparency: 150 is not allowed; enter a whole number from 0 to 100."},
        {"clock, spacing 4096",
         Vl::Area::kClock,
         {"spinBox_dig_Space_"},
         "4096",
         "4096 is not allowed; enter a whole number from 0 to 99."},
    };
    for (const auto& c : others)
        QTest::newRow(c.name) << c.type << c.box << c.typed << c.said << QRect();
}

void TstAreaSpins::typed() {
    QFETCH(int, type);
    QFETCH(QStringList, box);
    QFETCH(QString, typed);
    QFETCH(QString, said);
    QFETCH(QRect, area);

    Vl::VNode* node = NewArea(type);
    QWidget* panel = ShowPanel(type, node);
    QVERIFY(panel);
    QAbstractSpinBox* spin = Box(panel, box);
    QVERIFY2(spin, qPrintable(box.join('|')));
    QVERIFY(spin->isEnabled());
    const QString before = spin->text();

    VlTest::SpinTyping user;
    const QStringList messages = user.Type(spin, typed);
    QCOMPARE(messages, said.isEmpty() ? QStringList() : QStringList{said});
    // Refused: the box shows what it held. Taken: what was typed.
    QCOMPARE(spin->text(), said.isEmpty() ? typed + spin->property("suffix").toString() : before);
    if (!area.isNull())
        QCOMPARE(Stored(node), area);
    panel->hide();
}

// A number stepped with the keys, the wheel or the buttons is stored at
// once, as the box shows it (a save right after took the old one); one
// typed is stored when the editor is told to write what it holds, as
// before every window action. A size steps to the next one the area kind
// allows, both ways: a video area's width goes in twos, its height in
// fours.
void TstAreaSpins::stepped_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("box");
    QTest::addColumn<QString>("action");  // a key, the wheel, or text typed before the notice
    QTest::addColumn<QRect>("start");
    QTest::addColumn<int>("shown");
    const QStringList x{"X", "spinBox_x"}, w{"Width", "spinBox_w"}, h{"Height", "spinBox_h"},
        alpha{"Alpha", "horizontalSlider_transparency"};
    for (const Kind& kind : kKinds) {
        const bool video = kind.type == Vl::Area::kVideo;
        QTest::addRow("%s, X up", kind.name) << kind.type << x << "up" << kArea << 11;
        QTest::addRow("%s, X wheel", kind.name) << kind.type << x << "wheel" << kArea << 11;
        QTest::addRow("%s, X typed", kind.name) << kind.type << x << "12" << kArea << 12;
        // From 40 x 20.
        QTest::addRow("%s, Width down", kind.name) << kind.type << w << "down" << kArea << (video ? 38 : 39);
        QTest::addRow("%s, Width up", kind.name) << kind.type << w << "up" << kArea << (video ? 42 : 41);
        QTest::addRow("%s, Height down", kind.name) << kind.type << h << "down" << kArea << (video ? 16 : 19);
        QTest::addRow("%s, Height up", kind.name) << kind.type << h << "up" << kArea << (video ? 24 : 21);
        if (!video) {
            // From the opacity the panel starts with, one down.
            QTest::addRow("%s, opacity down", kind.name) << kind.type << alpha << "down" << kArea << -1;
            QTest::addRow("%s, opacity typed", kind.name) << kind.type << alpha << "52" << kArea << 52;
        }
    }
    const int video = Vl::Area::kVideo;
    QTest::newRow("video, Width down by the wheel") << video << w << "wheel down" << kArea << 38;
    QTest::newRow("video, Width up by the button") << video << w << "button up" << kArea << 42;
    QTest::newRow("video, Height down by the button") << video << h << "button down" << kArea << 16;
    QTest::newRow("video, Height up by the wheel") << video << h << "wheel" << kArea << 24;
    QTest::newRow("video, Width typed odd") << video << w << "41" << kArea << 42;
    QTest::newRow("video, Height typed") << video << h << "28" << kArea << 28;
    // A size stored from elsewhere that the panel would not make: a step
    // goes to the nearest allowed one that way.
    const QRect odd_width(10, 4, 41, 20), odd_height(10, 4, 40, 22);
    QTest::newRow("video, Width 41 down") << video << w << "down" << odd_width << 40;
    QTest::newRow("video, Width 41 up") << video << w << "up" << odd_width << 42;
    QTest::newRow("video, Height 22 down") << video << h << "down" << odd_height << 20;
    QTest::newRow("video, Height 22 up") << video << h << "up" << odd_height << 24;
    // At the smallest size, and where the screen leaves 62 (no larger
    // multiple of 4 than 60 fits): nothing to step to.
    QTest::newRow("video, Height down at 8") << video << h << "down" << QRect(10, 4, 40, 8) << 8;
    QTest::newRow("video, Height up at the edge") << video << h << "up" << QRect(10, 2, 40, 60) << 60;
    QTest::newRow("video, Width up at the edge") << video << w << "up" << QRect(11, 4, 84, 20) << 84;
}

void TstAreaSpins::stepped() {
    QFETCH(int, type);
    QFETCH(QStringList, box);
    QFETCH(QString, action);
    QFETCH(QRect, start);
    QFETCH(int, shown);

    Vl::VNode* node = NewArea(type, start);
    QWidget* panel = ShowPanel(type, node);
    QVERIFY(panel);
    auto* spin = qobject_cast<QSpinBox*>(Box(panel, box));
    QVERIFY2(spin, qPrintable(box.join('|')));
    QVERIFY(spin->isEnabled());
    // Whatever the panel wrote on binding is in.
    QCoreApplication::processEvents();
    if (shown < 0)
        shown = spin->value() - 1;
    const QMap<QString, QString> before = node->attributes();

    spin->setFocus();
    QTRY_VERIFY(spin->hasFocus());
    VlTest::StepOrType(spin, action);
    QVERIFY(spin->hasFocus());
    QCOMPARE(spin->value(), shown);
    // A place or size: the area stored is the one the boxes show.
    const int side = QStringList{"X", "Y", "Width", "Height"}.indexOf(box.first());
    if (side >= 0) {
        QRect expected = start;
        switch (side) {
        case 0:
            expected.moveLeft(shown);
            break;
        case 1:
            expected.moveTop(shown);
            break;
        case 2:
            expected.setWidth(shown);
            break;
        default:
            expected.setHeight(shown);
        }
        QCOMPARE(Stored(node), expected);
    } else {
        // The one key that changed holds the number shown.
        QStringList changed;
        for (auto it = node->attributes().cbegin(); it != node->attributes().cend(); ++it)
            if (before.value(it.key()) != it.value())
                changed << it.key() + QLatin1Char('=') + it.value();
        QCOMPARE(changed.size(), 1);
        QVERIFY2(changed.at(0).endsWith(QLatin1Char('=') + QString::number(shown)),
                 qPrintable(changed.at(0)));
    }
    panel->hide();
}

QTEST_MAIN(TstAreaSpins)
#include "tst_areaspins.moc"
