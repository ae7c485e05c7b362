// The rich-text editor bound to text areas: binding, the saving rules,
// formatting commands, colour flips, tables, pasted pictures and PDF export.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontComboBox>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <QtTest>

#include "documentwrite.h"
#include "editorfixture.h"
#include "sampleareas.h"
#include "widgetfit.h"
#include "textedit.h"
#include "vnodesubtitle.h"
#include "vediter.h"
#include "vnotify.h"

using Vl::VNodeSubtitle::TextEdit;

namespace {

// Actions are matched by their exact text, and null is returned when there is none. Callers use
// the result unchecked, so the texts here must follow those of the editor.
QAction* Action(TextEdit& edit, const QString& text) {
    for (QAction* a : edit.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The pointer leaves the editor; its save is written beside the window,
// and on disk once the editor has heard so.
void Leave(TextEdit& edit) {
    // A made-up leave event starts the save without a real pointer, so the tests work wherever the
    // mouse happens to be.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&edit, &leave);
    // Reading the file before writing() turns false could find the old content. A QVERIFY in a
    // helper returns from the helper only: a timeout is recorded as a failure, but the calling
    // test runs on.
    QVERIFY(QTest::qWaitFor([&edit] { return !edit.writing(); }, 30000));
}

// Foreground colours of the text fragments, in document order.
QList<QColor> FragmentColors(QTextDocument* doc) {
    // A fragment is a run of text with one format, so neighbouring texts with equal formats give a
    // single entry. Text without a colour of its own reads as black, because that is the colour of
    // an unset brush.
    QList<QColor> colors;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            colors << it.fragment().charFormat().foreground().color();
    return colors;
}

// The mask drops the alpha byte, so a pixel matches on red, green and blue whatever the image
// format stores above them.
bool HasColor(const QImage& image, QRgb rgb) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (rgb & 0xffffff))
                return true;
    return false;
}

}  // namespace

// Most tests bind a TextEdit to a node, change the text, trigger a save and then read the file
// back. Files in the work folder and values in the settings outlast a single test, so tests that
// need a file missing remove it first, and the one that changes a setting takes it out again.
class TstTextEdit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void contentAlignOnBinding_data();
    void contentAlignOnBinding();
    void missingFileIsLeftAlone();
    void areaWithoutFileGetsOne();
    void leaveSavesUnchangedDocument();
    void leaveWritesBesideTheWindow();
    void leaveThatCannotWriteSaysSo();
    void closeSavesOnlyChanges();
    void earlierNodeNoticesAreIgnored();
    void editOfAGoneAreaGoesNowhere();
    void deleteNodeKeepsFilesOutsideWorkFolders_data();
    void deleteNodeKeepsFilesOutsideWorkFolders();
    void unreadableFileIsNeitherShownNorSaved();
    void textSize_data();
    void textSize();
    void colorFlip();
    void blackWhiteFlip();
    void editorBackground();
    void insertTable_data();
    void insertTable();
    void pastedPicturesKeepTheirOwnPixels();
    void typingOverSelection_data();
    void typingOverSelection();
    void fontBoxShowsFamilyFromStart();

private:
    QTemporaryDir app_dir_;
};

void TstTextEdit::initTestCase() { QVERIFY(UsePrivateAppDir(app_dir_)); }

// Qt Test runs this before every test function and every data row, so the configuration exists
// before a node or an editor asks for a folder.
void TstTextEdit::init() { Vl::VAppConfig::instance(); }

void TstTextEdit::contentAlignOnBinding_data() {
    QTest::addColumn<QString>("stored");  // empty: key absent
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("checked");
    // A missing key and a stored 0 both end up as 132, and that value is written to the node; the
    // other three rows must come through unchanged.
    QTest::newRow("absent") << QString() << 132 << "Content Align Center";
    QTest::newRow("zero") << "0" << 132 << "Content Align Center";
    QTest::newRow("bottom") << "64" << 64 << "Content Align Bottom";
    QTest::newRow("top") << "32" << 32 << "Content Align Top";
    QTest::newRow("centre") << "132" << 132 << "Content Align Center";
}

