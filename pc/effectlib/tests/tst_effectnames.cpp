// The editor's effect names: fixed lengths, the texts as the user sees
// them, and a refresh when the language changes.
#include "vdynamicimage.h"
#include "veffectnames.h"
#include "vtranslation.h"

#include <QtTest>

using Vl::VDynamicImage;
using Vl::VEffectNames;

// QtTest runs the slots in the order they are declared, and that matters here: untranslatedTexts
// expects the source texts, so it comes before followsTheLanguage, which switches the shared
// VTranslation and switches it back at its end.
class TestEffectNames : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before the other slots, so the variable is set before a test asks for
    // VTranslation.
    void initTestCase() {
        // The tiny catalogue lies in <build>/translations, as an application
        // folder would hold it.
        qputenv("VL_APP_DIR", QByteArray(VL_TEST_APP_DIR));
        // A failure here skips the remaining tests; without the check, a missing catalogue would
        // show only later, as wrong texts in followsTheLanguage.
        QVERIFY(QFile::exists(QStringLiteral(VL_TEST_APP_DIR "/translations/vl_zh_CN.qm")));
    }

    // The rows cover both ends of each list and mirrored pairs such as row 14, "Top Left Cover"
    // for display but "Bottom Right Cover" for clear. Spellings such as "Horizonal" are compared
    // as they stand, because the source text is the key into the catalogue.
    void untranslatedTexts_data() {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::newRow("display random") << false << 0 << "Random";
        QTest::newRow("display move left") << false << 2 << "Move Left";
        QTest::newRow("display 14") << false << 14 << "Top Left Cover";
        QTest::newRow("display 24") << false << 24 << "Anticlockwise cover";
        QTest::newRow("display 30") << false << 30 << "Horizonal Checkerboard";
        QTest::newRow("display last") << false << 40 << "Overturn";
        QTest::newRow("clear random") << true << 0 << "Random";
        QTest::newRow("clear 1") << true << 1 << "Immediately Clear";
        QTest::newRow("clear move right") << true << 2 << "Move Right";
        QTest::newRow("clear 14") << true << 14 << "Bottom Right Cover";
        QTest::newRow("clear 30") << true << 30 << "Horizonal Checkerboard";
        QTest::newRow("clear 38") << true << 38 << "Movie Down";
        QTest::newRow("clear last") << true << 41 << "Don't Clear Screen";
    }
    void untranslatedTexts() {
        QFETCH(bool, clear);
        QFETCH(int, row);
        QFETCH(QString, text);
        const QStringList& list = clear ? VEffectNames::ClearList() : VEffectNames::DisplayList();
        // Comes before at(row), which asserts on an index past the end; a failed QCOMPARE leaves
        // the function.
        QCOMPARE(list.size(), clear ? 42 : 41);
        QCOMPARE(list.at(row), text);
    }

    void followsTheLanguage() {
        Vl::VTranslation* translation = Vl::VTranslation::instance();
        QStringList& display = VEffectNames::DisplayList();
        QStringList& clear = VEffectNames::ClearList();
        // Compares addresses, not contents: the references kept above must still name the lists
        // that later calls refill.
        QCOMPARE(&VEffectNames::DisplayList(), &display);
        QCOMPARE(&VEffectNames::ClearList(), &clear);

        // Like a chooser, refresh on the signal; the references kept above
        // see the new texts.
        int refreshed = 0;
        connect(translation, &Vl::VTranslation::LanguageChanged, this, [&] {
            VEffectNames::DisplayList();
            VEffectNames::ClearList();
            ++refreshed;
        });
        QVERIFY(translation->SetLanguage(QStringLiteral("2052")));
        // No event loop runs between SetLanguage and this line, so the signal has to be delivered
        // before that call returns.
        QCOMPARE(refreshed, 1);
        QCOMPARE(display.size(), 41);
        QCOMPARE(clear.size(), 42);
        QCOMPARE(display.at(2), QString::fromUtf8("左移"));
        // Clear row 3 and display row 2 share the source text "Move Left", so one catalogue entry
        // serves both.
        QCOMPARE(clear.at(3), QString::fromUtf8("左移"));
        QCOMPARE(clear.at(1), QString::fromUtf8("立即清除"));
        QCOMPARE(display.at(3), QStringLiteral("Move Right"));  // not in the catalogue

        QVERIFY(translation->SetLanguage(QStringLiteral("1033")));
        QCOMPARE(refreshed, 2);
        QCOMPARE(display.at(2), QStringLiteral("Move Left"));
        QCOMPARE(clear.at(1), QStringLiteral("Immediately Clear"));
    }

    // Row 1 of the clear list plays effect 42 (every frame empty); row 41
    // plays no clear: the finished page stays.
    void clearRowsAtTheEnds() {
        VDynamicImage engine;
        engine.set_alpha(1);
        QImage page(16, 8, QImage::Format_ARGB32);
        page.fill(Qt::red);
        engine.Init(page, VDynamicImage::EN_ImmediatelyClear, QSize());
        // 0u is a fully transparent pixel; opaque black would be 0xff000000.
        QCOMPARE(engine.GetFrame(2).toImage().pixel(3, 3), 0u);
        QCOMPARE(engine.GetFrame(0).toImage().pixel(3, 3), 0u);
        engine.set_effect(VDynamicImage::EN_DontClearScreen, QSize());
        QCOMPARE(engine.GetFrame(0).toImage().pixel(3, 3), qRgb(255, 0, 0));
    }
};

QTEST_MAIN(TestEffectNames)
#include "tst_effectnames.moc"
