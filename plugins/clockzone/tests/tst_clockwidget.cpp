// The card's clock plug-in as the player uses it: loaded by the plug-in
// manager, its widgets drawn at a fixed instant, driven by the play
// controller and reporting finished cycles.
#include <QtTest>

#include <QLabel>

#include <memory>

#include "goldenimage.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vplay.h"
#include "vpluginmanager.h"

namespace {

// Stands in the ImageNo key of the areas made by Clock() and in the names of the glyph files that
// initTestCase() copies. Both take it from here, so that an area and its files keep the same
// number.
const char kImageNo[] = "1777";

// Gives a null image when the widget is no QLabel or has no pixmap yet. Tests use that to tell
// "not drawn" from a picture.
QImage Shown(QWidget* widget) {
    auto* label = qobject_cast<QLabel*>(widget);
    return label && label->pixmap() ? label->pixmap()->toImage() : QImage();
}

// Calls the redraw by name, since the widget's class lives in the plug-in and its type is not
// known here. Widget and test share a thread, so the drawing is done on return. A failed QVERIFY
// leaves only this helper: the test is marked failed but runs on.
void Tick(QWidget* widget) { QVERIFY(QMetaObject::invokeMethod(widget, "DrawClockDisplayImage")); }

// The highest alpha of all pixels, 0 for a null image, so a check for more than 0 also catches a
// widget that was not drawn.
int MaxAlpha(const QImage& image) {
    int alpha = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            alpha = qMax(alpha, qAlpha(argb.pixel(x, y)));
    return alpha;
}

}  // namespace

// The card and the plug-in manager serve the whole run, while the screen tree and the widgets are
// made anew for each test function and data row.
class ClockWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void goldenClocks_data();
    void goldenClocks();
    void followsPlayController();
    void reportsEveryTwelfthRedraw();
    void completesProgram();
    void goneNodeDoesNothing();
    void opacity_data();
    void opacity();
    void clippedToScreen();
    void redrawsTextsAfterMidnight();
    void showsTheCardClock_data();
    void showsTheCardClock();

private:
    // A clock area of a 256 x 128 screen; the screen owns it.
    Vl::VNode* Clock(int clock_type, QSize size);
    QWidget* Show(Vl::VNode* area);

    // Declared first and so destroyed last: the plug-in manager goes before the card it worked on.
    VlTest::TempCardRoot card_{QStringLiteral("VL-SIM-0001"), 256, 128};
    std::unique_ptr<Vl::VPluginManager> plugins_;
    QScopedPointer<Vl::VNode> screen_;
    // Guarded pointers, so a widget that is already gone reads as null in cleanup() and is not
    // deleted twice.
    QList<QPointer<QWidget>> widgets_;
};

// Runs once. When a check here fails, Qt Test skips the test functions, so they can rely on the
// glyph files and the plug-in being there.
void ClockWidgetTest::initTestCase() {
    QVERIFY(card_.isValid());
    card_.activate();
    // The set the editor renders with the pinned font, as the send puts it
    // into the factory folder.
    const QString factory = card_.cardPath(QStringLiteral("/home/root/dravo_data/factory/"));
    const QDir golden(ClockTest::GoldenPath(QStringLiteral("glyphs/zh")));
    for (const QString& name : golden.entryList(QDir::Files)) {
        // The number goes in right after the first underscore: "a_b.png" has cut 2 and becomes
        // "a_1777b.png". A name without an underscore has cut 0 and gets the number in front.
        const int cut = name.indexOf(QLatin1Char('_')) + 1;
        QVERIFY(QFile::copy(golden.filePath(name), factory + name.left(cut) + kImageNo + name.mid(cut)));
    }
    plugins_ = std::make_unique<Vl::VPluginManager>(qEnvironmentVariable("VL_DEVICE_PLUGIN_DIR"));
    // Checked before the next line follows the pointer from GetPlugin().
    QVERIFY(plugins_->HavePlugin(Vl::EN_Area, 3));
    QCOMPARE(plugins_->GetPlugin(Vl::EN_Area, 3)->level(), Vl::EN_Area);
}

// Runs before each data row too. The pinned instant is UTC and reads 10:30:45 at the +08:00 of the
// areas. The one program added here is what Clock() finds as the screen's first child.
void ClockWidgetTest::init() {
    qputenv("VL_CLOCK_NOW", "2024-03-07T02:30:45");
    screen_.reset(new Vl::VNode(Vl::EN_Screen, 0));
    screen_->SetAttribute(QStringLiteral("width"), 256, false);
    screen_->SetAttribute(QStringLiteral("height"), 128, false);
    screen_->AddChild(new Vl::VNode(Vl::EN_Program, 0));
}

