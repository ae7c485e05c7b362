// The hand-over to a screen test on its own: a test that takes the screen
// ends the tips and pauses play; one that ends by itself gives the screen
// back cleared, with play resumed only while the display is on.
#include "playerpartfixture.h"
#include "screenfixture.h"

#include "rotation.h"
#include "testhandover.h"

#include "vnode.h"
#include "vpluginmanager.h"

#include <QLabel>
#include <QtTest>

class TestVTestHandover : public QObject, private DravoTest::PlayerPartFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startAndExit_data();
    void startAndExit();

private:
    std::unique_ptr<Vl::VRotation> rotation_;
    std::unique_ptr<Vl::VTestHandover> handover_;
};

void TestVTestHandover::initTestCase() { QVERIFY(PrepareCard()); }

void TestVTestHandover::init() {
    rotation_.reset(new Vl::VRotation(&window_, &screen_clock_, play_.get(), Vl::VPluginManager::instance(),
                                      test_.get(), tips_.get(), &entry_));
    handover_.reset(new Vl::VTestHandover(test_.get(), play_.get(), rotation_.get(), tips_.get(),
                                          [this] { return display_on_; }));
    auto screen = DravoTest::MakeScreen();
    DravoTest::AddProgram(screen.get());
    rotation_->SetScreen(screen.release());
    rotation_->set_open(true);
    rotation_->PlayNext();
    QCOMPARE(play_->state(), Vl::EN_Play);
}

void TestVTestHandover::cleanup() {
    handover_.reset();
    rotation_.reset();
    ResetParts();
}

void TestVTestHandover::startAndExit_data() {
    QTest::addColumn<bool>("displayOn");
    QTest::addColumn<int>("after");  // play state once the test ended
    QTest::newRow("display on") << true << int(Vl::EN_Play);
    QTest::newRow("display off") << false << int(Vl::EN_Pause);
}

void TestVTestHandover::startAndExit() {
    QFETCH(bool, displayOn);
    QFETCH(int, after);
    display_on_ = displayOn;
    tips_->Show(Vl::play_pixmap, true);
    entry_.Append(4, clock_.Now().time());
    emit test_->start();
    QVERIFY(!tips_->big()->isVisible());
    QCOMPARE(play_->state(), Vl::EN_Pause);
    QVERIFY(entry_.digits().isEmpty());

    QSignalSpy cleared(handover_.get(), &Vl::VTestHandover::ScreenCleared);
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    emit test_->exit();
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(int(play_->state()), after);
    QCOMPARE(BigTips(asked), displayOn ? QStringList{"play.png"} : QStringList());
}

QTEST_MAIN(TestVTestHandover)
#include "tst_vtesthandover.moc"
