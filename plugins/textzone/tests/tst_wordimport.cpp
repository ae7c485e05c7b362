// Word-processor files imported through the real office suite: the test
// makes .docx, .doc and .rtf files from one HTML fixture (Chinese text, a
// 2 x 2 table and a 6 x 4 red picture) and imports each. Every conversion takes seconds, so the
// cases are few.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <QUrl>
#include <QtTest>

#include "editorfixture.h"
#include "textedit.h"
#include "vediter.h"

using Vl::VNodeSubtitle::TextEdit;

namespace {

// Returns the cells of the first table, row by row, so a 2 x 2 table gives top left, top right,
// bottom left, bottom right. Without a table the list is empty, which fails the caller's
// comparison.
QStringList TableCells(QTextDocument* doc) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // currentTable() is null for a block outside any table, so the loop moves on until it
        // meets a block inside one.
        QTextTable* t = QTextCursor(b).currentTable();
        if (!t)
            continue;
        QStringList cells;
        for (int r = 0; r < t->rows(); ++r)
            for (int c = 0; c < t->columns(); ++c) {
                QTextCursor cur = t->cellAt(r, c).firstCursorPosition();
                // Moving the position with KeepAnchor selects from the cell's start to its end, so
                // a cell of several paragraphs is read whole.
                cur.setPosition(t->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
                cells << cur.selectedText().trimmed();
            }
        return cells;
    }
    return {};
}

// The first picture the document shows.
QImage FirstImage(QTextDocument* doc) {
    // Stops at the first image fragment. The result is null when there is no such fragment, and
    // also when its name has no loadable resource behind it, so a null check covers both.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                return doc
                    ->resource(QTextDocument::ImageResource,
                               QUrl(it.fragment().charFormat().toImageFormat().name()))
                    .value<QImage>();
    return {};
}

}  // namespace

// initTestCase converts the HTML fixture once into three word-processor files in files_, and the
// cases then load those files, or copies of them, through TextEdit::Load. DialogRecorder collects
// the messages shown on the way, so a case can demand silence or one exact warning.
class TstWordImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void imports_data();
    void imports();
    void pictureSurvivesSaveAndReload();
    void corruptFileKeepsDocument();
    void missingConverterWarns();

private:
    bool MakeFixture(const QString& filter, const QString& extension);

    QTemporaryDir app_dir_;
    QTemporaryDir files_;
    // The office suite gets a user profile of its own. With the default one, the command could be
    // handed over to an instance already running for the user.
    QTemporaryDir profile_;
    QString soffice_;
};

// Success is judged by the output file and not by the exit code. The suite names the file after
// its source, so extension "doc" must give wordsource.doc.
bool TstWordImport::MakeFixture(const QString& filter, const QString& extension) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(soffice_, {"--headless", "--norestore",
                       "-env:UserInstallation=" + QUrl::fromLocalFile(profile_.path()).toString(),
                       "--infilter=HTML (StarWriter)", "--convert-to", extension + ":" + filter, "--outdir",
                       files_.path(), QStringLiteral(VL_TEST_DATA_DIR "/data/wordsource.html")});
    // Waits up to five minutes. The call also returns false when the program could not be started.
    if (!p.waitForFinished(300000)) {
        p.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it is
        // still running.
        p.waitForFinished();
        return false;
    }
    return QFileInfo::exists(files_.filePath("wordsource." + extension));
}

void TstWordImport::initTestCase() {
    QVERIFY(UsePrivateAppDir(app_dir_));
    soffice_ = QStandardPaths::findExecutable("soffice");
    // Skipping in initTestCase skips every case of this class, since all but the corrupt-file case
    // need a converted file.
    if (soffice_.isEmpty())
        QSKIP("soffice (libreoffice-writer-nogui) is not installed");
    QVERIFY(MakeFixture("MS Word 2007 XML", "docx"));
    QVERIFY(MakeFixture("MS Word 97", "doc"));
    QVERIFY(MakeFixture("Rich Text Format", "rtf"));
}

// The first column is the file made by initTestCase, the second the name it is imported under. The
// names bring in quotes, spaces, a leading dash and an upper-case extension.
void TstWordImport::imports_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("name");
    QTest::newRow("docx") << "wordsource.docx"
                          << "report.docx";
    QTest::newRow("doc") << "wordsource.doc"
                         << "legacy.doc";
    QTest::newRow("rtf, quotes and spaces in the name") << "wordsource.rtf"
                                                        << "a \"b\" c.rtf";
    QTest::newRow("upper-case DOCX starting with a dash") << "wordsource.docx"
                                                          << "-x.DOCX";
}

