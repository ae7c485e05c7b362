// Save and Save As on a file system that is full or read-only: the window
// says why with the system's words, the project file and its document stay
// byte for byte as they were, the title keeps its mark and the editor its
// text; a Save As elsewhere then carries the text the editor shows. Text
// that cannot be written stays its own area's when another is selected,
// and closing the window asks about it; a Save As that fails leaves the
// project as it was.
#include <QAbstractButton>
#include <QFileDialog>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <memory>

#include "filetree.h"
#include "documentwait.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "smallfs.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QTextEdit* TextEditor(VMainWindow& window) {
    if (!VlTest::DocumentsIn(&window))
        return nullptr;
    for (QTextEdit* edit : window.findChild<QWidget*>("panel_dock")->findChildren<QTextEdit*>())
        if (edit->isVisible() && !edit->isReadOnly())
            return edit;
    return nullptr;
}

// Clicks the tree item of node, as the user selects an area.
bool ClickInTree(VMainWindow& window, Vl::VNode* node) {
    QTreeWidget* tree = window.tree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == node->GetAttribute("name")) {
            tree->scrollToItem(*it);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(*it).center());
            // A text area's document is read beside the window.
            return window.CurrentNode() == node && VlTest::DocumentsIn(&window);
        }
    return false;
}

QString FileNameIn(const QString& project, int area) {
    std::unique_ptr<Vl::VNode> screen(Vl::VXmlDataAccess().Read(project, nullptr));
    return screen ? screen->children().first()->children().value(area)->GetAttribute("FileName") : QString();
}

const QByteArray kWelcome = "<html><body><p>Welcome</p></body></html>";
const QByteArray kNotice = "<html><body><p>Open Monday to Friday</p></body></html>";

}  // namespace

class TstSaveFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failedSaveKeepsEverything_data();
    void failedSaveKeepsEverything();
    void saveAsAfterAFailedSaveCarriesTheText();
    void unsavedTextStaysItsAreas_data();
    void unsavedTextStaysItsAreas();
    void closingAsksForUnsavedWork_data();
    void closingAsksForUnsavedWork();
    void failedSaveAsLeavesTheProject_data();
    void failedSaveAsLeavesTheProject();

private:
    // The project in folder: lobby.qvx with a text area "Welcome" naming
    // welcome.html and one "Notice" naming notice (relative to the folder,
    // or absolute), both documents written. The project file.
    QString WriteProject(const QString& folder, const QString& notice = "notice.html");
    // The project (lobby.qvx, welcome.html and notice.html) in a small file
    // system of its own, opened in window with its text area Welcome
    // selected; then the file system made to fail by `spoil`, the area
    // moved when `move` and " typed" in its editor (whatever saves the text
    // from now on fails). The editor.
    QTextEdit* OpenEdited(VMainWindow& window, const std::function<bool()>& spoil, bool move = true);
    // Opens project in window, shown and active; its two areas.
    bool Show(VMainWindow& window, const QString& project);
    Vl::VNode* Area(VMainWindow& window, int index) const {
        return window.screens().first()->children().first()->children().value(index);
    }
    // Runs `act` and answers the real message boxes it shows, in turn, with
    // `answers` (Ok once they run out), `before` running as the first box
    // is up; their texts. A real file dialog gets save_as_.
    QStringList Boxes(const std::function<void()>& act, QList<int> answers = {},
                      const std::function<void()>& before = {});
    QString MessageOf(const std::function<void()>& act) { return Boxes(act).join('\n'); }

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    VlTest::SmallFs fs_;
    QString project_;
    QString document_;
    QByteArray old_project_;
    QString save_as_;
    QStringList messages_;
    // A folder of its own to save into, for Save As.
    VlTest::SmallFs target_;
};

void TstSaveFailures::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.filePath("app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", dir_.filePath("settings.ini").toLocal8Bit());
    Vl::VAppConfig::instance();
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(1, 0) && plugins_.Find(2, 0) && plugins_.Find(3, 2));
}

