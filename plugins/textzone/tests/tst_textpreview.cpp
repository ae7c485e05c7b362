// The text area's canvas preview: the play cycle of the area's picture
// (display, hold, clear, scroll speeds), the coalesced resize while the
// host's frame wraps it, the list index, long holds and the files removed
// when the area goes. Frame ticks are delivered by calling the timer's slot,
// but for the rounds of a long text's preview, which run on the real timers
// while the window's stalls are measured.
#include <QtTest>

#include <QTemporaryDir>
#include <climits>
#include <memory>

#include "sampleareas.h"
#include "stallmeter.h"
#include "vappconfig.h"
#include "vdynamicimage.h"
#include "vlist.h"
#include "vnode.h"
#include "vnodesubtitle.h"
#include "vnotify.h"
#include "vpagepreview.h"
#include "vproxywidget.h"
#include "vltestsupport.h"
#include "vsubtitlepreview.h"

using Vl::VNodeSubtitle::VShowWidget;
using Attributes = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(Attributes)

class TextPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void displayFramesThenHold();
    void clearEffects_data();
    void clearEffects();
    void displayTimeZeroIsStill();
    void scrollSpeed_data();
    void scrollSpeed();
    void resizeWhileWrapped();
    void geometryFollowsNode();
    void listIndexOutOfRange();
    void longHolds_data();
    void longHolds();
    void deleteNode_data();
    void deleteNode();
    void pictureMissing_data();
    void pictureMissing();
    void resizedAreaDrawsItsDocument();
    void longDocumentDrawnOnce();

private:
    // A 60 x 20 area whose preview picture is a red 60 x 20 image.
    Vl::VNode* Area(const Attributes& attributes);
    static void Tick(VShowWidget* w, int n = 1) {
        for (int i = 0; i < n; ++i)
            QMetaObject::invokeMethod(w, "OnUpdatePixmap", Qt::DirectConnection);
    }
    static void TickOut(VShowWidget* w, VShowWidget::Phase phase, int limit = 1000) {
        for (int i = 0; i < limit && w->phase() == phase; ++i)
            Tick(w);
    }
    static QRgb PixelAt(VShowWidget* w, int x, int y) {
        const QImage image = w->pixmap(Qt::ReturnByValue).toImage();
        return image.isNull() ? 0 : image.pixel(x, y);
    }

    QTemporaryDir dir_;
    QString red_;
    Vl::VNodeSubtitle::VNodeSubtitle plugin_;
    std::unique_ptr<Vl::VNode> node_;
};

void TextPreviewTest::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", (dir_.path() + "/app/").toUtf8());
    QVERIFY(QDir().mkpath(dir_.path() + "/app"));
    red_ = Vl::VAppConfig::SubPreviewDir() + "red.png";
    QImage image(60, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(red_));
}

Vl::VNode* TextPreviewTest::Area(const Attributes& attributes) {
    node_.reset(plugin_.Create());
    node_->SetAttribute("Width", 60);
    node_->SetAttribute("Height", 20);
    node_->SetAttribute("DisplayEffects", Vl::VDynamicImage::EN_MoveLeft);
    node_->SetAttribute("ClearSreenEffects", Vl::VDynamicImage::EN_MoveLeft);
    node_->SetAttribute("PreviewImage", red_);
    for (const auto& [key, value] : attributes)
        node_->SetAttribute(key, value);
    return node_.get();
}

void TextPreviewTest::displayFramesThenHold() {
    VShowWidget w(Area({{"DisplayInterval", "10"}, {"RemainInterval", "50"}}));
    QCOMPARE(w.frame_count(), 60);
    QCOMPARE(w.step(), 2.0);
    QVERIFY(w.frame_timer()->isActive());
    QCOMPARE(w.frame_timer()->interval(), 33);
    for (int frame = 0; frame <= 58; frame += 2) {
        Tick(&w);
        QCOMPARE(w.shown_frame(), frame);
    }
    Tick(&w);
    QCOMPARE(w.shown_frame(), 60);
    QCOMPARE(w.phase(), VShowWidget::Hold);
    QCOMPARE(PixelAt(&w, 0, 10), qRgb(255, 0, 0));
    Tick(&w);
    QCOMPARE(w.phase(), VShowWidget::AfterHold);
    QCOMPARE(w.frame_timer()->interval(), 5000);
    Tick(&w);
    QCOMPARE(w.phase(), VShowWidget::Clear);
    QCOMPARE(w.frame_timer()->interval(), 33);
    QCOMPARE(w.position(), 60.0);
    Tick(&w);
    QCOMPARE(w.shown_frame(), 60);
    TickOut(&w, VShowWidget::Clear);
    // The clear ran backwards to frame 0 and the display starts again.
    QCOMPARE(w.shown_frame(), 0);
    QCOMPARE(w.phase(), VShowWidget::Display);
    QCOMPARE(w.position(), 0.0);
}

