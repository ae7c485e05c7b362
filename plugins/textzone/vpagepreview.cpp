#include "vpagepreview.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QThread>
#include <QtConcurrent>
#include <QtMath>

#include <algorithm>
#include <memory>

#include "vappconfig.h"
#include "vnode.h"
#include "documentwrite.h"
#include "textdecode.h"
#include "vnodesubtitle.h"
#include "workfiles.h"
#include "vl/file/vregularfile.h"
#include "vregularpicture.h"
#include "vl/file/vwholefile.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

bool IsStrip(int effect) { return effect == 43 || effect == 44; }

QImage Transparent(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(0);
    return image;
}

// The region (x, y, w, h) of the document drawn at the origin, exactly as
// if the whole document had been drawn into one picture and cut.
QImage Region(QTextDocument* doc, int x, int y, int w, int h) {
    QImage image = Transparent(QSize(qMax(w, 0), qMax(h, 0)));
    if (image.isNull())
        return image;
    QPainter painter(&image);
    painter.translate(-x, -y);
    doc->drawContents(&painter, QRectF(x, y, w, h));
    return image;
}

// The preview is rewritten at every keystroke and read only on this PC:
// light compression keeps the write short.
bool WritePicture(const QImage& picture, const QString& path) {
    if (picture.isNull())
        return false;
    QString reason;
    if (Vl::VWholeFile::SaveImage(path, picture, nullptr, &reason, 80))
        return true;
    qDebug("save [%s] failse: %s", qUtf8Printable(path), qUtf8Printable(reason));
    return false;
}

// True when the file at path already holds picture.
bool FileHolds(const QString& path, const QImage& picture) {
    const QImage held = Vl::VRegularPicture::Read(path);
    return !held.isNull() &&
           held.convertToFormat(QImage::Format_ARGB32) == picture.convertToFormat(QImage::Format_ARGB32);
}

QString PreviewPath(Vl::VNode* node) {
    QString path = node->GetAttribute(QStringLiteral("PreviewImage"));
    // The file is deleted and rewritten here: a name from a project file
    // that points outside the work folders gets a fresh one instead.
    if (path.isEmpty() || !IsWorkFile(path)) {
        path = Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::SubPreviewDir(), QStringLiteral("sub.png"), 0);
        node->SetAttribute(QStringLiteral("PreviewImage"), path, false);
    }
    return path;
}

}  // namespace

int MaxFontLineSpacing(QTextDocument* doc) {
    int spacing = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                spacing = qMax(spacing, QFontMetrics(it.fragment().charFormat().font()).lineSpacing());
    return spacing;
}

int PageHeight(QTextDocument* doc, int area_height) { return qMax(area_height, MaxFontLineSpacing(doc)); }

namespace {

bool InSameFrame(const QTextBlock& a, const QTextBlock& b) {
    const QTextCursor ca(a), cb(b);
    return !ca.currentTable() && !cb.currentTable() && ca.currentFrame() == cb.currentFrame();
}

QTextCharFormat LastCharFormat(const QTextBlock& block) {
    QTextCharFormat format = block.charFormat();
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid())
            format = it.fragment().charFormat();
    return format;
}

}  // namespace

QSize LayOutOnOneLine(QTextDocument* doc) {
    // Every paragraph break becomes a blank in the format of the text before
    // it; empty paragraphs leave nothing. From the end, so that the blocks
    // still to join stay valid.
    for (QTextBlock block = doc->lastBlock(); block.isValid() && block != doc->begin();) {
        const QTextBlock previous = block.previous();
        if (InSameFrame(previous, block)) {
            QTextCursor cursor(doc);
            cursor.setPosition(block.position() - 1);
            cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
            if (previous.length() > 1 && block.length() > 1)
                cursor.insertText(QStringLiteral(" "), LastCharFormat(previous));
            else
                cursor.removeSelectedText();
        }
        block = previous;
    }
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    doc->setDefaultTextOption(option);
    const QSize text = VNodeSubtitle::SetDocAntialias(doc, true);
    doc->setPageSize(QSizeF(text.width(), 2 * text.height()));
    // The line may run wider than its fragments' sum (margins, kerning):
    // the page takes all of it, so an aligned line is not pushed aside.
    const int width = qMax(text.width(), qCeil(doc->idealWidth()));
    doc->setPageSize(QSizeF(width, 2 * text.height()));
    const int height = qMax(2 * text.height(), qCeil(doc->size().height()));
    doc->setPageSize(QSizeF(width, height));
    return QSize(width, height);
}

