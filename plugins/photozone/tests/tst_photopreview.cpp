// The picture area's preview: the play cycle of still pictures (display
// effect, hold, clear effect), GIFs, and the size written back to the node.
// Frame ticks are delivered by calling the timer's slot directly.
#include <QtTest>

#include <QMovie>
#include <QTemporaryDir>
#include <climits>

#include <memory>

#include "scaledpictures.h"
#include "vlist.h"
#include "stallmeter.h"
#include "vnode.h"
#include "vnodephoto.h"
#include "vshowwidget.h"

using Vl::VNodePhoto::VShowWidget;
using Item = QHash<QString, QString>;
Q_DECLARE_METATYPE(Item)

class PhotoPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clearEffects_data();
    void clearEffects();
    void displayImmediately();
    void stepAndHold();
    void displayTimeZeroStops();
    void loopingGif();
    void missingSecondFile();
    void sizeWriteBack();
    void hostileValues_data();
    void hostileValues();
    void largePicture();
    void picturesKeptWithinBudget_data();
    void picturesKeptWithinBudget();

private:
    // A 100 x 50 picture area playing the given items (missing keys take the
    // defaults the panel writes).
    Vl::VNode* Area(const QList<Item>& items);
    // Waits until the pictures are read beside the window, then starts the
    // item again, so that the ticks by hand begin where a new preview does.
    static void Loaded(VShowWidget* w) {
        QTRY_VERIFY(!w->loading());
        w->ResetEffect();
    }
    static void Tick(VShowWidget* w, int n = 1) {
        for (int i = 0; i < n; ++i)
            QMetaObject::invokeMethod(w, "OnUpdatePixmap", Qt::DirectConnection);
    }
    // Ticks until the preview leaves `phase` (at most `limit` ticks).
    static void TickOut(VShowWidget* w, VShowWidget::Phase phase, int limit = 1000) {
        for (int i = 0; i < limit && w->phase() == phase; ++i)
            Tick(w);
    }
    static QRgb Centre(VShowWidget* w) {
        const QImage image = w->pixmap(Qt::ReturnByValue).toImage();
        return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
    }

    QTemporaryDir dir_;
    Vl::VNodePhoto::VNodePhoto plugin_;
    std::unique_ptr<Vl::VNode> node_;
};

void PhotoPreviewTest::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.path().toUtf8());
    for (auto [name, color] : {std::pair<const char*, Qt::GlobalColor>{"red.png", Qt::red},
                               std::pair<const char*, Qt::GlobalColor>{"blue.png", Qt::blue}}) {
        QImage image(100, 50, QImage::Format_RGB32);
        image.fill(color);
        QVERIFY(image.save(dir_.path() + "/" + name));
    }
    QVERIFY(QFile::copy(QStringLiteral(VL_TEST_DATA_DIR "/data/anim.gif"), dir_.path() + "/anim.gif"));
}

// As the host closes: the plug-in ends the thread that reads its pictures.
void PhotoPreviewTest::cleanupTestCase() { plugin_.Shutdown(); }

Vl::VNode* PhotoPreviewTest::Area(const QList<Item>& items) {
    node_.reset(plugin_.Create());
    node_->SetAttribute("Width", 100);
    node_->SetAttribute("Height", 50);
    Vl::VList* list = node_->GetList("EffectsList");
    for (const Item& preset : items) {
        Item* item = list->AddItem();
        *item = Item{{"DisplayEffects", "2"},
                     {"DisplayInterval", "5"},
                     {"ClearSreenEffects", "2"},
                     {"ClearInterval", "5"},
                     {"RemainInterval", "50"}};
        for (auto it = preset.cbegin(); it != preset.cend(); ++it)
            item->insert(it.key(), it.key() == "FileName" ? dir_.path() + "/" + it.value() : it.value());
    }
    return node_.get();
}

void PhotoPreviewTest::clearEffects_data() {
    QTest::addColumn<QString>("clear");
    QTest::addColumn<int>("played");
    QTest::addColumn<int>("ticksAfterHold");  // until the next item runs
    QTest::newRow("immediate clear is 42") << "1" << 42 << 1;
    QTest::newRow("don't clear: next item at once") << "41" << 41 << 0;
}

void PhotoPreviewTest::clearEffects() {
    QFETCH(QString, clear);
    QFETCH(int, played);
    QFETCH(int, ticksAfterHold);
    Area({{{"FileName", "red.png"}, {"ClearSreenEffects", clear}}, {{"FileName", "blue.png"}}});
    VShowWidget w(node_.get());
    Loaded(&w);
    QCOMPARE(w.clear_effect(), played);
    TickOut(&w, VShowWidget::DisplayPhase);
    QCOMPARE(w.phase(), VShowWidget::HoldStartPhase);
    Tick(&w);  // starts the hold
    QCOMPARE(w.frame_timer()->interval(), 5000);
    Tick(&w);  // the hold is over
    Tick(&w, ticksAfterHold);
    QCOMPARE(w.current_index(), 1);
    QCOMPARE(w.phase(), VShowWidget::DisplayPhase);
    Tick(&w);
    // Effect 2 moves the blue picture in from the right: with 41 its first
    // frame lies over the red one, otherwise over nothing.
    const QImage frame = w.pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(frame.pixel(10, 25), played == 41 ? qRgb(255, 0, 0) : QRgb(0));
}