void TstWordImport::imports() {
    QFETCH(QString, fixture);
    QFETCH(QString, name);
    DialogRecorder dialogs;
    const QString path = files_.filePath(name);
    // QFile::copy does not overwrite, so a file left under this name would make the copy fail.
    QFile::remove(path);
    QVERIFY(QFile::copy(files_.filePath(fixture), path));
    TextEdit edit;
    edit.editor()->setPlainText("existing ");
    edit.editor()->moveCursor(QTextCursor::End);
    // With false as the second argument the import joins the text already there, so "existing "
    // must still come first.
    QVERIFY(edit.Load(path, false));
    QCOMPARE(dialogs.Messages(), QStringList());
    const QString text = edit.editor()->toPlainText();
    QVERIFY2(text.startsWith("existing "), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("中文测试 Word import")), qPrintable(text));
    QVERIFY(text.contains("last line"));
    QCOMPARE(TableCells(edit.editor()->document()),
             (QStringList{"cell one", "cell two", "cell three", QString::fromUtf8("单元格四")}));
    QVERIFY(QFileInfo::exists(path));  // the source is only read
}

void TstWordImport::pictureSurvivesSaveAndReload() {
    DialogRecorder dialogs;
    // The node outlives both editors and is the link between them: the second one is bound to it
    // and has to find what the first one saved.
    auto node = NewTextArea();
    {
        TextEdit edit;
        QVERIFY(Bound(edit, node.get()));
        QVERIFY(edit.Load(files_.filePath("wordsource.docx"), true));
        const QImage shown = FirstImage(edit.editor()->document());
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.size(), QSize(6, 4));
        QCOMPARE(QColor(shown.pixel(0, 0)), QColor(Qt::red));
        QVERIFY(edit.fileSave());
    }
    // The first editor is gone by now, so the picture has to come from what was saved and not from
    // the memory of the earlier document.
    TextEdit again;
    QVERIFY(Bound(again, node.get()));
    const QImage reloaded = FirstImage(again.editor()->document());
    QVERIFY(!reloaded.isNull());
    QCOMPARE(reloaded.size(), QSize(6, 4));
    QCOMPARE(dialogs.Messages(), QStringList());
}

void TstWordImport::corruptFileKeepsDocument() {
    DialogRecorder dialogs;
    const QString path = files_.filePath("broken.docx");
    // Starts with the signature of a zip archive, which is what a .docx file is, but nothing valid
    // follows.
    QVERIFY(WriteAll(path, QByteArray("PK\x03\x04 not really a zip archive \x01\x02\x03")));
    TextEdit edit;
    edit.editor()->setHtml("<p>as it was</p>");
    // True asks for the document to be replaced, yet a failed import must leave the old text in
    // place and show exactly one message.
    QVERIFY(!edit.Load(path, true));
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("as it was"));
    QCOMPARE(dialogs.Messages(), QStringList{"Open " + path + " Error!"});
}

void TstWordImport::missingConverterWarns() {
    DialogRecorder dialogs;
    QTemporaryDir empty_bin;
    const QByteArray old_path = qgetenv("PATH");
    // An empty directory as PATH hides the converter from any lookup by name.
    qputenv("PATH", empty_bin.path().toLocal8Bit());
    TextEdit edit;
    edit.editor()->setPlainText("kept");
    const bool loaded = edit.Load(files_.filePath("wordsource.docx"), true);
    // Restored before the first check, because a failing QVERIFY returns at once and would leave
    // the rest of the process with the empty PATH.
    qputenv("PATH", old_path);
    QVERIFY(!loaded);
    QCOMPARE(edit.editor()->toPlainText(), QStringLiteral("kept"));
    QCOMPARE(dialogs.Messages().size(), 1);
    // The warning must name both the package to install and, in quotes, the program that was not
    // found.
    QVERIFY(dialogs.Messages()[0].contains("libreoffice-writer-nogui"));
    QVERIFY(dialogs.Messages()[0].contains("\"soffice\""));
}

// TextEdit is a widget and needs a QApplication, which this macro creates when the test is built
// with Qt Widgets.
QTEST_MAIN(TstWordImport)
#include "tst_wordimport.moc"