QString PageLabelText(int current_page, int page_count) {
    return page_count == 0 ? QStringLiteral("0 / 0")
                           : QStringLiteral("%1 / %2").arg(current_page + 1).arg(page_count);
}

namespace {

// Brings the preview file at path to composed (null: an empty document):
// true when it was written, and is to be announced. keep_shown: a file that
// holds that picture already is left as it is.
bool SettleFile(const QString& path, const QImage& composed, bool keep_shown) {
    if (composed.isNull()) {
        const QFileInfo held(path);
        if (keep_shown && held.exists() && held.size() == 0)
            return false;
        QFile::remove(path);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.close();
        return true;
    }
    if (keep_shown && FileHolds(path, composed))
        return false;
    return WritePicture(composed, path);
}

// Lays out doc, the editor's copy, for the area and draws the page asked
// for; see PreviewPicture.
QImage DrawPage(const AreaLook& look, QTextDocument* doc, int* current_page, int* page_count) {
    if (doc->isEmpty()) {
        *current_page = -1;
        *page_count = 0;
        return QImage();
    }
    // Without smoothing, as the card's pages are drawn: smoothed glyphs run
    // wider, and a line that fits on the sign would be cut here. The copy
    // takes it; the editor's document keeps its formats.
    VNodeSubtitle::SetDocAntialias(doc, false);
    const int effect = look.effect;
    const int W = look.width;
    const int H = look.height;
    const bool strip = IsStrip(effect);

    // Only the page shown and the two probes at the ends are drawn, never
    // the whole document: a long text in a large area would not fit in one
    // picture.
    int page_height, count;
    QSize whole;
    if (strip) {
        whole = LayOutOnOneLine(doc);
        page_height = whole.height();
        count = W > 0 ? qCeil(double(whole.width()) / W) : 0;
    } else {
        page_height = PageHeight(doc, H);
        doc->setPageSize(QSizeF(W, page_height));
        const QSizeF laid_out = doc->size();
        whole = QSize(qMax(W, int(laid_out.width())), qMax(H, int(laid_out.height())));
        count = doc->pageCount();
    }

    int offset = 0, dropped = 0;
    QImage first = Region(doc, 0, 0, W, page_height);
    if (VNodeSubtitle::GetUpEmpty(first) >= first.height()) {
        dropped = 1;
        offset = 1;
    }
    if (count > 1) {
        // The last "Width" columns of a strip, the last page otherwise.
        QImage last = strip ? Region(doc, W * (count - 1), 0, W, page_height)
                            : Region(doc, 0, int(page_height * double(count - 1)), W, page_height);
        if (VNodeSubtitle::GetDownEmpty(last) >= last.height())
            ++dropped;
    }
    count = qMax(count - dropped, 0);

    int page = *current_page;
    if (count == 0)
        page = -1;
    else if (page >= count)
        page = count - 1;
    else if (page < 0)
        page = 0;

    const QSizeF laid_out = doc->size();
    // Pages end where the document does, as the card's do: past its end a
    // document background would fill the page, and the content alignment
    // would find no blank rows to place the text by.
    const int doc_height = qCeil(laid_out.height());
    QImage picture;
    if (strip) {
        picture = Region(doc, 0, 0, whole.width(), whole.height());
    } else if (count == 0) {
        picture = Transparent(QSize(W, page_height));
    } else if (page_height > laid_out.height() || W > laid_out.width()) {
        picture = Region(doc, 0, 0, whole.width(), qMin(whole.height(), doc_height));
    } else if (page + offset == 0) {
        picture = first;
    } else {
        const int y = int(page_height * double(page + offset));
        picture = Region(doc, 0, y, W, qMin(page_height, doc_height - y));
    }

    *current_page = page;
    *page_count = count;
    return VNodeSubtitle::ComposeImage(look, picture);
}

// Where a preview of node goes; empty when nothing is to be written.
QString PathToWrite(Vl::VNode* node, bool keep_shown) {
    // Looking at an area that names no picture of its own gives it none:
    // the canvas draws the document's first page by itself, and a new name
    // would be a change of the project that the user never made.
    const QString named = node->GetAttribute(QStringLiteral("PreviewImage"));
    if (keep_shown && (named.isEmpty() || !IsWorkFile(named)))
        return QString();
    return PreviewPath(node);
}

}  // namespace