// Runs after a failed test as well, so an early return from a check leaves no widget behind. The
// widgets go before the nodes they were made from.
void ClockWidgetTest::cleanup() {
    for (const QPointer<QWidget>& widget : widgets_)
        delete widget.data();
    widgets_.clear();
    screen_.reset();
    qunsetenv("VL_CLOCK_NOW");
}

// Makes an area with the keys the tests have in common and hangs it under the program, which then
// owns it. Tests change single keys afterwards, before they call Show().
Vl::VNode* ClockWidgetTest::Clock(int clock_type, QSize size) {
    auto* area = new Vl::VNode(Vl::EN_Area, 3);
    const QList<QPair<QString, QString>> keys = {
        {"ClockType", QString::number(clock_type)},
        {"ImageNo", kImageNo},
        {"width", QString::number(size.width())},
        {"height", QString::number(size.height())},
        {"x", "0"},
        {"y", "0"},
        {"transparency", "100"},
        {"timeZone", "+08:00"},
        {"TimeAdjust", "00A00B00"},
        {"timesubtract", "0"},
        {"hourHandColor", "255"},
        {"minuteHandColor", "65280"},
        {"secondHandColor", "16711680"},
        {"hourScaleColor", "255"},
        {"minuteScaleColor", "65280"},
        {"hourScaleType", "0"},
        {"minuteScaleType", "0"},
        {"PixmapIndex", "1"},
    };
    for (const auto& key : keys)
        area->SetAttribute(key.first, key.second, false);
    // Sets keys such as analogTopTextDisplay and digitalLurnDisplay for both prefixes, so the same
    // code serves each clock type.
    for (const char* prefix : {"analog", "digital"}) {
        for (const char* line :
             {"TopTextDisplay", "DateDisplay", "TimeDisplay", "WeekDisplay", "LurnDisplay"})
            area->SetAttribute(QLatin1String(prefix) + QLatin1String(line), 1, false);
        area->SetAttribute(QLatin1String(prefix) + QStringLiteral("Space"), 2, false);
    }
    screen_->children().first()->AddChild(area);
    return area;
}

// Records the widget for cleanup(). A null result is recorded too and does no harm there, as
// deleting null does nothing.
QWidget* ClockWidgetTest::Show(Vl::VNode* area) {
    QWidget* widget = plugins_->GetShowWidget(area);
    widgets_ << widget;
    return widget;
}

// Each row sets one key on top of those from Clock(). The images analog_lines and digital_lines
// are also used by showsTheCardClock(), so new versions of them must suit both tests.
void ClockWidgetTest::goldenClocks_data() {
    QTest::addColumn<int>("clockType");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("golden");
    QTest::newRow("analog, line marks") << 0 << QSize(128, 128) << "hourScaleType" << 0 << "analog_lines";
    QTest::newRow("analog, twelve numbers")
        << 0 << QSize(128, 128) << "hourScaleType" << 3 << "analog_numbers";
    QTest::newRow("analog, four numbers, wide")
        << 0 << QSize(200, 120) << "hourScaleType" << 4 << "analog_four";
    QTest::newRow("digital, lines") << 1 << QSize(256, 128) << "digitalDateType" << 0 << "digital_lines";
    QTest::newRow("digital, 12-hour") << 1 << QSize(256, 128) << "digitalTimeStyle" << 1 << "digital_12h";
    QTest::newRow("digital, one row") << 1 << QSize(256, 64) << "digitalDisplayType" << 1 << "digital_row";
    QTest::newRow("picture clock") << 2 << QSize(128, 96) << "PixmapIndex" << 2 << "picture";
}

