// Opening and importing files into the editor: the encoding decision (with
// the local 8-bit codec pinned to Latin-1, so it differs from UTF-8), open
// against import, and word-processor files through a fake converter.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCodec>
#include <QtTest>
#include <functional>

#include <sys/stat.h>

#include "documentload.h"
#include "editorfixture.h"
#include "stallmeter.h"
#include "standinoffice.h"
#include "textdecode.h"
#include "textedit.h"
#include "vbackgroundjob.h"
#include "vediter.h"
#include "vpagepreview.h"
#include "workfiles.h"

using Vl::VNodeSubtitle::TextEdit;
using Status = Vl::VOfficeConverter::Status;

namespace {

// Writes the byte order mark, then two bytes per QChar with the high byte first or last. A
// character above U+FFFF is two QChars, so it comes out as a surrogate pair, as UTF-16 wants. For
// example, U+4E2D becomes 4E 2D in big-endian order and 2D 4E in little-endian.
QByteArray Utf16(const QString& text, bool big_endian) {
    QByteArray out = big_endian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar ch : text) {
        const char hi = char(ch.unicode() >> 8), lo = char(ch.unicode() & 0xff);
        out.append(big_endian ? hi : lo).append(big_endian ? lo : hi);
    }
    return out;
}

// Stands in for the office suite: writes `html` as the converted file, or
// answers with `status`.
struct FakeConverter {
    // Set this before Load runs, because the lambda from Function() reads it at call time. Any
    // value but Converted makes the fake write nothing and leave the result's output unset.
    Status status = Status::Converted;
    QByteArray html = "<html><body><p>converted text</p></body></html>";
    QStringList sources;
    QStringList out_dirs;
    // Stays true only while the folder is empty at each call; a single non-empty folder turns it
    // false for good.
    bool out_dir_was_empty = true;
    std::function<void(const QDir& out_dir)> also_writes;  // files beside the HTML

    // The returned lambda holds a pointer to this object, so the object must outlive every Load
    // that may call it. It records its arguments in the members, which the test then reads.
    TextEdit::Converter Function() {
        return [this](const QString& source, const QString& out_dir) {
            sources << source;
            out_dirs << out_dir;
            out_dir_was_empty = out_dir_was_empty && QDir(out_dir).isEmpty();
            Vl::VOfficeConverter::Result r;
            r.status = status;
            if (status == Status::Converted) {
                // completeBaseName drops only the last suffix, so report.docx gives report.html
                // and a.b.docx gives a.b.html.
                r.output = QDir(out_dir).filePath(QFileInfo(source).completeBaseName() + ".html");
                WriteAll(r.output, html);
                if (also_writes)
                    also_writes(QDir(out_dir));
            }
            return r;
        };
    }
};

// RGB32 carries no alpha, so a picture read back from PNG has to be converted to the same format
// before it is compared with one of these.
QImage Filled(int w, int h, Qt::GlobalColor color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The names of the document's pictures, in order.
QStringList ImageNames(QTextDocument* doc) {
    // Walks every block and each run of equal format inside it. Neighbouring pictures with
    // identical formats would merge into one run and be listed once, so tests that count names
    // should use different pictures side by side.
    QStringList names;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                names << it.fragment().charFormat().toImageFormat().name();
    return names;
}

}  // namespace

class TstTextLoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void detect_data();
    void detect();
    void decode_data();
    void decode();
    void openReplacesImportInserts();
    void fileDialogs();
    void wordFiles_data();
    void wordFiles();
    void wordPicturesFromTheConvertedFolderOnly();
    void slowConverter_data();
    void slowConverter();
    void shownAsSaved_data();
    void shownAsSaved();
    void longParagraphsInParts_data();
    void longParagraphsInParts();
    void viewOnlyWritesNothing();
    void fileActionsOnlyForAnEditableDocument_data();
    void fileActionsOnlyForAnEditableDocument();

private:
    // Holds the application folder that initTestCase switches to, so that the tests work away from
    // a real one. It is deleted with the test object.
    QTemporaryDir app_dir_;
    // Shared by all tests for their input files. Files stay until the test object goes, so a test
    // should write its file itself and not rely on an earlier one.
    QTemporaryDir files_;
};

void TstTextLoad::initTestCase() {
    QVERIFY(UsePrivateAppDir(app_dir_));
    // Latin-1 turns each byte into exactly one character, so the result of a fallback to the local
    // codec can be foretold with QString::fromLatin1 on any machine.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
}

