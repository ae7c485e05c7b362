// The rotation on its own, on the test's clock with a play controller of
// its own: the order of programs by count and by duration, programs not due
// or without an area the card can show, a program still playing, programs
// chosen by hand, the loop mode, pause and resume, and when nothing starts.
#include "playerpartfixture.h"
#include "screenfixture.h"

#include "rotation.h"

#include "vnode.h"
#include "vpluginmanager.h"

#include <QLabel>
#include <QPointer>
#include <QtTest>

using DravoTest::AddProgram;
using DravoTest::MakeScreen;

namespace {

constexpr int kNoPlugin = 99;  // an area type no plug-in serves

}  // namespace

class TestVRotation : public QObject, private DravoTest::PlayerPartFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rotationByCount();
    void rotationByDuration();
    void skipsProgramsNotDue();
    void skipsProgramsWithoutPlugins();
    void programStillPlaying();
    void oldTreeOutlivesItsWidgets();
    void chosenByHand_data();
    void chosenByHand();
    void pauseAndResume();
    void loopMode();
    void nothingStarts_data();
    void nothingStarts();

private:
    // The screen the window would hand over after loading it, open.
    void Show(std::unique_ptr<Vl::VNode> screen) {
        rotation_->SetScreen(screen.release());
        rotation_->set_open(true);
        rotation_->Restart();
        rotation_->PlayNext();
    }
    // A screen of programs whose areas are of the types given.
    static std::unique_ptr<Vl::VNode> Screen(const QList<int>& area_types) {
        auto screen = MakeScreen();
        for (int type : area_types)
            AddProgram(screen.get(), {}, 1, type);
        return screen;
    }
    // Every area of the program on show reports one finished pass.
    void CompletePass() {
        const QList<int> ids = rotation_->area_widgets().keys();
        for (int id : ids)
            play_->Complete(id);
    }

    std::unique_ptr<Vl::VRotation> rotation_;
};

void TestVRotation::initTestCase() { QVERIFY(PrepareCard()); }

void TestVRotation::init() {
    clock_.SetNow(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));  // a Monday
    rotation_.reset(new Vl::VRotation(&window_, &screen_clock_, play_.get(), Vl::VPluginManager::instance(),
                                      test_.get(), tips_.get(), &entry_));
    connect(play_.get(), &Vl::VPlay::PlayNext, rotation_.get(), &Vl::VRotation::PlayNext);
}

void TestVRotation::cleanup() {
    rotation_.reset();
    ResetParts();
}

void TestVRotation::rotationByCount() {
    auto screen = MakeScreen();
    AddProgram(screen.get(), {{"PlayCount", "2"}}, 2);
    AddProgram(screen.get());
    AddProgram(screen.get(), {{"PlayCount", "0"}});  // 0 still plays one pass
    Show(std::move(screen));
    QCOMPARE(rotation_->program_index(), 0);
    QCOMPARE(rotation_->area_widgets().size(), 2);
    CompletePass();
    QCOMPARE(rotation_->program_index(), 0);  // the second pass of two
    const int expected[] = {1, 2, 0, 0, 1};
    for (int index : expected) {
        CompletePass();
        QCOMPARE(rotation_->program_index(), index);
    }
}

void TestVRotation::rotationByDuration() {
    auto screen = MakeScreen();
    AddProgram(screen.get(), {{"play_model", "1"}, {"play_time", "00:00:01"}});
    AddProgram(screen.get());
    Show(std::move(screen));
    QCOMPARE(rotation_->program_index(), 0);
    CompletePass();  // reports do not end a program with a fixed time
    QCOMPARE(rotation_->program_index(), 0);
    clock_.Advance(999);
    QCOMPARE(rotation_->program_index(), 0);
    clock_.Advance(1);
    QCOMPARE(rotation_->program_index(), 1);
}

