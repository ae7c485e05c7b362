#include "vpagepreview.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QtMath>

#include <memory>

#include "vappconfig.h"
#include "vnode.h"
#include "textdecode.h"
#include "vnodesubtitle.h"
#include "workfiles.h"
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
    const QImage held(path);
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

void RenderPreviewPage(Vl::VNode* node, QTextDocument* source, int* current_page, int* page_count,
                       bool keep_shown) {
    // Looking at an area that names no picture of its own gives it none:
    // the canvas draws the document's first page by itself, and a new name
    // would be a change of the project that the user never made.
    const QString named = node->GetAttribute(QStringLiteral("PreviewImage"));
    if (keep_shown && (named.isEmpty() || !IsWorkFile(named))) {
        PreviewPicture(node, source, current_page, page_count);
        return;
    }
    const QString path = PreviewPath(node);
    const QImage composed = PreviewPicture(node, source, current_page, page_count);
    if (composed.isNull()) {
        const QFileInfo held(path);
        if (!keep_shown || !held.exists() || held.size() != 0) {
            QFile::remove(path);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.close();
            node->SetAttribute(QStringLiteral("PreviewImage"), path, true);
        }
        return;
    }
    if (!keep_shown || !FileHolds(path, composed)) {
        if (WritePicture(composed, path))
            node->SetAttribute(QStringLiteral("PreviewImage"), path, true);
    }
}

QImage PreviewPicture(Vl::VNode* node, QTextDocument* source, int* current_page, int* page_count) {
    if (source->isEmpty()) {
        *current_page = -1;
        *page_count = 0;
        return QImage();
    }
    // Paged on a copy: the editor lays its own document out again whenever
    // its size changes, which would undo the page size set here. The copy
    // keeps the editor's parent, which loads the document's pictures.
    std::unique_ptr<QTextDocument> copy(source->clone(source->parent()));
    QTextDocument* doc = copy.get();
    // Without smoothing, as the card's pages are drawn: smoothed glyphs run
    // wider, and a line that fits on the sign would be cut here. The copy
    // takes it; the editor's document keeps its formats.
    VNodeSubtitle::SetDocAntialias(doc, false);
    const int effect = node->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    const int W = node->GetAttributeToInt(QStringLiteral("Width"));
    const int H = node->GetAttributeToInt(QStringLiteral("Height"));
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
    return VNodeSubtitle::ComposeImage(node, picture);
}

QImage DocumentFirstPage(Vl::VNode* node) {
    QFile file(DocumentPath(node));
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QTextDocument doc;
    SetAreaDocument(&doc, file.readAll());
    // The margin is the area's, as in the editor.
    doc.setDocumentMargin(node->GetAttributeToInt(QStringLiteral("BlockMargin")));
    int page = 0, count = 0;
    return PreviewPicture(node, &doc, &page, &count);
}

}  // namespace VNodeSubtitle
}  // namespace Vl