// Runs after each data row. The converter set by a test points at a FakeConverter on that test's
// stack, which is gone by now, so it must not stay installed for the next one.
void TstTextLoad::cleanup() { TextEdit::SetConverter({}); }

void TstTextLoad::detect_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("code");
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBFtext") << 0;
    // The length is given because the text holds a zero byte, where the constructor without a
    // length would stop.
    QTest::newRow("utf-16 be bom") << QByteArray("\xFE\xFF\x00\x41", 4) << 1;
    QTest::newRow("utf-16 le bom, A") << QByteArray("\xFF\xFE\x41\x00", 4) << 2;
    // Differs from the row above in one byte: after the same mark, 0x42 in place of 0x41 moves the
    // expected code from 2 to 3.
    QTest::newRow("utf-16 le bom, other") << QByteArray("\xFF\xFE\x42\x00", 4) << 3;
    QTest::newRow("ascii") << QByteArray("plain") << 3;
    QTest::newRow("empty") << QByteArray() << 3;
    QTest::newRow("three-byte") << QString("中文").toUtf8() << 0;
    QTest::newRow("four-byte") << QString("😀x").toUtf8() << 0;
    // The two bytes C3 A9 are valid UTF-8, yet the expected code is 3: two-byte sequences alone do
    // not count as proof of UTF-8.
    QTest::newRow("two-byte") << QString("é").toUtf8() << 3;
    // A three-byte sequence alone gives 0, but one two-byte sequence after it brings the whole
    // text back to 3.
    QTest::newRow("three-byte then two-byte") << QString("中é").toUtf8() << 3;
    // E4 announces three bytes and the data ends after two, so the check must stop at the end of
    // the array and not count the sequence.
    QTest::newRow("cut three-byte") << QByteArray("\xE4\xB8") << 3;
    QTest::newRow("stray continuation") << QByteArray("a\x80") << 3;
    QTest::newRow("lead without continuation") << QByteArray("\xE4z") << 3;
}

void TstTextLoad::detect() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    QCOMPARE(Vl::VNodeSubtitle::DetectTextEncoding(bytes), code);
}

void TstTextLoad::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");  // what the document must hold
    const QString greeting = QString::fromUtf8("Grüße");
    QTest::newRow("utf-8 bom, latin") << QByteArray("\xEF\xBB\xBF") + greeting.toUtf8() << greeting;
    // The two umlaut letters take two bytes each and are read as two Latin-1 characters each, so
    // the five-letter word is expected as seven characters.
    QTest::newRow("two-byte only: local") << greeting.toUtf8() << QString::fromLatin1(greeting.toUtf8());
    QTest::newRow("three-byte: utf-8") << QString("中文字幕").toUtf8() << QString("中文字幕");
    // The bytes number 3 + 3 + 2 = 8, and the document must hold eight Latin-1 characters: the
    // single two-byte letter decides for the whole file.
    QTest::newRow("one two-byte among three-byte: local")
        << QString("中文é").toUtf8() << QString::fromLatin1(QString("中文é").toUtf8());
    // decode() saves this row under a .txt name as well, so the markup and its charset have to be
    // recognised from the content and not from the suffix.
    QTest::newRow("meta charset")
        << QByteArray(
               "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"
               "</head><body><p>") +
               QTextCodec::codecForName("KOI8-R")->fromUnicode(QString("Привет")) + "</p></body></html>"
        << QString("Привет");
    // Starts with the letter A because that is the little-endian start for which detect_data
    // expects code 2; the big-endian row below can start with another letter.
    QTest::newRow("utf-16 le") << Utf16("A 中文", false) << QString("A 中文");
    QTest::newRow("utf-16 be") << Utf16("B 中文", true) << QString("B 中文");
    // E9 is a UTF-8 lead byte for three bytes, but nothing follows it, so the text falls back to
    // the local codec and the byte becomes the accented letter.
    QTest::newRow("latin-1 bytes") << QByteArray("caf\xE9") << QString::fromUtf8("café");
}

void TstTextLoad::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The file is named after the data row, so rows do not overwrite each other's input as long as
    // their tags differ.
    const QString path = files_.filePath(QString(QTest::currentDataTag()).replace(' ', '_') + ".txt");
    QVERIFY(WriteAll(path, bytes));
    TextEdit edit;
    // The second argument chooses the mode: true replaces the document, false inserts at the text
    // cursor.
    QVERIFY(edit.Load(path, true));
    QCOMPARE(edit.editor()->toPlainText(), text);
}