void TstTextEdit::contentAlignOnBinding() {
    QFETCH(QString, stored);
    QFETCH(int, written);
    QFETCH(QString, checked);
    Vl::VNode node(Vl::VLevel(3), 2);
    node.SetAttribute("Width", 64, false);
    node.SetAttribute("Height", 32, false);
    // An empty string leaves the attribute out altogether, so the first row tests a missing key
    // and not an empty value.
    if (!stored.isEmpty())
        node.SetAttribute("ContentAlign", stored, false);
    TextEdit edit;
    QVERIFY(Bound(edit, &node));
    QCOMPARE(node.GetAttributeToInt("ContentAlign"), written);
    // All checked actions are collected, not just the expected one, so two alignments checked at
    // once would fail the comparison.
    QStringList on;
    for (const char* name : {"Content Align Bottom", "Content Align Center", "Content Align Top"})
        if (Action(edit, name)->isChecked())
            on << name;
    QCOMPARE(on, QStringList{checked});
}

// A document that is not there is not made empty by looking at it (no
// file appears, not even when the pointer leaves); the editor says it is
// missing, and text the user then types is saved there.
void TstTextEdit::missingFileIsLeftAlone() {
    auto node = NewTextArea();
    const QString path = Vl::VAppConfig::WorkDir() + "gone.html";
    // Removed in case an earlier run or test left it, since the test depends on the file not being
    // there.
    QFile::remove(path);
    node->SetAttribute("FileName", path, false);
    TextEdit edit;
    // Text left in the editor from before must be cleared by the binding. Otherwise the leave
    // below would have something to save and would create the file.
    edit.editor()->setHtml("<p>earlier text</p>");
    QVERIFY(Bound(edit, node.get()));
    Leave(edit);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(edit.editor()->document()->isEmpty());
    QVERIFY(edit.editor()->placeholderText().contains(path));
    // Typing marks the document as changed, and that is what allows the second leave to create the
    // file the first one did not.
    edit.editor()->insertPlainText("fresh words");
    Leave(edit);
    QVERIFY(ReadAll(path).contains("fresh words"));
    QCOMPARE(node->GetAttribute("FileName"), path);
}

void TstTextEdit::areaWithoutFileGetsOne() {
    Vl::VNode node(Vl::VLevel(3), 2);
    TextEdit edit;
    QVERIFY(Bound(edit, &node));
    QVERIFY(edit.editor()->document()->isEmpty());
    // Binding alone gives the area no file name; it gets one when there is something to save.
    QVERIFY(!node.HaveAttribute("FileName") || node.GetAttribute("FileName").isEmpty());
    edit.editor()->insertPlainText("first save");
    Leave(edit);
    const QString path = node.GetAttribute("FileName");
    // absolutePath has no slash at its end while WorkDir does, so one is added before comparing.
    QCOMPARE(QFileInfo(path).absolutePath() + "/", Vl::VAppConfig::WorkDir());
    QVERIFY(QFileInfo(path).fileName().startsWith("Subtitle"));
    QVERIFY(QFileInfo(path).fileName().endsWith(".html"));
    QVERIFY(ReadAll(path).contains("first save"));
}

void TstTextEdit::leaveSavesUnchangedDocument() {
    auto node = NewTextArea();
    const QString path = node->GetAttribute("FileName");
    QVERIFY(WriteAll(path, "<html><body><p>kept <b>bold</b></p></body></html>"));
    TextEdit edit;
    QVERIFY(Bound(edit, node.get()));
    QVERIFY(!edit.editor()->document()->isModified());
    // The file is deleted behind the editor's back, so its return can come only from the save on
    // leaving. Unlike in missingFileIsLeftAlone, this document was read successfully, and so it is
    // written although nothing changed.
    QVERIFY(QFile::remove(path));
    Leave(edit);
    const QByteArray saved = ReadAll(path);
    QVERIFY(saved.contains("kept"));
    // Qt exports bold as a numeric weight, not as the `<b>` tag that was read, so the saved file
    // is Qt's own HTML and not a copy of the input.
    QVERIFY(saved.contains("font-weight:600"));
    // Leaving twice writes the same bytes again.
    Leave(edit);
    QCOMPARE(ReadAll(path), saved);
    // Nothing of the temporary file is left beside it.
    QCOMPARE(QDir(Vl::VAppConfig::WorkDir()).entryList({"*.html*"}, QDir::Files).filter(".html.").size(), 0);
}