void ClockWidgetTest::goldenClocks() {
    QFETCH(int, clockType);
    QFETCH(QSize, size);
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(QString, golden);
    Vl::VNode* area = Clock(clockType, size);
    area->SetAttribute(key, value, false);
    QWidget* widget = Show(area);
    QVERIFY(widget);
    QCOMPARE(widget->size(), size);
    // Nothing is shown until the first redraw, and the play controller is not running here to
    // cause one.
    Tick(widget);
    const QImage shown = Shown(widget);
    QVERIFY(!shown.isNull());
    const QString why = ClockTest::CompareWithGolden(shown, QStringLiteral("clocks/%1.png").arg(golden));
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void ClockWidgetTest::followsPlayController() {
    QWidget* widget = Show(Clock(1, QSize(256, 128)));
    auto* timer = widget->findChild<QTimer*>();
    QVERIFY(timer);
    QCOMPARE(QLatin1String(timer->metaObject()->className()), QLatin1String("Vl::Clockzone::timer"));
    QVERIFY(!timer->isActive());
    QVERIFY(Shown(widget).isNull());

    Vl::VPlay::instance()->SetState(Vl::EN_Play);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 500);
    // 2000 ms leaves room for several intervals of 500 ms; the wait lets the timer fire by itself
    // instead of calling Tick().
    QVERIFY(VlTest::waitUntil([widget] { return !Shown(widget).isNull(); }, 2000));

    Vl::VPlay::instance()->SetState(Vl::EN_Pause);
    QVERIFY(!timer->isActive());
    // Pause is a toggle: the second one sets the timer going again.
    Vl::VPlay::instance()->SetState(Vl::EN_Pause);
    QVERIFY(timer->isActive());
    // The controller is one object for the whole run, so it is left stopped for the tests that
    // follow.
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
    QVERIFY(!timer->isActive());
}

void ClockWidgetTest::reportsEveryTwelfthRedraw() {
    for (int type : {0, 1, 2}) {
        Vl::VNode* area = Clock(type, QSize(64, 64));
        QWidget* widget = Show(area);
        QSignalSpy spy(widget, SIGNAL(ComPlay(int)));
        for (int i = 1; i <= 24; ++i) {
            Tick(widget);
            // Integer division gives the expected count: 0 up to redraw 11, 1 from 12 to 23 and 2
            // at 24. This also shows that counting starts over after a report.
            QCOMPARE(spy.count(), i / 12);
        }
        QCOMPARE(spy.at(0).at(0).toInt(), area->id());
        QCOMPARE(spy.at(1).at(0).toInt(), area->id());
    }
}

// With a single area playing, its first finished cycle ends the program: eleven redraws leave
// PlayNext silent and the twelfth raises it.
void ClockWidgetTest::completesProgram() {
    Vl::VNode* area = Clock(1, QSize(64, 64));
    QWidget* widget = Show(area);
    QSignalSpy next(Vl::VPlay::instance(), &Vl::VPlay::PlayNext);
    Vl::VPlay::instance()->Play({area->id()}, 0, 1);
    for (int i = 0; i < 11; ++i)
        Tick(widget);
    QCOMPARE(next.count(), 0);
    Tick(widget);
    QCOMPARE(next.count(), 1);
    Vl::VPlay::instance()->SetState(Vl::EN_Stop);
}

void ClockWidgetTest::goneNodeDoesNothing() {
    Vl::VNode* area = Clock(0, QSize(64, 64));
    QWidget* widget = Show(area);
    Tick(widget);
    const QImage before = Shown(widget);
    QSignalSpy spy(widget, SIGNAL(ComPlay(int)));
    // Taken out of the program before it is deleted, or the tree would keep a dangling pointer and
    // delete it again in cleanup().
    screen_->children().first()->RemoveChild(area);
    delete area;
    // 24 redraws would give two reports if the node were still there.
    for (int i = 0; i < 24; ++i)
        Tick(widget);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(Shown(widget), before);
}

void ClockWidgetTest::opacity_data() {
    QTest::addColumn<int>("transparency");
    QTest::addColumn<double>("opacity");
    QTest::newRow("below 3 is not invisible") << 2 << 0.01;
    QTest::newRow("3 percent") << 3 << 0.03;
    QTest::newRow("half") << 50 << 0.5;
    QTest::newRow("opaque") << 100 << 1.0;
}

void ClockWidgetTest::opacity() {
    QFETCH(int, transparency);
    QFETCH(double, opacity);
    Vl::VNode* area = Clock(1, QSize(256, 128));
    area->SetAttribute(QStringLiteral("transparency"), transparency, false);
    QWidget* widget = Show(area);
    Tick(widget);
    // The painter keeps opacity in steps of 1/256.
    const int got = MaxAlpha(Shown(widget));
    // For transparency 2 the target is 0.01 * 255 = 2.55, which admits alpha 1 to 4. A literal 2
    // percent would be about 5 and fail, so the row proves the raise to 1 percent.
    QVERIFY2(got > 0 && qAbs(got - opacity * 255) <= 2, qPrintable(QString::number(got)));
}

