// The editor window's title names the current screen's file and marks its
// unsaved changes; closing asks to save them and deleting a node asks
// first, as System Settings' "Save Warning" ("SavePrompt") and "Delete
// Warning" ("DeletePrompt") say.
#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include "dialogtestutil.h"
#include "mainwindow.h"
#include "nodetransfer.h"
#include "pluginregistry.h"
#include "project.h"
#include "sampleareas.h"
#include "sendprep.h"
#include "standinoffice.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vxmldataaccess.h"
#include "windowfixture.h"

class TstSavePrompts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void titleMarksUnsavedChanges();
    void closeAsksAsSet_data();
    void closeAsksAsSet();
    void deleteAsksAsSet_data();
    void deleteAsksAsSet();
    void screensWithoutAFileOffered_data();
    void screensWithoutAFileOffered();
    void closeButtonTakesThePendingEdit();
    void renamedScreenTellsOfItsFile_data();
    void renamedScreenTellsOfItsFile();
    void openingAnOpenFileSelectsIt_data();
    void openingAnOpenFileSelectsIt();
    void saveAsOntoAnOpenFileRefused();
    void sendLeavesTheMarkOff_data();
    void sendLeavesTheMarkOff();

private:
    // A saved screen with a program holding a clock, a temperature and a
    // text area, and with sheet a spreadsheet area too.
    QString WriteProject(const QString& name, bool sheet = false);
    QSettings* Settings() const { return Vl::VAppConfig::s_setting; }

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    // What the window asked, and how the handler answers.
    QList<Vl::VDialogs::Request> asked_;
    QMessageBox::StandardButton button_ = QMessageBox::Ok;
    QString save_path_;
    QStringList open_paths_;
    VlTest::StandInOffice office_{"0"};
};

void TstSavePrompts::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.filePath("app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", dir_.filePath("settings.ini").toLocal8Bit());
    Vl::VAppConfig::instance();
    office_.Install();
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(1, 0) && plugins_.Find(2, 0) && plugins_.Find(3, 2) && plugins_.Find(3, 3) &&
            plugins_.Find(3, 8));
}

void TstSavePrompts::init() {
    asked_.clear();
    save_path_.clear();
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        asked_ << request;
        Vl::VDialogs::Answer answer;
        answer.button = button_;
        answer.path = save_path_;
        answer.paths = open_paths_;
        return answer;
    });
}

void TstSavePrompts::cleanup() {
    Vl::VDialogs::SetHandler({});
    Settings()->remove("SavePrompt");
    Settings()->remove("DeletePrompt");
}

QString TstSavePrompts::WriteProject(const QString& name, bool sheet) {
    std::unique_ptr<Vl::VNode> screen(plugins_.Find(1, 0)->Create());
    screen->SetAttribute("width", 192, false);
    screen->SetAttribute("height", 64, false);
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    screen->AddChild(program);
    program->AddChild(plugins_.Find(3, 3)->Create());
    program->AddChild(plugins_.Find(3, 4)->Create());
    program->children().last()->SetAttribute("x", 64, false);
    // A text area as a hand-made project names it: its document beside the
    // project, no preview picture yet.
    Vl::VNode* text = plugins_.Find(3, 2)->Create();
    QFile::remove(text->GetAttribute("PreviewImage"));
    text->SetAttribute("PreviewImage", QString(), false);
    text->SetAttribute("FileName", "note.html", false);
    program->AddChild(text);
    if (sheet) {
        program->AddChild(VlTest::SheetArea("Sheet", dir_.filePath("rows.fods"), QRect(96, 0, 32, 32)));
        QFile rows(dir_.filePath("rows.fods"));
        if (!rows.open(QIODevice::WriteOnly) || rows.write(VlTest::ColouredRowsSheet()) < 0)
            return QString();
    }
    QFile note(dir_.filePath("note.html"));
    if (!note.open(QIODevice::WriteOnly) || note.write("<p style=\"color:#fff\">Note</p>") < 0)
        return QString();
    note.close();
    const QString path = dir_.filePath(name);
    if (!Vl::VXmlDataAccess().Write(screen.get(), path))
        return QString();
    return path;
}

namespace {

// A screen as the New Screen dialog makes it.
Vl::VNode* CreateScreen(VMainWindow* window) {
    Vl::ScreenSettingInfo info;
    info.model = "Z6";
    info.width = 64;
    info.height = 32;
    window->CreateScreen(info);
    return window->screens().last();
}

}  // namespace