// A long document left is encoded and written while the window goes on:
// its loop turns while the write is held, the file is whole afterwards, and
// an editor that goes right after the pointer left still leaves it whole.
void TstTextEdit::leaveWritesBesideTheWindow() {
    auto node = NewTextArea();
    const QString path = node->GetAttribute("FileName");
    QVERIFY(WriteAll(path, VlTest::LongTextDocument(2048)));
    // `held` tells the test that the writer has reached the write; `go_on` keeps it there until
    // the event loop has turned. The writer's wait is limited to a minute, so a failing test
    // cannot block it for good.
    QSemaphore held, go_on;
    const auto before = Vl::VNodeSubtitle::DocumentWriter::SetBeforeWrite([&held, &go_on] {
        held.release();
        go_on.tryAcquire(1, 60000);
    });
    QByteArray expected;
    {
        TextEdit edit;
        QVERIFY(Bound(edit, node.get()));
        QTextCursor(edit.editor()->document()).insertText("typed ");
        // The expected bytes are encoded before the leave from the same document state, so the
        // comparison also shows that the background save took the text as it was at that moment.
        QVERIFY(Vl::VNodeSubtitle::EncodeDocument(edit.editor()->document(), path, &expected));
        bool turned = false;
        // A zero timer fires only when the event loop runs. It is therefore proof that the loop
        // has turned, and at the same time it is what lets the held write go on.
        QTimer::singleShot(0, [&turned, &go_on] {
            turned = true;
            go_on.release();
        });
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&edit, &leave);
        // This wait blocks the window's thread without running its loop, so the timer cannot fire
        // meanwhile and `turned` must still be false below. The write has to reach the hook from
        // another thread.
        const bool write_held = held.tryAcquire(1, 30000);
        // The hook refers to local semaphores, so the earlier one is put back before any check can
        // leave the function.
        Vl::VNodeSubtitle::DocumentWriter::SetBeforeWrite(before);
        // If the write was not seen in time, a writer that arrives late must still find a permit
        // and not sit out its wait.
        if (!write_held)
            go_on.release();
        QVERIFY2(write_held, "the document was not written beside the window");
        QVERIFY(!turned);
        QTRY_VERIFY(turned);
        QTRY_VERIFY_WITH_TIMEOUT(!edit.writing(), 30000);
        QCOMPARE(ReadAll(path), expected);
        QVERIFY(!edit.editor()->document()->isModified());

        // Typed again and left, the editor gone at once.
        QTextCursor(edit.editor()->document()).insertText("again ");
        QVERIFY(Vl::VNodeSubtitle::EncodeDocument(edit.editor()->document(), path, &expected));
        // The editor is destroyed at the closing brace, while this save may still be under way.
        // The file is compared right after with no wait, so it must be complete by the time the
        // destructor returns.
        QApplication::sendEvent(&edit, &leave);
    }
    QCOMPARE(ReadAll(path), expected);
}

// A write beside the window that fails is said, and the text stays marked
// as changed for the next save.
void TstTextEdit::leaveThatCannotWriteSaysSo() {
    QTemporaryDir dir;
    // A plain file stands where the path needs a folder, so `file/area.html` can be neither read
    // nor created, whatever rights the user running the test has.
    const QString blocker = dir.filePath("file");
    QVERIFY(WriteAll(blocker, "a file, not a folder"));
    Vl::VNode node(Vl::VLevel(3), 2);
    const QString path = blocker + "/area.html";
    node.SetAttribute("FileName", path, false);
    TextEdit edit;
    QVERIFY(Bound(edit, &node));
    edit.editor()->insertPlainText("words");
    // Made after the binding, so the count of one below is for the save on leaving.
    QSignalSpy failed(Vl::VNotify::instance(), &Vl::VNotify::WriteFailed);
    Leave(edit);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), path);
    QVERIFY(edit.editor()->document()->isModified());
    QVERIFY(Action(edit, "Save")->isEnabled());

    // Left again and the same area bound before the failure is heard: the
    // text is not read back over.
    edit.editor()->insertPlainText(" more");
    // Sent by hand instead of through Leave, which would wait until the failure has arrived. Here
    // the area must be bound again while the result is still outstanding.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&edit, &leave);
    edit.SetNode(&node);
    // Reading the area again at this point would lose both words, since the file was never
    // written; the text in the editor is the only copy.
    QCOMPARE(edit.editor()->toPlainText(), QString("words more"));
    QVERIFY(edit.editor()->document()->isModified());
}

