// Deleting a program or a screen in the editor takes the files of its
// sheet, clock, text and video areas with it, also of areas whose panel (or
// preview) was never shown; the areas left keep theirs. Files that a saved
// project names go only once the deletion is saved, and never while another
// open screen or saved project still names them.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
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
#include "vxmldataaccess.h"

namespace {

// The editing area of the text panel shown in window.
QTextEdit* TextEditor(VMainWindow& window) {
    for (QTextEdit* edit : window.findChild<QWidget*>("panel_dock")->findChildren<QTextEdit*>())
        if (edit->isVisible() && !edit->isReadOnly())
            return edit;
    return nullptr;
}

void Trigger(VMainWindow& window, const char* action) {
    QAction* act = window.findChild<QAction*>(action);
    QVERIFY(act);
    act->trigger();
}

QStringList Missing(const QStringList& files) {
    QStringList names;
    for (const QString& file : files)
        if (!QFile::exists(file))
            names << QFileInfo(file).fileName();
    return names;
}

QStringList Present(const QStringList& files) {
    QStringList names;
    for (const QString& file : files)
        if (QFile::exists(file))
            names << QFileInfo(file).fileName();
    return names;
}

}  // namespace

class TstAreaDeleting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void deletedAreasLeaveNoFiles_data();
    void deletedAreasLeaveNoFiles();
    void savedFilesGoWithTheSave_data();
    void savedFilesGoWithTheSave();
    void discardedDeletionReopensWhole();
    void fileTheEditorRefusesKeepsWhatItNames();

private:
    // A screen with one program; in it a sheet, a clock, a text and a video
    // area made by their plug-ins, each with its files, which go to *files.
    Vl::VNode* NewScreen();
    void AddAreas(Vl::VNode* program, const QString& tag, QStringList* files, bool clock = true);
    // A project file of two programs, the first one's files to *kept, the
    // second one's to *doomed. No clocks: a clock shown draws its glyphs
    // anew, under a new number, so its set on disk changes by looking.
    QString WriteProject(const QString& name, QStringList* kept, QStringList* doomed);
    QSettings* Settings() const { return Vl::VAppConfig::s_setting; }

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    // Each set of areas has glyph and video files of its own.
    int number_ = 4711;
};

void TstAreaDeleting::initTestCase() {
    QVERIFY(dir_.isValid());
    UseEditorFolders(dir_);
    Vl::VAppConfig::instance();
    // "Delete ... with everything in it?": yes; unsaved changes: discard.
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        answer.button = request.buttons & QMessageBox::Discard ? QMessageBox::Discard : QMessageBox::Yes;
        return answer;
    });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (int kind : {Vl::Area::kSheet, Vl::Area::kClock, Vl::Area::kText, Vl::Area::kVideo})
        QVERIFY(plugins_.Find(Vl::EN_Area, kind));
}

void TstAreaDeleting::cleanup() { Settings()->remove("SavePrompt"); }

Vl::VNode* TstAreaDeleting::NewScreen() {
    Vl::VNode* screen = plugins_.Find(Vl::EN_Screen, 0)->Create();
    screen->SetAttribute("width", 192);
    screen->SetAttribute("height", 64);
    screen->AddChild(plugins_.Find(Vl::EN_Program, 0)->Create());
    return screen;
}

