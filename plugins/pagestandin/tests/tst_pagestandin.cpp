// The page stand-in plug-ins: found for text and picture areas, they play
// the area's pages with their transition effects on the card's step timer,
// and report every full pass to the play controller. The widget runs on a
// hand-driven clock here, so every step is one Advance().
#include "effectpicture.h"
#include "semaphorewaits.h"
#include "vappconfig.h"
#include "vl/time/vclock.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vpagewidget.h"
#include "vplay.h"
#include "vpluginmanager.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Vl::VPageWidget;
using namespace EffectTest;

namespace {

constexpr int kStep = VPageWidget::kStepMs;
const QSize kArea(16, 8);

struct PageSpec {
    QImage image;
    int display = 1;
    int display_tenths = 10;
    int clear = 42;
    int clear_tenths = 10;
    QString hold_tenths = QStringLiteral("1");
};

// An area node at (4, 2) of kArea whose pages are written to the program
// folder as "/sub/<name>_<k>.png".
void SetPages(Vl::VNode& area, const QString& name, const QList<PageSpec>& pages, int speed = 4) {
    const QString factory = Vl::VAppConfig::instance()->FactoryDir();
    QDir().mkpath(factory + "/sub");
    area.SetAttribute("X", "4");
    area.SetAttribute("Y", "2");
    area.SetAttribute("Width", QString::number(kArea.width()));
    area.SetAttribute("Height", QString::number(kArea.height()));
    area.SetAttribute("Speed", QString::number(speed));
    auto* list = new Vl::VList("EffectsList");
    area.SetList("EffectsList", list);
    for (int k = 0; k < pages.size(); ++k) {
        const PageSpec& page = pages.at(k);
        const QString file = QString("/sub/%1_%2.png").arg(name).arg(k);
        QVERIFY(page.image.save(factory + file));
        Vl::VList::Item* item = list->AddItem();
        item->insert("FileName", file);
        item->insert("DisplayEffects", QString::number(page.display));
        item->insert("DisplayInterval", QString::number(page.display_tenths));
        item->insert("ClearSreenEffects", QString::number(page.clear));
        item->insert("ClearInterval", QString::number(page.clear_tenths));
        item->insert("RemainInterval", page.hold_tenths);
    }
}

QImage Solid(QColor colour, QSize size = kArea) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

QImage Shown(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// The frame column where column 0 of the probe page now shows; -1 when it
// is not on the area.
int HeadColumn(QWidget& widget, int row = 3) {
    const QImage shown = Shown(widget);
    for (int x = 0; x < shown.width(); ++x)
        if (Decode(shown.pixel(x, row)) == New(0, row))
            return x;
    return -1;
}

// Frame index of a move-left entrance, read from where the page's first
// column is.
int MoveLeftFrame(QWidget& widget) {
    const int head = HeadColumn(widget);
    return head < 0 ? 0 : kArea.width() - head;
}

}  // namespace

class TestPageStandin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        root_.activate();
    }

    void servesTextAndPictureAreas_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("served");
        QTest::newRow("picture") << 1 << true;
        QTest::newRow("text") << 2 << true;
        QTest::newRow("video") << 0 << false;
        QTest::newRow("spreadsheet") << 8 << true;
    }
    void servesTextAndPictureAreas() {
        QFETCH(int, type);
        QFETCH(bool, served);
        QCOMPARE(Vl::VPluginManager::instance()->HavePlugin(Vl::EN_Area, type), served);
    }

    // The plug-in's own widget plays on the real clock.
    void pluginWidgetPlays() {
        Vl::VNode area(Vl::EN_Area, 2);
        SetPages(area, "plugin", {{Solid(Qt::red)}});
        std::unique_ptr<QWidget> widget(Vl::VPluginManager::instance()->GetShowWidget(&area));
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), QRect(QPoint(4, 2), kArea));
        Vl::VPlay::instance()->Play({area.id()}, -1, 1);
        QTRY_COMPARE(Shown(*widget).pixel(4, 4), qRgb(255, 0, 0));
        Vl::VPlay::instance()->SetState(Vl::EN_Stop);
    }

    // A spreadsheet area: bare page names in "FileList", one set of effect
    // keys on the node, geometry in lower case; clear row 1 ends at once.
    void sheetAreaPlaysItsFileList() {
        Vl::VNode area(Vl::EN_Area, 8);
        const QString factory = Vl::VAppConfig::instance()->FactoryDir();
        const QList<QPair<const char*, const char*>> keys{{"x", "4"},
                                                          {"y", "2"},
                                                          {"width", "16"},
                                                          {"height", "8"},
                                                          {"X", "40"},
                                                          {"DisplayEffects", "1"},
                                                          {"DisplayInterval", "5"},
                                                          {"ClearSreenEffects", "1"},
                                                          {"ClearInterval", "5"},
                                                          {"RemainInterval", "2"}};
        for (const auto& key : keys)
            area.SetAttribute(key.first, key.second);
        auto* list = new Vl::VList("FileList");
        area.SetList("FileList", list);
        const QList<QColor> colours{Qt::red, Qt::green};
        for (int k = 0; k < colours.size(); ++k) {
            const QString name = QString("excelfile_%1.png").arg(k);
            QVERIFY(Solid(colours.at(k)).save(factory + "/" + name));
            list->AddItem()->insert("FileName", name);
        }
        const QList<VPageWidget::Page> pages = VPageWidget::PagesOf(&area);
        QCOMPARE(pages.size(), 2);
        for (const VPageWidget::Page& page : pages) {
            QCOMPARE(page.display_effect, 1);
            QCOMPARE(page.clear_effect, 1);
            QCOMPARE(page.hold_ms, 200);
        }
        std::unique_ptr<QWidget> widget(Vl::VPluginManager::instance()->GetShowWidget(&area));
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), QRect(QPoint(4, 2), kArea));

        Vl::VManualClock clock;
        VPageWidget player(&area, &clock);
        player.StartPlay();
        clock.Advance(kStep);
        QCOMPARE(Shown(player).pixel(4, 4), qRgb(255, 0, 0));
        clock.Advance(200 + kStep);  // the hold, then the immediate clear
        QCOMPARE(player.current_page(), 1);
        clock.Advance(kStep);
        QCOMPARE(Shown(player).pixel(4, 4), qRgb(0, 255, 0));
    }

    void unsafeNamesAreSkipped_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("program folder") << "/sub/a.png" << true;
        QTest::newRow("without the leading slash") << "sub/a.png" << true;
        QTest::newRow("climbs out") << "/sub/../../a.png" << false;
        QTest::newRow("climbs out at once") << "../a.png" << false;
        QTest::newRow("drive") << "C:/a.png" << false;
        QTest::newRow("network share") << "//host/a.png" << false;
        QTest::newRow("backslashes") << "\\sub\\a.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void unsafeNamesAreSkipped() {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        Vl::VNode area(Vl::EN_Area, 2);
        auto* list = new Vl::VList("EffectsList");
        area.SetList("EffectsList", list);
        list->AddItem()->insert("FileName", name);
        const QList<VPageWidget::Page> pages = VPageWidget::PagesOf(&area);
        QCOMPARE(pages.size(), kept ? 1 : 0);
        if (kept)
            QVERIFY(pages.first().path.startsWith(QDir::cleanPath(Vl::VAppConfig::instance()->FactoryDir()) +
                                                  "/"));
    }

    // Each step moves the entrance on by n x 1000 / time / 30 frames.
    void displayStepsFollowTheTime_data() {
        QTest::addColumn<int>("tenths");
        QTest::newRow("one second") << 10;
        QTest::newRow("0.3 s") << 3;
    }
    void displayStepsFollowTheTime() {
        QFETCH(int, tenths);
        Vl::VNode area(Vl::EN_Area, 2);
        PageSpec page{Probe(kArea.width(), kArea.height())};
        page.display = 2;
        page.display_tenths = tenths;
        SetPages(area, "steps", {page});
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        widget.StartPlay();
        const double step = kArea.width() * 1000.0 / (tenths * 100) / 30;
        for (int k = 1; (k - 1) * step < kArea.width(); ++k) {
            clock.Advance(kStep);
            const int want = int((k - 1) * step);
            QVERIFY2(
                qAbs(MoveLeftFrame(widget) - want) <= 1,
                qPrintable(
                    QString("step %1: frame %2, expected %3").arg(k).arg(MoveLeftFrame(widget)).arg(want)));
        }
        // Added up step by step, the position may reach n one step late.
        clock.Advance(2 * kStep);
        QCOMPARE(Decode(Shown(widget).pixel(5, 3)), New(5, 3));  // the whole page
    }

    // After the hold the clear effect runs backwards: a move left leaves
    // to the right, frame by frame, until nothing is left.
    void clearRunsBackwards() {
        Vl::VNode area(Vl::EN_Area, 2);
        PageSpec page{Probe(kArea.width(), kArea.height())};
        page.clear = 2;
        page.clear_tenths = 5;
        SetPages(area, "clear", {page, {Solid(Qt::green)}});
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        widget.StartPlay();
        clock.Advance(kStep);  // effect 1: the page at once
        QCOMPARE(MoveLeftFrame(widget), kArea.width());
        clock.Advance(100);  // the hold
        QList<int> frames;
        while (widget.current_page() == 0) {
            clock.Advance(kStep);
            frames << MoveLeftFrame(widget);
        }
        QVERIFY2(frames.size() >= 10, qPrintable(QString::number(frames.size())));  // 0.5 s of steps
        QCOMPARE(frames.first(), kArea.width());
        QCOMPARE(frames.last(), 0);
        for (int k = 1; k < frames.size(); ++k)
            QVERIFY(frames.at(k) <= frames.at(k - 1));
    }

    // Clear row 41 leaves the page under the next entrance, which pushes it
    // out; row 1 empties the area at once.
    void clearEnds() {
        Vl::VNode area(Vl::EN_Area, 2);
        PageSpec red{Solid(Qt::red)};
        red.clear = 41;
        PageSpec green{Solid(Qt::green)};
        green.display = 2;
        green.clear = 1;
        green.clear_tenths = 50;  // not used: the clear is immediate
        SetPages(area, "ends", {red, green, {Solid(Qt::blue)}});
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        widget.StartPlay();
        clock.Advance(kStep + 100);  // red shown and held
        QCOMPARE(widget.current_page(), 1);
        clock.Advance(9 * kStep);  // halfway into the move left
        const QImage mid = Shown(widget);
        QCOMPARE(mid.pixel(0, 3), qRgb(255, 0, 0));
        QCOMPARE(mid.pixel(kArea.width() - 1, 3), qRgb(0, 255, 0));
        while (Shown(widget).pixel(0, 3) != qRgb(0, 255, 0))
            clock.Advance(kStep);
        clock.Advance(100);  // green's hold ends: gone at once, blue is next
        QCOMPARE(widget.current_page(), 2);
        QVERIFY(Shown(widget).pixel(3, 3) != qRgb(0, 255, 0));
    }

    // A strip at "Speed" 4 moves one pixel per step and goes straight on.
    void stripMovesAPixelPerStep() {
        Vl::VNode area(Vl::EN_Area, 2);
        PageSpec strip{Probe(40, kArea.height())};
        strip.display = 43;
        SetPages(area, "strip", {strip, {Solid(Qt::blue)}}, 4);
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        widget.StartPlay();
        for (int k = 1; k <= kArea.width(); ++k) {
            clock.Advance(kStep);
            QCOMPARE(HeadColumn(widget), k == 1 ? -1 : kArea.width() - (k - 1));
        }
        // 40 + 16 frames in all, then the next page without a hold.
        clock.Advance(kStep * (40 + kArea.width() + 1 - kArea.width()));
        QCOMPARE(widget.current_page(), 1);
    }

    // A large page on a large area, scaled to it and stretched in frame by
    // frame: the player's thread never waits on a semaphore of Qt's pool.
    void largePageWithoutSplitWaits() {
        Vl::VNode area(Vl::EN_Area, 2);
        PageSpec page{Probe(1920, 1080)};
        page.display = 34;  // pulling upward: the page scaled anew each frame
        SetPages(area, "large", {page});
        area.SetAttribute("Width", "640");
        area.SetAttribute("Height", "480");
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        QCOMPARE(widget.size(), QSize(640, 480));
        SemaphoreWaits::count = 0;
        widget.StartPlay();
        for (int k = 0; k < 10; ++k)
            clock.Advance(kStep);
        QCOMPARE(SemaphoreWaits::count, 0);
        QCOMPARE(widget.current_page(), 0);
    }

    void onePassOneCompletion() {
        Vl::VNode area(Vl::EN_Area, 2);
        SetPages(area, "passes", {{Solid(Qt::red)}, {Solid(Qt::green)}});
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        QSignalSpy passes(&widget, &VPageWidget::ComPlay);
        widget.StartPlay();
        // Each page: one step to show, 100 ms held, cleared at once.
        const int page_ms = kStep + 100;
        clock.Advance(page_ms);
        QCOMPARE(widget.current_page(), 1);
        QCOMPARE(passes.count(), 0);
        clock.Advance(page_ms);
        QCOMPARE(widget.current_page(), 0);
        QCOMPARE(passes.count(), 1);
        QCOMPARE(passes.first().first().toInt(), area.id());
        clock.Advance(4 * page_ms);
        QCOMPARE(passes.count(), 3);
    }

    // The play controller counts passes: two passes of two pages, then the
    // next program; stopped, the pages stay as they are.
    void passesEndTheProgram() {
        Vl::VNode area(Vl::EN_Area, 2);
        SetPages(area, "program", {{Solid(Qt::red)}, {Solid(Qt::green)}});
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        Vl::VPlay* play = Vl::VPlay::instance();
        QSignalSpy next(play, &Vl::VPlay::PlayNext);
        play->Play({area.id()}, -1, 2);
        clock.Advance(kStep);
        QCOMPARE(Shown(widget).pixel(4, 4), qRgb(255, 0, 0));
        clock.Advance(100 + kStep);
        QCOMPARE(Shown(widget).pixel(4, 4), qRgb(0, 255, 0));
        clock.Advance(2 * (100 + kStep));
        QCOMPARE(next.count(), 0);
        clock.Advance(100 + kStep);
        QCOMPARE(next.count(), 1);

        play->SetState(Vl::EN_Stop);
        const QImage now = Shown(widget);
        clock.Advance(500);
        QCOMPARE(Shown(widget), now);
        QCOMPARE(clock.ActiveTimers(), 0);
    }

    // Pause freezes the step and the hold where they are; the second pause
    // signal resumes them.
    void pauseFreezes() {
        Vl::VNode area(Vl::EN_Area, 2);
        PageSpec page{Probe(kArea.width(), kArea.height())};
        page.display = 2;
        page.hold_tenths = "10";
        SetPages(area, "pause", {page, {Solid(Qt::blue)}});
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        Vl::VPlay* play = Vl::VPlay::instance();
        play->Play({area.id()}, -1, 1);
        clock.Advance(5 * kStep);
        const int frame = MoveLeftFrame(widget);
        play->SetState(Vl::EN_Pause);
        clock.Advance(10000);
        QCOMPARE(MoveLeftFrame(widget), frame);
        play->SetState(Vl::EN_Pause);  // resumes
        clock.Advance(3 * kStep);
        QVERIFY(MoveLeftFrame(widget) > frame);

        while (MoveLeftFrame(widget) < kArea.width())
            clock.Advance(kStep);  // the step that completes it begins the 1 s hold
        clock.Advance(400);
        play->SetState(Vl::EN_Pause);
        clock.Advance(60000);
        QCOMPARE(widget.current_page(), 0);
        play->SetState(Vl::EN_Pause);
        clock.Advance(590);
        QCOMPARE(widget.current_page(), 0);
        clock.Advance(20);
        QCOMPARE(widget.current_page(), 1);
        play->SetState(Vl::EN_Stop);
    }

    // The largest hold the picture panel offers outlasts an int of
    // milliseconds: it waits the timer's longest period, no less.
    void longestHold() {
        Vl::VNode area(Vl::EN_Area, 2);
        PageSpec page{Solid(Qt::red)};
        page.hold_tenths = "999999999";
        SetPages(area, "long", {page, {Solid(Qt::green)}});
        QCOMPARE(VPageWidget::PagesOf(&area).first().hold_ms, qint64(std::numeric_limits<int>::max()));
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        widget.StartPlay();
        clock.Advance(kStep);
        clock.Advance(qint64(std::numeric_limits<int>::max()) - 1);
        QCOMPARE(widget.current_page(), 0);
        clock.Advance(1);
        QCOMPARE(widget.current_page(), 1);
    }

    // Times of 0 never come from a panel: the page shows finished and the
    // rotation goes on, one step at a time.
    void zeroTimesKeepRotating() {
        Vl::VNode area(Vl::EN_Area, 2);
        PageSpec red{Solid(Qt::red)};
        red.display = 2;
        red.display_tenths = 0;
        red.clear = 3;
        red.clear_tenths = 0;
        red.hold_tenths = "0";
        PageSpec green = red;
        green.image = Solid(Qt::green);
        green.clear = 41;
        SetPages(area, "zero", {red, green});
        Vl::VManualClock clock;
        VPageWidget widget(&area, &clock);
        QSignalSpy passes(&widget, &VPageWidget::ComPlay);
        widget.StartPlay();
        clock.Advance(kStep);  // red, held for no time and cleared at once
        QCOMPARE(widget.current_page(), 1);
        clock.Advance(kStep);  // green, which stays under red's next entrance
        QCOMPARE(Shown(widget).pixel(4, 4), qRgb(0, 255, 0));
        QCOMPARE(passes.count(), 1);
        clock.Advance(9 * kStep);
        QCOMPARE(passes.count(), 5);
    }

private:
    VlTest::TempCardRoot root_;
};

QTEST_MAIN(TestPageStandin)
#include "tst_pagestandin.moc"