void TstTextEdit::closeSavesOnlyChanges() {
    auto node = NewTextArea();
    const QString path = node->GetAttribute("FileName");
    TextEdit edit;
    QVERIFY(Bound(edit, node.get()));
    edit.show();
    QVERIFY(!edit.close());  // nothing changed: the close is refused
    QVERIFY(edit.isVisible());
    edit.editor()->insertPlainText("closing words");
    QVERIFY(edit.close());
    // Read without any wait: when close returns true, the save has finished.
    QVERIFY(ReadAll(path).contains("closing words"));
}

void TstTextEdit::earlierNodeNoticesAreIgnored() {
    auto first = NewTextArea();
    auto second = NewTextArea();
    WriteAll(first->GetAttribute("FileName"), "<p>first</p>");
    WriteAll(second->GetAttribute("FileName"), "<p>second</p>");
    TextEdit edit;
    QVERIFY(Bound(edit, first.get()));
    // The cursor stands at the start after binding, so the text becomes "edited first".
    edit.editor()->insertPlainText("edited ");
    QVERIFY(Bound(edit, second.get()));
    // Binding another area saved the first one's edit.
    QTextDocument saved;
    // The file holds full HTML, so it is parsed back into a document to compare the plain text
    // exactly.
    saved.setHtml(QString::fromUtf8(ReadAll(first->GetAttribute("FileName"))));
    QCOMPARE(saved.toPlainText(), QStringLiteral("edited first"));
    // Sent by the area that is no longer bound. The editor must still hold the second one and go
    // on saving it, which the leave below checks.
    emit first->AttributeChanged("DeleteNode");
    QVERIFY(QFileInfo::exists(second->GetAttribute("FileName")));
    QVERIFY(edit.editor()->toPlainText().contains("second"));
    Leave(edit);
    QVERIFY(ReadAll(second->GetAttribute("FileName")).contains("second"));

    // The bound node's own notice lets it go: its file stays (the host
    // deletes it once the deletion is saved) and nothing more is written.
    const QString path = second->GetAttribute("FileName");
    // Compared byte for byte afterwards, so even a save of the same text in another form would be
    // noticed.
    const QByteArray before = ReadAll(path);
    emit second->AttributeChanged("DeleteNode");
    edit.editor()->insertPlainText("late ");
    Leave(edit);
    QCOMPARE(ReadAll(path), before);
}

// An area can go without its notice (its window closed with an edit
// pending): that edit has no document left, and never lands in the next
// area's.
void TstTextEdit::editOfAGoneAreaGoesNowhere() {
    auto first = NewTextArea();
    auto second = NewTextArea();
    // Copied now, because the node is destroyed before its path is needed again.
    const QString first_path = first->GetAttribute("FileName");
    WriteAll(first_path, "<p>first</p>");
    WriteAll(second->GetAttribute("FileName"), "<p>second</p>");
    TextEdit edit;
    QVERIFY(Bound(edit, first.get()));
    edit.editor()->insertPlainText("edited ");
    // Destroys the node while its edit is unsaved and without sending DeleteNode. The editor must
    // notice by itself that the area is gone when the next one is bound.
    first.reset();
    QVERIFY(Bound(edit, second.get()));
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("second"));
    Leave(edit);
    QTextDocument saved;
    saved.setHtml(QString::fromUtf8(ReadAll(second->GetAttribute("FileName"))));
    QCOMPARE(saved.toPlainText(), QStringLiteral("second"));
    // The original bytes are still there: the pending edit was dropped and not written to the old
    // path either.
    QCOMPARE(ReadAll(first_path), QByteArray("<p>first</p>"));
}

