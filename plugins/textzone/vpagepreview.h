// The editor's page preview: one page of the document being edited drawn
// into the area's preview picture ("PreviewImage"), announced through the
// node so that the canvas preview reloads it.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <memory>

#include "documentload.h"
#include "vnodesubtitle.h"

class QTextDocument;

namespace Vl {
class VNode;
namespace VNodeSubtitle {

// The editor's preview made beside the window: a long text takes a large
// part of a second to lay out, which the window would spend on every key.
// Each request takes a copy of the document as it stands; the copies are
// laid out, drawn and written one after another on a thread of the
// renderer's own, and what each one shows is announced on the window's
// thread as RenderPreviewPage announces it. A request not started yet is
// replaced by a later one for the same area, so a typist's keys do not
// queue up.
class PreviewRenderer : public QObject {
    Q_OBJECT

public:
    explicit PreviewRenderer(QObject* parent = nullptr);
    // Does the requests not done yet, announcing nothing.
    ~PreviewRenderer() override;

    // Asks for page `page` of doc for node, as RenderPreviewPage takes them.
    void Request(Vl::VNode* node, QTextDocument* doc, int page, bool keep_shown = false);
    // The same with a copy of the document made on no thread's account
    // already (null for an empty document): a long one read beside the
    // window comes with one, which saves laying it out here to copy it.
    void Request(Vl::VNode* node, std::unique_ptr<QTextDocument> copy, int page, bool keep_shown = false);
    // The same with the bytes of a document file, made into a document set
    // up as `setup` says beside the window.
    void Request(Vl::VNode* node, const QByteArray& bytes, const DocumentSetup& setup, int page,
                 bool keep_shown = false);
    // True while a request for node is not done.
    bool Asked(Vl::VNode* node) const;
    bool Busy() const;
    // Does every request made so far before it returns: the preview files
    // then show the documents as they stand.
    void Flush();

signals:
    // The preview of node is written (or kept) and announced: page and
    // count as RenderPreviewPage leaves them.
    void Rendered(Vl::VNode* node, int page, int count);

private:
    struct Job;
    struct Done {
        int page = -1;
        int count = 0;
        bool announce = false;
    };
    void Enqueue(Vl::VNode* node, const std::shared_ptr<Job>& job, int page, bool keep_shown);
    void StartNext();
    void Finish(int serial);

    QThreadPool pool_;
    std::deque<std::shared_ptr<Job>> waiting_;
    std::shared_ptr<Job> running_;
    QFuture<Done> result_;
    int serial_ = 0;
};

// Renders page *current_page of doc (brought into range first; -1 when no
// page is left) for node's size and effect, sets *page_count and writes the
// picture. An empty document leaves an empty preview file and no pages.
// keep_shown (right after binding): a file that holds that picture already
// is neither written nor announced, so the area's preview on the canvas goes
// on as it was; an area without a picture of its own gets none.
void RenderPreviewPage(Vl::VNode* node, QTextDocument* doc, int* current_page, int* page_count,
                       bool keep_shown = false);

// The area-sized picture RenderPreviewPage writes, without writing it; null
// for an empty document.
QImage PreviewPicture(Vl::VNode* node, QTextDocument* doc, int* current_page, int* page_count);

// The first page of the area's document file, drawn as the editor draws it;
// null when the file cannot be read or holds no text.
QImage DocumentFirstPage(Vl::VNode* node);

// DocumentFirstPage for a canvas preview, which shows it at every round of
// its effects. The file is read, and the page drawn, beside the window: a
// long text takes seconds, and a FIFO would hold the window for good. Drawn
// again only when the document's text or the area's look has changed.
class FirstPageCache : public QObject {
    Q_OBJECT

public:
    explicit FirstPageCache(QObject* parent = nullptr);
    ~FirstPageCache() override;

    // The page last drawn for node (null while there is none, or the file
    // cannot be read), and asks beside the window whether it is still
    // that: Changed comes when it is not.
    QImage Page(Vl::VNode* node);
    // True until the first answer since the cache was made.
    bool Waiting() const { return !answered_; }

signals:
    // A page other than the one Page returned before is drawn.
    void Changed();

private:
    struct Asked;
    void Ask(const Asked& asked);

    QByteArray bytes_;
    AreaLook look_;
    int margin_ = 0;
    QImage page_;
    bool answered_ = false;
    // An answer is awaited; another question waits behind it.
    QFutureWatcher<void>* running_ = nullptr;
    std::unique_ptr<Asked> next_;
};

// The largest line spacing of the document's fonts (0 when it has none).
int MaxFontLineSpacing(QTextDocument* doc);

// The height of the pages an area of area_height shows doc in, on the sign
// and in the editor alike: the area's, or the tallest line's where that is
// taller. A page never holds more lines than the area shows whole.
int PageHeight(QTextDocument* doc, int area_height);

// Lays doc out for a sideways strip: its paragraphs one after another on
// one line, a blank apart, nothing wrapped. Returns the strip's size.
QSize LayOutOnOneLine(QTextDocument* doc);

// "page / count" as the editor shows it, "0 / 0" without pages.
QString PageLabelText(int current_page, int page_count);

}  // namespace VNodeSubtitle
}  // namespace Vl
