// Deleting a program or a screen in the editor, or an area that stops using
// files (a video row removed, another sheet picked). In the editor's own
// folders: what no saved project file ever named (areas never saved, a
// duplicate never saved) goes with its area; what a send makes again
// (sheet pages, glyph images, converted videos) goes once the change is
// saved and no open screen names it; a document a saved project file named
// stays, since project files anywhere (copies, on drives not mounted, in
// folders not readable, forgotten ones) may name it by its absolute name. A
// file that an area keeps beside its project file goes once the deletion is
// saved and no project file in that folder and no open screen names it; a
// project file there that cannot be read, or is not read in time, keeps it,
// and the window says why.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QStatusBar>
#include <QtTest>

#include <limits.h>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "areadeleting.h"
#include "areakind.h"
#include "areakinds.h"
#include "documentwait.h"
#include "glyphset.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "sampleareas.h"
#include "standinoffice.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vxmldataaccess.h"

namespace {

// The editing area of the text panel shown in window.
QTextEdit* TextEditor(VMainWindow& window) {
    if (!VlTest::DocumentsIn(&window))
        return nullptr;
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

// Of files, those a send makes again when they are missing (sheet pages,
// glyph images, converted videos), or the others (documents and their
// previews).
QStringList MadeAgain(const QStringList& files, bool made_again = true) {
    QStringList of;
    for (const QString& file : files)
        if ((file.contains("/excelimage/") || file.contains("/outputpath/")) == made_again)
            of << file;
    return of;
}
QStringList Documents(const QStringList& files) { return MadeAgain(files, false); }

// Waits, on their signal, for the decisions under way.
bool Decided(const VDeletedFiles& files) {
    QSignalSpy decided(&files, &VDeletedFiles::Decided);
    while (files.Reading())
        if (!decided.wait(10000))
            return false;
    return true;
}

// A file each text area keeps beside its project file ("<document>.own"),
// as a plug-in of that kind would, while owner lives.
void KeepOwnFiles(QObject* owner) {
    Vl::Area::OnDeleting(owner, Vl::Area::kText, Vl::Area::Files::kWork, [](Vl::VNode* area) {
        const Vl::VNode* screen = area->GetRelationNode(Vl::EN_Screen);
        const QString project = screen ? screen->GetShadowAttribute("file") : QString();
        if (project.isEmpty())
            return QStringList();
        return QStringList{QFileInfo(project).absolutePath() + "/" +
                           QFileInfo(area->GetAttribute("FileName")).completeBaseName() + ".own"};
    });
}

// The own files in folder of the text areas whose files are among files.
QStringList OwnFiles(const QString& folder, const QStringList& files) {
    QStringList own;
    for (const QString& f : files)
        if (f.endsWith(".html"))
            own << folder + "/" + QFileInfo(f).completeBaseName() + ".own";
    return own;
}

// Root reads any folder, whatever its mode: the test gives up reading past
// modes while it lives, and takes it back after.
class NoReadingPastModes {
public:
    NoReadingPastModes() { Set(false); }
    ~NoReadingPastModes() { Set(true); }

private:
    static void Set(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (syscall(SYS_capget, &header, data) != 0)
            return;
        const quint32 mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        data[0].effective = on ? data[0].effective | (data[0].permitted & mask) : data[0].effective & ~mask;
        syscall(SYS_capset, &header, data);
    }
};

// Shows window with the project file open and deletes its second program;
// its screen, or null where a step failed.
Vl::VNode* DeleteSecondProgram(VMainWindow& window, const QString& file) {
    window.show();
    if (!window.OpenFile(file))
        return nullptr;
    Vl::VNode* screen = window.screens().last();
    window.Select(screen->children().last());
    Trigger(window, "delete_action");
    return QTest::currentTestFailed() ? nullptr : screen;
}

// The words of the text area of program's second program, as the window's
// text panel shows them; empty, with the panel's notice in *notice, when
// its document is missing.
QString SecondProgramWords(VMainWindow& window, QString* notice) {
    Vl::VNode* program = window.screens().first()->children().last();
    for (Vl::VNode* area : program->children())
        if (area->type() == Vl::Area::kText) {
            window.Select(area);
            QTextEdit* editor = TextEditor(window);
            if (!editor)
                return QString();
            *notice = editor->placeholderText();
            return editor->toPlainText();
        }
    return QString();
}

}  // namespace

class TstAreaDeleting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void deletedAreasOfNewScreens_data();
    void deletedAreasOfNewScreens();
    void unsavedDuplicatesGo();
    void savedDeletions_data();
    void savedDeletions();
    void discardedDeletionReopensWhole();
    void fileTheEditorRefusesKeepsWhatItNames();
    void otherProjectsKeepTheDocuments_data();
    void otherProjectsKeepTheDocuments();
    void filesAnAreaStopsUsing_data();
    void filesAnAreaStopsUsing();
    void filesBesideTheProject_data();
    void filesBesideTheProject();
    void heldReaders();
    void closedRightAfterASave();

private:
    // A screen with one program; in it a sheet, a clock, a temperature, a
    // text and a video area made by their plug-ins, each with its files,
    // which go to *files; no clock or temperature area unless clock.
    Vl::VNode* NewScreen();
    void AddAreas(Vl::VNode* program, const QString& tag, QStringList* files, bool clock = true);
    // A project file of two programs, the first one's files to *kept, the
    // second one's to *doomed. No clocks: a clock shown draws its glyphs
    // anew, under a new number, so its set on disk changes by looking.
    // In folder (below the test's own) when given.
    QString WriteProject(const QString& name, QStringList* kept, QStringList* doomed,
                         const QString& folder = QString());
    // The program, or an area of kind in it, as the window shows it.
    static Vl::VNode* AreaOf(Vl::VNode* program, int kind);
    QSettings* Settings() const { return Vl::VAppConfig::s_setting; }

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    // Each set of areas has glyph and video files of its own.
    int number_ = 4711;
    // What the file dialogs answer.
    QString picked_;
    std::unique_ptr<VlTest::StandInOffice> office_;
};