void TstTextLoad::openReplacesImportInserts() {
    const QString path = files_.filePath("part.html");
    WriteAll(path, "<html><body><b>imported</b></body></html>");
    TextEdit edit;
    edit.editor()->setPlainText("keep this");
    QTextCursor c = edit.editor()->textCursor();
    // Position 5 lies right after the blank in "keep this", so the inserted word lands between
    // "keep " and "this".
    c.setPosition(5);
    edit.editor()->setTextCursor(c);
    QVERIFY(edit.Load(path, false));
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("keep importedthis"));
    QVERIFY(edit.editor()->document()->isModified());
    QVERIFY(edit.Load(path, true));
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("imported"));
    // A file that cannot be read changes nothing.
    QVERIFY(!edit.Load(files_.filePath("absent.txt"), true));
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("imported"));
    // Loading never renames the editor's own file.
    QVERIFY(edit.fileName().isEmpty());
}

void TstTextLoad::fileDialogs() {
    DialogRecorder dialogs;
    const QString path = files_.filePath("open.txt");
    WriteAll(path, "opened");
    TextEdit edit;
    edit.editor()->setPlainText("old");
    // The slot is called by name through the meta-object, and invokeMethod returns false if there
    // is no such slot, so renaming it fails here. With no answer queued, the recorder acts as a
    // user who cancels.
    QVERIFY(QMetaObject::invokeMethod(&edit, "fileOpen"));  // cancelled
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("old"));
    // The answer serves one request: fileOpen below uses it up, and the Import after that is
    // cancelled again.
    dialogs.AnswerPath(path);
    QVERIFY(QMetaObject::invokeMethod(&edit, "fileOpen"));
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("opened"));
    edit.Import();  // cancelled: nothing to read
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("opened"));
    // A cancelled dialog is recorded too, so index 0 is the first fileOpen, 1 the answered one and
    // 2 the Import.
    QCOMPARE(dialogs.requests.size(), 3);
    const QString filter =
        "All Support(*.doc *.docx *.rtf *.html *.txt);;Word(*.doc "
        "*.docx);;RTF(*.rtf);;HTML(*.html);;TXT(*.txt);;All(*.*)";
    QCOMPARE(dialogs.requests[0].title, QStringLiteral("Open File..."));
    QCOMPARE(dialogs.requests[0].parent, &edit);
    QCOMPARE(dialogs.requests[0].filter, filter);
    QCOMPARE(dialogs.requests[2].title, QStringLiteral("Import Word"));
    QVERIFY(!dialogs.requests[2].parent);
    QCOMPARE(dialogs.requests[2].filter, filter);
}

void TstTextLoad::wordFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("converted");  // the converter is asked
    QTest::addColumn<QString>("text");    // the document afterwards
    QTest::addColumn<QString>("message");
    // The status travels as an int and is cast back in wordFiles(), which spares registering the
    // enum as a metatype for the data table.
    const int ok = int(Status::Converted);
    QTest::newRow("docx") << "report.docx" << ok << true << "converted text" << QString();
    QTest::newRow("upper-case DOCX") << "REPORT.DOCX" << ok << true << "converted text" << QString();
    QTest::newRow("doc") << "old.doc" << ok << true << "converted text" << QString();
    QTest::newRow("rtf") << "memo.Rtf" << ok << true << "converted text" << QString();
    // A bare name with a leading dash could pass for an option on a command line; wordFiles()
    // checks that the converter is given the absolute path instead.
    QTest::newRow("dash name") << "-x.docx" << ok << true << "converted text" << QString();
    // The suffix decides the road: for .txt and .html the fake must not be called, and the
    // document holds the file's own bytes.
    QTest::newRow("text read directly") << "notes.txt" << ok << false << "file bytes" << QString();
    QTest::newRow("html read directly") << "page.html" << ok << false << "file bytes" << QString();
    // A missing converter has its own message, telling the user what to install; the other
    // failures below share one that names the file.
    QTest::newRow("converter missing")
        << "report.docx" << int(Status::Missing) << true << "untouched"
        << "The document converter \"soffice\" was not found. Install the Debian package "
           "libreoffice-writer-nogui (or set \"OfficeProgram\").";
    QTest::newRow("cannot open") << "broken.docx" << int(Status::OpenFailed) << true << "untouched"
                                 << "Open %1 Error!";
    QTest::newRow("no output") << "empty.rtf" << int(Status::NoOutput) << true << "untouched"
                               << "Open %1 Error!";
    QTest::newRow("timed out") << "slow.doc" << int(Status::TimedOut) << true << "untouched"
                               << "Open %1 Error!";
}