// Opening, looking at every node (each preview and panel writes what it
// already holds) and saving leave the mark off; a change sets it.
void TstSavePrompts::titleMarksUnsavedChanges() {
    const QString file = WriteProject("lobby.qvx");
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    const QString title = QStringLiteral("lobby.qvx[*] - LED Program Editor");
    QTRY_COMPARE(window.windowTitle(), title);
    Vl::VNode* screen = window.screens().first();
    Vl::VNode* program = screen->children().first();
    for (Vl::VNode* node : QList<Vl::VNode*>{program} + program->children() + QList<Vl::VNode*>{screen}) {
        window.Select(node);
        QTest::qWait(50);
        // The pointer passes over the panel and leaves it.
        QEvent leave(QEvent::Leave);
        for (QWidget* w : window.findChild<QWidget*>("panel_dock")->findChildren<QWidget*>())
            if (w->isVisible())
                QApplication::sendEvent(w, &leave);
        QTest::qWait(50);
        QVERIFY2(!window.isWindowModified(), qPrintable(node->GetAttribute("name")));
    }

    QVERIFY(!window.isWindowModified());

    program->children().first()->SetAttribute("x", 20);
    QTRY_VERIFY(window.isWindowModified());
    window.Save();
    QVERIFY(!window.isWindowModified());
    std::unique_ptr<Vl::VNode> saved(Vl::VXmlDataAccess().Read(file, nullptr));
    QVERIFY(saved);
    QCOMPARE(saved->children().first()->children().first()->GetAttribute("x"), QStringLiteral("20"));

    // A new screen has no file: its own name stands in the title, marked
    // as not saved.
    Vl::VNode* added = CreateScreen(&window);
    QTRY_COMPARE(window.windowTitle(),
                 added->GetAttribute("name") + QStringLiteral("[*] - LED Program Editor"));
    QVERIFY(window.isWindowModified());
    QVERIFY(!added->GetAttribute("name").isEmpty());
    window.Select(screen);
    QTRY_COMPARE(window.windowTitle(), title);
}

// Closing with unsaved changes asks only with "SavePrompt" on; Save writes
// the file first, Discard closes without, Cancel (or a save whose file name
// is refused) keeps the window open.
void TstSavePrompts::closeAsksAsSet_data() {
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("new_screen");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("nothing changed") << true << false << false << 0 << false << true << false;
    QTest::newRow("setting off") << false << true << false << 0 << false << true << false;
    QTest::newRow("cancel") << true << true << false << int(QMessageBox::Cancel) << true << false << false;
    QTest::newRow("discard") << true << true << false << int(QMessageBox::Discard) << true << true << false;
    QTest::newRow("save") << true << true << false << int(QMessageBox::Save) << true << true << true;
    QTest::newRow("save, no file name given")
        << true << true << true << int(QMessageBox::Save) << true << false << false;
}

