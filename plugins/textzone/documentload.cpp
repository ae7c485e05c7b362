#include "documentload.h"

#include <QFutureWatcher>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextOption>
#include <QThread>
#include <QtConcurrent>

#include <memory>

#include "textdecode.h"

namespace Vl {
namespace VNodeSubtitle {

QString DocumentText(const QByteArray& bytes, bool* rich) {
    QTextCodec* codec = QTextCodec::codecForHtml(bytes, QTextCodec::codecForLocale());
    const QString text = codec->toUnicode(bytes);
    *rich = Qt::mightBeRichText(text);
    return *rich ? text : QString::fromLocal8Bit(bytes);
}

void FillDocument(QTextDocument* doc, const QByteArray& bytes) {
    bool rich = false;
    const QString text = DocumentText(bytes, &rich);
    if (rich) {
        doc->setHtml(text);
        KeepExplicitFontSizes(doc);
    } else {
        doc->setPlainText(text);
    }
}

DocumentLoader::DocumentLoader(QObject* parent) : QObject(parent) {
    // Its own thread: never behind the window's short picture work on
    // Qt's global pool, nor the other way round.
    pool_.setMaxThreadCount(1);
}

DocumentLoader::~DocumentLoader() {
    pool_.waitForDone();
    for (QFutureWatcher<Made>* watcher : qAsConst(pending_)) {
        delete watcher->result().first;
        delete watcher->result().second;
    }
}

void DocumentLoader::Start(const QByteArray& bytes, const QTextDocument* model) {
    Stop();
    struct Setup {
        QFont font;
        QTextOption option;
        QString style_sheet;
        qreal indent = 0;
        qreal margin = 0;
        bool design_metrics = false;
    };
    const Setup setup{model->defaultFont(), model->defaultTextOption(), model->defaultStyleSheet(),
                      model->indentWidth(), model->documentMargin(),    model->useDesignMetrics()};
    const int generation = ++generation_;
    auto* watcher = new QFutureWatcher<Made>(this);
    pending_.insert(watcher);
    connect(watcher, &QFutureWatcher<Made>::finished, this, [this, watcher, generation] {
        std::unique_ptr<QTextDocument> doc(watcher->result().first);
        std::unique_ptr<QTextDocument> copy(watcher->result().second);
        pending_.remove(watcher);
        watcher->deleteLater();
        if (generation != generation_)
            return;
        // Made on no thread's account: taken over by this one.
        doc->moveToThread(thread());
        emit Loaded(doc.release(), copy.release());
    });
    watcher->setFuture(QtConcurrent::run(&pool_, [bytes, setup] {
        // Made twice rather than cloned: a clone lays the whole text out
        // first, which the editor does bit by bit while the window idles.
        Made made;
        for (QTextDocument** doc : {&made.first, &made.second}) {
            *doc = new QTextDocument;
            (*doc)->setDefaultFont(setup.font);
            (*doc)->setDefaultTextOption(setup.option);
            (*doc)->setDefaultStyleSheet(setup.style_sheet);
            (*doc)->setIndentWidth(setup.indent);
            (*doc)->setDocumentMargin(setup.margin);
            (*doc)->setUseDesignMetrics(setup.design_metrics);
            FillDocument(*doc, bytes);
            (*doc)->moveToThread(nullptr);
        }
        return made;
    }));
}

void DocumentLoader::Stop() {
    // The result of a load under way is dropped when it comes.
    ++generation_;
}

}  // namespace VNodeSubtitle
}  // namespace Vl