void TstSaveFailures::init() {
    QString why;
    if (!fs_.Mount(dir_.filePath("fs"), 512 * 1024, &why))
        QSKIP(qPrintable(why));
    project_ = WriteProject(fs_.dir());
    QVERIFY(!project_.isEmpty());
    document_ = fs_.dir() + "/welcome.html";
    old_project_ = Read(project_);
    messages_.clear();
    save_as_.clear();
    // Only the file dialog is answered by hand; messages are real boxes
    // unless a test says otherwise.
    Vl::VDialogs::SetHandler({});
}

void TstSaveFailures::cleanup() {
    Vl::VDialogs::SetHandler({});
    target_.Unmount();
    fs_.Unmount();
}

QString TstSaveFailures::WriteProject(const QString& folder, const QString& notice) {
    std::unique_ptr<Vl::VNode> screen(plugins_.Find(1, 0)->Create());
    screen->SetAttribute("width", 192, false);
    screen->SetAttribute("height", 64, false);
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    screen->AddChild(program);
    const QList<QPair<QString, QString>> areas{{"Welcome", "welcome.html"}, {"Notice", notice}};
    for (const auto& area : areas) {
        Vl::VNode* text = plugins_.Find(3, 2)->Create();
        QFile::remove(text->GetAttribute("FileName"));
        QFile::remove(text->GetAttribute("PreviewImage"));
        text->SetAttribute("name", area.first, false);
        text->SetAttribute("FileName", area.second, false);
        text->SetAttribute("PreviewImage", QString(), false);
        text->SetAttribute("X", program->children().size() * 96, false);
        text->SetAttribute("Width", 96, false);
        text->SetAttribute("Height", 64, false);
        program->AddChild(text);
        const QByteArray& bytes = area.first == "Welcome" ? kWelcome : kNotice;
        QFile doc(QDir(folder).absoluteFilePath(area.second));
        if (!doc.open(QIODevice::WriteOnly) || doc.write(bytes) != bytes.size())
            return QString();
    }
    const QString path = folder + "/lobby.qvx";
    return Vl::VXmlDataAccess().Write(screen.get(), path) ? path : QString();
}

bool TstSaveFailures::Show(VMainWindow& window, const QString& project) {
    window.resize(1000, 700);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.OpenFile(project))
        return false;
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

QTextEdit* TstSaveFailures::OpenEdited(VMainWindow& window, const std::function<bool()>& spoil, bool move) {
    if (!Show(window, project_))
        return nullptr;
    Vl::VNode* area = Area(window, 0);
    window.Select(area);
    QTextEdit* editor = TextEditor(window);
    if (!editor || !editor->toPlainText().contains("Welcome") || !spoil())
        return nullptr;
    if (move)
        area->SetAttribute("x", 20);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " typed");
    return editor;
}

QStringList TstSaveFailures::Boxes(const std::function<void()>& act, QList<int> answers,
                                   const std::function<void()>& before) {
    QStringList texts;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            files->selectFile(save_as_);
            QMetaObject::invokeMethod(files, "accept");
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        if (texts.isEmpty() && before)
            before();
        texts << box->text();
        const auto answer =
            QMessageBox::StandardButton(answers.isEmpty() ? QMessageBox::Ok : answers.takeFirst());
        if (QAbstractButton* button = box->button(answer)) {
            button->click();
        } else {
            texts << QStringLiteral("<no button %1>").arg(answer);
            box->reject();
        }
    });
    poll.start();
    act();
    return texts;
}

void TstSaveFailures::failedSaveKeepsEverything_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("saveAs");  // onto the same file system
    QTest::addColumn<QString>("reason");
    const QString full = QStringLiteral("No space left on device");
    const QString readOnly = QStringLiteral("Read-only file system");
    QTest::newRow("full, Ctrl+S") << false << false << full;
    QTest::newRow("full, Save As") << false << true << full;
    QTest::newRow("read-only, Ctrl+S") << true << false << readOnly;
}