void TestVRotation::skipsProgramsNotDue() {
    auto screen = MakeScreen();
    AddProgram(screen.get());
    AddProgram(screen.get(), {{"DateMode", "by_week"}, {"Tuesday", "1"}});  // not on a Monday
    AddProgram(screen.get());
    Show(std::move(screen));
    QCOMPARE(rotation_->program_index(), 0);
    CompletePass();
    QCOMPARE(rotation_->program_index(), 2);
    CompletePass();
    QCOMPARE(rotation_->program_index(), 0);
}

void TestVRotation::skipsProgramsWithoutPlugins() {
    // A program whose only area has no device plug-in would never report its
    // end and so hold the rotation for good.
    Show(Screen({1, kNoPlugin, 1}));
    CompletePass();
    QCOMPARE(rotation_->program_index(), 2);
    CompletePass();
    QCOMPARE(rotation_->program_index(), 0);
}

void TestVRotation::programStillPlaying() {
    Show(Screen({1}));
    QPointer<QWidget> first = rotation_->area_widgets().first();
    emit play_->PlayNext();
    QCOMPARE(rotation_->area_widgets().first(), first.data());  // nothing restarts
    play_->SetState(Vl::EN_Stop);
    emit play_->PlayNext();
    QVERIFY(rotation_->area_widgets().first() != first.data());
    QCOMPARE(play_->state(), Vl::EN_Play);
}

// The widgets on show point into the tree: a new screen lets the old tree
// go only after them, also when they were still on show.
void TestVRotation::oldTreeOutlivesItsWidgets() {
    Show(Screen({1}));
    QPointer<Vl::VNode> old_tree = rotation_->screen();
    QPointer<QWidget> widget = rotation_->area_widgets().first();
    bool tree_alive_at_widget_end = false;
    connect(widget.data(), &QObject::destroyed, this, [&] { tree_alive_at_widget_end = !old_tree.isNull(); });
    Show(Screen({1}));
    QTRY_VERIFY_WITH_TIMEOUT(widget.isNull() && old_tree.isNull(), 2000);
    QVERIFY(tree_alive_at_widget_end);
}

// A program chosen on the remote: played whatever its schedule says, with
// its number as a tip; none there shows the invalid-program tip.
void TestVRotation::chosenByHand_data() {
    QTest::addColumn<QList<int>>("areas");  // area type of each program; empty: no screen
    QTest::addColumn<QString>("choice");    // "3": that index; "next", "prev"
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("tip");  // "#n": number n; else the big picture asked for
    const QList<int> three{1, 1, 1};
    QTest::newRow("index 2") << three << "2" << 2 << "#3";
    QTest::newRow("index past the last") << three << "3" << 0 << "invalid.png";
    QTest::newRow("negative index") << three << "-1" << 0 << "invalid.png";
    QTest::newRow("next") << three << "next" << 1 << "#2";
    QTest::newRow("previous wraps to the last") << three << "prev" << 2 << "#3";
    QTest::newRow("next skips a program without widgets")
        << QList<int>{1, kNoPlugin, 1} << "next" << 2 << "#3";
    // count + 1 tries from index 0 (1, 2, 0, 1): it ends on program 2.
    QTest::newRow("next, no program has widgets")
        << QList<int>{kNoPlugin, kNoPlugin, kNoPlugin} << "next" << 1 << "#2";
    QTest::newRow("next without a screen") << QList<int>{} << "next" << -1 << "invalid.png";
    QTest::newRow("index without a screen") << QList<int>{} << "0" << -1 << "invalid.png";
}