void TstTextEdit::deleteNodeKeepsFilesOutsideWorkFolders_data() {
    QTest::addColumn<QString>("where");  // relative to the test's own folder
    QTest::addColumn<bool>("freed");
    QTest::newRow("work folder") << "work" << true;
    QTest::newRow("preview folder") << "preview" << true;
    QTest::newRow("outside") << "outside" << false;
    // This path begins with the work folder as text but leads out of it. With a work folder of
    // T/app/work/, the two steps up end in T, where the other temporary folder lies. The link row
    // is alike: its name is inside, its target is not. Both need the real location to be compared,
    // not the start of the string.
    QTest::newRow("dot-dot out of work") << "dotdot" << false;
    QTest::newRow("link out of work") << "link" << false;
}

void TstTextEdit::deleteNodeKeepsFilesOutsideWorkFolders() {
    QFETCH(QString, where);
    QFETCH(bool, freed);
    QTemporaryDir outside;
    const QString foreign = outside.filePath("user.html");
    WriteAll(foreign, "<p>user</p>");
    QString path;
    if (where == "work")
        path = Vl::VAppConfig::WorkDir() + "mine.html";
    else if (where == "preview")
        path = Vl::VAppConfig::SubPreviewDir() + "mine.html";
    else if (where == "outside")
        path = foreign;
    else if (where == "dotdot")
        path = Vl::VAppConfig::WorkDir() + "../../" + QFileInfo(outside.path()).fileName() + "/user.html";
    else
        path = Vl::VAppConfig::WorkDir() + "link.html";
    // The link is made anew, so anything of that name is removed first; QFile::link does not
    // replace an existing file.
    if (where == "link") {
        QFile::remove(path);
        QVERIFY(QFile::link(foreign, path));
    } else if (path != foreign) {
        WriteAll(path, "<p>mine</p>");
    }
    auto node = NewTextArea();
    node->SetAttribute("FileName", path, false);
    TextEdit edit;
    QVERIFY(Bound(edit, node.get()));
    emit node->AttributeChanged("DeleteNode");
    // The panel deletes nothing; the plug-in leaves the host only files of
    // the work folders to delete.
    QVERIFY(QFileInfo::exists(where == "link" || where == "dotdot" ? foreign : path));
    // The plug-in must exist before the notice is sent, as it is the one that answers it by
    // filling the list.
    Vl::VNodeSubtitle::VNodeSubtitle plugin;
    QStringList unused;
    emit Vl::VNotify::instance()->DeletingNode(node.get(), &unused);
    // The list has to hold the path exactly as the node stores it, and only when the file really
    // lies in one of the work folders.
    QCOMPARE(unused.contains(path), freed);
    QVERIFY(QFileInfo::exists(foreign));
}

void TstTextEdit::unreadableFileIsNeitherShownNorSaved() {
    auto first = NewTextArea();
    WriteAll(first->GetAttribute("FileName"), "<p>first area</p>");
    // A folder where the file should be: it exists but cannot be read.
    auto second = NewTextArea();
    const QString blocked = Vl::VAppConfig::WorkDir() + "blocked.html";
    // mkpath makes a folder with the name of the HTML file, so the path exists but opening it for
    // reading or writing fails.
    QVERIFY(QDir().mkpath(blocked));
    second->SetAttribute("FileName", blocked, false);

    TextEdit edit;
    QVERIFY(Bound(edit, first.get()));
    QVERIFY(Bound(edit, second.get()));
    QVERIFY(!edit.editor()->toPlainText().contains("first area"));
    Leave(edit);
    // An explicit save must report failure as well, and the folder must still be a folder
    // afterwards.
    QVERIFY(!edit.fileSave());
    QVERIFY(QFileInfo(blocked).isDir());
    QVERIFY(ReadAll(first->GetAttribute("FileName")).contains("first area"));
    QCOMPARE(ReadAll(first->GetAttribute("FileName")).count("first area"), 1);
    // Binding a readable area again edits normally.
    QVERIFY(Bound(edit, first.get()));
    QVERIFY(edit.editor()->toPlainText().contains("first area"));
    // Whatever keeps the unreadable area from being edited must not stick to the editor when a
    // readable one follows.
    QVERIFY(!edit.editor()->isReadOnly());
}

