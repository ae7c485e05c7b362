// Reading an area's document for the editor beside the window: megabytes of
// HTML take seconds to parse, during which the window goes on drawing.
#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QThreadPool>

class QTextDocument;

namespace Vl {
namespace VNodeSubtitle {

// The text of a document file as the editor shows it: HTML (*rich) when it
// looks like rich text, decoded by its charset declaration; else plain text
// in the local 8-bit codec.
QString DocumentText(const QByteArray& bytes, bool* rich);
// Fills doc with that text, with the sizes office suites write kept.
void FillDocument(QTextDocument* doc, const QByteArray& bytes);

class DocumentLoader : public QObject {
    Q_OBJECT
public:
    // Files at least this long are read beside the window.
    static constexpr qint64 kAsideBytes = 256 * 1024;

    explicit DocumentLoader(QObject* parent = nullptr);
    // Waits for the load under way; its document goes.
    ~DocumentLoader() override;

    // Makes a document of bytes on a worker thread, set up as model is
    // (default font, text option, style sheet, margin). A load under way is
    // dropped.
    void Start(const QByteArray& bytes, const QTextDocument* model);
    // Drops the load under way: its document never comes.
    void Stop();

signals:
    // The document made, on this object's thread, and a copy of it on no
    // thread's account for the preview; the receiver owns both.
    void Loaded(QTextDocument* doc, QTextDocument* copy);

private:
    QThreadPool pool_;
    // Loads whose document has not come yet, dropped ones too.
    using Made = QPair<QTextDocument*, QTextDocument*>;
    QSet<QFutureWatcher<Made>*> pending_;
    int generation_ = 0;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
