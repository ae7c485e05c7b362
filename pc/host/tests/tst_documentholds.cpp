// A text area's document in the editor window that could hold the window:
// one that is no regular file (a FIFO, a folder, a device), one removed
// while it loads, one past the size the editor opens, one of a single
// paragraph of 2 MB; and the first selection of an area in a window whose
// programs play no music. Each is judged by what happened, with the real
// window, its canvas and its timers: the window's loop turned while the
// document was read, the message says what the document is, nothing was
// written over it.
#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "canvasview.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "project.h"
#include "sampleareas.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vltestsupport.h"
#include "vmediainstance.h"
#include "vnode.h"
#include "vnotify.h"
#include "vtranslation.h"
#include "windowfixture.h"

namespace {

constexpr int kWaitMs = 60000;

// Bytes this process has read so far, all threads.
qint64 BytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A single paragraph of about kb kilobytes, as a text pasted without line
// breaks makes.
QByteArray OneParagraph(int kb) {
    QByteArray html = "<html><body style=\"font-size:12px; color:#fff\"><p>";
    for (int i = 0; html.size() < kb * 1024; ++i)
        html += i % 2 ? "panel " : "sign ";
    return html + "</p></body></html>";
}

// While it lives, a FIFO gets a writer that opens and closes it again and
// again, starting a while after it is made: a reader held in open or read
// is let go, so that a window that waited on the FIFO fails the test rather
// than hanging it.
class FifoReleaser {
public:
    explicit FifoReleaser(const QString& path) : path_(QFile::encodeName(path)) {
        thread_ = std::thread([this] {
            for (int i = 0; !stop_; ++i) {
                if (i >= 30) {
                    const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        ++released_;
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~FifoReleaser() {
        stop_ = true;
        thread_.join();
    }

    // How often a reader waited on the FIFO and was let go.
    int released() const { return released_; }

private:
    QByteArray path_;
    std::atomic_int released_{0};
    std::atomic_bool stop_{false};
    std::thread thread_;
};

}  // namespace

class TstDocumentHolds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void selectionStartsNoMediaLibrary();
    void documentThatIsNoFile_data();
    void documentThatIsNoFile();
    void removedWhileLoading();
    void pastTheBoundUnread();
    void longParagraphShownInParts();
    void canvasPageDrawnBesideTheWindow();
    void projectFileThatIsAFifo();
    void previewPictureThatIsAFifo();
    void leftThenClosedKeepsTheDocument();

private:
    // The area's text editor the window shows, and its editing area.
    QWidget* ShownTextEdit();
    QTextEdit* Editor() { return ShownTextEdit() ? ShownTextEdit()->findChild<QTextEdit*>() : nullptr; }
    // True when the editor's Save can be pressed.
    bool SaveOffered() {
        for (QAction* action : ShownTextEdit()->findChildren<QAction*>())
            if (action->text() == QLatin1String("Save"))
                return action->isEnabled();
        qWarning("no Save in the editor");
        return true;
    }
    // The editor's note on a document shown only to be read.
    QLabel* Notice();
    // The area's preview on the canvas.
    QLabel* CanvasPreview();
    // Leaves the editor (which saves as it does when the pointer leaves),
    // selects the screen and waits for that save.
    void LeaveArea();

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    std::unique_ptr<VMainWindow> window_;
    Vl::VNode* screen_ = nullptr;
    Vl::VNode* area_ = nullptr;
};

void TstDocumentHolds::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", QFile::encodeName(dir_.filePath("app")));
    qputenv("VL_SETTINGS_FILE", QFile::encodeName(dir_.filePath("settings.ini")));
    QDir().mkpath(dir_.filePath("app"));
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(3, 2));
}

void TstDocumentHolds::init() {
    window_.reset(new VMainWindow(&plugins_, &directory_));
    window_->resize(1400, 900);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    screen_ = WindowTest::AddScreenWithProgram(&plugins_, window_.get(), 192, 64);
    window_->AddArea(plugins_.Find(3, 2));
    area_ = screen_->children().first()->children().last();
    window_->Select(screen_);
    area_->SetAttribute("Width", 192);
    area_->SetAttribute("Height", 32);
}

void TstDocumentHolds::cleanup() { window_.reset(); }

QWidget* TstDocumentHolds::ShownTextEdit() {
    for (QWidget* widget : window_->findChildren<QWidget*>())
        if (widget->inherits("Vl::VNodeSubtitle::TextEdit") && widget->isVisible())
            return widget;
    return nullptr;
}

QLabel* TstDocumentHolds::Notice() {
    QWidget* edit = ShownTextEdit();
    if (edit)
        for (QLabel* label : edit->findChildren<QLabel*>())
            if (label->wordWrap())
                return label;
    return nullptr;
}

QLabel* TstDocumentHolds::CanvasPreview() {
    return qobject_cast<QLabel*>(window_->canvas()->PreviewOf(area_));
}

void TstDocumentHolds::LeaveArea() {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ShownTextEdit(), &leave);
    window_->Select(screen_);
    // As a save does first: what leaving wrote beside the window is on disk.
    emit Vl::VNotify::instance()->SaveEdits();
}

// Libvlc takes a second to start on the window's thread: a program without
// music, and its text area, never start it.
void TstDocumentHolds::selectionStartsNoMediaLibrary() {
    window_->Select(area_);
    window_->Select(screen_->children().first());
    QTest::qWait(50);
    QVERIFY(!Vl::VNodeProgram::MediaInstanceStarted());
}

void TstDocumentHolds::documentThatIsNoFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a FIFO") << "fifo"
                            << "not a regular file (a FIFO)";
    QTest::newRow("a folder") << "folder"
                              << "not a regular file (a folder)";
    QTest::newRow("a device") << "device"
                              << "not a regular file (a device)";
}

