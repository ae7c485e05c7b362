// The spreadsheet preview on a hand-driven clock, its tick called directly:
// page order, effects, hold, scrolling speed, geometry both ways, the
// resize debounce, continuous mode, the shared conversion guard and the
// source watch of the panel; one pick runs on the system clock, so the
// panel's own check comes while the sheet converts.
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include "unusedfiles.h"
#include "excelcontrolform.h"
#include "excelcontrolwidget.h"
#include "excelshowwidget.h"
#include "fakerenderer.h"
#include "sheetfixture.h"
#include "vbackgroundjob.h"
#include "vdialogs.h"
#include "vproxywidget.h"

using namespace Vl::VSheetzone;
using namespace SheetTest;
using Vl::VNode;

class TestSheetPreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesCycle();
    void clearEffects_data();
    void clearEffects();
    void settingsChangeReplaysThePage();
    void holdZeroClearsAtTheNextPass();
    void speed_data();
    void speed();
    void geometryFollowsBothWays();
    void resizeDebounce();
    void stalePagesAreMadeAgain_data();
    void stalePagesAreMadeAgain();
    void continuousSwitch();
    void oneConversionAtATime();
    void missingPageConvertsAgain();
    void panelWatchesTheBoundSource();
    void sheetThatFailsLeavesTheArea_data();
    void sheetThatFailsLeavesTheArea();
    void sourceCheckWaitsForThePick_data();
    void sourceCheckWaitsForThePick();

private:
    // Ticks until the page shown changes; the ticks it took, or -1.
    int TicksToNextPage(ExcelShowwidget* preview, QList<int>* phases = nullptr);
    QString Page(int k) const { return Vl::VAppConfig::ExcelImageDir() + QStringLiteral("p%1.png").arg(k); }

    QTemporaryDir dir_;
    FakeRenderer renderer_;
    std::unique_ptr<Vl::VManualClock> clock_;
    std::unique_ptr<VNode> screen_;
    VNode* area_ = nullptr;
    QStringList messages_;
    QString pick_;  // what the file dialog answers
    std::unique_ptr<ExcelControlwidget> panel_;
};

void TestSheetPreview::initTestCase() {
    // Files the areas leave unused go at once, as no saved project names them.
    VlTest::DeleteUnusedFiles(this);
    QVERIFY(dir_.isValid());
    UseFolder(dir_);
    SheetRenderer::SetCurrent(&renderer_);
    panel_.reset(new ExcelControlwidget);
}

void TestSheetPreview::init() {
    renderer_ = FakeRenderer();
    renderer_.grid.column_pt = Points({10});
    renderer_.grid.row_pt = Points({5, 5, 5, 5});
    clock_.reset(new Vl::VManualClock);
    screen_.reset(Screen(64, 32));
    area_ = Area(Program(screen_.get()), QRect(4, 2, 16, 16), TouchFile(dir_.filePath("book.xlsx")));
    area_->SetAttribute(QStringLiteral("DisplayEffects"), 1);
    area_->SetAttribute(QStringLiteral("ClearSreenEffects"), 1);
    SetPages(area_, {"p0.png", "p1.png", "p2.png"});
    messages_.clear();
    pick_.clear();
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kOpenFile)
            answer.path = pick_;
        else
            messages_ << request.text;
        return answer;
    });
}

void TestSheetPreview::cleanup() {
    Vl::VDialogs::SetHandler({});
    Vl::VProxyWidget::instance()->set_widget(nullptr);
    Vl::VProxyWidget::instance()->hide();
    panel_->BindNode(nullptr);
    panel_->SetClock(Vl::VClock::System());
    screen_.reset();
    QDir(Vl::VAppConfig::ExcelImageDir()).removeRecursively();
    QDir().mkpath(Vl::VAppConfig::ExcelImageDir());
}

int TestSheetPreview::TicksToNextPage(ExcelShowwidget* preview, QList<int>* phases) {
    const QString before = preview->page_path();
    for (int tick = 1; tick <= 2000; ++tick) {
        preview->OnUpdatePixmap();
        if (preview->page_path() != before || (preview->phase() == 0 && preview->position() == 0))
            return tick;
        if (phases)
            phases->append(preview->phase());
    }
    return -1;
}

