// Tips and the message box on their own, on the test's clock: where the
// tips stand and how long, the pause and mute marks that stay, the sound
// switch, and a stick tip's passes across the screen.
#include "playerpartfixture.h"

#include "messagebox.h"
#include "tips.h"

#include "vl/card/cardroot.h"

#include <QLabel>
#include <QtTest>

class TestVTips : public QObject, private DravoTest::PlayerPartFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void placeAndLifetime_data();
    void placeAndLifetime();
    void marksThatStay_data();
    void marksThatStay();
    void muteTwice();
    void usbTipPasses_data();
    void usbTipPasses();
    void loading();

private:
    static QPixmap Picture(int w, int h) {
        QPixmap p(w, h);
        p.fill(Qt::red);
        return p;
    }
    // A mark that stays comes with an empty big tip.
    bool BigTipGone() const {
        return !tips_->big()->isVisible() || tips_->big()->pixmap(Qt::ReturnByValue).isNull();
    }
    QString SmallName(const QSignalSpy& spy) const { return spy.last().at(1).toString().section('/', -1); }
    void SetMuted(bool muted) {
        QVERIFY(
            Vl::Card::WriteFileAtomic(root_.cardPath("/dev/omap_mute").toStdString(), muted ? "1\n" : "0\n"));
    }

    std::unique_ptr<Vl::VMessageBox> box_;
};

void TestVTips::initTestCase() {
    QVERIFY(PrepareCard());
    QVERIFY(Picture(40, 16).save(root_.cardPath("/home/root/dravo/image/stick.png")));
    window_.setFixedSize(64, 32);
}

void TestVTips::init() { box_.reset(new Vl::VMessageBox(&window_, &clock_, play_.get(), test_.get())); }

void TestVTips::cleanup() {
    box_.reset();
    SetMuted(false);
    ResetParts();
}

// Without screen settings the LED screen counts as 128 x 128 from x 128.
void TestVTips::placeAndLifetime_data() {
    QTest::addColumn<bool>("keep");
    QTest::newRow("both go") << true;
    QTest::newRow("the small one stays") << false;
}

void TestVTips::placeAndLifetime() {
    QFETCH(bool, keep);
    tips_->Show(Picture(32, 32), Picture(16, 16), keep);
    QCOMPARE(tips_->big()->pos(), QPoint(176, 48));
    QCOMPARE(tips_->small()->pos(), QPoint(240, 0));
    clock_.Advance(Vl::VTips::kTipMs - 1);
    QVERIFY(tips_->big()->isVisible());
    QVERIFY(tips_->small()->isVisible());
    clock_.Advance(1);
    QVERIFY(!tips_->big()->isVisible());
    QCOMPARE(tips_->small()->isVisible(), !keep);

    // A picture as wide as the screen is not shown at all.
    tips_->Show(Picture(128, 8), Picture(16, 16), true);
    QVERIFY(!tips_->big()->isVisible());
}

void TestVTips::marksThatStay_data() {
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("displayOn");
    QTest::addColumn<QString>("mark");  // small picture left; "" none
    QTest::newRow("paused") << true << false << true << "suspend_small.png";
    QTest::newRow("paused and muted") << true << true << true << "suspend_small.png";
    QTest::newRow("muted") << false << true << true << "mute_small.png";
    QTest::newRow("display off") << true << true << false << "";
    QTest::newRow("neither") << false << false << true << "";
}

void TestVTips::marksThatStay() {
    QFETCH(bool, paused);
    QFETCH(bool, muted);
    QFETCH(bool, displayOn);
    QFETCH(QString, mark);
    display_on_ = displayOn;
    SetMuted(muted);
    if (paused) {
        play_->Play({1}, -1, 1);
        play_->SetState(Vl::EN_Pause);
    }
    tips_->Show(Vl::play_pixmap, true);
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    clock_.Advance(Vl::VTips::kTipMs);
    QVERIFY(BigTipGone());
    QCOMPARE(tips_->small()->isVisible(), !mark.isEmpty());
    if (!mark.isEmpty())
        QCOMPARE(SmallName(asked), mark);
}

void TestVTips::muteTwice() {
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    tips_->Mute();
    QCOMPARE(tips_->MuteState(), 1);
    QCOMPARE(BigTips(asked), QStringList{"mute.png"});
    clock_.Advance(Vl::VTips::kTipMs);
    QVERIFY(tips_->small()->isVisible());  // the mute mark stays
    tips_->Mute();
    QCOMPARE(tips_->MuteState(), 0);
    QCOMPARE(BigTips(asked), (QStringList{"mute.png", "nomute.png"}));
    clock_.Advance(Vl::VTips::kTipMs);
    QVERIFY(BigTipGone());
    QVERIFY(!tips_->small()->isVisible());
}

// The picture enters right of the 64-pixel screen at x 192 and moves a
// pixel a step until x 0: a pass is 193 steps.
void TestVTips::usbTipPasses_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("showTime");
    QTest::addColumn<int>("passes");  // until the box ends; 0: it does not
    QTest::newRow("once") << "stick.png" << 0 << 1;
    QTest::newRow("twice") << "stick.png" << 1 << 2;
    QTest::newRow("endless") << "stick.png" << -1 << 0;
    QTest::newRow("missing picture") << "none.png" << 0 << 0;
}

void TestVTips::usbTipPasses() {
    QFETCH(QString, image);
    QFETCH(int, showTime);
    QFETCH(int, passes);
    const int pass_ms = 193 * Vl::VMessageBox::kScrollStepMs;
    QSignalSpy taking(box_.get(), &Vl::VMessageBox::TakingScreen);
    QSignalSpy finished(box_.get(), &Vl::VMessageBox::TipFinished);
    const bool shown = box_->ShowUsbTip("/home/root/dravo/image/" + image, showTime);
    QCOMPARE(shown, image != "none.png");
    QCOMPARE(taking.size(), shown ? 1 : 0);
    if (!shown) {
        QVERIFY(!box_->shown());
        return;
    }
    QCOMPARE(box_->label()->pos(), QPoint(192, 0));
    QVERIFY(!window_.isVisible());
    clock_.Advance(Vl::VMessageBox::kScrollStepMs);
    QCOMPARE(box_->label()->pos(), QPoint(191, 0));
    const int until = passes ? passes : 3;
    clock_.Advance(until * pass_ms - Vl::VMessageBox::kScrollStepMs * 2);
    QVERIFY(finished.isEmpty());
    QVERIFY(box_->scrolling());
    clock_.Advance(Vl::VMessageBox::kScrollStepMs);
    QCOMPARE(finished.size(), passes ? 1 : 0);
    QCOMPARE(box_->shown(), passes == 0);
    QCOMPARE(box_->scrolling(), passes == 0);
    box_->End();
}

void TestVTips::loading() {
    test_->SetEnterType(Vl::Card::kRemoteColor);
    QSignalSpy cleared(box_.get(), &Vl::VMessageBox::ScreenCleared);
    box_->ShowLoading();
    QVERIFY(box_->loading());
    QVERIFY(box_->shown());
    QVERIFY(!box_->scrolling());
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(test_->enterType(), Vl::Card::kNormalPlay);  // the test gave the screen back
    // 128 x 128: half as wide, in the middle.
    QCOMPARE(box_->label()->width(), 64);
    QCOMPARE(box_->label()->x(), 128 + 32);
    box_->End();
    QVERIFY(!box_->loading());
    QVERIFY(!box_->shown());
}

QTEST_MAIN(TestVTips)
#include "tst_vtips.moc"