void TstTextEdit::textSize_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("points");  // 0: unchanged
    QTest::newRow("item 0") << "0" << 0.0;
    QTest::newRow("fraction") << "12.5" << 12.5;
    QTest::newRow("whole") << "48" << 48.0;
    QTest::newRow("negative") << "-3" << 0.0;
    QTest::newRow("no number") << "big" << 0.0;
}

void TstTextEdit::textSize() {
    QFETCH(QString, text);
    QFETCH(qreal, points);
    TextEdit edit;
    edit.editor()->setPlainText("sized");
    edit.editor()->selectAll();
    // Kept for the rows with 0 points: an invalid size must leave the earlier one in place, not
    // set some default.
    const qreal before = edit.editor()->currentCharFormat().fontPointSize();
    QVERIFY(QMetaObject::invokeMethod(&edit, "textSize", Q_ARG(QString, text)));
    QCOMPARE(edit.editor()->currentCharFormat().fontPointSize(), points > 0 ? points : before);
    // Text typed next carries the size too.
    QTextCursor end = edit.editor()->textCursor();
    // The caret is put at the end with nothing selected, so the format read next is the one that
    // newly typed text would get.
    end.clearSelection();
    end.movePosition(QTextCursor::End);
    edit.editor()->setTextCursor(end);
    QCOMPARE(edit.editor()->currentCharFormat().fontPointSize(), points > 0 ? points : before);
}

void TstTextEdit::colorFlip() {
    TextEdit edit;
    QTextCursor c(edit.editor()->document());
    c.insertText("plain");  // no explicit colour
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    c.insertText("red", red);
    QTextCharFormat gray;
    gray.setForeground(QColor(10, 100, 200));
    gray.setBackground(QColor(1, 2, 3));
    c.insertText("blue", gray);
    QVERIFY(QMetaObject::invokeMethod(&edit, "OnColorFlip"));
    // Each channel becomes 255 minus its value: (10, 100, 200) turns into (245, 155, 55). The text
    // without a colour counts as black and becomes white. A second flip gives the first values
    // back.
    QCOMPARE(FragmentColors(edit.editor()->document()),
             (QList<QColor>{QColor(255, 255, 255), QColor(0, 255, 255), QColor(245, 155, 55)}));
    QVERIFY(QMetaObject::invokeMethod(&edit, "OnColorFlip"));
    QCOMPARE(FragmentColors(edit.editor()->document()),
             (QList<QColor>{QColor(0, 0, 0), QColor(255, 0, 0), QColor(10, 100, 200)}));
    // Backgrounds are left alone.
    QTextBlock b = edit.editor()->document()->begin();
    // The three texts have different formats and so stay three fragments; two steps lead to
    // "blue", the one with a background.
    auto it = b.begin();
    ++it;
    ++it;
    QCOMPARE(it.fragment().charFormat().background().color(), QColor(1, 2, 3));
}

void TstTextEdit::blackWhiteFlip() {
    TextEdit edit;
    QTextCursor c(edit.editor()->document());
    QTextCharFormat f;
    f.setForeground(QColor(0, 0, 0));
    c.insertText("black", f);
    // The same format object is reused with a new foreground, so the three texts differ in colour
    // alone.
    f.setForeground(QColor(255, 255, 255));
    c.insertText("white", f);
    f.setForeground(QColor(255, 0, 0));
    c.insertText("red", f);
    QVERIFY(QMetaObject::invokeMethod(&edit, "OnBlackWhiteFlip"));
    // Only pure black and pure white change places; unlike with OnColorFlip, red stays red.
    QCOMPARE(FragmentColors(edit.editor()->document()),
             (QList<QColor>{QColor(255, 255, 255), QColor(0, 0, 0), QColor(255, 0, 0)}));
}