// Entrance 1 is complete after one tick, the stored clear 1 runs as 42 for
// a single tick: four ticks per page, in the order 0, 1, 2, 0.
void TestSheetPreview::pagesCycle() {
    ExcelShowwidget preview(area_, clock_.get());
    QCOMPARE(preview.clear_effect(), 42);
    QStringList shown{preview.page_path()};
    for (int k = 0; k < 3; ++k) {
        QList<int> phases;
        QCOMPARE(TicksToNextPage(&preview, &phases), 4);
        QCOMPARE(phases,
                 (QList<int>{ExcelShowwidget::kShown, ExcelShowwidget::kHeld, ExcelShowwidget::kClearing}));
        shown << preview.page_path();
    }
    QCOMPARE(shown, (QStringList{Page(0), Page(1), Page(2), Page(0)}));
}

// Clear 41 leaves the old page under the next page's entrance; the
// immediate clear leaves nothing under it.
void TestSheetPreview::clearEffects_data() {
    QTest::addColumn<int>("clear");
    QTest::addColumn<bool>("old_page_under");
    QTest::newRow("41: don't clear") << 41 << true;
    QTest::newRow("row 1: immediate clear") << 1 << false;
}

void TestSheetPreview::clearEffects() {
    QFETCH(int, clear);
    QFETCH(bool, old_page_under);
    area_->SetAttribute(QStringLiteral("DisplayEffects"), 2);  // move left
    area_->SetAttribute(QStringLiteral("ClearSreenEffects"), clear);
    ExcelShowwidget preview(area_, clock_.get());
    const QRgb first = QImage(Page(0)).pixel(0, 0);
    QList<int> phases;
    QVERIFY(TicksToNextPage(&preview, &phases) > 0);
    QCOMPARE(phases.contains(ExcelShowwidget::kClearing), !old_page_under);
    QCOMPARE(preview.page_path(), Page(1));
    preview.OnUpdatePixmap();  // frame 0 of the entrance: nothing of page 1 yet
    const QRgb under = preview.pixmap(Qt::ReturnByValue).toImage().pixel(0, 0);
    if (old_page_under)
        QCOMPARE(under, first);
    else
        QCOMPARE(qAlpha(under), 0);
}

// A settings change on page 2 plays page 2 again with the new effect, then
// page 0 follows.
void TestSheetPreview::settingsChangeReplaysThePage() {
    ExcelShowwidget preview(area_, clock_.get());
    TicksToNextPage(&preview);
    TicksToNextPage(&preview);
    QCOMPARE(preview.page_path(), Page(2));
    preview.OnUpdatePixmap();
    area_->SetAttribute(QStringLiteral("DisplayEffects"), 2);
    QCOMPARE(preview.page_path(), Page(2));
    QCOMPARE(preview.display_effect(), 2);
    QCOMPARE(preview.phase(), int(ExcelShowwidget::kDisplaying));
    QCOMPARE(preview.position(), 0.0);
    QCOMPARE(preview.page_index(), 0);
    QVERIFY(TicksToNextPage(&preview) > 4);
    QCOMPARE(preview.page_path(), Page(0));
}

void TestSheetPreview::holdZeroClearsAtTheNextPass() {
    area_->SetAttribute(QStringLiteral("RemainInterval"), 0);
    ExcelShowwidget preview(area_, clock_.get());
    preview.OnUpdatePixmap();
    preview.OnUpdatePixmap();
    QCOMPARE(preview.phase(), int(ExcelShowwidget::kHeld));
    QCOMPARE(preview.frame_period(), 0);
    clock_->Advance(0);
    QCOMPARE(preview.phase(), int(ExcelShowwidget::kClearing));
}

void TestSheetPreview::speed_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("pixels");
    QTest::newRow("0") << 0 << 0.2;
    QTest::newRow("3") << 3 << 0.5;
    QTest::newRow("8") << 8 << 5.0;
    QTest::newRow("9 reads as 4") << 9 << 1.0;
    QTest::newRow("-1 reads as 4") << -1 << 1.0;
}

