// Rendering a text area's document into the pictures the card plays: one
// area-sized picture per page, or one long strip for the continuous effects.
#include "vnodesubtitle.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QtMath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

#include <cstring>

#include "textdecode.h"
#include "vappconfig.h"
#include "vlist.h"
#include "vnode.h"
#include "vpagepreview.h"
#include "workfiles.h"
#include "vl/file/vwholefile.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

const int kStripSearchStart = 100;
const int kStripSearchStep = 3000;
const int kStripSearchLimit = 35768;
const int kMaxPictureHeight = 0x8000;
const int kContentTop = 0x20;     // Qt::AlignTop
const int kContentBottom = 0x40;  // Qt::AlignBottom

bool IsStripEffect(int effect) { return effect == 43 || effect == 44 || effect == 45; }

bool RowIsBlank(const QImage& image, int y) {
    const uchar* row = image.constScanLine(y);
    const int n = image.bytesPerLine();
    for (int i = 0; i < n; ++i)
        if (row[i])
            return false;
    return true;
}

QImage ClearedImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(0);
    return image;
}

// Adds the list item of one saved picture. A picture that could not be
// saved fails the area (*error: its path and why) and no more are written:
// the card would play the text with pages or strips missing.
void AppendPicture(Vl::VNode* node, Vl::VList* list, QImage& picture, const QString& dir, QString* error) {
    if (!error->isEmpty())
        return;
    const QString path = Vl::VAppConfig::GetUniqueName(dir, QStringLiteral("image.png"), 0);
    QString reason;
    if (!VNodeSubtitle::SaveImage(node, picture, path, &reason)) {
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return;
    }
    QHash<QString, QString>* item = list->AddItem();
    item->insert(QStringLiteral("FileName"), QStringLiteral("/sub/") + QFileInfo(path).fileName());
    for (const char* key :
         {"DisplayEffects", "DisplayInterval", "ClearSreenEffects", "ClearInterval", "RemainInterval"})
        item->insert(QLatin1String(key), node->GetAttribute(QLatin1String(key)));
}

// Rows at which a document laid out undivided is cut into strips of at most
// limit rows: its top, the top of each line that would not fit whole, and
// its bottom. A line taller than limit is cut at limit.
QList<int> StripCuts(QTextDocument* doc, int limit) {
    QList<int> cuts{0};
    const int bottom = qCeil(doc->size().height());
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        const qreal block_top = layout->blockBoundingRect(block).top();
        for (int i = 0; lines && i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const int top = qRound(block_top + line.y());
            const int end = qCeil(block_top + line.y() + line.height());
            while (end - cuts.last() > limit)
                cuts << (top > cuts.last() ? top : cuts.last() + limit);
        }
    }
    while (bottom - cuts.last() > limit)
        cuts << cuts.last() + limit;
    if (bottom > cuts.last())
        cuts << bottom;
    return cuts;
}

}  // namespace

Vl::VGenerated VNodeSubtitle::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>*) {
    if (!node)
        return {};
    const QString file_name = DocumentPath(node);
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("VNodeSubtitle::Generator::open [%s] faile", qUtf8Printable(file_name));
        return {};
    }
    const int width = node->GetAttributeToInt(QStringLiteral("Width"));
    const int height = node->GetAttributeToInt(QStringLiteral("Height"));
    QTextDocument doc;
    doc.setPageSize(QSizeF(width, height));
    const QByteArray bytes = file.readAll();
    file.close();
    SetAreaDocument(&doc, bytes);
    return {TextEdit2Image(&doc, width, height, dir + QStringLiteral("sub"), node)};
}