void TstSaveFailures::failedSaveKeepsEverything() {
    QFETCH(bool, readOnly);
    QFETCH(bool, saveAs);
    QFETCH(QString, reason);
    VMainWindow window(&plugins_, &directory_);
    QTextEdit* editor = OpenEdited(window, [&] { return readOnly ? fs_.ReadOnly() : fs_.Fill(); });
    QVERIFY(editor);
    QTRY_VERIFY(window.isWindowModified());
    const QString title = window.windowTitle();

    const QString other = fs_.dir() + "/other.qvx";
    QString text;
    if (saveAs) {
        Vl::VDialogs::SetHandler([this, &other](const Vl::VDialogs::Request& request) {
            Vl::VDialogs::Answer answer;
            if (request.kind == Vl::VDialogs::Request::kSaveFile)
                answer.path = other;
            else
                messages_ << request.text;
            return answer;
        });
        window.findChild<QAction*>("save_as_action")->trigger();
        text = messages_.join('\n');
    } else {
        text = MessageOf([&] { QTest::keySequence(editor, QKeySequence::Save); });
    }

    QVERIFY2(text.contains((saveAs ? other : project_) + ": cannot be written: " + reason), qPrintable(text));
    if (!saveAs)
        QVERIFY2(text.contains(document_ + ": cannot be written: " + reason), qPrintable(text));
    QCOMPARE(Read(project_), old_project_);
    QCOMPARE(Read(document_), kWelcome);
    QVERIFY(!QFileInfo::exists(other));
    QVERIFY(window.isWindowModified());
    QCOMPARE(window.windowTitle(), title);
    QVERIFY(editor->toPlainText().contains("Welcome typed"));
    QVERIFY(editor->document()->isModified());
}

// The document could not be written beside the project; Save As into a
// folder that takes it writes the text the editor shows there.
void TstSaveFailures::saveAsAfterAFailedSaveCarriesTheText() {
    VMainWindow window(&plugins_, &directory_);
    QTextEdit* editor = OpenEdited(window, [this] { return fs_.ReadOnly(); });
    QVERIFY(editor);
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kSaveFile)
            answer.path = save_as_;
        else
            messages_ << request.text;
        return answer;
    });
    window.findChild<QAction*>("save_action")->trigger();
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_.first().contains("Read-only file system"), qPrintable(messages_.first()));
    QVERIFY2(window.statusBar()->currentMessage().contains(document_),
             qPrintable(window.statusBar()->currentMessage()));

    messages_.clear();
    save_as_ = dir_.filePath("elsewhere/lobby.qvx");
    QVERIFY(QDir().mkpath(dir_.filePath("elsewhere")));
    window.findChild<QAction*>("save_as_action")->trigger();
    QCOMPARE(messages_, QStringList());
    QVERIFY2(Read(dir_.filePath("elsewhere/welcome.html")).contains("Welcome typed"),
             Read(dir_.filePath("elsewhere/welcome.html")).constData());
    QVERIFY(!window.isWindowModified());
    QVERIFY(!editor->document()->isModified());
    QCOMPARE(Read(document_), kWelcome);
}

// Text typed into Welcome that cannot be written, then Notice clicked:
// Notice's document and editor are Notice's own, the status line names
// Welcome's document, Welcome shows the typed text again when clicked, and
// the next save of the project writes it into Welcome's document.
void TstSaveFailures::unsavedTextStaysItsAreas_data() {
    QTest::addColumn<bool>("readOnly");         // else full
    QTest::addColumn<bool>("noticeElsewhere");  // on a file system that has room
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only") << true << false << "Read-only file system";
    QTest::newRow("full, Notice's document elsewhere") << false << true << "No space left on device";
    QTest::newRow("full, both documents there") << false << false << "No space left on device";
}