void PhotoPreviewTest::displayImmediately() {
    Area({{{"FileName", "red.png"}, {"DisplayEffects", "1"}}});
    VShowWidget w(node_.get());
    Loaded(&w);
    Tick(&w);
    QCOMPARE(w.phase(), VShowWidget::HoldStartPhase);
    QCOMPARE(QColor(Centre(&w)), QColor(Qt::red));
}

void PhotoPreviewTest::stepAndHold() {
    // Effect 2 on a 100-pixel-wide picture has 100 frames.
    Area({{{"FileName", "red.png"}}});
    VShowWidget w(node_.get());
    Loaded(&w);
    QCOMPARE(w.frame_count(), 100);
    QVERIFY(qAbs(w.step() - 100.0 * 1000 / 500 / 30) < 1e-9);
    QCOMPARE(w.frame_timer()->interval(), 33);
    QVERIFY(w.frame_timer()->isActive());
    QCOMPARE(w.hold_time(), qint64(5000));
    Tick(&w, 15);
    QCOMPARE(w.phase(), VShowWidget::DisplayPhase);
    QVERIFY(qAbs(w.position() - 100) < 1e-6);
    TickOut(&w, VShowWidget::DisplayPhase);
    QCOMPARE(w.position(), 100.0);
    Tick(&w, 2);
    QCOMPARE(w.phase(), VShowWidget::ClearPhase);
    QCOMPARE(w.frame_timer()->interval(), 33);
}

void PhotoPreviewTest::displayTimeZeroStops() {
    Area({{{"FileName", "red.png"}, {"DisplayInterval", "0"}}, {{"FileName", "blue.png"}}});
    VShowWidget w(node_.get());
    Loaded(&w);
    QVERIFY(!w.frame_timer()->isActive());
    QCOMPARE(QColor(Centre(&w)), QColor(Qt::red));
    QCOMPARE(w.current_index(), 0);
}

void PhotoPreviewTest::loopingGif() {
    Area({{{"FileName", "anim.gif"}}});
    VShowWidget w(node_.get());
    Loaded(&w);
    QCOMPARE(w.movie()->state(), QMovie::Running);
    QSignalSpy restarted(w.movie(), &QMovie::started);
    QVERIFY(restarted.wait(5000));
    QCOMPARE(w.current_index(), 0);
    QVERIFY(!w.frame_timer()->isActive());
    QVERIFY(restarted.wait(5000));
}

void PhotoPreviewTest::missingSecondFile() {
    Area({{{"FileName", "red.png"}, {"ClearSreenEffects", "1"}}, {{"FileName", "gone.png"}}});
    VShowWidget w(node_.get());
    Loaded(&w);
    TickOut(&w, VShowWidget::DisplayPhase);
    Tick(&w, 3);
    QCOMPARE(w.current_index(), 1);
    QVERIFY(!w.frame_timer()->isActive());
    QVERIFY(!w.pixmap(Qt::ReturnByValue).isNull());
}