void TstAreaDeleting::initTestCase() {
    QVERIFY(dir_.isValid());
    UseEditorFolders(dir_);
    Vl::VAppConfig::instance();
    // "Delete ... with everything in it?": yes; a playlist row: OK;
    // unsaved changes: discard.
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        answer.button = request.buttons & QMessageBox::Discard ? QMessageBox::Discard
                        : request.buttons & QMessageBox::Ok    ? QMessageBox::Ok
                                                               : QMessageBox::Yes;
        answer.path = picked_;
        return answer;
    });
    // Sheets convert through the office suite's stand-in, at once.
    office_.reset(new VlTest::StandInOffice(QStringLiteral("0")));
    office_->Install();
    QFile sheet(dir_.filePath("second.fods"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write(VlTest::ColouredRowsSheet());
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (int kind :
         {Vl::Area::kSheet, Vl::Area::kClock, Vl::Area::kText, Vl::Area::kVideo, Vl::Area::kTemperature})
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

        // A temperature area's glyph images, as a send rendered them.
        Vl::VNode* temperature = plugins_.Find(Vl::EN_Area, Vl::Area::kTemperature)->Create();
        program->AddChild(temperature);
        for (const char* key :
             {"ToptextImage", "NumberImage", "PointImage", "UnitIMageS", "UnitIMageH", "SymbolIMage"}) {
            const QString glyph = Vl::VAppConfig::OutputDir() + temperature->GetAttribute(key);
            QFile file(glyph);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(glyph));
            *files << glyph;
        }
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
    // A whole video: the plug-in removes a converted file that is cut.
    const QString clip = Vl::VAppConfig::OutputDir() + converted;
    QVERIFY(QFile::copy(QStringLiteral(VL_SOURCE_DIR "/plugins/videozone/tests/data/tall.mp4"), clip));
    *files << clip;
}

QString TstAreaDeleting::WriteProject(const QString& name, QStringList* kept, QStringList* doomed,
                                      const QString& folder) {
    std::unique_ptr<Vl::VNode> screen(NewScreen());
    screen->AddChild(plugins_.Find(Vl::EN_Program, 0)->Create());
    AddAreas(screen->children().first(), name + "-kept", kept, false);
    AddAreas(screen->children().last(), name + "-doomed", doomed, false);
    const QString path = dir_.filePath(folder.isEmpty() ? name : folder + "/" + name);
    if (QTest::currentTestFailed() || !QDir().mkpath(QFileInfo(path).path()) ||
        !Vl::VXmlDataAccess().Write(screen.get(), path))
        return QString();
    return path;
}