// Continuous mode: one strip scrolls by the speed table per tick and starts
// again from below; it never moves to another page.
void TestSheetPreview::speed() {
    QFETCH(int, index);
    QFETCH(double, pixels);
    area_->SetAttribute(QStringLiteral("DisplayEffects"), 45);
    area_->SetAttribute(QStringLiteral("Speed"), index);
    ExcelShowwidget preview(area_, clock_.get());
    QCOMPARE(preview.frame_count(), 16 + 16);
    preview.OnUpdatePixmap();
    QCOMPARE(preview.position(), pixels);
    for (int tick = 0; tick < 2000 && preview.phase() != ExcelShowwidget::kHeld; ++tick)
        preview.OnUpdatePixmap();
    QCOMPARE(preview.frame_period(), 0);
    preview.OnUpdatePixmap();
    QCOMPARE(preview.phase(), int(ExcelShowwidget::kDisplaying));
    QCOMPARE(preview.page_path(), Page(0));
    area_->SetAttribute(QStringLiteral("Speed"), 8);
    preview.OnUpdatePixmap();
    QCOMPARE(preview.position(), 5.0);
}

// Moves write the node at once; a size under 8 is refused and the widget
// put back where the node says; node moves move the widget.
void TestSheetPreview::geometryFollowsBothWays() {
    screen_->SetAttribute(QStringLiteral("height"), 64);
    QWidget canvas;  // the host shows previews inside its canvas
    canvas.resize(64, 64);
    ExcelShowwidget preview(area_, clock_.get());
    preview.setParent(&canvas);
    canvas.show();
    preview.show();
    QCOMPARE(preview.geometry(), QRect(4, 2, 16, 16));
    preview.move(10, 12);
    QCOMPARE(area_->GetAttributeToInt("x"), 10);
    QCOMPARE(area_->GetAttributeToInt("y"), 12);
    preview.resize(5, 40);
    QCOMPARE(area_->GetAttributeToInt("width"), 8);
    QCOMPARE(area_->GetAttributeToInt("height"), 40);
    QCOMPARE(preview.geometry(), QRect(10, 12, 8, 40));
    area_->SetAttribute(QStringLiteral("x"), 3);
    QCOMPARE(preview.pos(), QPoint(3, 12));
    // Near the screen's right edge a refused size also pulls the widget in.
    area_->SetAttribute(QStringLiteral("x"), 60);
    preview.resize(6, 10);
    QCOMPARE(preview.geometry(), QRect(64 - 8, 12, 8, 10));
}

// While the selection frame holds the preview, size changes settle for
// 500 ms; every settling at another size makes new pages, also the first
// and one that keeps width + height; settling again at the same size makes
// none. Without the frame (a rescale) the preview takes the size at once.
void TestSheetPreview::resizeDebounce() {
    QWidget canvas;
    ExcelShowwidget preview(area_, clock_.get());
    preview.setParent(&canvas);
    canvas.show();
    preview.show();
    const auto set_size = [this](int w, int h) {
        area_->SetAttribute(QStringLiteral("width"), w);
        area_->SetAttribute(QStringLiteral("height"), h);
    };
    set_size(30, 16);
    clock_->Advance(1000);
    QCOMPARE(preview.size(), QSize(30, 16));  // not wrapped by the frame
    QCOMPARE(renderer_.calls, 0);
    set_size(16, 16);

    Vl::VProxyWidget::instance()->set_widget(&preview);
    Vl::VProxyWidget::instance()->show();
    set_size(24, 16);
    clock_->Advance(499);
    QCOMPARE(preview.width(), 16);
    clock_->Advance(1);
    QCOMPARE(preview.size(), QSize(24, 16));
    QCOMPARE(renderer_.calls, 1);
    QCOMPARE(QImage(Vl::VAppConfig::ExcelImageDir() + PageNames(area_).value(0)).size(), QSize(24, 16));

    const QList<QSize> sizes{{32, 16}, {16, 32}, {16, 32}};
    const QList<int> calls{2, 3, 3};
    for (int i = 0; i < sizes.size(); ++i) {
        set_size(sizes[i].width(), sizes[i].height());
        clock_->Advance(500);
        QCOMPARE(preview.size(), sizes[i]);
        QCOMPARE(renderer_.calls, calls[i]);
    }
    QImage page(Vl::VAppConfig::ExcelImageDir() + PageNames(area_).value(0));
    QCOMPARE(page.size(), QSize(16, 32));
}

