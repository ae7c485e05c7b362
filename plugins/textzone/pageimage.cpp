// Rendering a text area's document into the pictures the card plays: one
// area-sized picture per page, or one long strip for the continuous effects.
#include "vnodesubtitle.h"

#include <QAbstractTextDocumentLayout>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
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
#include "vbackgroundjob.h"
#include "vlist.h"
#include "vnode.h"
#include "documentwrite.h"
#include "vpagepreview.h"
#include "vtranslation.h"
#include "workfiles.h"
#include "vl/file/vregularfile.h"
#include "vl/file/vwholefile.h"
#include "vl/wire/transfer.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

const int kStripSearchStart = 100;
const int kStripSearchStep = 3000;
const int kStripSearchLimit = 35768;
const int kMaxPictureHeight = 0x8000;
const int kContentTop = 0x20;     // Qt::AlignTop
const int kContentBottom = 0x40;  // Qt::AlignBottom

// A page's entry in the screen file (its picture's name and five effect
// values) takes more than this many bytes, so a text of more pages than
// kMostPages would make a screen file no card reads.
const int kLeastPageEntryBytes = 128;
const int kMostPages = int(Vl::Wire::kMostScreenFileBytes / kLeastPageEntryBytes);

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

// The pictures of one generation, written into dir one after another.
class PictureWriter {
public:
    PictureWriter(const AreaLook& look, const QString& dir) : look_(look), dir_(dir) {}

    // A picture that could not be saved fails the area (error(): its path
    // and why) and no more are written: the card would play the text with
    // pages or strips missing.
    void Write(const QImage& picture) {
        if (!error_.isEmpty())
            return;
        // The folder only gains pictures here: its first free name never
        // lies below the number written, and a long text's thousands of
        // pages are not each looked for from the first name on.
        const QString path = Vl::VAppConfig::GetUniqueName(dir_, QStringLiteral("image.png"), names_.size());
        QString reason;
        if (!Vl::VWholeFile::SaveImage(path, VNodeSubtitle::ComposeImage(look_, picture), nullptr, &reason)) {
            error_ = QStringLiteral("%1: %2").arg(path, reason);
            return;
        }
        names_ << QFileInfo(path).fileName();
    }
    const QStringList& names() const { return names_; }
    const QString& error() const { return error_; }
    // The text makes this many pages, too many to list: none is written.
    void TooMany(int pages) { too_many_ = pages; }
    int too_many() const { return too_many_; }
    void RemoveAll() {
        for (const QString& name : qAsConst(names_))
            QFile::remove(dir_ + QLatin1Char('/') + name);
        names_.clear();
    }

private:
    const AreaLook look_;
    const QString dir_;
    QStringList names_;
    QString error_;
    int too_many_ = 0;
};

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

// Lays doc out for the area and writes its pictures; stops between two
// pictures, or two layouts, once cancel is set or a picture failed.
void WritePictures(QTextDocument* doc, const AreaLook& look, int margin, PictureWriter* out,
                   const Vl::VBackgroundJob::CancelFlag& cancel) {
    const int w = look.width, h = look.height;
    doc->setDocumentMargin(margin);
    VNodeSubtitle::SetDocAntialias(doc, false);
    const int effect = look.effect;

    if (!IsStripEffect(effect)) {
        // Pages no taller than the area unless one line is: a taller page
        // would be cut at both edges on the sign. Each page is rendered on
        // its own: a long document never needs a picture taller than one page.
        const int page_height = PageHeight(doc, h);
        doc->setPageSize(QSizeF(w, page_height));
        const int pages = doc->pageCount();
        const int doc_height = qCeil(doc->size().height());
        qDebug("page_size = [%d]", pages);
        if (pages > kMostPages) {
            // Known before a page is drawn: their thousands would take
            // minutes, for a screen the card refuses.
            out->TooMany(pages);
            return;
        }
        for (int i = 0; i < pages && !cancel && out->error().isEmpty(); ++i) {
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
            const int down = VNodeSubtitle::GetDownEmpty(part);
            qDebug("down_empty = [%d], i = [%d], get_image.height() = [%d]", down, i, part.height());
            if (down < part.height())
                out->Write(part);
        }
        return;
    }
    doc->setPageSize(QSizeF(w, h));
    QImage picture;
    if (effect == 45) {
        // Grow the page until nothing spills onto a second one.
        if (doc->pageCount() != 1) {
            for (int trial = kStripSearchStart; trial < kStripSearchLimit && !cancel;
                 trial += kStripSearchStep) {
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
        } while (step != 0 && !cancel);
        if (cancel)
            return;
        doc->setPageSize(QSizeF(w, current + 1));
        if (doc->pageCount() != 1 || qCeil(doc->size().height()) > kMaxPictureHeight) {
            // Taller than one picture may be: one strip after another,
            // each cut where a line starts, played in turn.
            doc->setPageSize(QSizeF(w, -1));
            const QList<int> cuts = StripCuts(doc, kMaxPictureHeight);
            for (int i = 0; i + 1 < cuts.size() && !cancel && out->error().isEmpty(); ++i) {
                QImage piece = ClearedImage(w, qMax(h, cuts.at(i + 1) - cuts.at(i)));
                {
                    QPainter painter(&piece);
                    painter.setRenderHints(QPainter::RenderHints(0x1F), true);
                    painter.translate(0, -cuts.at(i));
                    doc->drawContents(&painter, QRectF(0, cuts.at(i), w, cuts.at(i + 1) - cuts.at(i)));
                }
                out->Write(piece);
            }
            return;
        }
        picture = ClearedImage(w, qMax(h, qCeil(doc->size().height())));
    } else {
        const QSize strip = LayOutOnOneLine(doc);
        picture = ClearedImage(strip.width(), strip.height());
    }
    {
        QPainter painter(&picture);
        painter.setRenderHints(QPainter::RenderHints(0x1F), true);
        doc->drawContents(&painter);
    }
    out->Write(picture);
}

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("VNodeSubtitle", text); }

}  // namespace