// The size is limited to that of the screen, whatever the position: 300 x 200 becomes 256 x 128,
// not 246 x 123.
void ClockWidgetTest::clippedToScreen() {
    Vl::VNode* area = Clock(1, QSize(300, 200));
    area->SetAttribute(QStringLiteral("x"), 10, false);
    area->SetAttribute(QStringLiteral("y"), 5, false);
    QWidget* widget = Show(area);
    QCOMPARE(widget->geometry(), QRect(10, 5, 256, 128));
}

void ClockWidgetTest::redrawsTextsAfterMidnight() {
    qputenv("VL_CLOCK_NOW", "2024-03-07T15:59:59");  // 23:59:59 at +08:00
    Vl::VNode* area = Clock(0, QSize(128, 128));
    area->SetAttribute(QStringLiteral("hourScaleType"), 3, false);
    QWidget* widget = Show(area);
    QCOMPARE(area->GetAttribute(QStringLiteral("nowdate")), QStringLiteral("2024/03/07"));
    Tick(widget);
    const QImage before = Shown(widget);
    // Changed while the widget lives: the redraw must read the clock anew and notice the new date.
    qputenv("VL_CLOCK_NOW", "2024-03-07T16:00:00");
    Tick(widget);
    QCOMPARE(area->GetAttribute(QStringLiteral("nowdate")), QStringLiteral("2024/03/08"));
    // The lower text lines changed; the number 3 of the dial is still there.
    const QImage after = Shown(widget);
    QVERIFY(before.copy(0, 80, 128, 48) != after.copy(0, 80, 128, 48));
    // The box of the number 3 at the right edge, halfway down. At both instants the hands point at
    // twelve or just short of it, away from this box, so its pixels can be compared exactly. The
    // alpha check rules out two blank boxes being equal.
    const QRect three(118, 56, 10, 16);
    QVERIFY(MaxAlpha(after.copy(three)) > 0);
    QCOMPARE(before.copy(three), after.copy(three));
}

// Both rows come to 02:30:45 UTC on 7 March: 00:30:45 plus 7200 s, and 02:31:45 a day later minus
// 86460 s, which is 86400 + 60.
void ClockWidgetTest::showsTheCardClock_data() {
    QTest::addColumn<int>("clockType");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("machineUtc");
    QTest::addColumn<QByteArray>("cardAheadMs");  // the simulated card's clock offset
    QTest::addColumn<QString>("golden");          // drawn at 02:30:45 UTC on the card's clock
    QTest::newRow("digital, two hours ahead") << 1 << QSize(256, 128) << QByteArray("2024-03-07T00:30:45")
                                              << QByteArray("7200000") << "digital_lines";
    QTest::newRow("analog, a day and a minute behind")
        << 0 << QSize(128, 128) << QByteArray("2024-03-08T02:31:45") << QByteArray("-86460000")
        << "analog_lines";
}

void ClockWidgetTest::showsTheCardClock() {
    // The player's schedule and a PC's time correction use the card's clock,
    // which a simulated card keeps as an offset to this machine's.
    QFETCH(int, clockType);
    QFETCH(QSize, size);
    QFETCH(QByteArray, machineUtc);
    QFETCH(QByteArray, cardAheadMs);
    QFETCH(QString, golden);
    const QString offset_file = card_.cardPath(QStringLiteral("/var/lib/vlcard/clock_offset"));
    QDir().mkpath(QFileInfo(offset_file).path());
    QFile file(offset_file);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(cardAheadMs + '\n');
    // Closing flushes the offset to disk before the widget is made and reads the time.
    file.close();
    qputenv("VL_CLOCK_NOW", machineUtc);
    QWidget* widget = Show(Clock(clockType, size));
    Tick(widget);
    // Removed before the comparison can end the test, as the card's folder is shared and a
    // leftover offset would shift the clocks of later tests.
    QVERIFY(QFile::remove(offset_file));
    const QString why =
        ClockTest::CompareWithGolden(Shown(widget), QStringLiteral("clocks/%1.png").arg(golden));
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// Creates the QApplication that widgets and pixmaps need.
QTEST_MAIN(ClockWidgetTest)
#include "tst_clockwidget.moc"