void TstSavePrompts::closeAsksAsSet() {
    QFETCH(bool, prompt);
    QFETCH(bool, changed);
    QFETCH(bool, new_screen);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    Settings()->setValue("SavePrompt", prompt);
    button_ = QMessageBox::StandardButton(answer);
    const QString file = WriteProject("close.qvx");
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    Vl::VNode* screen = window.screens().first();
    if (new_screen)
        screen = WindowTest::AddScreenWithProgram(&plugins_, &window);
    if (changed)
        screen->children().first()->SetAttribute("PlayCount", 3);

    QCOMPARE(window.close(), closed);
    QCOMPARE(asked_.size(), asked ? (new_screen ? 2 : 1) : 0);
    if (asked) {
        QCOMPARE(asked_.first().buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QVERIFY2(asked_.first().text.contains(new_screen ? "Screen" : "close.qvx"),
                 qPrintable(asked_.first().text));
    }
    if (new_screen)
        QCOMPARE(int(asked_.last().kind), int(Vl::VDialogs::Request::kSaveFile));
    std::unique_ptr<Vl::VNode> on_disk(Vl::VXmlDataAccess().Read(file, nullptr));
    QVERIFY(on_disk);
    QCOMPARE(on_disk->children().first()->GetAttribute("PlayCount"), QString(saved ? "3" : "1"));
}

// Deleting asks only with "DeletePrompt" on, naming the node; No keeps it.
void TstSavePrompts::deleteAsksAsSet_data() {
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("setting off") << false << "area" << 0 << QString() << true;
    QTest::newRow("area, yes") << true << "area" << int(QMessageBox::Yes) << "Delete the area \"Clock\"?"
                               << true;
    QTest::newRow("area, no") << true << "area" << int(QMessageBox::No) << "Delete the area \"Clock\"?"
                              << false;
    QTest::newRow("program, yes") << true << "program" << int(QMessageBox::Yes)
                                  << "Delete the program \"Program\" with everything in it?" << true;
}

void TstSavePrompts::deleteAsksAsSet() {
    QFETCH(bool, prompt);
    QFETCH(QString, node);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(bool, deleted);
    Settings()->setValue("DeletePrompt", prompt);
    button_ = QMessageBox::StandardButton(answer);
    VMainWindow window(&plugins_, &directory_);
    Vl::VNode* screen = WindowTest::AddScreenWithProgram(&plugins_, &window);
    Vl::VNode* program = screen->children().first();
    window.AddArea(plugins_.Find(3, 3));
    Vl::VNode* target = node == "area" ? program->children().first() : program;
    Vl::VNode* parent = target->parent();
    window.Select(target);

    window.DeleteNode();
    QCOMPARE(asked_.size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty())
        QCOMPARE(asked_.first().text, question);
    QCOMPARE(parent->children().isEmpty(), deleted);
    QTreeWidgetItem* screen_item = window.tree()->topLevelItem(0);
    QTreeWidgetItem* parent_item = node == "area" ? screen_item->child(0) : screen_item;
    QCOMPARE(parent_item->childCount(), deleted ? 0 : 1);
}

// A new screen and an imported one have no file: closing offers them, as
// the real question box shows, while the opened screen, unchanged, is not
// named.
void TstSavePrompts::screensWithoutAFileOffered_data() {
    QTest::addColumn<bool>("imported");
    QTest::newRow("new screen") << false;
    QTest::newRow("imported screen") << true;
}

void TstSavePrompts::screensWithoutAFileOffered() {
    QFETCH(bool, imported);
    Settings()->setValue("SavePrompt", true);
    const QString file = WriteProject("kept.qvx");
    const QString exported = dir_.filePath("exported/Entrance.qvx");
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    Vl::VNode* kept = window.screens().first();
    if (imported) {
        // Another project's screen, exported.
        QVERIFY(QDir().mkpath(dir_.filePath("exported")));
        QString error;
        std::unique_ptr<Vl::VNode> other(VProjectFile::Open(file, plugins_, &error));
        QVERIFY2(other, qPrintable(error));
        other->SetAttribute("name", "Entrance", false);
        QVERIFY2(VNodeTransfer(&plugins_).Export(other.get(), exported, &error), qPrintable(error));
    }
    QTRY_VERIFY(!window.isWindowModified());

    Vl::VDialogs::SetHandler({});
    QStringList questions;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            files->selectFile(exported);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            questions << box->text();
            box->button(QMessageBox::Discard)->click();
        }
    });
    answer.start(10);
    if (imported) {
        window.findChild<QAction*>("import_action")->trigger();
        QCOMPARE(window.screens().size(), 2);
    } else {
        CreateScreen(&window);
    }
    Vl::VNode* added = window.screens().last();
    QVERIFY(added != kept);
    QVERIFY(added->GetShadowAttribute("file").isEmpty());

    QVERIFY(window.close());
    answer.stop();
    QCOMPARE(questions.size(), 1);
    QVERIFY2(
        questions.first().contains(added->GetAttribute("name")) && !questions.first().contains("kept.qvx"),
        qPrintable(questions.first()));
    if (imported)
        QCOMPARE(added->GetAttribute("name"), QStringLiteral("Entrance"));
}