// Screens saved nowhere: the deleted areas' files go with them, documents
// too, as no saved project file ever named them; the other screen's stay,
// also those a deleted duplicate of its program named too (a clock's glyph
// set).
void TstAreaDeleting::deletedAreasOfNewScreens_data() {
    QTest::addColumn<QString>("deleted");
    // Shown on the canvas, no area's panel shown.
    QTest::newRow("program") << "program";
    // Nothing of it shown.
    QTest::newRow("screen") << "screen";
    QTest::newRow("duplicate of the other screen's program") << "duplicate";
}

void TstAreaDeleting::deletedAreasOfNewScreens() {
    QFETCH(QString, deleted);
    VMainWindow window(&plugins_, &directory_);
    Vl::VNode* doomed_screen = NewScreen();
    Vl::VNode* kept_screen = NewScreen();
    QStringList gone, kept;
    AddAreas(doomed_screen->children().first(), "doomed", &gone);
    AddAreas(kept_screen->children().first(), "kept", &kept);
    if (QTest::currentTestFailed())
        return;
    window.AddScreen(doomed_screen);
    window.AddScreen(kept_screen);
    for (const QString& file : gone + kept)
        QVERIFY2(QFile::exists(file), qPrintable(file));

    if (deleted == "duplicate") {
        window.Select(kept_screen->children().first());
        window.Duplicate();
        Vl::VNode* copy = kept_screen->children().last();
        Vl::VNode* text = AreaOf(copy, Vl::Area::kText);
        QVERIFY(text);
        // The other screen's stay, and what the original program names and
        // has once shown (a clock shown draws its set anew).
        kept = gone;
        gone = QStringList{text->GetAttribute("FileName"), text->GetAttribute("PreviewImage")};
        QCOMPARE(Missing(gone), QStringList());
        window.Select(copy);
        QStringList named;
        emit Vl::VNotify::instance()->NamingFiles(kept_screen->children().first(), &named);
        for (const QString& file : named)
            if (QFile::exists(file))
                kept << file;
    } else {
        window.Select(deleted == "screen" ? doomed_screen : doomed_screen->children().first());
    }
    window.DeleteNode();
    QCOMPARE(Present(gone), QStringList());
    QCOMPARE(Missing(kept), QStringList());
    QCoreApplication::processEvents();
    QCOMPARE(Missing(kept), QStringList());
}