void TstSaveFailures::unsavedTextStaysItsAreas() {
    QFETCH(bool, readOnly);
    QFETCH(bool, noticeElsewhere);
    QFETCH(QString, reason);
    QString notice = fs_.dir() + "/notice.html";
    if (noticeElsewhere) {
        notice = dir_.filePath("elsewhere/notice.html");
        QVERIFY(QDir().mkpath(dir_.filePath("elsewhere")));
        project_ = WriteProject(fs_.dir(), notice);
        QVERIFY(!project_.isEmpty());
    }
    VMainWindow window(&plugins_, &directory_);
    QTextEdit* editor = OpenEdited(
        window, [&] { return readOnly ? fs_.ReadOnly() : fs_.Fill(); }, false);
    QVERIFY(editor);
    Vl::VNode* welcome = Area(window, 0);
    Vl::VNode* other = Area(window, 1);

    QVERIFY(ClickInTree(window, other));
    QCOMPARE(Read(notice), kNotice);
    QCOMPARE(Read(document_), kWelcome);
    QVERIFY2(editor->toPlainText().contains("Open Monday") && !editor->toPlainText().contains("typed"),
             qPrintable(editor->toPlainText()));
    // Welcome's save fails beside the window.
    QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(),
                              document_ + ": cannot be written: " + reason, 30000);

    // Shown again, still unsaved; then kept again as Notice is clicked.
    QVERIFY(ClickInTree(window, welcome));
    QCOMPARE(editor->toPlainText(), QString("Welcome typed"));
    QVERIFY(editor->document()->isModified());
    QVERIFY(ClickInTree(window, other));
    QVERIFY(editor->toPlainText().contains("Open Monday"));

    // The project's save tries it again, and says why it fails.
    const QString failed = MessageOf([&] { window.findChild<QAction*>("save_action")->trigger(); });
    QVERIFY2(failed.contains(document_ + ": cannot be written: " + reason), qPrintable(failed));
    QVERIFY(readOnly ? fs_.ReadWrite() : (fs_.Unfill(), true));
    const QString saved = MessageOf([&] { window.findChild<QAction*>("save_action")->trigger(); });
    QCOMPARE(saved, QString());
    QVERIFY2(Read(document_).contains("Welcome typed"), Read(document_).constData());
    QCOMPARE(Read(notice), kNotice);
    QVERIFY(ClickInTree(window, welcome));
    QCOMPARE(editor->toPlainText(), QString("Welcome typed"));
    QVERIFY(!editor->document()->isModified());
}

// Closing the window while text or the project could not be written asks,
// Save Warning off as it is by default, and names what failed.
void TstSaveFailures::closingAsksForUnsavedWork_data() {
    QTest::addColumn<QString>("work");        // "text", "kept text" (of an area no longer shown), "project"
    QTest::addColumn<QList<int>>("answers");  // QMessageBox::StandardButton
    QTest::addColumn<bool>("roomFirst");      // room is made before the first answer
    QTest::addColumn<bool>("closed");
    QTest::newRow("text, Cancel") << "text" << QList<int>{QMessageBox::Cancel} << false << false;
    QTest::newRow("text, Discard") << "text" << QList<int>{QMessageBox::Discard} << false << true;
    QTest::newRow("text, Save, still full")
        << "text" << QList<int>{QMessageBox::Save, QMessageBox::Ok} << false << false;
    QTest::newRow("text, Save, room made") << "text" << QList<int>{QMessageBox::Save} << true << true;
    QTest::newRow("kept text, Cancel") << "kept text" << QList<int>{QMessageBox::Cancel} << false << false;
    QTest::newRow("kept text, Save, room made")
        << "kept text" << QList<int>{QMessageBox::Save} << true << true;
    QTest::newRow("project, Cancel") << "project" << QList<int>{QMessageBox::Cancel} << false << false;
}

void TstSaveFailures::closingAsksForUnsavedWork() {
    QFETCH(QString, work);
    QFETCH(QList<int>, answers);
    QFETCH(bool, roomFirst);
    QFETCH(bool, closed);
    Vl::VAppConfig::instance();
    QVERIFY(!Vl::VAppConfig::s_setting->value("SavePrompt", false).toBool());
    VMainWindow window(&plugins_, &directory_);
    QString failed = document_;
    if (work == "project") {
        QVERIFY(Show(window, project_));
        window.Select(Area(window, 0));
        QVERIFY(fs_.Fill());
        Area(window, 0)->SetAttribute("x", 20);
        MessageOf([&] { window.findChild<QAction*>("save_action")->trigger(); });
        failed = project_;
    } else {
        QTextEdit* editor = OpenEdited(
            window, [this] { return fs_.Fill(); }, false);
        QVERIFY(editor);
        if (work == "kept text")
            QVERIFY(ClickInTree(window, Area(window, 1)));
    }

    const QStringList boxes = Boxes([&] { window.close(); }, answers,
                                    [&] {
                                        if (roomFirst)
                                            fs_.Unfill();
                                    });
    QVERIFY2(
        !boxes.isEmpty() && boxes.first().contains(failed + ": cannot be written: No space left on device"),
        qPrintable(boxes.join('\n')));
    QCOMPARE(boxes.size(), answers.size());
    QCOMPARE(window.isVisible(), !closed);
    if (roomFirst)
        QVERIFY2(Read(document_).contains("Welcome typed"), Read(document_).constData());
    else
        QCOMPARE(Read(document_), kWelcome);
    if (!closed && work != "project") {
        QVERIFY(ClickInTree(window, Area(window, 0)));
        QCOMPARE(TextEditor(window)->toPlainText(), QString("Welcome typed"));
    }
}