void TestVRotation::chosenByHand() {
    QFETCH(QList<int>, areas);
    QFETCH(QString, choice);
    QFETCH(int, index);
    QFETCH(QString, tip);
    // A program that is not due today is played all the same.
    auto screen = MakeScreen();
    for (int type : areas)
        AddProgram(screen.get(), {{"DateMode", "by_week"}, {"Tuesday", "1"}}, 1, type);
    if (!areas.isEmpty()) {
        rotation_->SetScreen(screen.release());
        rotation_->set_open(true);
        rotation_->set_manual(false);
        rotation_->Restart();
        // None is due today; the choice starts from the first program.
        rotation_->ForcePlay(0);
        QCOMPARE(rotation_->program_index(), 0);
        rotation_->set_manual(false);
    }
    test_->SetEnterType(Vl::Card::kRemoteColor);  // a choice ends a test
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    if (choice == "next")
        rotation_->ForcePlayNext();
    else if (choice == "prev")
        rotation_->ForcePlayPrev();
    else
        rotation_->ForcePlay(choice.toInt());

    QCOMPARE(rotation_->program_index(), index);
    if (tip.startsWith('#')) {
        QVERIFY(rotation_->manual());
        QCOMPARE(test_->enterType(), Vl::Card::kNormalPlay);
        QVERIFY(asked.isEmpty());  // a number is drawn, not read from a picture
        QVERIFY(tips_->big() && tips_->big()->isVisible());
        QCOMPARE(rotation_->current_program(), rotation_->screen()->children().at(index));
        const bool shown = areas.at(index) != kNoPlugin;
        QCOMPARE(play_->state(), Vl::EN_Play);
        QCOMPARE(rotation_->area_widgets().size(), shown ? 1 : 0);
    } else {
        QCOMPARE(BigTips(asked), QStringList{tip});
    }
}

// Pause stops the clock of the program on show; resume toggles it and says
// so with a tip, the pause mark staying. Both drop a number being typed.
void TestVRotation::pauseAndResume() {
    Show(Screen({1, 1}));
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    entry_.Append(3, clock_.Now().time());
    rotation_->Pause();
    QCOMPARE(play_->state(), Vl::EN_Pause);
    QVERIFY(entry_.digits().isEmpty());
    QVERIFY(!rotation_->manual());
    QVERIFY(asked.isEmpty());

    entry_.Append(3, clock_.Now().time());
    rotation_->Resume();
    QCOMPARE(play_->state(), Vl::EN_Play);
    QVERIFY(entry_.digits().isEmpty());
    QCOMPARE(BigTips(asked), QStringList{"play.png"});

    rotation_->Resume();
    QCOMPARE(play_->state(), Vl::EN_Pause);
    QVERIFY(rotation_->manual());  // no schedule stops a paused program
    QCOMPARE(BigTips(asked), (QStringList{"play.png", "suspend.png"}));
}

void TestVRotation::loopMode() {
    Show(Screen({1, 1}));
    rotation_->set_loop_mode(1);
    QPointer<QWidget> first = rotation_->area_widgets().first();
    CompletePass();
    QCOMPARE(rotation_->program_index(), 0);
    QVERIFY(first.isNull() || rotation_->area_widgets().first() != first.data());  // started again
    rotation_->set_loop_mode(0);
    CompletePass();
    QCOMPARE(rotation_->program_index(), 1);
}

void TestVRotation::nothingStarts_data() {
    QTest::addColumn<QString>("why");
    QTest::addColumn<int>("index");
    QTest::newRow("screen closed") << "closed" << -1;
    QTest::newRow("a screen test runs") << "test" << -1;
    QTest::newRow("a screen without programs") << "empty" << -1;
    QTest::newRow("no screen") << "none" << -1;
}

void TestVRotation::nothingStarts() {
    QFETCH(QString, why);
    QFETCH(int, index);
    if (why == "empty")
        rotation_->SetScreen(MakeScreen().release());
    else if (why != "none")
        rotation_->SetScreen(Screen({1}).release());
    rotation_->set_open(why != "closed");
    if (why == "test")
        test_->SetEnterType(Vl::Card::kRemoteColor);
    rotation_->PlayNext();
    QCOMPARE(rotation_->program_index(), index);
    QCOMPARE(rotation_->current_program(), nullptr);
    QVERIFY(rotation_->area_widgets().isEmpty());
    QCOMPARE(play_->state(), Vl::EN_Stop);
}

QTEST_MAIN(TestVRotation)
#include "tst_vrotation.moc"