// A preview made over pages of another size (the area was resized while
// no preview showed it) makes them again at its own size, once: a run that
// fails keeps the old pages and is not tried again at each settling.
void TestSheetPreview::stalePagesAreMadeAgain_data() {
    QTest::addColumn<bool>("renders");
    QTest::newRow("made again") << true;
    QTest::newRow("rendering fails") << false;
}

void TestSheetPreview::stalePagesAreMadeAgain() {
    QFETCH(bool, renders);
    const QStringList old{"p0.png", "p1.png", "p2.png"};
    SetPages(area_, old, QSize(8, 8));
    if (!renders)
        renderer_.status = SheetRenderer::Status::Failed;
    QWidget canvas;
    ExcelShowwidget preview(area_, clock_.get());
    preview.setParent(&canvas);
    // Once the canvas has placed the preview, not inside its constructor.
    QCOMPARE(renderer_.calls, 0);
    QTRY_COMPARE(renderer_.calls, 1);
    const QString images = Vl::VAppConfig::ExcelImageDir();
    if (renders) {
        for (const QString& name : PageNames(area_))
            QCOMPARE(QImage(images + name).size(), QSize(16, 16));
        for (const QString& name : old)
            QVERIFY(!QFileInfo::exists(images + name));
        QVERIFY(preview.page_path().startsWith(images + "excelfile"));
    } else {
        QCOMPARE(PageNames(area_), old);
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(preview.page_path(), Page(0));
    }

    // Settling again and again at the same size tries nothing more.
    Vl::VProxyWidget::instance()->set_widget(&preview);
    Vl::VProxyWidget::instance()->show();
    area_->SetAttribute(QStringLiteral("width"), 16, true);
    clock_->Advance(3000);
    QCOMPARE(renderer_.calls, 1);
    QCOMPARE(messages_.size(), renders ? 0 : 1);
}

// On: effect 45, one strip, converted once. Off: the saved effect is back.
void TestSheetPreview::continuousSwitch() {
    area_->SetAttribute(QStringLiteral("t_index"), 7);
    ExcelShowwidget preview(area_, clock_.get());
    area_->SetAttribute(QStringLiteral("ContinuousUpward"), 1);
    QCOMPARE(area_->GetAttributeToInt("DisplayEffects"), 45);
    QCOMPARE(renderer_.calls, 1);
    QCOMPARE(PageNames(area_).size(), 1);
    QCOMPARE(area_->GetAttributeToInt("pagcout"), 1);
    QCOMPARE(preview.display_effect(), 45);
    QCOMPARE(QImage(Vl::VAppConfig::ExcelImageDir() + PageNames(area_).at(0)).height(), 4 * 5 + 5 + 16);
    area_->SetAttribute(QStringLiteral("ContinuousUpward"), 0);
    QCOMPARE(area_->GetAttributeToInt("DisplayEffects"), 7);
    QCOMPARE(renderer_.calls, 2);
    QCOMPARE(preview.display_effect(), 7);
}

// A conversion asked for while another preview converts is refused.
void TestSheetPreview::oneConversionAtATime() {
    VNode* other = Area(screen_->children().at(0), QRect(0, 0, 16, 16), area_->GetAttribute("SouceFilePath"));
    ExcelShowwidget first(area_, clock_.get());
    ExcelShowwidget second(other, clock_.get());
    bool was_converting = false;
    // The first conversion waits in its worker until the other preview has
    // asked, from the events that run meanwhile.
    std::atomic_bool asked{false};
    renderer_.during = [&] {
        while (!asked)
            QThread::msleep(1);
    };
    QTimer::singleShot(0, [&] {
        was_converting = ExcelShowwidget::converting();
        second.ResetImageFile();
        asked = true;
    });
    first.ResetImageFile();
    QVERIFY(was_converting);
    QVERIFY(!ExcelShowwidget::converting());
    QCOMPARE(renderer_.calls, 1);
    QVERIFY(PageNames(other).isEmpty());
}

