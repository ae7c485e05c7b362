// Writing an area's document beside the window: megabytes of text take the
// window's thread most of a second to encode, and the disk may keep it
// longer still.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QTextDocument;

namespace Vl {
class VNode;
namespace VNodeSubtitle {

// The document as a file named path holds it: the suffix picks the form.
bool EncodeDocument(QTextDocument* doc, const QString& path, QByteArray* bytes);

// A copy of doc that no thread owns yet, for EncodeDocument on another
// thread: the fonts of its formats are worked out here first.
std::unique_ptr<QTextDocument> CopyForThread(QTextDocument* doc);

// Waits until every document asked to be written beside the window is on
// disk: what reads, copies or removes a document file comes after it.
void WaitForDocumentWrites();

// An editor's writes, made one after another on one thread for the whole
// program (so a later one never lands under an earlier one), each
// announced on this object's thread in the order asked.
class DocumentWriter : public QObject {
    Q_OBJECT

public:
    struct Written {
        QPointer<Vl::VNode> node;
        QString path;
        // As encoded; empty when it could not be.
        QByteArray bytes;
        bool ok = false;
        QString reason;
    };

    explicit DocumentWriter(QObject* parent = nullptr);
    // Waits for the writes under way; announces nothing.
    ~DocumentWriter() override;

    // Encodes copy (see CopyForThread) for path and writes it whole.
    void Write(Vl::VNode* node, const QString& path, std::unique_ptr<QTextDocument> copy);
    // True while a write for node is not announced yet.
    bool Writing(const Vl::VNode* node) const;
    bool Busy() const { return !jobs_.empty(); }
    // Waits for every write asked so far and announces each.
    void Flush();
    // Runs on the writing thread before each write asked for from now on
    // (tests hold a write with it); returns the one it replaces.
    static std::function<void()> SetBeforeWrite(std::function<void()> hold);

signals:
    void Done(const Vl::VNodeSubtitle::DocumentWriter::Written& written);

private:
    struct Job {
        QPointer<Vl::VNode> node;
        QFuture<Written> result;
    };
    // Announces the writes at the front that are done.
    void Announce(bool wait);

    std::deque<Job> jobs_;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