// The document is refused without waiting on it: the window's loop turns
// at once, the editor names the document and what it is, the canvas shows
// no page of it, and leaving the area writes nothing there.
void TstDocumentHolds::documentThatIsNoFile() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QString path = dir_.filePath("document-" + kind);
    std::unique_ptr<FifoReleaser> releaser;
    if (kind == "fifo") {
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        releaser = std::make_unique<FifoReleaser>(path);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        path = "/dev/zero";
    }
    area_->SetAttribute("FileName", path);
    // A window that opened the FIFO here would wait for the releaser, and
    // then show an empty document.
    window_->Select(area_);
    QVERIFY(Editor());
    QTRY_VERIFY_WITH_TIMEOUT(Editor()->placeholderText().contains(why), kWaitMs);
    QVERIFY2(Editor()->placeholderText().contains(QDir::toNativeSeparators(path)),
             qPrintable(Editor()->placeholderText()));
    QVERIFY(Editor()->isReadOnly());
    QVERIFY(Editor()->document()->isEmpty());
    QVERIFY(!SaveOffered());
    QVERIFY(CanvasPreview());
    LeaveArea();
    const QFileInfo after(path);
    QVERIFY(kind != "fifo" || (!after.isFile() && after.exists()));
    QVERIFY(kind != "folder" || after.isDir());
    if (kind == "folder")
        QVERIFY(QDir(path).isEmpty());
}

// A project naming a FIFO as an area's picture on the canvas: the canvas
// never opens it to wait for a writer (the window's thread would hold until
// one came, for good), and draws the area's first page from its document.
void TstDocumentHolds::previewPictureThatIsAFifo() {
    const QString path = dir_.filePath("preview.png");
    QFile::remove(path);
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FifoReleaser releaser(path);
    area_->SetAttribute("PreviewImage", path);
    window_->Select(area_);
    QTRY_VERIFY_WITH_TIMEOUT(CanvasPreview(), kWaitMs);
    QCOMPARE(releaser.released(), 0);
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
}

// A document removed while the editor reads it: the editor says so, and
// leaving the area does not bring it back with what was read. The language
// changed meanwhile binds the area again: the read under way goes on.
void TstDocumentHolds::removedWhileLoading() {
    const QString path = area_->GetAttribute("FileName");
    QVERIFY(VlTest::writeFile(path, VlTest::LongTextDocument(2048)));
    window_->Select(area_);
    QVERIFY(QFile::remove(path));
    emit Vl::VTranslation::instance()->LanguageChanged();
    QTRY_VERIFY_WITH_TIMEOUT(Editor()->placeholderText().contains("removed while it loaded"), kWaitMs);
    QVERIFY(Editor()->document()->isEmpty());
    LeaveArea();
    QVERIFY(!QFileInfo::exists(path));
}

// A document past the bound is refused from its size: the editor says the
// bound, nothing of the file is read, and it stays as it was.
void TstDocumentHolds::pastTheBoundUnread() {
    const QString path = area_->GetAttribute("FileName");
    constexpr qint64 kSize = 20 * 1024 * 1024;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Sparse: a file written over would take blocks.
        QVERIFY(file.resize(kSize));
    }
    const qint64 before = BytesRead();
    QVERIFY(before >= 0);
    window_->Select(area_);
    QTRY_VERIFY_WITH_TIMEOUT(Editor()->placeholderText().contains("documents of up to 4 MB"), kWaitMs);
    QVERIFY2(Editor()->placeholderText().contains("is 20.0 MB"), qPrintable(Editor()->placeholderText()));
    QVERIFY(Editor()->isReadOnly());
    QVERIFY(!SaveOffered());
    QTest::qWait(200);
    const qint64 read = BytesRead() - before;
    QVERIFY2(read < kSize / 10, qPrintable(QString("%1 bytes read").arg(read)));
    LeaveArea();
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(qint64(st.st_size), kSize);
    QCOMPARE(qint64(st.st_blocks), qint64(0));
}