QString VNodeSubtitle::TextEdit2Image(QTextDocument* doc, int w, int h, QString dir, Vl::VNode* node) {
    QDir().mkpath(dir);
    Vl::VList* list = node->GetList(QStringLiteral("EffectsList"));
    if (!list) {
        list = new Vl::VList(QStringLiteral("EffectsList"));
        node->SetList(QStringLiteral("EffectsList"), list);
    }
    qDeleteAll(*list->items());
    list->items()->clear();

    doc->setDocumentMargin(node->GetAttributeToInt(QStringLiteral("BlockMargin")));
    SetDocAntialias(doc, false);
    const int effect = node->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    QString error;

    if (!IsStripEffect(effect)) {
        // Pages no taller than the area unless one line is: a taller page
        // would be cut at both edges on the sign. Each page is rendered on
        // its own: a long document never needs a picture taller than one page.
        const int page_height = PageHeight(doc, h);
        doc->setPageSize(QSizeF(w, page_height));
        const int pages = doc->pageCount();
        const int doc_height = qCeil(doc->size().height());
        qDebug("page_size = [%d]", pages);
        for (int i = 0; i < pages && error.isEmpty(); ++i) {
            const int y = i * page_height;
            const int part_height = qMin(page_height, doc_height - y);
            if (part_height <= 0)
                break;
            QImage part = ClearedImage(w, part_height);
            {
                QPainter painter(&part);
                painter.setRenderHints(painter.renderHints(), false);
                painter.translate(0, -y);
                doc->drawContents(&painter, QRectF(0, y, w, part_height));
            }
            const int down = GetDownEmpty(part);
            qDebug("down_empty = [%d], i = [%d], get_image.height() = [%d]", down, i, part.height());
            if (down < part.height())
                AppendPicture(node, list, part, dir, &error);
        }
    } else {
        doc->setPageSize(QSizeF(w, h));
        QImage picture;
        bool in_pieces = false;
        if (effect == 45) {
            // Grow the page until nothing spills onto a second one.
            if (doc->pageCount() != 1) {
                for (int trial = kStripSearchStart; trial < kStripSearchLimit; trial += kStripSearchStep) {
                    doc->setPageSize(QSizeF(w, trial));
                    if (doc->pageCount() == 1)
                        break;
                }
            }
            int step = kStripSearchStep;
            int current = qRound(doc->pageSize().height());
            do {
                step /= 2;
                const int next = doc->pageCount() > 1 ? current + step : current - step;
                doc->setPageSize(QSizeF(w, next));
                current = next;
            } while (step != 0);
            doc->setPageSize(QSizeF(w, current + 1));
            in_pieces = doc->pageCount() != 1 || qCeil(doc->size().height()) > kMaxPictureHeight;
            if (in_pieces) {
                // Taller than one picture may be: one strip after another,
                // each cut where a line starts, played in turn.
                doc->setPageSize(QSizeF(w, -1));
                const QList<int> cuts = StripCuts(doc, kMaxPictureHeight);
                for (int i = 0; i + 1 < cuts.size() && error.isEmpty(); ++i) {
                    QImage piece = ClearedImage(w, qMax(h, cuts.at(i + 1) - cuts.at(i)));
                    {
                        QPainter painter(&piece);
                        painter.setRenderHints(QPainter::RenderHints(0x1F), true);
                        painter.translate(0, -cuts.at(i));
                        doc->drawContents(&painter, QRectF(0, cuts.at(i), w, cuts.at(i + 1) - cuts.at(i)));
                    }
                    AppendPicture(node, list, piece, dir, &error);
                }
            } else {
                const int strip_height = qMax(h, qCeil(doc->size().height()));
                picture = ClearedImage(w, strip_height);
            }
        } else {
            const QSize strip = LayOutOnOneLine(doc);
            picture = ClearedImage(strip.width(), strip.height());
        }
        if (!in_pieces) {
            {
                QPainter painter(&picture);
                painter.setRenderHints(QPainter::RenderHints(0x1F), true);
                doc->drawContents(&painter);
            }
            AppendPicture(node, list, picture, dir, &error);
        }
    }
    list->set_index(0);
    return error;
}

bool VNodeSubtitle::SaveImage(Vl::VNode* node, QImage& image, QString path, QString* reason) {
    const QImage picture = ComposeImage(node, image);
    return Vl::VWholeFile::SaveImage(path, picture, nullptr, reason);
}

QImage VNodeSubtitle::ComposeImage(Vl::VNode* node, QImage& image) {
    if (!node)
        return QImage();
    const bool tail = node->GetAttributeToInt(QStringLiteral("HeadCloseToTail")) != 0;
    const int effect = node->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    const int W = node->GetAttributeToInt(QStringLiteral("Width"));
    const int H = node->GetAttributeToInt(QStringLiteral("Height"));

    int canvas_w = W, canvas_h = H, x0 = 0;
    if (effect == 43 || effect == 44) {
        canvas_w = image.width() + (tail ? 0 : W);
        canvas_h = H;
        if (!tail && effect == 44)
            x0 = W;
    } else if (effect == 45) {
        canvas_w = W;
        canvas_h = image.height() + (tail ? 0 : H);
    }
    QImage canvas = ClearedImage(canvas_w, canvas_h);
    {
        QPainter painter(&canvas);
        if (effect == 45) {
            painter.drawImage(0, 0, image);
        } else {
            const int top = GetUpEmpty(image);
            const int bottom = GetDownEmpty(image);
            const int content_height = image.height() - top - bottom;
            if (content_height > 0) {
                const int align = node->GetAttributeToInt(QStringLiteral("ContentAlign"));
                int y;
                if (align == kContentBottom)
                    y = canvas_h - content_height;
                else if (align == kContentTop)
                    y = 0;
                else
                    y = (canvas_h - content_height) / 2;
                painter.drawImage(QPoint(x0, y), image, QRect(0, top, image.width(), content_height));
            }
        }
    }
    if (tail && (effect == 43 || effect == 44) && canvas_w > 0 && canvas_w < W) {
        const int total = (W + canvas_w - 1) / canvas_w * canvas_w;
        QImage tiled = ClearedImage(total, canvas_h);
        QPainter painter(&tiled);
        for (int x = 0; x < total; x += canvas_w)
            painter.drawImage(x, 0, canvas);
        painter.end();
        return tiled;
    }
    return canvas;
}

QSize VNodeSubtitle::SetDocAntialias(QTextDocument* doc, bool antialias) {
    int total = 0, tallest = 0;
    struct Range {
        int position, length;
        QTextCharFormat format;
    };
    QList<Range> ranges;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isCharFormat())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (!antialias)
                ranges.append({fragment.position(), fragment.length(), format});
            const QFontMetrics fm(format.font());
            tallest = qMax(tallest, fm.height());
            total += fm.horizontalAdvance(fragment.text());
        }
    }
    // Formats are applied after the walk: changing them splits and merges the
    // fragments being walked.
    for (Range& range : ranges) {
        QTextCursor cursor(doc);
        cursor.setPosition(range.position);
        cursor.setPosition(range.position + range.length, QTextCursor::KeepAnchor);
        range.format.setFontStyleStrategy(QFont::NoAntialias);
        cursor.setCharFormat(range.format);
    }
    return QSize(total, tallest);
}

int VNodeSubtitle::GetUpEmpty(QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        if (!RowIsBlank(image, y))
            return y;
    return image.height();
}

int VNodeSubtitle::GetDownEmpty(QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y)
        if (!RowIsBlank(image, y))
            return image.height() - 1 - y;
    return image.height();
}

}  // namespace VNodeSubtitle
}  // namespace Vl