// A number typed into a panel's box and not yet taken is saved when the
// window is closed by its close button, as by File > Quit.
void TstSavePrompts::closeButtonTakesThePendingEdit() {
    Settings()->setValue("SavePrompt", true);
    button_ = QMessageBox::Save;
    const QString file = WriteProject("pending.qvx");
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.OpenFile(file));
    window.Select(window.screens().first()->children().first());
    auto* count = window.findChild<QWidget*>("panel_dock")->findChild<QSpinBox*>("playCount");
    QVERIFY(count && count->isVisible());
    count->setFocus();
    count->selectAll();
    QTest::keyClicks(count, "3");
    QVERIFY(!window.isWindowModified());

    // What the window system sends for a press on the title bar's button.
    QCloseEvent close;
    QApplication::sendEvent(window.windowHandle(), &close);
    QVERIFY(!window.isVisible());
    QCOMPARE(asked_.size(), 1);
    QVERIFY2(asked_.first().text.contains("pending.qvx"), qPrintable(asked_.first().text));
    std::unique_ptr<Vl::VNode> on_disk(Vl::VXmlDataAccess().Read(file, nullptr));
    QVERIFY(on_disk);
    QCOMPARE(on_disk->children().first()->GetAttribute("PlayCount"), QStringLiteral("3"));
}

// A screen's project file follows the name typed in the tree; the window
// says so. A name whose file exists gives the screen the free name the
// real warning box tells of: the tree and the title show that name and
// file at once.
void TstSavePrompts::renamedScreenTellsOfItsFile_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warned");
    QTest::newRow("a free name") << "Foyer"
                                 << "Foyer" << QString();
    QTest::newRow("the name of another file") << "Taken"
                                              << "Taken_1"
                                              << "exists. Rename to " + dir_.filePath("Taken_1.qvx");
}

void TstSavePrompts::renamedScreenTellsOfItsFile() {
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(QString, warned);
    const QString file = WriteProject("hall.qvx");
    for (const char* old : {"Foyer.qvx", "Taken_1.qvx"})
        QFile::remove(dir_.filePath(old));
    QFile taken(dir_.filePath("Taken.qvx"));
    QVERIFY(taken.open(QIODevice::WriteOnly) && taken.write("another screen") > 0);
    taken.close();
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    Vl::VNode* screen = window.screens().first();
    QTreeWidgetItem* item = window.tree()->topLevelItem(0);
    window.Select(screen);
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("hall.qvx[*] - LED Program Editor"));

    Vl::VDialogs::SetHandler({});
    DialogTest::BoxWatcher boxes;
    QTest::keyClick(window.tree(), Qt::Key_F2);
    QPointer<QLineEdit> editor = window.tree()->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!editor);

    QCOMPARE(boxes.texts.size(), warned.isEmpty() ? 0 : 1);
    if (!warned.isEmpty())
        QVERIFY2(boxes.texts.first().endsWith(warned), qPrintable(boxes.texts.first()));
    const QString renamed = dir_.filePath(name + ".qvx");
    QVERIFY(QFileInfo::exists(renamed));
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(screen->GetShadowAttribute("file"), renamed);
    QCOMPARE(screen->GetAttribute("name"), name);
    QCOMPARE(item->text(0), name);
    const QString said = window.statusBar()->currentMessage();
    QVERIFY2(said.contains(file) && said.contains(renamed), qPrintable(said));
    const QString title = name + QStringLiteral(".qvx[*] - LED Program Editor");
    QTRY_COMPARE(window.windowTitle(), title);
}

// File > Open of a file already open, however its path is spelled, selects
// the screen that holds it: a second screen of that file would overwrite
// the first one's edits when saved.
void TstSavePrompts::openingAnOpenFileSelectsIt_data() {
    QTest::addColumn<QString>("spelled");
    QTest::newRow("the same path") << "open.qvx";
    QTest::newRow("another spelling") << "./sub/../open.qvx";
    QTest::newRow("a link to it") << "link.qvx";
}

void TstSavePrompts::openingAnOpenFileSelectsIt() {
    QFETCH(QString, spelled);
    const QString file = WriteProject("open.qvx");
    QDir().mkpath(dir_.filePath("sub"));
    QFile::remove(dir_.filePath("link.qvx"));
    QVERIFY(QFile::link(file, dir_.filePath("link.qvx")));
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    Vl::VNode* screen = window.screens().first();
    Vl::VNode* program = screen->children().first();
    program->SetAttribute("PlayCount", 3);
    window.Select(program->children().first());

    open_paths_ = QStringList{dir_.path() + "/" + spelled};
    window.findChild<QAction*>("open_action")->trigger();
    QCOMPARE(window.screens().size(), 1);
    QCOMPARE(window.tree()->topLevelItemCount(), 1);
    QCOMPARE(window.CurrentNode(), screen);
    QCOMPARE(program->GetAttribute("PlayCount"), QStringLiteral("3"));
    QTRY_VERIFY(window.isWindowModified());
    window.Save();
    std::unique_ptr<Vl::VNode> on_disk(Vl::VXmlDataAccess().Read(file, nullptr));
    QVERIFY(on_disk);
    QCOMPARE(on_disk->children().first()->GetAttribute("PlayCount"), QStringLiteral("3"));
}