void TextPreviewTest::clearEffects_data() {
    QTest::addColumn<QString>("clear");
    QTest::addColumn<int>("played");
    QTest::addColumn<QRgb>("overOld");  // left edge of the next cycle's first frame
    QTest::newRow("immediate clear plays 42") << "1" << 42 << QRgb(0);
    QTest::newRow("don't clear draws over the old picture") << "41" << 41 << qRgb(255, 0, 0);
}

void TextPreviewTest::clearEffects() {
    QFETCH(QString, clear);
    QFETCH(int, played);
    QFETCH(QRgb, overOld);
    VShowWidget w(Area({{"ClearSreenEffects", clear}}));
    QCOMPARE(w.clear_effect(), played);
    TickOut(&w, VShowWidget::Display);
    Tick(&w, 2);  // hold starts, hold ends
    if (played == 42) {
        QCOMPARE(w.phase(), VShowWidget::Clear);
        Tick(&w);
        QCOMPARE(w.shown_frame(), 0);
    }
    QCOMPARE(w.phase(), VShowWidget::Display);
    QCOMPARE(w.position(), 0.0);
    Tick(&w);
    // Move-left brings the picture in from the right: at frame 0 the left
    // edge shows what lies under it.
    QCOMPARE(PixelAt(&w, 0, 10), overOld);
}

void TextPreviewTest::displayTimeZeroIsStill() {
    VShowWidget w(Area({{"DisplayInterval", "0"}}));
    QVERIFY(!w.frame_timer()->isActive());
    QCOMPARE(PixelAt(&w, 30, 10), qRgb(255, 0, 0));
}

void TextPreviewTest::scrollSpeed_data() {
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("ticksPerFrame");
    QTest::newRow("index 0 is a fifth") << "0" << 5;
    QTest::newRow("index 3 is a half") << "3" << 2;
    QTest::newRow("12 plays as index 4") << "12" << 1;
    QTest::newRow("-1 plays as index 4") << "-1" << 1;
}

void TextPreviewTest::scrollSpeed() {
    QFETCH(QString, speed);
    QFETCH(int, ticksPerFrame);
    VShowWidget w(Area({{"DisplayEffects", "44"}, {"Speed", speed}}));
    // One frame per pixel of travel: the area's width plus the picture's.
    QCOMPARE(w.frame_count(), 120);
    QCOMPARE(w.hold(), 0);
    QList<int> shown;
    for (int i = 0; i < 3 * ticksPerFrame; ++i) {
        Tick(&w);
        shown << w.shown_frame();
    }
    QList<int> expected;
    for (int i = 0; i < 3 * ticksPerFrame; ++i)
        expected << i / ticksPerFrame;
    QCOMPARE(shown, expected);
    // At the end the scroll starts over at once.
    TickOut(&w, VShowWidget::Display, 2000);
    Tick(&w, 2);
    QCOMPARE(w.phase(), VShowWidget::Display);
    QCOMPARE(w.position(), 0.0);
}

void TextPreviewTest::resizeWhileWrapped() {
    Vl::VNode* node = Area({});
    VShowWidget w(node);
    Vl::VProxyWidget* frame = Vl::VProxyWidget::instance();
    frame->set_widget(&w);
    frame->show();
    QSignalSpy fired(w.resize_timer(), &QTimer::timeout);
    node->SetAttribute("Width", 70);
    node->SetAttribute("Height", 30);
    node->SetAttribute("Width", 80);
    QCOMPARE(w.size(), QSize(60, 20));
    QVERIFY(w.resize_timer()->isActive());
    QTRY_COMPARE(w.size(), QSize(80, 30));
    QCOMPARE(fired.count(), 1);

    // Without the frame around it the preview follows at once.
    frame->hide();
    node->SetAttribute("Width", 90);
    QCOMPARE(w.size(), QSize(90, 30));
    frame->set_widget(nullptr);
}

void TextPreviewTest::geometryFollowsNode() {
    Vl::VNode* node = Area({{"X", "5"}, {"Y", "6"}});
    VShowWidget w(node);
    QCOMPARE(w.pos(), QPoint(5, 6));
    node->SetAttribute("X", 12);
    QCOMPARE(w.pos(), QPoint(12, 6));
    w.show();
    w.move(30, 40);
    QCOMPARE(node->GetAttribute("X"), QString("30"));
    QCOMPARE(node->GetAttribute("Y"), QString("40"));
    w.resize(50, 25);
    QCOMPARE(node->GetAttribute("Width"), QString("50"));
    QCOMPARE(node->GetAttribute("Height"), QString("25"));
}