// A program of a saved project duplicated and the copy deleted, three times,
// the project saved after each: the copies' documents and previews, named
// by no saved project file, go with them, and the work folder is as it was.
void TstAreaDeleting::unsavedDuplicatesGo() {
    QStringList kept, doomed;
    const QString file = WriteProject(QStringLiteral("d%1.qvx").arg(number_), &kept, &doomed);
    QVERIFY(!file.isEmpty());
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    Vl::VNode* screen = window.screens().first();
    const auto work = [] {
        QStringList files;
        QDirIterator it(Vl::VAppConfig::WorkDir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        return files;
    };
    const QStringList before = work();
    for (int round = 0; round < 3; ++round) {
        Vl::VNode* original = screen->children().last();
        window.Select(original);
        Trigger(window, "duplicate_action");
        QCOMPARE(screen->children().size(), 3);
        Vl::VNode* copy = screen->children().last();
        QVERIFY(copy != original);
        Vl::VNode* text = AreaOf(copy, Vl::Area::kText);
        QVERIFY(text);
        const QStringList copies{text->GetAttribute("FileName"), text->GetAttribute("PreviewImage")};
        QCOMPARE(Missing(copies), QStringList());
        QVERIFY(!doomed.contains(copies.first()));
        window.Select(copy);
        Trigger(window, "delete_action");
        QCOMPARE(Present(copies), QStringList());
        window.Select(screen);
        Trigger(window, "save_action");
        QVERIFY(Decided(window.deleted_files()));
        QCOMPARE(Missing(kept + doomed), QStringList());
    }
    QCOMPARE(work(), before);
}

// A program of a saved project deleted (or the whole screen), then the
// project saved or not; with a copy of the project open beside it, the
// copy's program or screen deleted; a program added since the save. Of what
// the deleted program's areas used in the editor's folders, the documents
// stay; what a send makes again goes with the deletion's save, when no open
// screen names it; what no saved project named goes with the program.
void TstAreaDeleting::savedDeletions_data() {
    QTest::addColumn<QString>("deleted");  // "program", "screen", "new program"
    QTest::addColumn<bool>("copy");        // deleted from a copy of the open project
    QTest::addColumn<bool>("save");        // Save after the deletion
    QTest::addColumn<QString>("goes");     // of the program's files: "none", "made again", "all"
    QTest::newRow("program, not saved") << "program" << false << false << "none";
    QTest::newRow("program, saved") << "program" << false << true << "made again";
    QTest::newRow("screen") << "screen" << false << false << "none";
    QTest::newRow("program of a copy, copy saved") << "program" << true << true << "none";
    QTest::newRow("copy's screen") << "screen" << true << false << "none";
    QTest::newRow("program added since the save") << "new program" << false << false << "all";
    QTest::newRow("program added since the save, saved") << "new program" << false << true << "all";
}

void TstAreaDeleting::savedDeletions() {
    QFETCH(QString, deleted);
    QFETCH(bool, copy);
    QFETCH(bool, save);
    QFETCH(QString, goes);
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
    const QStringList gone = goes == "all"          ? doomed
                             : goes == "made again" ? MadeAgain(doomed)
                                                    : QStringList();
    QStringList stay = kept;
    for (const QString& f : doomed)
        if (!gone.contains(f))
            stay << f;
    window.Select(deleted == "screen" ? screen : screen->children().last());
    Trigger(window, "delete_action");
    // Only what no saved project named goes before the save.
    QCOMPARE(Present(goes == "all" ? gone : QStringList()), QStringList());
    QCOMPARE(Missing(goes == "all" ? stay : kept + doomed), QStringList());
    if (save) {
        window.Select(screen);
        Trigger(window, "save_action");
    }
    QVERIFY(Decided(window.deleted_files()));
    QCOMPARE(Present(gone), QStringList());
    QCOMPARE(Missing(stay), QStringList());
    QVERIFY(window.close());
    QCOMPARE(Present(gone), QStringList());
    QCOMPARE(Missing(stay), QStringList());
}

// A saved copy of the project beside it, edited by hand past what the
// editor opens, still names the files beside it of the program deleted from
// the original and saved: they stay.
void TstAreaDeleting::fileTheEditorRefusesKeepsWhatItNames() {
    QObject own_files;
    KeepOwnFiles(&own_files);
    QStringList kept, doomed;
    const QString file = WriteProject("refused.qvx", &kept, &doomed, "refused");
    QVERIFY(!file.isEmpty());
    const QStringList own = OwnFiles(QFileInfo(file).path(), doomed);
    QCOMPARE(own.size(), 1);
    QFile made(own.first());
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.close();
    const QString twin = QFileInfo(file).path() + "/refused-copy.qvx";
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
    QVERIFY(Decided(window.deleted_files()));
    QCOMPARE(Missing(own + kept + Documents(doomed)), QStringList());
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

Vl::VNode* TstAreaDeleting::AreaOf(Vl::VNode* program, int kind) {
    for (Vl::VNode* area : program->children())
        if (area->type() == kind)
            return area;
    return nullptr;
}

// A program whose documents live in the work folder (a new or duplicated
// one) is deleted from a project and the deletion saved, while another
// project names the same files: one the editor saw in an earlier session,
// or one it cannot see (a copy never opened, on a drive not mounted, in a
// folder it cannot read, dropped from or reset out of the recent list), or
// none at all. Its document and the document's preview stay, and the other
// project, opened afterwards, shows its text; its sheet pages and converted
// clip, which the other project's next send makes again, go.
void TstAreaDeleting::otherProjectsKeepTheDocuments_data() {
    QTest::addColumn<QString>("other");
    QTest::newRow("the folder copied, the original opened in an earlier session") << "cp -r";
    QTest::newRow("saved as into another folder in an earlier session") << "save as";
    QTest::newRow("a copy beside it, never opened") << "copy beside";
    QTest::newRow("a project beside it that does not read") << "broken beside";
    QTest::newRow("no other project") << "none";
    QTest::newRow("a copy in a folder never opened") << "never opened";
    QTest::newRow("a copy on a drive not mounted") << "not mounted";
    QTest::newRow("a copy in a folder the user cannot read") << "unreadable";
    QTest::newRow("a copy dropped from the recent list") << "dropped";
    QTest::newRow("a copy forgotten by Reset Setting") << "reset";
}

void TstAreaDeleting::otherProjectsKeepTheDocuments() {
    QFETCH(QString, other);
    QStringList kept, doomed;
    const QString name = QStringLiteral("o%1.qvx").arg(number_);
    // Each case in a folder of its own, so that no other case's files count.
    const QString original = WriteProject(name, &kept, &doomed, name.chopped(4) + "/a");
    QVERIFY(!original.isEmpty());
    QString edited = original;
    QString other_project;  // the other project file, when there is one
    const QString b_folder = dir_.filePath(name.chopped(4) + "/b");
    const QString b = b_folder + "/" + name;

    if (other == "cp -r") {
        QCOMPARE(QProcess::execute("cp", {"-r", QFileInfo(original).path(), b_folder}), 0);
        edited = b;
        other_project = original;
        VMainWindow earlier(&plugins_, &directory_);
        QVERIFY(earlier.OpenFile(original));
    } else if (other == "save as") {
        const QString c = dir_.filePath(name.chopped(4) + "/c/" + name);
        QVERIFY(QDir().mkpath(QFileInfo(c).path()));
        VMainWindow earlier(&plugins_, &directory_);
        QVERIFY(earlier.OpenFile(original));
        picked_ = c;
        Trigger(earlier, "save_as_action");
        picked_.clear();
        QVERIFY(QFile::exists(c));
        edited = c;
        other_project = original;
    } else if (other == "copy beside") {
        other_project = QFileInfo(original).path() + "/copy of " + name;
        QVERIFY(QFile::copy(original, other_project));
    } else if (other == "broken beside") {
        QFile broken(QFileInfo(original).path() + "/broken.qvx");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("<Node Level=\"1\" Type=\"0\"><Attribute Name=\"width\">19");
    } else if (other != "none") {
        QCOMPARE(QProcess::execute("cp", {"-r", QFileInfo(original).path(), b_folder}), 0);
        other_project = b;
        // The user's folder lists no names, but a project file opened from
        // it before still opens.
        QString opened = b;
        if (other == "unreadable") {
            QStringList its_own;
            opened = WriteProject("opened.qvx", &its_own, &its_own, name.chopped(4) + "/b");
            QVERIFY(!opened.isEmpty());
        }
        if (other != "never opened") {
            VMainWindow earlier(&plugins_, &directory_);
            QVERIFY(earlier.OpenFile(opened));
        }
        if (other == "dropped") {
            QStringList others;
            for (int k = 0; k < 100; ++k)
                others << dir_.filePath(QStringLiteral("elsewhere/%1.qvx").arg(k));
            Settings()->setValue("RecentFiles", others);
        } else if (other == "reset") {
            Vl::VAppConfig::ResetSetting();
            // Later cases convert sheets through the stand-in again.
            office_->Install();
        }
    }
    // Out of sight while the deletion is saved.
    const QString hidden = b_folder + ".away";
    std::unique_ptr<NoReadingPastModes> no_reading;
    if (other == "not mounted") {
        QVERIFY(QDir().rename(b_folder, hidden));
    } else if (other == "unreadable") {
        QCOMPARE(::chmod(QFile::encodeName(b_folder).constData(), 0311), 0);
        no_reading.reset(new NoReadingPastModes);
    }

    {
        VMainWindow window(&plugins_, &directory_);
        window.show();
        QVERIFY(window.OpenFile(edited));
        Vl::VNode* screen = window.screens().first();
        window.Select(screen->children().last());
        Trigger(window, "delete_action");
        window.Select(screen);
        Trigger(window, "save_action");
        QVERIFY(!window.isWindowModified());
        QVERIFY(Decided(window.deleted_files()));
        QCOMPARE(Missing(kept + Documents(doomed)), QStringList());
        QCOMPARE(Present(MadeAgain(doomed)), QStringList());
    }
    no_reading.reset();
    if (other == "not mounted")
        QVERIFY(QDir().rename(hidden, b_folder));
    else if (other == "unreadable")
        QCOMPARE(::chmod(QFile::encodeName(b_folder).constData(), 0755), 0);
    QCOMPARE(Missing(kept + Documents(doomed)), QStringList());
    QFile::remove(QFileInfo(original).path() + "/broken.qvx");

    if (other_project.isEmpty())
        return;
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(other_project));
    QString notice;
    const QString words = SecondProgramWords(window, &notice);
    QVERIFY2(notice.isEmpty(), qPrintable(notice));
    QVERIFY2(words.contains(QStringLiteral("Words of %1-doomed").arg(name)), qPrintable(words));
}

// A video area's playlist row removed, another sheet picked for a sheet
// area, in the areas' own panels: the file the area used (the clip's
// conversion, the old pages, in the editor's folders), which a send makes
// again, goes once the change is saved, a copy of the project beside it or
// not; not saved, it stays.
void TstAreaDeleting::filesAnAreaStopsUsing_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("copy");  // a copy of the project file beside it
    for (int kind : {Vl::Area::kVideo, Vl::Area::kSheet}) {
        const char* name = kind == Vl::Area::kVideo ? "video row removed" : "sheet picked again";
        QTest::newRow(qPrintable(QString("%1, not saved").arg(name))) << kind << false << false;
        QTest::newRow(qPrintable(QString("%1, saved").arg(name))) << kind << true << false;
        QTest::newRow(qPrintable(QString("%1, saved, a copy beside").arg(name))) << kind << true << true;
    }
}