void RenderPreviewPage(Vl::VNode* node, QTextDocument* source, int* current_page, int* page_count,
                       bool keep_shown) {
    const QString path = PathToWrite(node, keep_shown);
    const QImage composed = PreviewPicture(node, source, current_page, page_count);
    if (!path.isEmpty() && SettleFile(path, composed, keep_shown))
        node->SetAttribute(QStringLiteral("PreviewImage"), path, true);
}

QImage PreviewPicture(Vl::VNode* node, QTextDocument* source, int* current_page, int* page_count) {
    if (source->isEmpty())
        return DrawPage(AreaLook::Of(node), source, current_page, page_count);
    // Paged on a copy: the editor lays its own document out again whenever
    // its size changes, which would undo the page size set here. The copy
    // keeps the editor's parent, which loads the document's pictures.
    std::unique_ptr<QTextDocument> copy(source->clone(source->parent()));
    return DrawPage(AreaLook::Of(node), copy.get(), current_page, page_count);
}

// ---- beside the window ----

struct PreviewRenderer::Job {
    QPointer<Vl::VNode> node;
    AreaLook look;
    // The editor's document as it was asked for: no thread's until the
    // worker takes it (null for an empty document).
    std::unique_ptr<QTextDocument> doc;
    // Or the file's bytes, made into a document there.
    QByteArray bytes;
    DocumentSetup setup;
    QString path;
    int page = -1;
    bool keep_shown = false;
    int serial = 0;
};

namespace {

// A copy of source for another thread: the formats it shares with source
// have their fonts worked out here, so that the worker only reads them.
std::unique_ptr<QTextDocument> CopyForWorker(QTextDocument* source) {
    return source->isEmpty() ? nullptr : CopyForThread(source);
}

}  // namespace

PreviewRenderer::PreviewRenderer(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

PreviewRenderer::~PreviewRenderer() {
    // The last keys' previews are still written, for the canvas to show
    // next time; nothing is announced to a window going away.
    while (Busy()) {
        if (running_) {
            result_.waitForFinished();
            running_.reset();
        }
        StartNext();
    }
    pool_.waitForDone();
}

void PreviewRenderer::Request(Vl::VNode* node, QTextDocument* doc, int page, bool keep_shown) {
    Request(node, CopyForWorker(doc), page, keep_shown);
}

void PreviewRenderer::Request(Vl::VNode* node, std::unique_ptr<QTextDocument> copy, int page,
                              bool keep_shown) {
    auto job = std::make_shared<Job>();
    job->doc = std::move(copy);
    Enqueue(node, job, page, keep_shown);
}

void PreviewRenderer::Request(Vl::VNode* node, const QByteArray& bytes, const DocumentSetup& setup, int page,
                              bool keep_shown) {
    auto job = std::make_shared<Job>();
    job->bytes = bytes;
    job->setup = setup;
    Enqueue(node, job, page, keep_shown);
}

void PreviewRenderer::Enqueue(Vl::VNode* node, const std::shared_ptr<Job>& job, int page, bool keep_shown) {
    job->node = node;
    job->look = AreaLook::Of(node);
    job->path = PathToWrite(node, keep_shown);
    job->page = page;
    job->keep_shown = keep_shown;
    // A request of the same area not started yet is out of date: this one
    // takes its place in the line.
    const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                   [node](const std::shared_ptr<Job>& j) { return j->node == node; });
    if (same != waiting_.end())
        *same = job;
    else
        waiting_.push_back(job);
    StartNext();
}

bool PreviewRenderer::Asked(Vl::VNode* node) const {
    return (running_ && running_->node == node) ||
           std::any_of(waiting_.begin(), waiting_.end(),
                       [node](const std::shared_ptr<Job>& j) { return j->node == node; });
}

bool PreviewRenderer::Busy() const { return running_ || !waiting_.empty(); }

void PreviewRenderer::StartNext() {
    // An area deleted meanwhile needs no picture.
    while (!waiting_.empty() && !waiting_.front()->node)
        waiting_.pop_front();
    if (running_ || waiting_.empty())
        return;
    running_ = waiting_.front();
    waiting_.pop_front();
    running_->serial = ++serial_;
    const std::shared_ptr<Job> job = running_;
    const int serial = job->serial;
    result_ = QtConcurrent::run(&pool_, [this, job, serial] {
        Done done;
        done.page = job->page;
        // The copy is this thread's from here on, and goes with it.
        std::unique_ptr<QTextDocument> doc = std::move(job->doc);
        if (doc) {
            doc->moveToThread(QThread::currentThread());
        } else if (!job->bytes.isEmpty()) {
            doc = std::make_unique<QTextDocument>();
            job->setup.ApplyTo(doc.get());
            FillDocument(doc.get(), job->bytes);
            if (doc->isEmpty())
                doc.reset();
        }
        QImage composed;
        if (doc)
            composed = DrawPage(job->look, doc.get(), &done.page, &done.count);
        else
            done.page = -1;
        doc.reset();
        if (!job->path.isEmpty())
            done.announce = SettleFile(job->path, composed, job->keep_shown);
        QMetaObject::invokeMethod(
            this, [this, serial] { Finish(serial); }, Qt::QueuedConnection);
        return done;
    });
}