void TstTextEdit::editorBackground() {
    DialogRecorder dialogs;
    // The setting keeps red in the lowest byte: 0x302010 is red 0x10, green 0x20, blue 0x30. The
    // colour (1, 2, 3) chosen below is therefore stored as 0x030201.
    Vl::VAppConfig::s_setting->setValue("EditorBgColor", 0x302010);
    TextEdit edit;
    // The inactive colour group is read here and the active one after the choice, so the
    // background must not depend on whether the window has the focus.
    QCOMPARE(edit.editor()->palette().color(QPalette::Inactive, QPalette::Base), QColor(0x10, 0x20, 0x30));
    dialogs.AnswerColor(QColor(1, 2, 3));
    QVERIFY(QMetaObject::invokeMethod(&edit, "EditorBgColor"));
    // The choice opens with a fixed grey and not with the stored colour.
    QCOMPARE(dialogs.requests[0].initial, QColor(60, 60, 60));
    QCOMPARE(Vl::VAppConfig::s_setting->value("EditorBgColor").toInt(), 0x030201);
    QCOMPARE(edit.editor()->palette().color(QPalette::Active, QPalette::Base), QColor(1, 2, 3));
    // A cancelled choice changes nothing.
    QVERIFY(QMetaObject::invokeMethod(&edit, "EditorBgColor"));
    QCOMPARE(Vl::VAppConfig::s_setting->value("EditorBgColor").toInt(), 0x030201);
    // The settings outlast this test, and an editor reads this value when it is built, so it is
    // taken out again for the tests that follow.
    Vl::VAppConfig::s_setting->remove("EditorBgColor");
}

void TstTextEdit::insertTable_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::newRow("3 x 4") << 3 << 4;
    QTest::newRow("no rows") << 0 << 4;
    QTest::newRow("no columns") << 3 << 0;
}

void TstTextEdit::insertTable() {
    QFETCH(int, rows);
    QFETCH(int, cols);
    TextEdit edit;
    edit.InsertTable(rows, cols);
    QTextCursor c(edit.editor()->document());
    // The table goes in behind the empty first paragraph, so the next block is the one in its
    // first cell. Without a table there is no such block and currentTable gives null.
    c.movePosition(QTextCursor::NextBlock);
    QTextTable* table = c.currentTable();
    if (rows == 0 || cols == 0) {
        QVERIFY(!table);
        return;
    }
    QVERIFY(table);
    QCOMPARE(table->rows(), rows);
    QCOMPARE(table->columns(), cols);
    // One width entry is expected for every column, so 3 x 4 gives four entries of 14 percent.
    QCOMPARE(table->format().columnWidthConstraints(),
             QVector<QTextLength>(cols, QTextLength(QTextLength::PercentageLength, 14)));
}

void TstTextEdit::pastedPicturesKeepTheirOwnPixels() {
    auto node = NewTextArea();
    TextEdit edit;
    QVERIFY(Bound(edit, node.get()));
    // Two pictures of the same size that differ only in colour. If the second were stored under
    // the name of the first, both places would show one colour and one of the pixel checks would
    // fail.
    for (const QColor& color : {QColor(Qt::red), QColor(Qt::blue)}) {
        QImage image(12, 12, QImage::Format_RGB32);
        image.fill(color);
        QApplication::clipboard()->setImage(image);
        edit.editor()->paste();
    }
    Leave(edit);

    // Reloaded the way the page pictures read the file: both pictures.
    QTextDocument doc;
    // A new document has no pictures in memory, so both colours can appear only if the saved file
    // leads to the right pixels.
    doc.setHtml(QString::fromUtf8(ReadAll(node->GetAttribute("FileName"))));
    QImage page(200, 60, QImage::Format_ARGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    doc.drawContents(&painter);
    painter.end();
    QVERIFY(HasColor(page, qRgb(255, 0, 0)));
    QVERIFY(HasColor(page, qRgb(0, 0, 255)));

    // And after binding again.
    TextEdit again;
    // A second editor is used because the first still holds the pasted pictures in its document
    // and would show them without reading anything.
    QVERIFY(Bound(again, node.get()));
    QImage shown(200, 60, QImage::Format_ARGB32);
    shown.fill(Qt::white);
    again.editor()->document()->setTextWidth(200);  // a hidden editor lays out lazily
    QPainter p2(&shown);
    again.editor()->document()->drawContents(&p2);
    p2.end();
    QVERIFY(HasColor(shown, qRgb(255, 0, 0)));
    QVERIFY(HasColor(shown, qRgb(0, 0, 255)));
}

void TstTextEdit::typingOverSelection_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");  // -1: select all
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("pixels");
    // The first selected character decides the look of the typed text: here the "W" of the first
    // line, with its yellow and 20 pixels.
    QTest::newRow("whole document") << 0 << -1 << QColor(0xff, 0xd0, 0x00) << 20;
    // "Welcome" takes positions 0 to 7 and the second line starts at 8, so 3 to 12 covers "come",
    // the line break and "to t". The look comes from the "c", not from the second line.
    QTest::newRow("across both lines") << 3 << 12 << QColor(0xff, 0xd0, 0x00) << 20;
    // Counted from 8, positions 15 to 18 are the word "LED", so the second line's blue and 14
    // pixels apply.
    QTest::newRow("within the second line") << 15 << 18 << QColor(0x40, 0xc0, 0xff) << 14;
}

