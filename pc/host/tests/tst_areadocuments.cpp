// The documents of text areas in the editor window: an edit still held by
// the area's editor is taken by every action that reads area files, from a
// menu, a shortcut or a tool bar; a project's documents are found beside
// its file wherever it is opened from, go with it on Save As, and one that
// is missing is reported and never replaced by an empty file.
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

#include <memory>

#include "documentwait.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "sendcheck.h"
#include "sendprep.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vnotify.h"
#include "vxmldataaccess.h"
#include "windowfixture.h"

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Files below folder whose names match pattern.
QStringList FilesBelow(const QString& folder, const QString& pattern) {
    QStringList found;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The editing area of the text panel shown in window.
QTextEdit* TextEditor(VMainWindow& window) {
    if (!VlTest::DocumentsIn(&window))
        return nullptr;
    for (QTextEdit* edit : window.findChild<QWidget*>("panel_dock")->findChildren<QTextEdit*>())
        if (edit->isVisible() && !edit->isReadOnly())
            return edit;
    return nullptr;
}

QString Attribute(const QString& file, int program, int area, const char* key) {
    std::unique_ptr<Vl::VNode> screen(Vl::VXmlDataAccess().Read(file, nullptr));
    if (!screen || screen->children().size() <= program ||
        screen->children().at(program)->children().size() <= area)
        return QStringLiteral("<none>");
    return screen->children().at(program)->children().at(area)->GetAttribute(QLatin1String(key));
}

const QByteArray kWelcome =
    "<html><body><p style=\"font-family:'WenQuanYi Micro Hei'; font-size:14px; color:#ffd000\">Welcome</p>"
    "</body></html>";

}  // namespace

class TstAreaDocuments : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void actionsTakeThePendingEdit_data();
    void actionsTakeThePendingEdit();
    void documentsFollowTheProject_data();
    void documentsFollowTheProject();
    void missingDocumentIsReportedAndLeftAlone();
    void sampleTextKeepsItsColours_data();
    void sampleTextKeepsItsColours();

private:
    // A project file in folder whose one text area names its document
    // `document` (relative or not) and no preview picture, as the sample
    // project does.
    QString WriteProject(const QString& folder, const QString& document);
    void ShowWindow(VMainWindow& window);
    // Shows window with project opened and its first area selected; the
    // area's editing area, null when there is none.
    QTextEdit* ShowFirstArea(VMainWindow& window, const QString& project);

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    QString answer_path_;
    QList<Vl::VDialogs::Request> asked_;
};

void TstAreaDocuments::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.filePath("app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", dir_.filePath("settings.ini").toLocal8Bit());
    Vl::VAppConfig::instance();
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(1, 0) && plugins_.Find(2, 0) && plugins_.Find(3, 2));
}

void TstAreaDocuments::init() {
    answer_path_.clear();
    asked_.clear();
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        asked_ << request;
        Vl::VDialogs::Answer answer;
        answer.button = QMessageBox::Yes;
        answer.path = answer_path_;
        return answer;
    });
}

void TstAreaDocuments::cleanup() { Vl::VDialogs::SetHandler({}); }

void TstAreaDocuments::ShowWindow(VMainWindow& window) {
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

QTextEdit* TstAreaDocuments::ShowFirstArea(VMainWindow& window, const QString& project) {
    window.resize(1000, 700);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !window.OpenFile(project))
        return nullptr;
    window.Select(window.screens().first()->children().first()->children().first());
    return TextEditor(window);
}

QString TstAreaDocuments::WriteProject(const QString& folder, const QString& document) {
    std::unique_ptr<Vl::VNode> screen(plugins_.Find(1, 0)->Create());
    screen->SetAttribute("width", 192, false);
    screen->SetAttribute("height", 64, false);
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    screen->AddChild(program);
    Vl::VNode* text = plugins_.Find(3, 2)->Create();
    // Made by the plug-in, then named as a hand-written project names it.
    QFile::remove(text->GetAttribute("FileName"));
    QFile::remove(text->GetAttribute("PreviewImage"));
    text->SetAttribute("FileName", document, false);
    text->SetAttribute("PreviewImage", QString(), false);
    text->SetAttribute("Width", 96, false);
    text->SetAttribute("Height", 64, false);
    program->AddChild(text);
    const QString path = folder + "/lobby.qvx";
    QDir().mkpath(folder);
    return Vl::VXmlDataAccess().Write(screen.get(), path) ? path : QString();
}