// 2 MB in one paragraph: the editor never holds more than it lays out at a
// key or a paint, so it shows the paragraph in parts and takes no edit; the
// pages are those of the file, which stays byte for byte as it was.
void TstDocumentHolds::longParagraphShownInParts() {
    const QString path = area_->GetAttribute("FileName");
    const QByteArray document = OneParagraph(2048);
    QVERIFY(VlTest::writeFile(path, document));
    window_->Select(area_);
    QTRY_VERIFY_WITH_TIMEOUT(Notice() && Notice()->isVisible(), kWaitMs);
    QVERIFY2(Notice()->text().contains("cannot be edited"), qPrintable(Notice()->text()));
    QTextDocument* shown = Editor()->document();
    QVERIFY(shown->characterCount() > 1000000);
    int longest = 0;
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next())
        longest = qMax(longest, block.length());
    QVERIFY2(longest < 32 * 1024, qPrintable(QString::number(longest)));
    QVERIFY(Editor()->isReadOnly());
    const QString text = shown->toPlainText();
    QTest::keyClick(Editor()->viewport(), Qt::Key_X);
    QCOMPARE(shown->toPlainText(), text);
    // The pages come from the file: two lines of 12-pixel type to a page.
    QLabel* pages = nullptr;
    for (QLabel* label : ShownTextEdit()->findChildren<QLabel*>())
        if (QRegularExpression("^\\d+ / \\d+$").match(label->text()).hasMatch())
            pages = label;
    QVERIFY(pages);
    QTRY_VERIFY_WITH_TIMEOUT(pages->text().section(" / ", 1).toInt() > 1000, kWaitMs);
    LeaveArea();
    QCOMPARE(VlTest::readFile(path), document);
}

// The canvas draws the first page of an area without a picture of its own
// from the document: beside the window, the page shown once it is drawn.
void TstDocumentHolds::canvasPageDrawnBesideTheWindow() {
    area_->SetAttribute("PreviewImage", QString());
    // Shown at once once there is a page, without an effect.
    area_->SetAttribute("DisplayEffects", 1);
    area_->SetAttribute("DisplayInterval", 0);
    QVERIFY(VlTest::writeFile(area_->GetAttribute("FileName"), VlTest::LongTextDocument(1024)));
    // The program shown after the screen makes its areas' previews anew.
    window_->Select(screen_->children().first());
    QLabel* preview = CanvasPreview();
    QVERIFY(preview);
    QVERIFY(preview->pixmap(Qt::ReturnByValue).isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!preview->pixmap(Qt::ReturnByValue).isNull(), kWaitMs);
}

// A project file picked to open that is a FIFO is refused, not waited on.
void TstDocumentHolds::projectFileThatIsAFifo() {
    const QString path = dir_.filePath("fifo.qvx");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    FifoReleaser releaser(path);
    QString error;
    std::unique_ptr<Vl::VNode> screen(VProjectFile::Open(path, plugins_, &error));
    QVERIFY(!screen);
    QVERIFY2(error.contains("not a regular file (a FIFO)"), qPrintable(error));
}

// A long document typed into and left, the window closed at once: the
// save written beside the window is on disk whole, with what was typed.
void TstDocumentHolds::leftThenClosedKeepsTheDocument() {
    const QString path = area_->GetAttribute("FileName");
    QVERIFY(VlTest::writeFile(path, VlTest::LongTextDocument(2048)));
    window_->Select(area_);
    QTRY_VERIFY_WITH_TIMEOUT(
        Editor() && !Editor()->isReadOnly() && Editor()->document()->characterCount() > 1000000, kWaitMs);
    QTest::keyClicks(Editor(), "typed ");
    const QString shown = Editor()->toPlainText();
    QVERIFY(shown.startsWith("typed "));
    LeaveArea();
    window_->close();
    window_.reset();
    QTextDocument saved;
    saved.setHtml(QString::fromUtf8(VlTest::readFile(path)));
    QCOMPARE(saved.toPlainText(), shown);
}

QTEST_MAIN(TstDocumentHolds)
#include "tst_documentholds.moc"
