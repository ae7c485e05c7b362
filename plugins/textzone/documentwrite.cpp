#include "documentwrite.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextFormat>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

#include "vl/file/vwholefile.h"
#include "vnode.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

// One thread for every editor's writes, in the order asked. Each editor
// waits for its own as it goes; the application ends the thread with it.
QThreadPool* Writers() {
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    return pool;
}

std::function<void()> g_before_write;

}  // namespace

bool EncodeDocument(QTextDocument* doc, const QString& path, QByteArray* bytes) {
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "htm")
        format = "html";
    else if (format == "txt")
        format = "plaintext";
    // The writer closes its device when done: it writes into memory first.
    QBuffer buffer;
    QTextDocumentWriter writer(&buffer, format);
    if (!writer.write(doc))
        return false;
    *bytes = buffer.data();
    return true;
}

std::unique_ptr<QTextDocument> CopyForThread(QTextDocument* doc) {
    std::unique_ptr<QTextDocument> copy(doc->clone(nullptr));
    // A clone keeps the root frame's margin but not the document's: the
    // two apart, the HTML written would wrap the text in a table.
    copy->setDocumentMargin(doc->documentMargin());
    for (const QTextFormat& format : copy->allFormats())
        if (format.isCharFormat())
            format.toCharFormat().font();
    copy->moveToThread(nullptr);
    return copy;
}

void WaitForDocumentWrites() { Writers()->waitForDone(); }

DocumentWriter::DocumentWriter(QObject* parent) : QObject(parent) {}

DocumentWriter::~DocumentWriter() {
    for (Job& job : jobs_)
        job.result.waitForFinished();
}

void DocumentWriter::Write(Vl::VNode* node, const QString& path, std::unique_ptr<QTextDocument> copy) {
    auto doc = std::shared_ptr<QTextDocument>(copy.release());
    Job job;
    job.node = node;
    job.result = QtConcurrent::run(
        Writers(), [this, node = QPointer<Vl::VNode>(node), path, doc, hold = g_before_write] {
            if (hold)
                hold();
            Written written;
            written.node = node;
            written.path = path;
            // The copy is this thread's from here on, and goes with it.
            doc->moveToThread(QThread::currentThread());
            if (!EncodeDocument(doc.get(), path, &written.bytes)) {
                written.bytes.clear();
                written.reason = QStringLiteral("the document cannot be encoded");
            } else {
                written.ok = Vl::VWholeFile::Save(path, written.bytes, &written.reason);
            }
            QMetaObject::invokeMethod(
                this, [this] { Announce(false); }, Qt::QueuedConnection);
            return written;
        });
    jobs_.push_back(job);
}

bool DocumentWriter::Writing(const Vl::VNode* node) const {
    return std::any_of(jobs_.begin(), jobs_.end(), [node](const Job& job) { return job.node == node; });
}

std::function<void()> DocumentWriter::SetBeforeWrite(std::function<void()> hold) {
    return std::exchange(g_before_write, std::move(hold));
}

void DocumentWriter::Flush() { Announce(true); }

void DocumentWriter::Announce(bool wait) {
    while (!jobs_.empty() && (wait || jobs_.front().result.isFinished())) {
        const Job job = jobs_.front();
        jobs_.pop_front();
        emit Done(job.result.result());
    }
}

}  // namespace VNodeSubtitle
}  // namespace Vl
