// Deleting a program or a screen in the editor takes the files of its
// sheet, clock and text areas with it, also of areas whose panel (or
// preview) was never shown; the areas left keep theirs.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "areakind.h"
#include "areakinds.h"
#include "glyphset.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"

class TstAreaDeleting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void deletedAreasLeaveNoFiles_data();
    void deletedAreasLeaveNoFiles();

private:
    // A screen with one program; in it a sheet, a clock and a text area
    // made by their plug-ins, each with its files, which go to *files.
    Vl::VNode* NewScreen();
    void AddAreas(Vl::VNode* program, const QString& tag, QStringList* files);

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
};

void TstAreaDeleting::initTestCase() {
    QVERIFY(dir_.isValid());
    UseEditorFolders(dir_);
    Vl::VAppConfig::instance();
    // "Delete ... with everything in it?": yes.
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer answer;
        answer.button = QMessageBox::Yes;
        return answer;
    });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (int kind : {Vl::Area::kSheet, Vl::Area::kClock, Vl::Area::kText})
        QVERIFY(plugins_.Find(Vl::EN_Area, kind));
}

Vl::VNode* TstAreaDeleting::NewScreen() {
    Vl::VNode* screen = plugins_.Find(Vl::EN_Screen, 0)->Create();
    screen->SetAttribute("width", 192);
    screen->SetAttribute("height", 64);
    screen->AddChild(plugins_.Find(Vl::EN_Program, 0)->Create());
    return screen;
}

void TstAreaDeleting::AddAreas(Vl::VNode* program, const QString& tag, QStringList* files) {
    // Pages of the area's size, as a conversion left them.
    Vl::VNode* sheet = plugins_.Find(Vl::EN_Area, Vl::Area::kSheet)->Create();
    program->AddChild(sheet);
    auto* pages = new Vl::VList("FileList");
    sheet->SetList("FileList", pages);
    for (int k = 0; k < 2; ++k) {
        const QString name = QStringLiteral("excel-%1-%2.png").arg(tag).arg(k);
        pages->AddItem()->insert("FileName", name);
        QImage page(32, 32, QImage::Format_ARGB32);
        page.fill(Qt::red);
        QVERIFY(page.save(Vl::VAppConfig::ExcelImageDir() + name));
        *files << Vl::VAppConfig::ExcelImageDir() + name;
    }

    // A glyph set, as a send rendered it.
    Vl::VNode* clock = plugins_.Find(Vl::EN_Area, Vl::Area::kClock)->Create();
    program->AddChild(clock);
    const QString number = tag == "doomed" ? "4711" : "4712";
    clock->SetAttribute("ImageNo", number, false);
    const QStringList glyphs = Vl::Clockzone::GlyphFiles(Vl::VAppConfig::OutputDir(),
                                                         clock->GetAttributeToInt("OldClockType"), number);
    for (const QString& glyph : glyphs) {
        QFile file(glyph);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    *files << glyphs;

    // The plug-in makes the document and the preview picture.
    Vl::VNode* text = plugins_.Find(Vl::EN_Area, Vl::Area::kText)->Create();
    program->AddChild(text);
    *files << text->GetAttribute("FileName") << text->GetAttribute("PreviewImage");
}

void TstAreaDeleting::deletedAreasLeaveNoFiles_data() {
    QTest::addColumn<bool>("whole_screen");
    // Shown on the canvas, no area's panel shown.
    QTest::newRow("program") << false;
    // Nothing of it shown.
    QTest::newRow("screen") << true;
}

void TstAreaDeleting::deletedAreasLeaveNoFiles() {
    QFETCH(bool, whole_screen);
    VMainWindow window(&plugins_, &directory_);
    Vl::VNode* doomed_screen = NewScreen();
    Vl::VNode* kept_screen = NewScreen();
    Vl::VNode* doomed = doomed_screen->children().first();
    QStringList gone, kept;
    AddAreas(doomed, "doomed", &gone);
    AddAreas(kept_screen->children().first(), "kept", &kept);
    if (QTest::currentTestFailed())
        return;
    window.AddScreen(doomed_screen);
    window.AddScreen(kept_screen);
    for (const QString& file : gone + kept)
        QVERIFY2(QFile::exists(file), qPrintable(file));

    window.Select(whole_screen ? doomed_screen : doomed);
    window.DeleteNode();
    QStringList left, went;
    for (const QString& file : gone)
        if (QFile::exists(file))
            left << QFileInfo(file).fileName();
    for (const QString& file : kept)
        if (!QFile::exists(file))
            went << QFileInfo(file).fileName();
    QCOMPARE(left, QStringList());
    QCOMPARE(went, QStringList());
}

QTEST_MAIN(TstAreaDeleting)
#include "tst_areadeleting.moc"