// Text typed into a new area, then an action on one road: what the action
// reads holds the text. The pointer never leaves the editor.
void TstAreaDocuments::actionsTakeThePendingEdit_data() {
    QTest::addColumn<QString>("road");    // shortcut, menu or tool bar
    QTest::addColumn<QString>("action");  // the window's action
    QTest::newRow("duplicate, shortcut") << "shortcut"
                                         << "duplicate_action";
    QTest::newRow("duplicate, menu") << "menu"
                                     << "duplicate_action";
    QTest::newRow("duplicate, tool bar") << "tool bar"
                                         << "duplicate_action";
    QTest::newRow("save, shortcut") << "shortcut"
                                    << "save_action";
    QTest::newRow("save as, menu") << "menu"
                                   << "save_as_action";
    QTest::newRow("export, menu") << "menu"
                                  << "export_action";
    QTest::newRow("export to a stick, tool bar") << "tool bar"
                                                 << "export_usb_action";
    // What the send dialog and the batch run once the user sends.
    QTest::newRow("send") << "preparation" << QString();
}

void TstAreaDocuments::actionsTakeThePendingEdit() {
    QFETCH(QString, road);
    QFETCH(QString, action);
    const QString out =
        dir_.filePath(QStringLiteral("edit-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(QDir().mkpath(out));
    VMainWindow window(&plugins_, &directory_);
    ShowWindow(window);
    Vl::VNode* screen = WindowTest::AddScreenWithProgram(&plugins_, &window, 192, 64);
    Vl::VNode* program = screen->children().first();
    window.AddArea(plugins_.Find(3, 2));
    Vl::VNode* area = program->children().first();
    area->SetAttribute("Width", 96);
    QTextEdit* editor = TextEditor(window);
    QVERIFY(editor);
    editor->setFocus();
    QTest::keyClicks(editor, "Hello GUI");
    QVERIFY(editor->document()->isModified());
    const QString document = area->GetAttribute("FileName");
    QVERIFY(!Read(document).contains("Hello GUI"));

    auto* act = window.findChild<QAction*>(action);
    QVERIFY(act || action.isEmpty());
    answer_path_ = action == "export_usb_action" ? out : out + "/lobby.qvx";
    QString sent;
    if (road == "preparation") {
        VSendPreparer preparer(&plugins_, &window.screens());
        preparer.set_folder_in_use([](const QString&) { return false; });
        QVERIFY(preparer.Prepare(screen, &sent));
    } else if (road == "shortcut") {
        QVERIFY(!act->shortcut().isEmpty());
        QTest::keySequence(editor, act->shortcut());
    } else if (road == "menu") {
        // Opened and picked with the keyboard, as a pointer would leave the
        // editor on its way to the menu.
        QMenu* menu = nullptr;
        for (QMenu* m : window.menuBar()->findChildren<QMenu*>())
            if (m->actions().contains(act))
                menu = m;
        QVERIFY(menu);
        const QString title = menu->title();
        const QChar letter = title.at(title.indexOf('&') + 1).toUpper();
        QTest::keyClick(editor, Qt::Key(letter.unicode()), Qt::AltModifier);
        QTRY_VERIFY(menu->isVisible());
        menu->setActiveAction(act);
        QTest::keyClick(menu, Qt::Key_Return);
    } else {
        QToolBar* bar = window.addToolBar("bar");
        bar->addAction(act);
        QWidget* button = bar->widgetForAction(act);
        QVERIFY(QTest::qWaitForWindowExposed(bar->window()));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    if (action == "duplicate_action") {
        QCOMPARE(program->children().size(), 2);
        QVERIFY(Read(program->children().at(1)->GetAttribute("FileName")).contains("Hello GUI"));
    } else if (road == "preparation") {
        QVERIFY(!FilesBelow(sent + "/sub", "*.png").isEmpty());
    } else if (action == "export_usb_action") {
        // The pages are made from the document: an empty one makes none.
        QVERIFY(!FilesBelow(out + "/vorel/sub", "*.png").isEmpty());
    } else if (action == "export_action") {
        const QStringList html = FilesBelow(out, "*.html");
        QCOMPARE(html.size(), 1);
        QVERIFY(Read(html.first()).contains("Hello GUI"));
    } else {
        QVERIFY2(Read(document).contains("Hello GUI"), Read(document).constData());
        QVERIFY(QFileInfo::exists(out + "/lobby.qvx"));
    }
}

// A document named relative to the project is read beside the project's
// file whatever the working folder, goes with the project when it is saved
// into another folder (the name staying relative), and is read there when
// that copy is opened.
void TstAreaDocuments::documentsFollowTheProject_data() {
    QTest::addColumn<QString>("named");          // in the project file
    QTest::addColumn<QString>("already_there");  // in the target folder, empty: nothing
    QTest::addColumn<QString>("saved_as");       // the name in the saved copy
    QTest::newRow("into an empty folder") << "welcome.html" << QString() << "welcome.html";
    QTest::newRow("in a subfolder") << "docs/welcome.html" << QString() << "docs/welcome.html";
    QTest::newRow("another project's document of that name") << "welcome.html"
                                                             << "welcome.html"
                                                             << "welcome_1.html";
    QTest::newRow("a name above the project's folder")
        << "../shared/welcome.html" << QString() << "welcome.html";
}

void TstAreaDocuments::documentsFollowTheProject() {
    QFETCH(QString, named);
    QFETCH(QString, already_there);
    QFETCH(QString, saved_as);
    const QString base =
        dir_.filePath(QStringLiteral("follow-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    const QString first = base + "/first/project";
    const QString second = base + "/second";
    const QString project = WriteProject(first, named);
    QVERIFY(Write(QDir::cleanPath(first + "/" + named), kWelcome));
    const QByteArray other = "<p>another project's text</p>";
    if (!already_there.isEmpty())
        QVERIFY(Write(second + "/" + already_there, other));
    const QString elsewhere = base + "/elsewhere";
    QDir().mkpath(elsewhere);
    const QString was = QDir::currentPath();
    QDir::setCurrent(elsewhere);

    {
        VMainWindow window(&plugins_, &directory_);
        QTextEdit* editor = ShowFirstArea(window, project);
        QVERIFY(editor);
        QVERIFY(editor->toPlainText().contains("Welcome"));
        answer_path_ = second + "/lobby.qvx";
        window.findChild<QAction*>("save_as_action")->trigger();
        QCOMPARE(Attribute(second + "/lobby.qvx", 0, 0, "FileName"), saved_as);
        QCOMPARE(Read(second + "/" + saved_as), kWelcome);
        if (!already_there.isEmpty())
            QCOMPARE(Read(second + "/" + already_there), other);
        // Edits now go to the copy's document; the first project keeps its own.
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, " again");
        window.findChild<QAction*>("save_action")->trigger();
        QVERIFY(Read(second + "/" + saved_as).contains("again"));
        QCOMPARE(Read(QDir::cleanPath(first + "/" + named)), kWelcome);
    }
    QVERIFY(QDir(base + "/first").removeRecursively());
    {
        VMainWindow window(&plugins_, &directory_);
        QTextEdit* editor = ShowFirstArea(window, second + "/lobby.qvx");
        QVERIFY(editor);
        QVERIFY(editor->toPlainText().contains("Welcome again"));
    }
    QDir::setCurrent(was);
    QVERIFY(!QFileInfo::exists(elsewhere + "/" + QFileInfo(named).fileName()));
}

// A document that is not where the project names it: the editor says so,
// the send warning names it, and neither the document nor the preview
// picture the area names (which another area shows too) is written by
// looking at the area; text the user types is kept.
void TstAreaDocuments::missingDocumentIsReportedAndLeftAlone() {
    const QString folder = dir_.filePath("missing");
    const QString project = WriteProject(folder, "welcome.html");
    const QString preview = Vl::VAppConfig::SubPreviewDir() + "shared.png";
    QImage picture(96, 64, QImage::Format_ARGB32);
    picture.fill(Qt::yellow);
    QVERIFY(picture.save(preview));
    const QByteArray shown = Read(preview);
    {
        std::unique_ptr<Vl::VNode> screen(Vl::VXmlDataAccess().Read(project, nullptr));
        screen->children().first()->children().first()->SetAttribute("PreviewImage", preview, false);
        QVERIFY(Vl::VXmlDataAccess().Write(screen.get(), project));
    }
    VMainWindow window(&plugins_, &directory_);
    QTextEdit* editor = ShowFirstArea(window, project);
    QVERIFY(editor);
    Vl::VNode* area = window.screens().first()->children().first()->children().first();
    QVERIFY2(editor->placeholderText().contains(folder + "/welcome.html"),
             qPrintable(editor->placeholderText()));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(editor->parentWidget(), &leave);
    window.findChild<QAction*>("save_action")->trigger();
    window.Select(window.screens().first());
    QTest::qWait(100);
    QVERIFY(!QFileInfo::exists(folder + "/welcome.html"));
    QCOMPARE(Read(preview), shown);
    const QStringList lines = VSendCheck::Unshown(&plugins_, window.screens());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(folder + "/welcome.html"), qPrintable(lines.first()));

    window.Select(area);
    editor->setFocus();
    QTest::keyClicks(editor, "New words");
    QApplication::sendEvent(editor->parentWidget(), &leave);
    // Written beside the window.
    QTRY_VERIFY_WITH_TIMEOUT(Read(folder + "/welcome.html").contains("New words"), 30000);
    QTRY_VERIFY(editor->placeholderText().isEmpty());
}

// The sample's documents as the editor shows them: every run has its
// colour, so text typed at the end of a line takes the line's colour and
// not the default black, on the black of the sign.
void TstAreaDocuments::sampleTextKeepsItsColours_data() {
    QTest::addColumn<int>("program");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("colour");
    QTest::newRow("welcome.html") << 0 << "to the LED sign"
                                  << "#40c0ff";
    QTest::newRow("notice.html") << 1 << "09:00 - 17:00"
                                 << "#ffffff";
}

void TstAreaDocuments::sampleTextKeepsItsColours() {
    QFETCH(int, program);
    QFETCH(QString, line);
    QFETCH(QString, colour);
    const QString folder = dir_.filePath(QStringLiteral("sample-%1").arg(program));
    QVERIFY(QDir().mkpath(folder));
    const QString sample = QStringLiteral(VL_SOURCE_DIR "/samples/demo");
    for (const QString& file : QDir(sample).entryList(QDir::Files))
        QVERIFY(QFile::copy(sample + "/" + file, folder + "/" + file));
    VMainWindow window(&plugins_, &directory_);
    ShowWindow(window);
    QVERIFY(window.OpenFile(folder + "/demo.qvx"));
    window.Select(window.screens().first()->children().at(program)->children().first());
    QTextEdit* editor = TextEditor(window);
    QVERIFY(editor);
    QTRY_VERIFY2(editor->toPlainText().contains(line), qPrintable(editor->toPlainText()));

    QStringList colourless;
    QTextBlock typed_in;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().startsWith(line))
            typed_in = block;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (!it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush))
                colourless << QStringLiteral("'%1' in '%2'").arg(it.fragment().text(), block.text());
    }
    QVERIFY2(colourless.isEmpty(), qPrintable(colourless.join(", ")));
    QVERIFY(typed_in.isValid());

    QTextCursor end(typed_in);
    end.movePosition(QTextCursor::EndOfBlock);
    editor->setTextCursor(end);
    editor->setFocus();
    QTest::keyClicks(editor, "!");
    QTextCursor mark(typed_in);
    mark.movePosition(QTextCursor::EndOfBlock);
    QCOMPARE(typed_in.text().right(1), QStringLiteral("!"));
    QCOMPARE(mark.charFormat().foreground().color().name(), colour);
    // Written while its area is there, as an action of the window would.
    emit Vl::VNotify::instance()->SaveEdits();
    QVERIFY(Read(folder + "/" + QTest::currentDataTag()).contains("!"));
}

QTEST_MAIN(TstAreaDocuments)
#include "tst_areadocuments.moc"