void TstAreaDeleting::AddAreas(Vl::VNode* program, const QString& tag, QStringList* files, bool clock) {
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
    const QString number = QString::number(number_++);
    if (clock) {
        Vl::VNode* clock = plugins_.Find(Vl::EN_Area, Vl::Area::kClock)->Create();
        program->AddChild(clock);
        clock->SetAttribute("ImageNo", number, false);
        const QStringList glyphs = Vl::Clockzone::GlyphFiles(
            Vl::VAppConfig::OutputDir(), clock->GetAttributeToInt("OldClockType"), number);
        for (const QString& glyph : glyphs) {
            QFile file(glyph);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        *files << glyphs;
    }

    // The plug-in makes the document and the preview picture.
    Vl::VNode* text = plugins_.Find(Vl::EN_Area, Vl::Area::kText)->Create();
    program->AddChild(text);
    QFile document(text->GetAttribute("FileName"));
    QVERIFY(document.open(QIODevice::WriteOnly));
    document.write(QStringLiteral("<p>Words of %1</p>").arg(tag).toUtf8());
    document.close();
    *files << text->GetAttribute("FileName") << text->GetAttribute("PreviewImage");

    // A clip converted for the area, its one use counted.
    Vl::VNode* video = plugins_.Find(Vl::EN_Area, Vl::Area::kVideo)->Create();
    program->AddChild(video);
    const QString converted = QStringLiteral("%1R32_32.mp4").arg(number, 32, QLatin1Char('0'));
    Vl::VList::Item* item = video->GetList("tempList")->AddItem();
    item->insert("FileName", dir_.filePath("clip.mp4"));
    item->insert("md5Value", converted.left(32));
    item->insert("w", "32");
    item->insert("h", "32");
    item->insert("countedFile", converted);
    QSettings(Vl::VAppConfig::OutputDir() + "Config.ini", QSettings::IniFormat)
        .setValue("FILENAME/" + converted, 1);
    QFile clip(Vl::VAppConfig::OutputDir() + converted);
    QVERIFY(clip.open(QIODevice::WriteOnly));
    *files << clip.fileName();
}

QString TstAreaDeleting::WriteProject(const QString& name, QStringList* kept, QStringList* doomed) {
    std::unique_ptr<Vl::VNode> screen(NewScreen());
    screen->AddChild(plugins_.Find(Vl::EN_Program, 0)->Create());
    AddAreas(screen->children().first(), name + "-kept", kept, false);
    AddAreas(screen->children().last(), name + "-doomed", doomed, false);
    const QString path = dir_.filePath(name);
    if (QTest::currentTestFailed() || !Vl::VXmlDataAccess().Write(screen.get(), path))
        return QString();
    return path;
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

// A program of a saved project deleted (or the whole screen), then the
// project saved or not; with a copy of the project open beside it, the
// copy's program or screen deleted. What the deleted program's areas used
// stays while a saved project or an open screen names it, and goes once the
// deletion is saved and nothing names it; an area never saved frees its
// files at once.
void TstAreaDeleting::savedFilesGoWithTheSave_data() {
    QTest::addColumn<QString>("deleted");  // "program", "screen", "new program"
    QTest::addColumn<bool>("copy");        // deleted from a copy of the open project
    QTest::addColumn<bool>("save");        // Save after the deletion
    QTest::addColumn<bool>("stay");
    QTest::newRow("program, not saved") << "program" << false << false << true;
    QTest::newRow("program, saved") << "program" << false << true << false;
    QTest::newRow("screen") << "screen" << false << false << true;
    QTest::newRow("program of a copy, copy saved") << "program" << true << true << true;
    QTest::newRow("copy's screen") << "screen" << true << false << true;
    QTest::newRow("program added since the save") << "new program" << false << false << false;
}

void TstAreaDeleting::savedFilesGoWithTheSave() {
    QFETCH(QString, deleted);
    QFETCH(bool, copy);
    QFETCH(bool, save);
    QFETCH(bool, stay);
    QStringList kept, doomed;
    const QString name = QStringLiteral("p%1.qvx").arg(number_);
    const QString file = WriteProject(name, &kept, &doomed);
    QVERIFY(!file.isEmpty());
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    Vl::VNode* screen = window.screens().first();
    if (copy) {
        const QString twin = dir_.filePath("copy-of-" + name);
        QVERIFY(QFile::copy(file, twin));
        QVERIFY(window.OpenFile(twin));
        screen = window.screens().last();
    }
    if (deleted == "new program") {
        window.Select(screen);
        window.AddProgram();
        kept << doomed;
        doomed.clear();
        AddAreas(screen->children().last(), name + "-new", &doomed, false);
    }
    window.Select(deleted == "screen" ? screen : screen->children().last());
    Trigger(window, "delete_action");
    if (save) {
        window.Select(screen);
        Trigger(window, "save_action");
    }
    QCOMPARE(Missing(kept), QStringList());
    QCOMPARE(stay ? Missing(doomed) : Present(doomed), QStringList());
    QVERIFY(window.close());
    QCOMPARE(Missing(kept), QStringList());
    QCOMPARE(stay ? Missing(doomed) : Present(doomed), QStringList());
}

// A saved copy of the project, edited by hand past what the editor opens,
// still names the files of the program deleted from the original and
// saved: they stay.
void TstAreaDeleting::fileTheEditorRefusesKeepsWhatItNames() {
    QStringList kept, doomed;
    const QString file = WriteProject("refused.qvx", &kept, &doomed);
    QVERIFY(!file.isEmpty());
    const QString twin = dir_.filePath("refused-copy.qvx");
    QVERIFY(QFile::copy(file, twin));
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(twin));
    QVERIFY(window.OpenFile(file));
    window.Select(window.screens().first());
    Trigger(window, "delete_action");
    QCOMPARE(window.screens().size(), 1);
    QFile edited(twin);
    QVERIFY(edited.open(QIODevice::ReadWrite));
    QByteArray xml = edited.readAll();
    QVERIFY(xml.contains("<Attribute Name=\"height\">32</Attribute>"));
    xml.replace("<Attribute Name=\"height\">32</Attribute>",
                "<Attribute Name=\"height\">4294967360</Attribute>");
    QVERIFY(edited.resize(0) && edited.write(xml) == xml.size());
    edited.close();

    Vl::VNode* screen = window.screens().first();
    window.Select(screen->children().last());
    Trigger(window, "delete_action");
    window.Select(screen);
    Trigger(window, "save_action");
    QCOMPARE(Missing(kept + doomed), QStringList());
}

// The user deletes a program of a saved screen, quits and answers Discard
// in the real question box: reopened, the program's text is there.
void TstAreaDeleting::discardedDeletionReopensWhole() {
    Settings()->setValue("SavePrompt", true);
    QStringList kept, doomed;
    const QString file = WriteProject("discarded.qvx", &kept, &doomed);
    QVERIFY(!file.isEmpty());
    const QByteArray saved = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    {
        VMainWindow window(&plugins_, &directory_);
        window.show();
        QVERIFY(window.OpenFile(file));
        window.Select(window.screens().first()->children().last());
        Trigger(window, "delete_action");
        QCOMPARE(window.screens().first()->children().size(), 1);

        Vl::VDialogs::Handler handler = Vl::VDialogs::SetHandler({});
        QStringList questions;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                questions << box->text();
                box->button(QMessageBox::Discard)->click();
            }
        });
        answer.start(10);
        QVERIFY(window.close());
        answer.stop();
        Vl::VDialogs::SetHandler(handler);
        QCOMPARE(questions.size(), 1);
    }
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), saved);
    QCOMPARE(Missing(kept + doomed), QStringList());

    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    Vl::VNode* program = window.screens().first()->children().last();
    Vl::VNode* text = nullptr;
    for (Vl::VNode* area : program->children())
        if (area->type() == Vl::Area::kText)
            text = area;
    QVERIFY(text);
    window.Select(text);
    QTextEdit* editor = TextEditor(window);
    QVERIFY(editor);
    QVERIFY2(editor->placeholderText().isEmpty(), qPrintable(editor->placeholderText()));
    QVERIFY2(editor->toPlainText().contains("Words of discarded.qvx-doomed"),
             qPrintable(editor->toPlainText()));
}

QTEST_MAIN(TstAreaDeleting)
#include "tst_areadeleting.moc"