void PreviewRenderer::Finish(int serial) {
    // Flush may have taken it already.
    if (!running_ || running_->serial != serial)
        return;
    const Done done = result_.result();
    const std::shared_ptr<Job> job = std::move(running_);
    StartNext();
    if (!job->node)
        return;
    if (done.announce)
        job->node->SetAttribute(QStringLiteral("PreviewImage"), job->path, true);
    emit Rendered(job->node, done.page, done.count);
}

void PreviewRenderer::Flush() {
    while (Busy()) {
        if (!running_) {
            StartNext();
            continue;
        }
        result_.waitForFinished();
        Finish(running_->serial);
    }
}

namespace {

QImage FirstPageOf(const AreaLook& look, int margin, const QByteArray& bytes) {
    QTextDocument doc;
    SetAreaDocument(&doc, bytes);
    // The margin is the area's, as in the editor.
    doc.setDocumentMargin(margin);
    int page = 0, count = 0;
    return DrawPage(look, &doc, &page, &count);
}

// One thread for the canvas's pages, apart from the editor's: the window
// waits for neither.
QThreadPool* CanvasPool() {
    static QPointer<QThreadPool> pool;
    if (!pool) {
        // The application's: it waits for the pages under way as it ends.
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

}  // namespace

QImage DocumentFirstPage(Vl::VNode* node) {
    QByteArray bytes;
    if (Vl::VRegularFile::Read(DocumentPath(node), DocumentLoader::kMaxBytes, &bytes) !=
        Vl::VRegularFile::Status::kRead)
        return QImage();
    return FirstPageOf(AreaLook::Of(node), node->GetAttributeToInt(QStringLiteral("BlockMargin")), bytes);
}

struct FirstPageCache::Asked {
    QString path;
    AreaLook look;
    int margin = 0;
};

FirstPageCache::FirstPageCache(QObject* parent) : QObject(parent) {}

FirstPageCache::~FirstPageCache() = default;

QImage FirstPageCache::Page(Vl::VNode* node) {
    Ask({DocumentPath(node), AreaLook::Of(node), node->GetAttributeToInt(QStringLiteral("BlockMargin"))});
    return page_;
}

void FirstPageCache::Ask(const Asked& asked) {
    if (running_) {
        next_ = std::make_unique<Asked>(asked);
        return;
    }
    struct Answer {
        bool read = false;
        bool same = false;
        QByteArray bytes;
        QImage page;
    };
    auto answer = std::make_shared<Answer>();
    const QByteArray held = bytes_;
    const bool compare = answered_ && !page_.isNull() && asked.look == look_ && asked.margin == margin_;
    running_ = new QFutureWatcher<void>(this);
    connect(running_, &QFutureWatcher<void>::finished, this, [this, answer, asked] {
        running_->deleteLater();
        running_ = nullptr;
        const QImage before = page_;
        const bool first = !answered_;
        answered_ = true;
        if (!answer->read) {
            page_ = QImage();
            bytes_.clear();
        } else if (!answer->same) {
            page_ = answer->page;
            bytes_ = answer->bytes;
            look_ = asked.look;
            margin_ = asked.margin;
        }
        // The preview starts its effect again on a new page: not on the
        // same one, which it asks for at every round.
        const bool changed = first || page_ != before;
        if (next_) {
            const Asked again = *next_;
            next_.reset();
            Ask(again);
        }
        if (changed)
            emit Changed();
    });
    running_->setFuture(QtConcurrent::run(CanvasPool(), [answer, asked, held, compare] {
        QByteArray bytes;
        if (Vl::VRegularFile::Read(asked.path, DocumentLoader::kMaxBytes, &bytes) !=
            Vl::VRegularFile::Status::kRead)
            return;
        answer->read = true;
        if (compare && bytes == held) {
            answer->same = true;
            return;
        }
        answer->page = FirstPageOf(asked.look, asked.margin, bytes);
        answer->bytes = bytes;
    }));
}

}  // namespace VNodeSubtitle
}  // namespace Vl