// Save As into a folder that has a welcome.html of its own and room for
// the documents but not for the project file, or no room at all: the
// project keeps its names, its file and its title, the folder holds what
// it held; a Ctrl+S then writes the project that, reopened, finds every
// document.
void TstSaveFailures::failedSaveAsLeavesTheProject_data() {
    QTest::addColumn<QString>("named");  // Welcome's document
    QTest::addColumn<int>("room");       // pages of 4 KiB left in the target
    QTest::newRow("room for the documents only") << "welcome.html" << 2;
    QTest::newRow("in a folder, room for the documents only") << "docs/welcome.html" << 2;
    QTest::newRow("no room") << "welcome.html" << 0;
}

void TstSaveFailures::failedSaveAsLeavesTheProject() {
    QFETCH(QString, named);
    QFETCH(int, room);
    const QString original = dir_.filePath(QStringLiteral("original-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(original + "/docs"));
    project_ = WriteProject(original);
    QVERIFY(!project_.isEmpty());
    if (named != "welcome.html") {
        QVERIFY(QFile::rename(original + "/welcome.html", original + "/" + named));
        std::unique_ptr<Vl::VNode> screen(Vl::VXmlDataAccess().Read(project_, nullptr));
        screen->children().first()->children().first()->SetAttribute("FileName", named, false);
        QVERIFY(Vl::VXmlDataAccess().Write(screen.get(), project_));
    }
    QString why;
    QVERIFY2(target_.Mount(dir_.filePath("target"), 256 * 1024, &why), qPrintable(why));
    const QByteArray theirs = "<p>another project's welcome</p>";
    QFile own(target_.dir() + "/welcome.html");
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write(theirs) == theirs.size());
    own.close();
    QVERIFY(target_.Fill(room * 4096));
    const QStringList held = VlTest::FileTree(target_.dir());

    {
        VMainWindow window(&plugins_, &directory_);
        QVERIFY(Show(window, project_));
        Vl::VNode* screen = window.screens().first();
        window.Select(Area(window, 0));
        Area(window, 0)->SetAttribute("x", 20);
        QTRY_VERIFY(window.isWindowModified());
        const QString title = window.windowTitle();
        save_as_ = target_.dir() + "/lobby.qvx";
        const QStringList boxes = Boxes([&] { window.findChild<QAction*>("save_as_action")->trigger(); });
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().contains("No space left on device"), qPrintable(boxes.first()));

        QCOMPARE(Area(window, 0)->GetAttribute("FileName"), named);
        QCOMPARE(Area(window, 1)->GetAttribute("FileName"), QString("notice.html"));
        QCOMPARE(screen->GetShadowAttribute("file"), project_);
        QCOMPARE(window.windowTitle(), title);
        QVERIFY(window.isWindowModified());
        QCOMPARE(VlTest::FileTree(target_.dir()), held);
        QCOMPARE(Read(target_.dir() + "/welcome.html"), theirs);

        QCOMPARE(MessageOf([&] { window.findChild<QAction*>("save_action")->trigger(); }), QString());
        QVERIFY(!window.isWindowModified());
    }
    QCOMPARE(FileNameIn(project_, 0), named);
    QCOMPARE(FileNameIn(project_, 1), QString("notice.html"));
    VMainWindow window(&plugins_, &directory_);
    QVERIFY(Show(window, project_));
    for (int area = 0; area < 2; ++area) {
        window.Select(Area(window, area));
        QTextEdit* editor = TextEditor(window);
        QVERIFY(editor);
        QVERIFY2(editor->toPlainText().contains(area == 0 ? "Welcome" : "Open Monday"),
                 qPrintable(editor->placeholderText()));
    }
}

QTEST_MAIN(TstSaveFailures)
#include "tst_savefailures.moc"