void TextPreviewTest::listIndexOutOfRange() {
    Vl::VNode* node = Area({{"Index", "5"}});
    Vl::VList* list = node->GetList("EffectsList");
    for (int i = 0; i < 3; ++i)
        *list->AddItem() = {{"FileName", red_}, {"DisplayEffects", "2"}, {"DisplayInterval", "5"}};
    VShowWidget w(node);
    // Construction reads "Index" 5 first; the node's own picture follows.
    QCOMPARE(w.path(), red_);

    emit node->ListChanged("EffectsList", 5);
    QVERIFY(w.path().isEmpty());
    QVERIFY(w.pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!w.frame_timer()->isActive());
    // Other keys leave it empty.
    node->SetAttribute("DisplayEffects", 3);
    QVERIFY(w.pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!w.frame_timer()->isActive());

    emit node->ListChanged("EffectsList", 2);
    QCOMPARE(w.path(), red_);
    QVERIFY(w.frame_timer()->isActive());
}

void TextPreviewTest::longHolds_data() {
    QTest::addColumn<QString>("remain");
    QTest::addColumn<int>("hold");
    QTest::newRow("5 s") << "50" << 5000;
    // As the panel and the card read it: a decimal number cut toward zero.
    QTest::newRow("5 s stored with a fraction") << "50.9" << 5000;
    QTest::newRow("largest that fits") << "21474836" << 2147483600;
    QTest::newRow("first that overflows") << "21474837" << INT_MAX;
    QTest::newRow("panel maximum") << "999999999" << INT_MAX;
}

void TextPreviewTest::longHolds() {
    QFETCH(QString, remain);
    QFETCH(int, hold);
    VShowWidget w(Area({{"RemainInterval", remain}}));
    QCOMPARE(w.hold(), hold);
    TickOut(&w, VShowWidget::Display);
    Tick(&w);
    QCOMPARE(w.frame_timer()->interval(), hold);
    QVERIFY(w.frame_timer()->isActive());
}

void TextPreviewTest::deleteNode_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("freed");
    QTest::newRow("work folder") << "work" << true;
    QTest::newRow("outside the work folders") << "outside" << false;
    QTest::newRow("climbing out with ..") << "dotdot" << false;
    QTest::newRow("link in the work folder to outside") << "link" << false;
}

void TextPreviewTest::deleteNode() {
    QFETCH(QString, place);
    QFETCH(bool, freed);
    const QString outside = dir_.path() + "/outside.html";
    QFile(outside).open(QIODevice::WriteOnly);
    Vl::VNode* node = Area({});
    QFile::remove(Vl::VAppConfig::SubPreviewDir() + "own.png");
    QVERIFY(QFile::copy(red_, Vl::VAppConfig::SubPreviewDir() + "own.png"));
    node->SetAttribute("PreviewImage", Vl::VAppConfig::SubPreviewDir() + "own.png");
    QString html = node->GetAttribute("FileName");
    if (place == "outside") {
        html = outside;
    } else if (place == "dotdot") {
        html = Vl::VAppConfig::WorkDir() + "../../outside.html";
    } else if (place == "link") {
        html = Vl::VAppConfig::WorkDir() + "link.html";
        QFile::remove(html);
        QVERIFY(QFile::link(outside, html));
    }
    node->SetAttribute("FileName", html);
    VShowWidget w(node);
    emit node->AttributeChanged("DeleteNode");
    QVERIFY(!w.frame_timer()->isActive());
    // The preview deletes nothing; the plug-in leaves the host only files
    // of the work folders to delete.
    const QString own = Vl::VAppConfig::SubPreviewDir() + "own.png";
    QVERIFY(QFile::exists(own));
    QVERIFY(QFileInfo::exists(html));
    QStringList unused;
    emit Vl::VNotify::instance()->DeletingNode(node, &unused);
    QVERIFY(unused.contains(own));
    QCOMPARE(unused.contains(html), freed);
    QVERIFY(QFile::exists(outside));
}

void TextPreviewTest::pictureMissing_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("drawn");
    // As a project opened where its preview pictures are not names them.
    QTest::newRow("no picture named") << "" << true;
    QTest::newRow("named picture gone") << "gone" << true;
    QTest::newRow("picture present") << "red" << false;
    QTest::newRow("picture of another size") << "small" << true;
}

