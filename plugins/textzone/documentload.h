// Reading an area's document for the editor beside the window: the file is
// opened there (a FIFO would hold whoever opens it), and megabytes of HTML
// take seconds to parse, during which the window goes on drawing.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTextOption>
#include <QThreadPool>

#include "vl/file/vregularfile.h"

class QTextDocument;

namespace Vl {
namespace VNodeSubtitle {

// The text of a document file as the editor shows it: HTML (*rich) when it
// looks like rich text, decoded by its charset declaration; else plain text
// in the local 8-bit codec.
QString DocumentText(const QByteArray& bytes, bool* rich);
// Fills doc with that text, with the sizes office suites write kept.
void FillDocument(QTextDocument* doc, const QByteArray& bytes);

// How the editor sets up its documents (default font, text option, style
// sheet, margin), to make others like them on another thread.
struct DocumentSetup {
    QFont font;
    QTextOption option;
    QString style_sheet;
    qreal indent = 0;
    qreal margin = 0;
    bool design_metrics = false;

    static DocumentSetup Of(const QTextDocument* doc);
    void ApplyTo(QTextDocument* doc) const;
};

// What a load found; the receiver owns the documents.
struct LoadedDocument {
    Vl::VRegularFile::Status status = Vl::VRegularFile::Status::kFailed;
    // Why it is not read, in the system's words or ours.
    QString reason;
    // The file's size, where known.
    qint64 size = 0;
    // The file's bytes, when read.
    QByteArray bytes;
    // For the editor, on the loader's thread; null unless read.
    QTextDocument* doc = nullptr;
    // The document as the sign shows it, on no thread's account, for the
    // preview; null unless read.
    QTextDocument* copy = nullptr;
    // Characters of the longest paragraph. Past kEditableParagraph the
    // editor's document holds it in parts (only to show it).
    int longest_paragraph = 0;
};

class DocumentLoader : public QObject {
    Q_OBJECT
public:
    // Larger documents are not read: parsed, 20 MB of HTML took a minute
    // and a gigabyte here.
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    // A paragraph is laid out whole at every key typed into it and every
    // paint: past this many characters that holds the window, so it is
    // shown in parts and not edited.
    static constexpr int kEditableParagraph = 32 * 1024;
    // The parts of such a paragraph in the editor.
    static constexpr int kShownPart = 2000;

    explicit DocumentLoader(QObject* parent = nullptr);
    // Waits for the load under way; its documents go.
    ~DocumentLoader() override;

    // Reads the file at path on a worker thread and makes its documents,
    // set up as model is. A load under way is dropped.
    void Start(const QString& path, const QTextDocument* model);
    // Drops the load under way: its result never comes.
    void Stop();

    // Cuts doc's paragraphs longer than kEditableParagraph into parts of
    // about kShownPart characters, each its own paragraph.
    static void CutLongParagraphs(QTextDocument* doc);
    static int LongestParagraph(const QTextDocument* doc);

signals:
    // On this object's thread.
    void Loaded(const Vl::VNodeSubtitle::LoadedDocument& loaded);

private:
    QThreadPool pool_;
    // Loads whose result has not come yet, dropped ones too.
    QSet<QFutureWatcher<LoadedDocument>*> pending_;
    int generation_ = 0;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
