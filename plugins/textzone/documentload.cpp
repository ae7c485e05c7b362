#include "documentload.h"

#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QtConcurrent>

#include <vector>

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

DocumentSetup DocumentSetup::Of(const QTextDocument* doc) {
    return {doc->defaultFont(), doc->defaultTextOption(), doc->defaultStyleSheet(),
            doc->indentWidth(), doc->documentMargin(),    doc->useDesignMetrics()};
}

void DocumentSetup::ApplyTo(QTextDocument* doc) const {
    doc->setDefaultFont(font);
    doc->setDefaultTextOption(option);
    doc->setDefaultStyleSheet(style_sheet);
    doc->setIndentWidth(indent);
    doc->setDocumentMargin(margin);
    doc->setUseDesignMetrics(design_metrics);
}

DocumentLoader::DocumentLoader(QObject* parent) : QObject(parent) {
    // Its own thread: never behind the window's short picture work on
    // Qt's global pool, nor the other way round.
    pool_.setMaxThreadCount(1);
}

DocumentLoader::~DocumentLoader() {
    pool_.waitForDone();
    for (QFutureWatcher<LoadedDocument>* watcher : qAsConst(pending_)) {
        delete watcher->result().doc;
        delete watcher->result().copy;
    }
}

int DocumentLoader::LongestParagraph(const QTextDocument* doc) {
    int longest = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        longest = qMax(longest, block.length() - 1);
    return longest;
}

void DocumentLoader::CutLongParagraphs(QTextDocument* doc) {
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 <= kEditableParagraph)
            continue;
        // Where the parts end, at a blank near each step where there is one.
        const QString text = block.text();
        std::vector<int> cuts;
        for (int at = kShownPart; at < text.size();) {
            int cut = at;
            for (int back = at; back > at - kShownPart / 10; --back)
                if (text.at(back) == QLatin1Char(' ')) {
                    cut = back + 1;
                    break;
                }
            if (cut >= text.size())
                break;
            cuts.push_back(cut);
            at = cut + kShownPart;
        }
        const int start = block.position();
        const QTextBlockFormat whole = block.blockFormat();
        // From the end, so that the earlier places stay where they are. A
        // part between two others has no margin above or below: the
        // paragraph reads as one.
        // One edit: each one alone would go over the whole block again.
        cursor.beginEditBlock();
        for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
            QTextBlockFormat part = whole;
            part.setTopMargin(0);
            part.setTextIndent(0);
            if (it != cuts.rbegin())
                part.setBottomMargin(0);
            cursor.setPosition(start + *it);
            cursor.insertBlock(part);
        }
        if (!cuts.empty()) {
            QTextBlockFormat first = whole;
            first.setBottomMargin(0);
            cursor.setPosition(start);
            cursor.setBlockFormat(first);
        }
        cursor.endEditBlock();
        if (!cuts.empty())
            block = doc->findBlock(start + cuts.back() + int(cuts.size()));
    }
    doc->setUndoRedoEnabled(undo);
}

void DocumentLoader::Start(const QString& path, const QTextDocument* model) {
    Stop();
    const DocumentSetup setup = DocumentSetup::Of(model);
    const int generation = ++generation_;
    auto* watcher = new QFutureWatcher<LoadedDocument>(this);
    pending_.insert(watcher);
    connect(watcher, &QFutureWatcher<LoadedDocument>::finished, this, [this, watcher, generation] {
        LoadedDocument loaded = watcher->result();
        pending_.remove(watcher);
        watcher->deleteLater();
        if (generation != generation_) {
            delete loaded.doc;
            delete loaded.copy;
            return;
        }
        // Made on no thread's account: taken over by this one.
        if (loaded.doc)
            loaded.doc->moveToThread(thread());
        emit Loaded(loaded);
    });
    watcher->setFuture(QtConcurrent::run(&pool_, [path, setup] {
        LoadedDocument loaded;
        loaded.status = Vl::VRegularFile::Read(path, kMaxBytes, &loaded.bytes, &loaded.reason, &loaded.size);
        if (loaded.status != Vl::VRegularFile::Status::kRead)
            return loaded;
        // Made twice rather than cloned: a clone lays the whole text out
        // first, which the editor does bit by bit while the window idles.
        for (QTextDocument** doc : {&loaded.doc, &loaded.copy}) {
            *doc = new QTextDocument;
            setup.ApplyTo(*doc);
            FillDocument(*doc, loaded.bytes);
        }
        loaded.longest_paragraph = LongestParagraph(loaded.copy);
        if (loaded.longest_paragraph > kEditableParagraph)
            CutLongParagraphs(loaded.doc);
        loaded.doc->moveToThread(nullptr);
        loaded.copy->moveToThread(nullptr);
        return loaded;
    }));
}

void DocumentLoader::Stop() {
    // The result of a load under way is dropped when it comes.
    ++generation_;
}

}  // namespace VNodeSubtitle
}  // namespace Vl