void TstTextLoad::wordFiles() {
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(bool, converted);
    QFETCH(QString, text);
    QFETCH(QString, message);
    DialogRecorder dialogs;
    FakeConverter fake;
    fake.status = Status(status);
    TextEdit::SetConverter(fake.Function());
    const QString path = files_.filePath(name);
    // The content is the same for all names and is no real Word file, so finding it in the
    // document proves that the converter was passed by.
    WriteAll(path, "file bytes");
    TextEdit edit;
    edit.editor()->setPlainText("untouched");

    // Relative to the current folder, as a dialog never gives it: the
    // converter still gets an absolute path.
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(files_.path());
    // The result is not checked here because the rows mix successes and failures; the document
    // text and the recorded messages tell them apart.
    edit.Load(name, true);
    QDir::setCurrent(old_cwd);

    QCOMPARE(edit.editor()->toPlainText(), text);
    QCOMPARE(fake.sources.size(), converted ? 1 : 0);
    if (converted) {
        QCOMPARE(fake.sources[0], QFileInfo(path).absoluteFilePath());
        QVERIFY(fake.out_dir_was_empty);
        QVERIFY(!fake.out_dirs[0].startsWith(Vl::VAppConfig::AppDir()));
        // Holds for the failing rows too: the converter's folder must be gone whether or not it
        // produced a file.
        QVERIFY(!QFileInfo::exists(fake.out_dirs[0]));  // removed again
    }
    if (message.isEmpty()) {
        QVERIFY(dialogs.requests.isEmpty());
    } else {
        // The message shows the name as it was passed to Load, not the absolute path. arg() is
        // called only when there is a %1, since Qt prints a warning for a string without a place
        // marker.
        QCOMPARE(dialogs.Messages(), QStringList{message.contains("%1") ? message.arg(name) : message});
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Warning"));
        QCOMPARE(dialogs.requests[0].icon, QMessageBox::Warning);
    }
    QVERIFY(!QFileInfo::exists(Vl::VAppConfig::AppDir() + "Import.html"));
}

void TstTextLoad::wordPicturesFromTheConvertedFolderOnly() {
    // Real pictures outside the converter's folder, so only where they lie
    // keeps them from being read.
    const QString outside = files_.filePath("outside.png");
    QVERIFY(Filled(5, 5, Qt::green).save(outside));
    // For a files_ folder /tmp/abc this gives ../abc/outside.png, which leads to the real picture
    // from any folder directly under /tmp.
    const QString parent_way = "../" + QFileInfo(files_.path()).fileName() + "/outside.png";
    QCOMPARE(QFileInfo(files_.path()).dir(), QDir(QDir::tempPath()));  // "../" reaches it
    // Six ways to name a picture that must not be taken in: absolute path, file URL, parent path,
    // a link inside the folder that points out of it, a network address and a file that does not
    // exist.
    const QStringList refused{outside,    QUrl::fromLocalFile(outside).toString(), parent_way,
                              "link.png", "http://127.0.0.1:1/outside.png",        "missing.png"};
    FakeConverter fake;
    // The second name is percent-encoded and must be decoded to find the file "sub/blue one.png"
    // written below.
    fake.html = "<html><body><p>text <img src=\"pic.png\"> <img src=\"sub/blue%20one.png\"></p><p>";
    for (const QString& name : refused)
        fake.html += "<img src=\"" + name.toUtf8() + "\">";
    fake.html += "</p></body></html>";
    // Runs inside Load, when the converter's folder exists. It captures locals by reference, which
    // holds because Load is called while they are still alive.
    fake.also_writes = [&](const QDir& dir) {
        Filled(6, 4, Qt::red).save(dir.filePath("pic.png"));
        dir.mkdir("sub");
        Filled(3, 2, Qt::blue).save(dir.filePath("sub/blue one.png"));
        QFile::link(outside, dir.filePath("link.png"));
    };
    TextEdit::SetConverter(fake.Function());
    const QString path = files_.filePath("pictures.docx");
    WriteAll(path, "file bytes");
    TextEdit edit;
    // A picture already there with the same name is not the converter's.
    edit.editor()->setHtml("<p>before <img src=\"pic.png\"></p>");
    // The import goes in at the cursor, so moving it to the end keeps the earlier picture first in
    // the list of names.
    edit.editor()->moveCursor(QTextCursor::End);
    QVERIFY(edit.Load(path, false));

    QTextDocument* doc = edit.editor()->document();
    const QStringList names = ImageNames(doc);
    // One picture from before, two embedded ones and six refused ones make nine; refused pictures
    // keep their place in the text.
    QCOMPARE(names.size(), 3 + refused.size());
    QCOMPARE(names[0], QStringLiteral("pic.png"));
    const QList<QPair<int, QImage>> kept{{1, Filled(6, 4, Qt::red)}, {2, Filled(3, 2, Qt::blue)}};
    for (const auto& [index, expected] : kept) {
        // The picture's bytes must be inside the name itself, because the folder it was read from
        // is deleted after the import.
        QVERIFY2(names[index].startsWith("data:image/png;base64,"), qPrintable(names[index].left(60)));
        const QImage image = doc->resource(QTextDocument::ImageResource, QUrl(names[index])).value<QImage>();
        QCOMPARE(image.convertToFormat(QImage::Format_RGB32), expected);
    }
    // The refused names must stand as they were written in the HTML, in the same order, with
    // nothing embedded for them.
    QCOMPARE(names.mid(3), refused);
    QVERIFY(!QFileInfo::exists(fake.out_dirs[0]));
}