// Saving a screen under the file of another open screen would tie both to
// one file: the real dialogs run, and the refusal leaves both as they were.
void TstSavePrompts::saveAsOntoAnOpenFileRefused() {
    const QString first = WriteProject("first.qvx");
    const QString second = WriteProject("second.qvx");
    QFile before(first);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray first_bytes = before.readAll();
    before.close();
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(first));
    QVERIFY(window.OpenFile(second));
    Vl::VNode* screen = window.screens().last();
    screen->children().first()->SetAttribute("PlayCount", 7);
    window.Select(screen);

    Vl::VDialogs::SetHandler({});
    QStringList boxes;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            files->selectFile(dir_.path() + "/./first.qvx");
            // Queued: the file dialog's own question must find this timer free.
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            // The file dialog asks before it names an existing file.
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else
                box->accept();
        }
    });
    answer.start(10);
    window.findChild<QAction*>("save_as_action")->trigger();
    answer.stop();

    QVERIFY2(!boxes.isEmpty() && boxes.last().contains("first.qvx") &&
                 boxes.last().contains("Save under another name"),
             qPrintable(boxes.join(" | ")));
    QFile after(first);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), first_bytes);
    QCOMPARE(screen->GetShadowAttribute("file"), second);
    QVERIFY(window.isWindowModified());
}

namespace {

// The lines of screen's file form that its file does not hold.
QStringList Unsaved(Vl::VNode* screen, const QString& file) {
    QByteArray now;
    Vl::VXmlDataAccess().WriteNode(screen, now);
    QFile saved(file);
    if (!saved.open(QIODevice::ReadOnly))
        return {"cannot read " + file};
    const QList<QByteArray> kept = saved.readAll().split('\n');
    QStringList lines;
    for (const QByteArray& line : now.split('\n'))
        if (!kept.contains(line))
            lines << QString::fromUtf8(line.trimmed());
    return lines;
}

}  // namespace

// A send brings the areas' files up to date. Only a real change of an
// area's pages (a sheet changed since its pages were made) marks the
// project; drawing the same pages again (a clock's glyph images, under a
// new set number) does not.
void TstSavePrompts::sendLeavesTheMarkOff_data() {
    QTest::addColumn<bool>("sheet_changed");
    QTest::newRow("nothing changed") << false;
    QTest::newRow("the sheet changed") << true;
}

void TstSavePrompts::sendLeavesTheMarkOff() {
    QFETCH(bool, sheet_changed);
    const QString file = WriteProject("send.qvx", true);
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(window.OpenFile(file));
    Vl::VNode* screen = window.screens().first();
    Vl::VNode* program = screen->children().first();
    Vl::VNode* sheet = program->children().last();
    for (Vl::VNode* node : program->children())
        window.Select(node);
    QTRY_COMPARE(sheet->GetAttributeToInt("Talready"), 1);
    window.Save();
    QTRY_VERIFY(!window.isWindowModified());
    QVERIFY(program->children().first()->HaveAttribute("ImageNo"));
    if (sheet_changed) {
        QFile rows(dir_.filePath("rows.fods"));
        QVERIFY(rows.open(QIODevice::ReadWrite));
        QVERIFY(
            rows.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    VSendPreparer preparer(&plugins_, &window.screens());
    QVERIFY2(preparer.Prepare(screen), qPrintable(preparer.errorString()));
    if (sheet_changed) {
        QTRY_VERIFY(window.isWindowModified());
        return;
    }
    // Let the zero-interval title timer run before reading the mark.
    QCoreApplication::processEvents();
    QVERIFY2(!window.isWindowModified(), qPrintable(Unsaved(screen, file).join('\n')));
}

QTEST_MAIN(TstSavePrompts)
#include "tst_saveprompts.moc"