// A listed page file gone: all pages are made again.
void TestSheetPreview::missingPageConvertsAgain() {
    ExcelShowwidget preview(area_, clock_.get());
    QFile::remove(Page(1));
    TicksToNextPage(&preview);
    QCOMPARE(renderer_.calls, 1);
    QVERIFY(!QFileInfo::exists(Page(0)) && !QFileInfo::exists(Page(2)));
    QCOMPARE(PageNames(area_).size(), area_->GetAttributeToInt("pagcout"));
    QVERIFY(preview.page_path().startsWith(Vl::VAppConfig::ExcelImageDir() + "excelfile"));
}

// The panel's 3000 ms watch makes the bound area's previews convert when
// the source's time changed; an unchanged time and areas not bound do
// nothing.
void TestSheetPreview::panelWatchesTheBoundSource() {
    const QString source = area_->GetAttribute("SouceFilePath");
    const QString other_source = TouchFile(dir_.filePath("other.xlsx"));
    VNode* other = Area(screen_->children().at(0), QRect(0, 0, 16, 16), other_source);
    for (VNode* node : {area_, other})
        node->SetAttribute(QStringLiteral("FileEditLastTime"),
                           QFileInfo(node->GetAttribute("SouceFilePath"))
                               .lastModified()
                               .toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    ExcelShowwidget preview(area_, clock_.get());
    ExcelShowwidget other_preview(other, clock_.get());
    ExcelControlwidget* panel = panel_.get();
    panel->SetClock(clock_.get());
    panel->BindNode(area_);
    QSignalSpy checks(area_, &VNode::AttributeChanged);
    clock_->Advance(3000);
    QCOMPARE(checks.count(), 1);
    QCOMPARE(renderer_.calls, 0);

    const QDateTime later = QDateTime::currentDateTime().addSecs(60);
    for (const QString& path : {source, other_source}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(later, QFileDevice::FileModificationTime));
    }
    clock_->Advance(2999);
    QCOMPARE(renderer_.calls, 0);
    clock_->Advance(1);
    QCOMPARE(renderer_.sources, QStringList{source});
    QCOMPARE(area_->GetAttribute("FileEditLastTime"), later.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    clock_->Advance(3000);
    QCOMPARE(renderer_.calls, 1);
}

// A sheet picked in the panel whose conversion fails leaves the area as it
// was, its sheet and pages, and Path shows that sheet again.
void TestSheetPreview::sheetThatFailsLeavesTheArea_data() {
    QTest::addColumn<bool>("had_sheet");
    QTest::addColumn<bool>("renders");
    QTest::newRow("a sheet that converts") << true << true;
    QTest::newRow("a sheet that fails") << true << false;
    QTest::newRow("a first sheet that fails") << false << false;
}

void TestSheetPreview::sheetThatFailsLeavesTheArea() {
    QFETCH(bool, had_sheet);
    QFETCH(bool, renders);
    if (!had_sheet) {
        area_->SetAttribute(QStringLiteral("SouceFilePath"), QStringLiteral(" "));
        SetPages(area_, {});
    }
    area_->SetAttribute(QStringLiteral("Talready"), had_sheet ? 1 : 0);
    const QString stamp = QStringLiteral("2020/01/02 03:04:05");
    area_->SetAttribute(QStringLiteral("FileEditLastTime"), stamp);
    const QString old_source = area_->GetAttribute(QStringLiteral("SouceFilePath"));
    const QStringList old_pages = PageNames(area_);
    if (!renders)
        renderer_.status = SheetRenderer::Status::Failed;
    QWidget canvas;
    ExcelShowwidget preview(area_, clock_.get());
    preview.setParent(&canvas);
    panel_->BindNode(area_);
    QCOMPARE(panel_->form()->lineEdit_path->text(), old_source);

    pick_ = TouchFile(dir_.filePath(QStringLiteral("new.xlsx")));
    panel_->form()->pushButton_addFile->click();
    QCOMPARE(renderer_.calls, 1);
    const QString images = Vl::VAppConfig::ExcelImageDir();
    const QString shown = renders ? pick_ : old_source;
    QCOMPARE(area_->GetAttribute(QStringLiteral("SouceFilePath")), shown);
    QCOMPARE(panel_->form()->lineEdit_path->text(), shown);
    QCOMPARE(area_->GetAttribute(QStringLiteral("FileEditLastTime")) == stamp, !renders);
    QCOMPARE(messages_.size(), renders ? 0 : 1);
    if (renders) {
        QCOMPARE(area_->GetAttributeToInt("Talready"), 1);
        for (const QString& name : old_pages)
            QVERIFY(!QFileInfo::exists(images + name));
        QVERIFY(!PageNames(area_).isEmpty());
        return;
    }
    QCOMPARE(area_->GetAttributeToInt("Talready"), had_sheet ? 1 : 0);
    QCOMPARE(PageNames(area_), old_pages);
    for (const QString& name : old_pages)
        QVERIFY(QFileInfo::exists(images + name));
}

// The panel's own 3-second check on the system clock comes while the
// picked sheet is converted (the stand-in waits for it): it waits, and the
// area keeps its sheet, time and pages, with no conversion after.
void TestSheetPreview::sourceCheckWaitsForThePick_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("fails") << int(SheetRenderer::Status::OpenFailed);
    QTest::newRow("cancelled") << int(SheetRenderer::Status::Cancelled);
}