void TstAreaDeleting::filesAnAreaStopsUsing() {
    QFETCH(int, kind);
    QFETCH(bool, save);
    QFETCH(bool, copy);
    QStringList kept, doomed;
    const QString name = QStringLiteral("u%1.qvx").arg(number_);
    const QString file = WriteProject(name, &kept, &doomed, name.chopped(4));
    QVERIFY(!file.isEmpty());
    if (copy)
        QVERIFY(QFile::copy(file, QFileInfo(file).path() + "/copy of " + name));
    // The files of that area in the second program.
    QStringList used;
    for (const QString& doomed_file : doomed)
        if (kind == Vl::Area::kVideo ? doomed_file.endsWith(".mp4") : doomed_file.contains("/excelimage/"))
            used << doomed_file;
    QCOMPARE(used.size(), kind == Vl::Area::kVideo ? 1 : 2);
    {
        VMainWindow window(&plugins_, &directory_);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.OpenFile(file));
        Vl::VNode* screen = window.screens().first();
        Vl::VNode* area = AreaOf(screen->children().last(), kind);
        QVERIFY(area);
        window.Select(area);
        auto* panel = window.findChild<QWidget*>("panel_dock");
        if (kind == Vl::Area::kVideo) {
            auto* remove = panel->findChild<QToolButton*>("toolButton_delete_video_list");
            QVERIFY(remove && remove->isVisible());
            remove->click();
            QVERIFY(area->GetList("tempList")->items()->isEmpty());
        } else {
            picked_ = dir_.filePath("second.fods");
            panel->findChild<QPushButton*>("pushButton_addFile")->click();
            picked_.clear();
            QTRY_VERIFY_WITH_TIMEOUT(area->GetAttributeToInt("Talready") == 1, 30000);
            QCOMPARE(area->GetAttribute("SouceFilePath"), dir_.filePath("second.fods"));
        }
        // The window settles what the panel left unused once it is back in
        // its event loop.
        QCoreApplication::processEvents();
        QCOMPARE(Missing(used), QStringList());
        if (save) {
            window.Select(screen);
            Trigger(window, "save_action");
            QVERIFY(!window.isWindowModified());
        }
        QVERIFY(Decided(window.deleted_files()));
        QCOMPARE(save ? Present(used) : Missing(used), QStringList());
    }
    QCOMPARE(save ? Present(used) : Missing(used), QStringList());
    QCOMPARE(Missing(kept), QStringList());
}