void TstTextLoad::slowConverter_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("converted") << false;
    QTest::newRow("cancelled") << true;
}

// A slow office suite (a stand-in) converts off the window's thread: the
// editor keeps painting, and Cancel in the progress dialog stops the suite
// and leaves the document as it was.
void TstTextLoad::slowConverter() {
    QFETCH(bool, cancel);
    VlTest::StandInOffice office("1");
    office.Install();
    DialogRecorder dialogs;
    const QString path = files_.filePath("slow.docx");
    WriteAll(path, "file bytes");
    TextEdit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    edit.editor()->setPlainText("untouched");
    // Fires from the event loop while Load is still waiting for the converter. If Load held the
    // thread, the timer could not run and progress_seen would stay false.
    QTimer canceller;
    bool progress_seen = false;
    canceller.setInterval(20);
    connect(&canceller, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            if (!dialog || !dialog->isVisible() || office.runs() == 0)
                continue;
            progress_seen = true;
            // Stopped before the click, so a later tick cannot press the button a second time.
            canceller.stop();
            if (cancel)
                dialog->findChild<QPushButton*>()->click();
        }
    });
    canceller.start();
    VlTest::StallMeter meter;
    // Limits the measurement to the time a background job is running, so that slow work before or
    // after it does not count.
    meter.While(&Vl::VBackgroundJob::Running);
    meter.Start();
    QCOMPARE(edit.Load(path, true), !cancel);
    const VlTest::StallMeter::Stall stall = meter.Settle();
    // A window held for the stand-in's second would turn once, after it.
    QVERIFY2(stall.turns >= 5, qPrintable(QString("the window turned %1 times meanwhile").arg(stall.turns)));
    QVERIFY(progress_seen);
    // The stopped process may need a moment to disappear, so this polls instead of checking once.
    QTRY_VERIFY2(office.Alive().isEmpty(), qPrintable(office.Alive().join(' ')));
    QCOMPARE(edit.editor()->toPlainText(),
             cancel ? QStringLiteral("untouched") : QStringLiteral("converted"));
    // Cancelling is the user's own choice and must not bring up an error message, unlike the
    // failures in wordFiles().
    QVERIFY(dialogs.Messages().isEmpty());
}

void TstTextLoad::shownAsSaved_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("word import") << "import";
    QTest::newRow("open") << "open";
    QTest::newRow("bound document") << "bind";
}