Vl::VGenerated VNodeSubtitle::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>*) {
    if (!node)
        return {};
    // The document as the editor last wrote it.
    WaitForDocumentWrites();
    const QString file_name = DocumentPath(node);
    QByteArray bytes;
    QString why;
    // A FIFO or a device would hold the send in open or read for good.
    const Vl::VRegularFile::Status read =
        Vl::VRegularFile::Read(file_name, Vl::VRegularFile::kAnySize, &bytes, &why);
    if (read == Vl::VRegularFile::Status::kNotRegular)
        return {QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file_name), why)};
    if (read != Vl::VRegularFile::Status::kRead) {
        qDebug("VNodeSubtitle::Generator::open [%s] faile: %s", qUtf8Printable(file_name),
               qUtf8Printable(why));
        return {};
    }
    const QString folder = dir + QStringLiteral("sub");
    QDir().mkpath(folder);
    const AreaLook look = AreaLook::Of(node);
    const int margin = node->GetAttributeToInt(QStringLiteral("BlockMargin"));

    // A long text takes minutes: the window goes on drawing meanwhile, and
    // Cancel stops the pages. The document is made, laid out and drawn on
    // the worker's thread alone.
    PictureWriter pictures(look, folder);
    bool stopped = false;
    const auto outcome = Vl::VBackgroundJob::Run(
        nullptr, Tr("Making the pages of the text %1...").arg(node->GetAttribute(QStringLiteral("name"))),
        [&](const Vl::VBackgroundJob::CancelFlag& cancel) {
            QTextDocument doc;
            doc.setPageSize(QSizeF(look.width, look.height));
            SetAreaDocument(&doc, bytes);
            WritePictures(&doc, look, margin, &pictures, cancel);
            // Nothing of a cancelled generation stays behind: removed here,
            // off the window's thread, as thousands of pages take a while.
            stopped = cancel;
            if (stopped)
                pictures.RemoveAll();
        });
    if (outcome == Vl::VBackgroundJob::Outcome::kCancelled || stopped) {
        // Cancelled after the job's last look.
        if (!stopped)
            pictures.RemoveAll();
        Vl::VGenerated made;
        made.cancelled = true;
        return made;
    }
    if (!pictures.error().isEmpty()) {
        pictures.RemoveAll();
        return {pictures.error()};
    }
    if (pictures.too_many() > 0) {
        const QLocale locale;
        return {Tr("%1 makes %2 pages, more than the %3 a card's screen file can list")
                    .arg(node->GetAttribute(QStringLiteral("name")), locale.toString(pictures.too_many()),
                         locale.toString(kMostPages))};
    }

    Vl::VList* list = node->GetList(QStringLiteral("EffectsList"));
    if (!list) {
        list = new Vl::VList(QStringLiteral("EffectsList"));
        node->SetList(QStringLiteral("EffectsList"), list);
    }
    qDeleteAll(*list->items());
    list->items()->clear();
    for (const QString& name : pictures.names()) {
        QHash<QString, QString>* item = list->AddItem();
        item->insert(QStringLiteral("FileName"), QStringLiteral("/sub/") + name);
        for (const char* key :
             {"DisplayEffects", "DisplayInterval", "ClearSreenEffects", "ClearInterval", "RemainInterval"})
            item->insert(QLatin1String(key), node->GetAttribute(QLatin1String(key)));
    }
    list->set_index(0);
    return {};
}

AreaLook AreaLook::Of(Vl::VNode* node) {
    AreaLook look;
    look.width = node->GetAttributeToInt(QStringLiteral("Width"));
    look.height = node->GetAttributeToInt(QStringLiteral("Height"));
    look.effect = node->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    look.head_to_tail = node->GetAttributeToInt(QStringLiteral("HeadCloseToTail")) != 0;
    look.content_align = node->GetAttributeToInt(QStringLiteral("ContentAlign"));
    return look;
}

QImage VNodeSubtitle::ComposeImage(Vl::VNode* node, QImage& image) {
    if (!node)
        return QImage();
    return ComposeImage(AreaLook::Of(node), image);
}

QImage VNodeSubtitle::ComposeImage(const AreaLook& look, const QImage& image) {
    const bool tail = look.head_to_tail;
    const int effect = look.effect;
    const int W = look.width;
    const int H = look.height;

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
            const int top = VNodeSubtitle::GetUpEmpty(image);
            const int bottom = VNodeSubtitle::GetDownEmpty(image);
            const int content_height = image.height() - top - bottom;
            if (content_height > 0) {
                const int align = look.content_align;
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

int VNodeSubtitle::GetUpEmpty(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        if (!RowIsBlank(image, y))
            return y;
    return image.height();
}

int VNodeSubtitle::GetDownEmpty(const QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y)
        if (!RowIsBlank(image, y))
            return image.height() - 1 - y;
    return image.height();
}

}  // namespace VNodeSubtitle
}  // namespace Vl