// A file an area keeps beside its project file ("<document>.own", for each
// text area, as a plug-in of that kind would): the program deleted and the
// deletion saved right after, it goes when no project file in that folder
// names it; a
// project file there that is no regular file or does not read keeps it, and
// the window's status line names that file and why. In the editor's own
// work folder nothing goes, even for a project saved there.
void TstAreaDeleting::filesBesideTheProject_data() {
    QTest::addColumn<QString>("beside");  // what lies beside the project file
    QTest::addColumn<bool>("stay");
    QTest::addColumn<QString>("why");  // in the status line
    QTest::newRow("nothing") << "" << false << "";
    QTest::newRow("a copy of the project") << "copy" << true << "";
    QTest::newRow("a FIFO") << "fifo" << true << "not a regular file";
    QTest::newRow("a project file the user cannot read") << "unreadable" << true << "Permission denied";
    QTest::newRow("a project file cut short") << "cut" << true << "Premature end of document";
    QTest::newRow("nothing, the project in the work folder") << "work" << true << "";
}

void TstAreaDeleting::filesBesideTheProject() {
    QFETCH(QString, beside);
    QFETCH(bool, stay);
    QFETCH(QString, why);
    QObject own_files;
    KeepOwnFiles(&own_files);
    QStringList kept, doomed;
    const QString name = QStringLiteral("f%1.qvx").arg(number_);
    QString file = WriteProject(name, &kept, &doomed, name.chopped(4));
    QVERIFY(!file.isEmpty());
    if (beside == "work") {
        const QString moved = Vl::VAppConfig::WorkDir() + name;
        QVERIFY(QFile::rename(file, moved));
        file = moved;
    }
    const QString folder = QFileInfo(file).path();
    // The second program's text area's own file, and the first's.
    const QStringList own[2] = {OwnFiles(folder, kept), OwnFiles(folder, doomed)};
    QCOMPARE(own[0].size(), 1);
    QCOMPARE(own[1].size(), 1);
    for (const QString& f : own[0] + own[1]) {
        QFile made(f);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    const QString other = folder + "/other.qvx";
    std::unique_ptr<NoReadingPastModes> no_reading;
    if (beside == "copy" || beside == "unreadable" || beside == "cut") {
        QVERIFY(QFile::copy(file, other));
        if (beside == "unreadable") {
            QCOMPARE(::chmod(QFile::encodeName(other).constData(), 0), 0);
            no_reading.reset(new NoReadingPastModes);
        } else if (beside == "cut") {
            QFile cut(other);
            QVERIFY(cut.open(QIODevice::ReadWrite));
            QVERIFY(cut.resize(40));
        }
    } else if (beside == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(other).constData(), 0644), 0);
    }
    {
        VMainWindow window(&plugins_, &directory_);
        Vl::VNode* screen = DeleteSecondProgram(window, file);
        QVERIFY(screen);
        // The saved file names it until the deletion is saved.
        QCOMPARE(Missing(own[1]), QStringList());
        window.Select(screen);
        Trigger(window, "save_action");
        QVERIFY(!window.isWindowModified());
        QVERIFY(Decided(window.deleted_files()));
        QCOMPARE(stay ? Missing(own[1]) : Present(own[1]), QStringList());
        const QString status = window.statusBar()->currentMessage();
        if (why.isEmpty()) {
            QVERIFY2(!status.contains(other), qPrintable(status));
        } else {
            QVERIFY2(status.contains(QDir::toNativeSeparators(other)) && status.contains(why) &&
                         status.contains(QFileInfo(own[1].first()).fileName()),
                     qPrintable(status));
        }
    }
    no_reading.reset();
    QFile::remove(other);
    QCOMPARE(Missing(own[0] + kept + Documents(doomed)), QStringList());
}