void TextPreviewTest::pictureMissing() {
    QFETCH(QString, picture);
    QFETCH(bool, drawn);
    Vl::VNode* node = Area({{"DisplayEffects", "1"}, {"DisplayInterval", "0"}});
    const QString small = Vl::VAppConfig::SubPreviewDir() + "small.png";
    QVERIFY(QImage(red_).copy(0, 0, 60, 10).save(small));
    node->SetAttribute("PreviewImage", picture == "small"  ? small
                                       : picture == "red"  ? red_
                                       : picture == "gone" ? Vl::VAppConfig::SubPreviewDir() + "gone.png"
                                                           : QString());
    QFile html(node->GetAttribute("FileName"));
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(
        "<html><body><p style=\"margin:0; font-size:16px; color:#00ff00\">"
        "&#x2588;&#x2588;&#x2588;</p></body></html>");
    html.close();
    VShowWidget w(node);
    QCOMPARE(w.from_document(), drawn);
    // The document's page is drawn beside the window.
    QTRY_VERIFY(!w.pixmap(Qt::ReturnByValue).isNull() && w.pixmap(Qt::ReturnByValue).height() == 20);
    const QImage shown = w.pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), QSize(60, 20));
    // The document's green text, or the red picture.
    bool green = false;
    for (int y = 0; y < shown.height() && !green; ++y)
        for (int x = 0; x < shown.width() && !green; ++x)
            green = shown.pixel(x, y) == qRgb(0, 255, 0);
    QCOMPARE(green, drawn);
    QCOMPARE(PixelAt(&w, 59, 0) == qRgb(255, 0, 0), !drawn);

    // Once the editor writes the picture, the preview plays that.
    node->SetAttribute("PreviewImage", red_);
    QTRY_COMPARE(PixelAt(&w, 59, 0), qRgb(255, 0, 0));
    QVERIFY(!w.from_document());
}

// A screen resize changes areas whose pictures nobody writes again (only
// the area in the editor gets a new one): their preview draws the document
// at the new size, not the old picture cut or stretched.
void TextPreviewTest::resizedAreaDrawsItsDocument() {
    Vl::VNode* node = Area({{"DisplayEffects", "1"}, {"DisplayInterval", "0"}});
    QFile html(node->GetAttribute("FileName"));
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write("<html><body><p style=\"margin:0; font-size:16px; color:#00ff00\">&#x2588;</p></body></html>");
    html.close();
    VShowWidget w(node);
    QVERIFY(!w.from_document());
    node->SetAttribute("Height", 24);
    QVERIFY(w.from_document());
    QTRY_COMPARE(w.pixmap(Qt::ReturnByValue).size(), QSize(60, 24));
    const QImage shown = w.pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), QSize(60, 24));
    QVERIFY(PixelAt(&w, 59, 0) != qRgb(255, 0, 0));
}

// A 210 KB text (thousands of pages) whose area has no picture of its own:
// the preview shows its first page at every round of the effects, and the
// window goes on drawing through the rounds, the text laid out once.
void TextPreviewTest::longDocumentDrawnOnce() {
    Vl::VNode* node = Area({{"DisplayEffects", "1"},
                            {"DisplayInterval", "1"},
                            {"RemainInterval", "1"},
                            {"ClearSreenEffects", "1"},
                            {"ClearInterval", "0"},
                            {"PreviewImage", ""}});
    QFile html(node->GetAttribute("FileName"));
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write(VlTest::LongTextDocument(210));
    html.close();
    VShowWidget w(node);
    QVERIFY(w.from_document());

    VlTest::StallMeter meter;
    meter.Start();
    // Rounds counted as the display starts again after the clear.
    int rounds = 0;
    VShowWidget::Phase last = w.phase();
    QTimer watch;
    watch.setInterval(VlTest::StallMeter::kTickMs);
    connect(&watch, &QTimer::timeout, [&] {
        if (last == VShowWidget::Clear && w.phase() == VShowWidget::Display)
            ++rounds;
        last = w.phase();
    });
    watch.start();
    QTRY_VERIFY_WITH_TIMEOUT(rounds >= 3, 60000);
    const VlTest::StallMeter::Stall stall = meter.Settle("rounds: ");
    // One layout of the whole text on this thread, now: the window never
    // spent half of that between two of its turns.
    QImage page;
    const qint64 layout_ms =
        VlTest::StallMeter::CpuMsOf([&] { page = Vl::VNodeSubtitle::DocumentFirstPage(node); });
    QVERIFY(!page.isNull());
    const QString held = VlTest::StallMeter::HeldFor(stall, layout_ms, "one layout of the whole text");
    QVERIFY2(held.isEmpty(), qPrintable(held));
}

QTEST_MAIN(TextPreviewTest)
#include "tst_textpreview.moc"
