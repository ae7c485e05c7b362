// The page stand-in plug-ins: found for text and picture areas, they show
// the area's pages in order, each for its hold time, and report every full
// pass to the play controller.
#include "vappconfig.h"
#include "vlist.h"
#include "vnode.h"
#include "vplay.h"
#include "vpluginmanager.h"
#include "vltestsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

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
        QTest::newRow("spreadsheet") << 8 << false;
    }
    void servesTextAndPictureAreas() {
        QFETCH(int, type);
        QFETCH(bool, served);
        QCOMPARE(Vl::VPluginManager::instance()->HavePlugin(Vl::EN_Area, type), served);
    }

    void pagesInOrderThenCompletion() {
        const QString factory = Vl::VAppConfig::instance()->FactoryDir();
        Vl::VNode area(Vl::EN_Area, 2);
        area.SetAttribute("X", "4");
        area.SetAttribute("Y", "2");
        area.SetAttribute("Width", "8");
        area.SetAttribute("Height", "8");
        auto* list = new Vl::VList("EffectsList");
        area.SetList("EffectsList", list);
        const int holds[] = {3, 1};  // tenths of a second
        for (int i = 0; i < 2; ++i) {
            QImage page(8, 8, QImage::Format_ARGB32);
            page.fill(i ? Qt::green : Qt::red);
            QDir().mkpath(factory + "/sub");
            QVERIFY(page.save(factory + QString("/sub/p%1.png").arg(i)));
            Vl::VList::Item* item = list->AddItem();
            item->insert("FileName", QString("/sub/p%1.png").arg(i));
            item->insert("RemainInterval", QString::number(holds[i]));
        }
        std::unique_ptr<QWidget> widget(Vl::VPluginManager::instance()->GetShowWidget(&area));
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), QRect(4, 2, 8, 8));
        widget->show();

        Vl::VPlay* play = Vl::VPlay::instance();
        QSignalSpy next(play, &Vl::VPlay::PlayNext);
        auto shown = [&] { return widget->grab().toImage().pixel(4, 4); };
        QElapsedTimer t;
        t.start();
        play->Play({area.id()}, -1, 2);
        QTRY_COMPARE(shown(), qRgb(255, 0, 0));
        QTRY_COMPARE(shown(), qRgb(0, 255, 0));
        QVERIFY2(t.elapsed() >= 250, qPrintable(QString::number(t.elapsed())));
        QTRY_COMPARE(shown(), qRgb(255, 0, 0));  // the second pass begins
        QCOMPARE(next.count(), 0);               // one pass of two reported
        QTRY_COMPARE_WITH_TIMEOUT(next.count(), 1, 2000);
        QVERIFY2(t.elapsed() >= 750, qPrintable(QString::number(t.elapsed())));

        // Stopped, the pages stay as they are.
        play->SetState(Vl::EN_Stop);
        const QRgb now = shown();
        QTest::qWait(500);
        QCOMPARE(shown(), now);
    }

private:
    VlTest::TempCardRoot root_;
};

QTEST_MAIN(TestPageStandin)
#include "tst_pagestandin.moc"