void TstTextEdit::typingOverSelection() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QColor, color);
    QFETCH(int, pixels);
    TextEdit edit;
    const QString html = QStringLiteral(
        "<html><body style=\"background-color:#000000\">"
        "<p style=\"margin:0; font-size:20px; color:#ffd000\"><b>Welcome</b></p>"
        "<p style=\"margin:0; font-size:14px; color:#40c0ff\">to the LED sign</p></body></html>");
    edit.editor()->setHtml(html);
    const QString before = edit.editor()->toPlainText();
    if (to < 0) {
        edit.editor()->setFocus();
        // Selected with the real key combination, so the row covers what a user does and not just
        // a cursor set by code.
        QTest::keyClick(edit.editor(), Qt::Key_A, Qt::ControlModifier);
    } else {
        QTextCursor c(edit.editor()->document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        edit.editor()->setTextCursor(c);
    }
    QVERIFY(edit.editor()->textCursor().hasSelection());
    QTest::keyClicks(edit.editor(), "OPEN");
    const int start = to < 0 ? 0 : from;
    QCOMPARE(edit.editor()->toPlainText().mid(start, 4), QString("OPEN"));
    // The format is that of the character before the cursor, so positions 1 to 4 past the start
    // read the four typed letters. All are checked, because the look could be right for the first
    // and lost from the second on.
    for (int i = 1; i <= 4; ++i) {
        QTextCursor at(edit.editor()->document());
        at.setPosition(start + i);
        QCOMPARE(at.charFormat().foreground().color(), color);
        QCOMPARE(at.charFormat().font().pixelSize(), pixels);
    }
    // The replaced text comes back with the typing's undo steps.
    while (edit.editor()->document()->isUndoAvailable())
        edit.editor()->undo();
    QCOMPARE(edit.editor()->toPlainText(), before);
}

// The family of the text under the cursor shows from its first letter in a
// font box too narrow for it.
void TstTextEdit::fontBoxShowsFamilyFromStart() {
    TextEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    auto* fonts = edit.findChild<QFontComboBox*>();
    QVERIFY(fonts);
    int longest = 0;
    // The longest name by number of letters is the one most likely not to fit; the list is
    // searched because the installed fonts differ between machines.
    for (int i = 1; i < fonts->count(); ++i)
        if (fonts->itemText(i).size() > fonts->itemText(longest).size())
            longest = i;
    QTextCharFormat format;
    format.setFontFamily(fonts->itemText(longest));
    // Changing the current format stands in for moving the cursor into text of that family; the
    // box must follow it.
    edit.editor()->setCurrentCharFormat(format);
    QCOMPARE(fonts->currentText(), fonts->itemText(longest));
    // Gives the texts of fields that show their end instead of their beginning. They are joined
    // into the failure message, so a failing run names the fields.
    const QStringList cut = VlTest::EditTextsShownFromEnd(&edit);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstTextEdit)
#include "tst_textedit.moc"