// Saves beside folders whose project files do not read (a mount that does
// not answer): every save returns at once, two readers at most wait on the
// folders whatever the number of saves, and a save whose read has not
// answered in time keeps the files and says why; a later answer changes
// nothing, and the next save, read in time, frees them.
void TstAreaDeleting::heldReaders() {
    QObject own_files;
    KeepOwnFiles(&own_files);
    constexpr int kSaves = 4;
    QSemaphore release;
    std::atomic_int holding{0};
    std::atomic_int most{0};
    VMainWindow window(&plugins_, &directory_);
    // Whatever fails, the held readers go on before the window goes.
    struct Restore {
        QSemaphore* release;
        int bound;
        ~Restore() {
            VDeletedFiles::SetBeforeRead({});
            VDeletedFiles::SetReadBoundMs(bound);
            release->release(kSaves);
        }
    } restore{&release, VDeletedFiles::SetReadBoundMs(500)};
    VDeletedFiles::SetBeforeRead([&] {
        const int now = ++holding;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        release.acquire();
        --holding;
    });
    QStringList own;
    QList<Vl::VNode*> screens;
    for (int k = 0; k < kSaves; ++k) {
        QStringList kept, doomed;
        const QString name = QStringLiteral("h%1.qvx").arg(number_);
        const QString file = WriteProject(name, &kept, &doomed, name.chopped(4));
        QVERIFY(!file.isEmpty());
        for (const QString& f : OwnFiles(QFileInfo(file).path(), doomed)) {
            QFile made(f);
            QVERIFY(made.open(QIODevice::WriteOnly));
            own << f;
        }
        Vl::VNode* screen = DeleteSecondProgram(window, file);
        QVERIFY(screen);
        window.Select(screen);
        Trigger(window, "save_action");
        screens << screen;
    }
    QCOMPARE(own.size(), kSaves);
    QTRY_COMPARE(holding.load(), 2);
    QVERIFY(Decided(window.deleted_files()));
    QCOMPARE(most.load(), 2);
    QCOMPARE(Missing(own), QStringList());
    const QString status = window.statusBar()->currentMessage();
    QVERIFY2(status.contains("were not read within") && status.contains(QFileInfo(own.last()).fileName()),
             qPrintable(status));

    // The held reads end: what they would say comes too late.
    VDeletedFiles::SetBeforeRead({});
    release.release(kSaves);
    QTRY_COMPARE(holding.load(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(Missing(own), QStringList());
    for (Vl::VNode* screen : screens) {
        window.Select(screen);
        Trigger(window, "save_action");
    }
    QVERIFY(Decided(window.deleted_files()));
    QCOMPARE(Present(own), QStringList());
}

// The window closed right after a save whose deletion reads the project
// files beside it: they are read through before the window is gone, not
// while the program that closed it ends.
void TstAreaDeleting::closedRightAfterASave() {
    QObject own_files;
    KeepOwnFiles(&own_files);
    QStringList kept, doomed;
    const QString name = QStringLiteral("q%1.qvx").arg(number_);
    const QString file = WriteProject(name, &kept, &doomed, name.chopped(4));
    QVERIFY(!file.isEmpty());
    const QString folder = QFileInfo(file).path();
    for (const QString& f : OwnFiles(folder, doomed)) {
        QFile made(f);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    const QString other = folder + "/other.qvx";
    QVERIFY(QFile::copy(file, other));
    // Told when a reader closes the copy.
    const int closes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(closes >= 0);
    {
        VMainWindow window(&plugins_, &directory_);
        Vl::VNode* screen = DeleteSecondProgram(window, file);
        QVERIFY(screen);
        // Long to read: the window is gone well before the reader is done,
        // unless it waits for it.
        QFile longer(other);
        QVERIFY(longer.open(QIODevice::Append));
        QVERIFY(longer.write(QByteArray(64 << 20, ' ')) == 64 << 20);
        longer.close();
        QVERIFY(::inotify_add_watch(closes, QFile::encodeName(other).constData(), IN_CLOSE_NOWRITE) >= 0);
        window.Select(screen);
        Trigger(window, "save_action");
        QVERIFY(window.deleted_files().Reading());
    }
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    const ssize_t got = ::read(closes, event, sizeof event);
    ::close(closes);
    QVERIFY2(got > 0, "the copy was not read through when the window was gone");
}

QTEST_MAIN(TstAreaDeleting)
#include "tst_areadeleting.moc"
