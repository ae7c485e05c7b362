// Save and Save As on a file system that is full or read-only: the window
// says why with the system's words, the project file and its document stay
// byte for byte as they were, the title keeps its mark and the editor its
// text; a Save As elsewhere then carries the text the editor shows.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <memory>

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
    for (QTextEdit* edit : window.findChild<QWidget*>("panel_dock")->findChildren<QTextEdit*>())
        if (edit->isVisible() && !edit->isReadOnly())
            return edit;
    return nullptr;
}

const QByteArray kWelcome = "<html><body><p>Welcome</p></body></html>";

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

private:
    // The project (lobby.qvx and welcome.html) in a small file system of
    // its own, opened in window with its text area selected; then the file
    // system made to fail by `spoil`, the area moved and " typed" in its
    // editor (whatever saves the text from now on fails). The editor.
    QTextEdit* OpenEdited(VMainWindow& window, const std::function<bool()>& spoil);
    // Runs `act` and answers the message box it shows, a real one; its text.
    QString MessageOf(const std::function<void()>& act);

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    VlTest::SmallFs fs_;
    QString project_;
    QString document_;
    QByteArray old_project_;
    QString save_as_;
    QStringList messages_;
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
    std::unique_ptr<Vl::VNode> screen(plugins_.Find(1, 0)->Create());
    screen->SetAttribute("width", 192, false);
    screen->SetAttribute("height", 64, false);
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    screen->AddChild(program);
    Vl::VNode* text = plugins_.Find(3, 2)->Create();
    QFile::remove(text->GetAttribute("FileName"));
    QFile::remove(text->GetAttribute("PreviewImage"));
    text->SetAttribute("FileName", "welcome.html", false);
    text->SetAttribute("PreviewImage", QString(), false);
    text->SetAttribute("Width", 96, false);
    text->SetAttribute("Height", 64, false);
    program->AddChild(text);
    project_ = fs_.dir() + "/lobby.qvx";
    document_ = fs_.dir() + "/welcome.html";
    QVERIFY(Vl::VXmlDataAccess().Write(screen.get(), project_));
    QFile doc(document_);
    QVERIFY(doc.open(QIODevice::WriteOnly) && doc.write(kWelcome) == kWelcome.size());
    doc.close();
    old_project_ = Read(project_);
    messages_.clear();
    save_as_.clear();
    // Only the file dialog is answered by hand; messages are real boxes
    // unless a test says otherwise.
    Vl::VDialogs::SetHandler({});
}

void TstSaveFailures::cleanup() {
    Vl::VDialogs::SetHandler({});
    fs_.Unmount();
}

QTextEdit* TstSaveFailures::OpenEdited(VMainWindow& window, const std::function<bool()>& spoil) {
    window.resize(1000, 700);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.OpenFile(project_))
        return nullptr;
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window))
        return nullptr;
    Vl::VNode* area = window.screens().first()->children().first()->children().first();
    window.Select(area);
    QTextEdit* editor = TextEditor(window);
    if (!editor || !editor->toPlainText().contains("Welcome") || !spoil())
        return nullptr;
    area->SetAttribute("x", 20);
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " typed");
    return editor;
}

QString TstSaveFailures::MessageOf(const std::function<void()>& act) {
    QString text;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&text, &poll] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            poll.stop();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start();
    act();
    return text;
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

QTEST_MAIN(TstSaveFailures)
#include "tst_savefailures.moc"