// A size written as a step with points beside it, as the office suite's
// HTML has it: the editor's page is the one the saved file gives (the
// card's pages and the canvas are drawn from the file).
void TstTextLoad::shownAsSaved() {
    QFETCH(QString, road);
    const QByteArray html =
        "<html><body><p><font color=\"#ffffff\"><font size=\"4\" style=\"font-size: 14pt\">Gleis "
        "7</font></font></p></body></html>";
    FakeConverter fake;
    fake.html = html;
    TextEdit::SetConverter(fake.Function());
    // The .docx name sends the text through the fake converter and the .html name has it read
    // directly; both deliver the same HTML.
    const QString path = files_.filePath(road == "import" ? "sized.docx" : "sized.html");
    WriteAll(path, html);
    std::unique_ptr<Vl::VNode> area = NewTextArea();
    area->SetAttribute("Width", 96, false);
    area->SetAttribute("Height", 32, false);
    // On this road the file must exist before Bound, because binding is what reads it. The other
    // two roads bind first and then load into the bound editor.
    if (road == "bind")
        QVERIFY(WriteAll(Vl::VNodeSubtitle::DocumentPath(area.get()), html));
    TextEdit edit;
    QVERIFY(Bound(edit, area.get()));
    if (road != "bind")
        QVERIFY(edit.Load(path, road == "open"));
    // The save has to come before the comparison, since DocumentFirstPage knows only the area and
    // not the open editor.
    QVERIFY(edit.fileSave());

    int page = 0, count = 0;
    const QImage shown =
        Vl::VNodeSubtitle::PreviewPicture(area.get(), edit.editor()->document(), &page, &count);
    const QImage saved = Vl::VNodeSubtitle::DocumentFirstPage(area.get());
    // Two null images compare equal, so without this check a failed drawing on both sides would
    // pass.
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, saved);
}

void TstTextLoad::longParagraphsInParts_data() {
    QTest::addColumn<QByteArray>("html");
    // Eleven characters 4000 times make a paragraph of 44,000.
    const QByteArray words = QByteArray("sign panel ").repeated(4000);
    QTest::newRow("one paragraph") << "<p>" + words + "</p>";
    // Offers no blank to cut at, so the cutting has to work in the middle of a word as well.
    QTest::newRow("without blanks") << "<p>" + QByteArray(50000, 'x') + "</p>";
    QTest::newRow("formats across the parts")
        << "<p>" + words + "<b>" + words + "</b><span style=\"color:#00ff00\">" + words + "</span></p>";
    QTest::newRow("in a table cell") << "<table><tr><td>short</td><td>" + words +
                                            "</td></tr></table><p>after</p>";
    QTest::newRow("beside short ones") << "<p>before</p><p>" + words + "</p><p>after</p>";
}

// A paragraph too long to edit is cut into parts for the editor to show:
// the same text in the same formats, only with breaks between the parts.
void TstTextLoad::longParagraphsInParts() {
    QFETCH(QByteArray, html);
    QTextDocument whole;
    whole.setHtml(QString::fromUtf8(html));
    // Guards the test itself: if the limit were raised above these texts, nothing would be cut and
    // the checks below would mean little.
    QVERIFY(Vl::VNodeSubtitle::DocumentLoader::LongestParagraph(&whole) >
            Vl::VNodeSubtitle::DocumentLoader::kEditableParagraph);
    // The cutting changes the document in place, so it works on a clone and the original stays for
    // comparison.
    std::unique_ptr<QTextDocument> parts(whole.clone());
    Vl::VNodeSubtitle::DocumentLoader::CutLongParagraphs(parts.get());
    QVERIFY(Vl::VNodeSubtitle::DocumentLoader::LongestParagraph(parts.get()) <=
            Vl::VNodeSubtitle::DocumentLoader::kShownPart);
    QVERIFY(parts->blockCount() > whole.blockCount());
    // Character by character, in the same format, breaks aside.
    QTextCursor in_whole(&whole), in_parts(parts.get());
    const QString a = whole.toPlainText(), b = parts->toPlainText();
    int j = 0;
    // Here i runs over the original and j over the cut text, and a line break is skipped only
    // where the original has another character. With "ab" against "a", break, "b", j goes 0, 2 and
    // ends at 3, the full length. Breaks the original has itself must match.
    for (int i = 0; i < a.size(); ++i, ++j) {
        while (j < b.size() && b.at(j) != a.at(i) && b.at(j) == QLatin1Char('\n'))
            ++j;
        QVERIFY2(j < b.size() && b.at(j) == a.at(i), qPrintable(QString("at %1").arg(i)));
        // A cursor reports the format of the character before it, so position i + 1 gives the
        // format of character i.
        in_whole.setPosition(i + 1);
        in_parts.setPosition(j + 1);
        if (in_whole.charFormat() != in_parts.charFormat())
            QFAIL(qPrintable(QString("format at %1").arg(i)));
    }
    // Nothing may be left over at the end, not even an added break.
    QCOMPARE(j, b.size());
}