void TestSheetPreview::sourceCheckWaitsForThePick() {
    QFETCH(int, status);
    renderer_.status = SheetRenderer::Status(status);
    // The time of the sheet the pages were made of.
    const QString old_source = area_->GetAttribute(QStringLiteral("SouceFilePath"));
    const QString stamp =
        QFileInfo(old_source).lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    area_->SetAttribute(QStringLiteral("FileEditLastTime"), stamp);
    area_->SetAttribute(QStringLiteral("Talready"), 1);
    const QStringList old_pages = PageNames(area_);
    ExcelShowwidget preview(area_);
    panel_->SetClock(Vl::VClock::System());
    panel_->BindNode(area_);
    const QList<Vl::VClockTimer*> timers = panel_->findChildren<Vl::VClockTimer*>();
    QCOMPARE(timers.size(), 1);
    QSemaphore checked;
    connect(timers.first(), &Vl::VClockTimer::Timeout, &preview, [&checked] {
        if (Vl::VBackgroundJob::Running())
            checked.release();
    });
    bool waited = false;
    renderer_.during = [&checked, &waited] { waited = checked.tryAcquire(1, 10000); };

    // Another sheet, saved at another time.
    pick_ = TouchFile(dir_.filePath(QStringLiteral("picked.xlsx")));
    QFile picked(pick_);
    QVERIFY(picked.open(QIODevice::ReadWrite));
    QVERIFY(
        picked.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    picked.close();
    panel_->form()->pushButton_addFile->click();
    QVERIFY(waited);
    QSignalSpy ticks(timers.first(), &Vl::VClockTimer::Timeout);
    QVERIFY(ticks.wait(4000));
    QCOMPARE(renderer_.calls, 1);
    QCOMPARE(messages_.size(), renderer_.status == SheetRenderer::Status::Cancelled ? 0 : 1);
    QCOMPARE(area_->GetAttribute(QStringLiteral("SouceFilePath")), old_source);
    QCOMPARE(area_->GetAttribute(QStringLiteral("FileEditLastTime")), stamp);
    QCOMPARE(area_->GetAttributeToInt("Talready"), 1);
    QCOMPARE(PageNames(area_), old_pages);
    for (const QString& name : old_pages)
        QVERIFY2(QFileInfo::exists(Vl::VAppConfig::ExcelImageDir() + name), qPrintable(name + " is gone"));
}

QTEST_MAIN(TestSheetPreview)
#include "tst_sheetpreview.moc"