void PhotoPreviewTest::sizeWriteBack() {
    Area({{{"FileName", "red.png"}}});
    VShowWidget w(node_.get());
    Loaded(&w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A size from the node is not written back.
    node_->SetAttribute("Width", 60);
    QCOMPARE(w.width(), 60);
    QVERIFY(!w.resize_timer()->isActive());
    QTRY_VERIFY(!w.loading());
    QCOMPARE(w.frame_count(), 60);
    // A size from the canvas reaches the node 10 ms after the last change.
    QSignalSpy written(node_.get(), &Vl::VNode::AttributeChanged);
    w.resize(70, 30);
    w.resize(80, 40);
    QVERIFY(w.resize_timer()->isActive());
    QCOMPARE(node_->GetAttributeToInt("Width"), 60);
    QTRY_COMPARE(node_->GetAttributeToInt("Height"), 40);
    QCOMPARE(node_->GetAttributeToInt("Width"), 80);
    QCOMPARE(written.count(), 2);
    w.move(7, 9);
    QCOMPARE(node_->GetAttributeToInt("X"), 7);
    QCOMPARE(node_->GetAttributeToInt("Y"), 9);
}

void PhotoPreviewTest::hostileValues_data() {
    QTest::addColumn<Item>("item");
    QTest::addColumn<QString>("index");
    QTest::addColumn<qint64>("hold");
    QTest::newRow("effects -1") << Item{{"DisplayEffects", "-1"}, {"ClearSreenEffects", "-1"}} << "0"
                                << qint64(5000);
    QTest::newRow("effects 99") << Item{{"DisplayEffects", "99"}, {"ClearSreenEffects", "99"}} << "0"
                                << qint64(5000);
    QTest::newRow("intervals 0") << Item{{"ClearInterval", "0"}, {"RemainInterval", "0"}} << "0" << qint64(0);
    QTest::newRow("hold past the int range")
        << Item{{"RemainInterval", "21474837"}} << "0" << qint64(INT_MAX);
    QTest::newRow("intervals 999 999 999") << Item{{"DisplayInterval", "999999999"},
                                                   {"ClearInterval", "999999999"},
                                                   {"RemainInterval", "999999999"}}
                                           << "0" << qint64(INT_MAX);
    QTest::newRow("Index 3 of 2") << Item() << "3" << qint64(5000);
    QTest::newRow("negative hold") << Item{{"RemainInterval", "-5"}} << "-1" << qint64(0);
}

void PhotoPreviewTest::hostileValues() {
    QFETCH(Item, item);
    QFETCH(QString, index);
    QFETCH(qint64, hold);
    item.insert("FileName", "red.png");
    Area({item, {{"FileName", "blue.png"}}});
    node_->SetAttribute("Index", index);
    VShowWidget w(node_.get());
    Loaded(&w);
    QCOMPARE(w.current_index(), 0);
    QCOMPARE(w.hold_time(), hold);
    // Plays on without fault (under the sanitizers too).
    Tick(&w, 3000);
    QVERIFY(w.current_index() == 0 || w.current_index() == 1);
    QVERIFY(w.frame_timer()->interval() >= 0);
}

// A picture of 48 megapixels, as a PNG (whose reader cannot scale while it
// reads), is read beside the window: the canvas keeps turning meanwhile,
// shows the picture once read, and takes it as read on its next turn.
void PhotoPreviewTest::largePicture() {
    QImage large(8000, 6000, QImage::Format_RGB32);
    large.fill(Qt::red);
    QVERIFY(large.save(dir_.path() + "/large.png"));
    large = QImage();
    Area({{{"FileName", "large.png"}, {"DisplayEffects", "1"}}});
    VlTest::StallMeter meter;
    meter.Start();
    VShowWidget w(node_.get());
    w.show();
    QTRY_COMPARE_WITH_TIMEOUT(QColor(Centre(&w)), QColor(Qt::red), 60000);
    const VlTest::StallMeter::Stall stall = meter.Settle();
    QVERIFY2(stall.own_ms <= 300, qPrintable(QString::number(stall.own_ms)));
    // Its next turn at the same size reads no file.
    w.ResetEffect();
    QVERIFY(w.frame_timer()->isActive());
    QCOMPARE(meter.Take().own_ms, qint64(0));
}

void PhotoPreviewTest::picturesKeptWithinBudget_data() {
    QTest::addColumn<int>("areas");
    QTest::newRow("one area") << 1;
    QTest::newRow("three areas") << 3;
}

// Twenty photos in full-HD areas, 8 MB each once read: the previews of all
// areas together keep what the budget holds beyond their shown pictures,
// read ahead from the next one on, and the rest waits for its turn.
void PhotoPreviewTest::picturesKeptWithinBudget() {
    QFETCH(int, areas);
    using Vl::VNodePhoto::ScaledPictures;
    const QSize area(1920, 1080);
    const qint64 picture = qint64(area.width()) * area.height() * 4;
    QStringList photos;
    for (int i = 0; i < 20; ++i) {
        photos << dir_.filePath(QStringLiteral("photo%1.png").arg(i));
        if (QFileInfo::exists(photos.last()))
            continue;
        QImage small(48, 27, QImage::Format_RGB32);
        small.fill(QColor::fromHsv(i * 18, 255, 255));
        QVERIFY(small.save(photos.last()));
    }
    std::vector<std::unique_ptr<ScaledPictures>> caches;
    for (int a = 0; a < areas; ++a)
        caches.emplace_back(new ScaledPictures);
    for (auto& cache : caches) {
        bool pending = false;
        cache->Take(photos.first(), area, &pending);
        QTRY_VERIFY(!cache->busy());
        cache->Want(photos.mid(1), area);
    }
    qint64 total = 0;
    for (auto& cache : caches) {
        QTRY_VERIFY_WITH_TIMEOUT(!cache->busy(), 20000);
        // The shown one and the next, at least.
        QVERIFY2(cache->count() >= 2, qPrintable(QString::number(cache->count())));
        total += cache->bytes();
    }
    QVERIFY2(total <= ScaledPictures::kBudgetBytes + areas * picture,
             qPrintable(QStringLiteral("%1 MB kept").arg(total >> 20)));
    // The next one's turn: it was read ahead.
    bool pending = true;
    caches.front()->Take(photos.at(1), area, &pending);
    QVERIFY(!pending);
}

QTEST_MAIN(PhotoPreviewTest)
#include "tst_photopreview.moc"