// A document shown in parts takes no edit and writes nothing: its file
// stays byte for byte, and its pages are those of the file.
void TstTextLoad::viewOnlyWritesNothing() {
    auto node = NewTextArea();
    node->SetAttribute("Width", 64);
    node->SetAttribute("Height", 16);
    const QString path = node->GetAttribute("FileName");
    // The single paragraph has 55,000 characters, enough for the document to be shown in parts.
    const QByteArray html = "<html><body><p style=\"font-size:12px\">" +
                            QByteArray("sign panel ").repeated(5000) + "</p></body></html>";
    QVERIFY(WriteAll(path, html));
    TextEdit edit;
    QVERIFY(Bound(edit, node.get()));
    // The editor is never shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() tells whether the notice would appear along with it.
    QVERIFY(edit.notice()->isVisibleTo(&edit));
    QVERIFY(edit.editor()->isReadOnly());
    const QString shown = edit.editor()->toPlainText();
    // Gives the bold action something to change. An action can alter the text through a cursor,
    // which the read-only flag does not stop, so it is tried separately.
    edit.editor()->selectAll();
    for (QAction* action : edit.findChildren<QAction*>())
        if (action->text() == "Text Bold")
            action->trigger();
    QVERIFY(!edit.Load(path, true));
    QCOMPARE(edit.editor()->toPlainText(), shown);
    QVERIFY(!edit.editor()->document()->isModified());
    // Sent by hand, since a widget that is not shown gets no such event from the mouse. Neither
    // this nor fileSave, which still reports success, may alter the file.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&edit, &leave);
    QVERIFY(edit.fileSave());
    QCOMPARE(ReadAll(path), html);
    // Binding another area edits again.
    auto other = NewTextArea();
    QVERIFY(Bound(edit, other.get()));
    QVERIFY(!edit.editor()->isReadOnly());
    QVERIFY(!edit.notice()->isVisibleTo(&edit));
}

void TstTextLoad::fileActionsOnlyForAnEditableDocument_data() {
    QTest::addColumn<QString>("document");
    QTest::newRow("still being read") << "loading";
    QTest::newRow("shown in parts") << "parts";
    QTest::newRow("no regular file") << "fifo";
}

// Open and Import take no click while the bound document takes no edit:
// the file picked would be dropped, or go where the document being read
// would replace it.
void TstTextLoad::fileActionsOnlyForAnEditableDocument() {
    QFETCH(QString, document);
    auto node = NewTextArea();
    const QString path = node->GetAttribute("FileName");
    // mkfifo fails if the path already exists, so whatever lies there is removed first.
    QFile::remove(path);
    if (document == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(WriteAll(path, document == "parts" ? "<p>" + QByteArray("sign panel ").repeated(5000) + "</p>"
                                                   : QByteArray("<p>short</p>")));
    TextEdit edit;
    QList<QAction*> file_actions;
    for (QAction* action : edit.findChildren<QAction*>())
        if (action->text() == "Open" || action->text() == "Import")
            file_actions << action;
    // Without this count a changed action text would leave the list short or empty, and the loops
    // below would pass without checking anything.
    QCOMPARE(file_actions.size(), 2);
    // SetNode is called directly and not through Bound, since the "loading" row needs the state
    // before reading has finished. No events are handled between this call and the check in that
    // row.
    edit.SetNode(node.get());
    if (document != "loading")
        QVERIFY(QTest::qWaitFor([&edit] { return !edit.loading(); }, 30000));
    for (QAction* action : qAsConst(file_actions))
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));

    auto other = NewTextArea();
    // In the "loading" row this binds a new area while the first may still be being read; the
    // actions must come back for the new one all the same.
    QVERIFY(Bound(edit, other.get()));
    for (QAction* action : qAsConst(file_actions))
        QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    QFile::remove(path);
}

// The class with Q_OBJECT is defined in a .cpp and not in a header, so the generated moc code has
// to be included after it.
QTEST_MAIN(TstTextLoad)
#include "tst_textload.moc"
