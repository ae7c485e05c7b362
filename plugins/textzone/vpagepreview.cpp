#include "vpagepreview.h"

#include <QDebug>
#include <QFile>
#include <QFontMetrics>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFragment>
#include <QTimer>
#include <QtMath>

#include "vappconfig.h"
#include "vnodesubtitle.h"
#include "vsubtitlepreview.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

bool IsStrip(int effect) { return effect == 43 || effect == 44; }

QImage Transparent(const QSize& size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(0);
    return image;
}

// The preview is rewritten at every keystroke and read only on this PC:
// light compression keeps the write short.
bool WritePicture(const QImage& picture, const QString& path) {
    if (picture.isNull())
        return false;
    QImageWriter writer(path);
    writer.setQuality(80);
    return writer.write(picture);
}

}  // namespace

VPagePreview::VPagePreview(QTextEdit* editor, QLabel* label, QObject* parent)
    : QObject(parent), editor_(editor), label_(label) {}

void VPagePreview::SetNode(Vl::VNode* node) {
    if (node_ == node)
        return;
    node_ = node;
    if (node)
        connect(node, &Vl::VData::AttributeChanged, this, &VPagePreview::OnAttributeChanged,
                Qt::UniqueConnection);
}

void VPagePreview::OnAttributeChanged(const QString& attribute) {
    // Areas bound earlier stay connected; only the bound one counts.
    if (sender() != node_)
        return;
    if (attribute == QLatin1String("Width") || attribute == QLatin1String("Height") ||
        attribute == QLatin1String("DisplayEffects") || attribute == QLatin1String("HeadCloseToTail"))
        RestartSoon();
}

void VPagePreview::RestartSoon() {
    current_page_ = -1;
    QTimer::singleShot(0, this, &VPagePreview::ResetPreview);
}

void VPagePreview::RefreshSoon() { QTimer::singleShot(0, this, &VPagePreview::ResetPreview); }

void VPagePreview::TextChange() {
    current_page_ = -1;
    ResetPreview();
}

void VPagePreview::NextPage() {
    ++current_page_;
    ResetPreview();
}

void VPagePreview::PrePage() {
    --current_page_;
    ResetPreview();
}

int VPagePreview::MaxLineSpacing() {
    const bool was_enabled = refresh_enabled_;
    refresh_enabled_ = false;
    int spacing = 0;
    QTextDocument* doc = editor_->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                spacing = qMax(spacing, QFontMetrics(it.fragment().charFormat().font()).lineSpacing());
    refresh_enabled_ = was_enabled;
    return spacing;
}

QString VPagePreview::PreviewPath() {
    QString path = node_->GetAttribute(QStringLiteral("PreviewImage"));
    // The picture is deleted and rewritten here: a name from a project file
    // that points outside the preview folder gets a fresh one instead.
    if (path.isEmpty() || !IsInside(path, Vl::VAppConfig::SubPreviewDir())) {
        path = Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::SubPreviewDir(), QStringLiteral("sub.png"), 0);
        node_->SetAttribute(QStringLiteral("PreviewImage"), path, false);
    }
    return path;
}

QImage VPagePreview::Region(int y, int w, int h, int x) const {
    QImage image = Transparent(QSize(qMax(w, 0), qMax(h, 0)));
    if (image.isNull())
        return image;
    QPainter painter(&image);
    painter.translate(-x, -y);
    editor_->document()->drawContents(&painter, QRectF(x, y, w, h));
    return image;
}

void VPagePreview::ResetPreview() {
    if (!refresh_enabled_ || !node_)
        return;
    const QString path = PreviewPath();
    QTextDocument* doc = editor_->document();
    if (doc->isEmpty()) {
        editor_->setTextColor(QColor(255, 0, 0));
        emit EmptyDocument();
        QFile::remove(path);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.close();
        node_->SetAttribute(QStringLiteral("PreviewImage"), path, true);
        current_page_ = -1;
        page_count_ = 0;
        ShowCount();
        return;
    }
    const QSizeF old_page_size = doc->pageSize();
    const QSize text = VNodeSubtitle::SetDocAntialias(doc, true);
    const int effect = node_->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    const int W = node_->GetAttributeToInt(QStringLiteral("Width"));
    const int H = node_->GetAttributeToInt(QStringLiteral("Height"));
    const bool strip = IsStrip(effect);

    // Only the page shown and the two probes at the ends are drawn, never
    // the whole document: a long text in a large area would not fit in one
    // picture.
    int page_height;
    QSize whole;
    if (strip) {
        page_height = 2 * text.height();
        doc->setPageSize(QSizeF(text.width(), page_height));
        page_count_ = W > 0 ? qCeil(double(text.width()) / W) : 0;
        whole = QSize(text.width(), page_height);
    } else {
        page_height = qMax(H, MaxLineSpacing());
        doc->setPageSize(QSizeF(W, page_height));
        const QSizeF laid_out = doc->size();
        whole = QSize(qMax(W, int(laid_out.width())), qMax(H, int(laid_out.height())));
        page_count_ = doc->pageCount();
    }

    int offset = 0, dropped = 0;
    QImage first = Region(0, W, page_height);
    if (VNodeSubtitle::GetUpEmpty(first) >= first.height()) {
        dropped = 1;
        offset = 1;
    }
    if (page_count_ > 1) {
        // The last "Width" columns of a strip, the last page otherwise.
        QImage last = strip ? Region(0, W, page_height, W * (page_count_ - 1))
                            : Region(int(page_height * double(page_count_ - 1)), W, page_height);
        if (VNodeSubtitle::GetDownEmpty(last) >= last.height())
            ++dropped;
    }
    page_count_ -= dropped;

    if (page_count_ <= 0) {
        page_count_ = qMax(page_count_, 0);
        current_page_ = -1;
    } else if (current_page_ >= page_count_) {
        current_page_ = page_count_ - 1;
    } else if (current_page_ < 0) {
        current_page_ = 0;
    }

    const QSizeF laid_out = doc->size();
    QImage page;
    if (strip)
        page = Region(0, whole.width(), whole.height());
    else if (page_count_ == 0)
        page = Transparent(QSize(W, page_height));
    else if (page_height > laid_out.height() || W > laid_out.width())
        page = Region(0, whole.width(), whole.height());
    else if (current_page_ + offset == 0)
        page = first;
    else
        page = Region(int(page_height * double(current_page_ + offset)), W, page_height);

    if (WritePicture(VNodeSubtitle::ComposeImage(node_, page), path))
        node_->SetAttribute(QStringLiteral("PreviewImage"), path, true);
    else
        qDebug("save [%s] failse", qUtf8Printable(path));
    doc->setPageSize(old_page_size);
    ShowCount();
}

void VPagePreview::ShowCount() {
    if (!label_)
        return;
    label_->setText(page_count_ == 0 ? QStringLiteral("0 / 0")
                                     : QStringLiteral("%1 / %2").arg(current_page_ + 1).arg(page_count_));
}

}  // namespace VNodeSubtitle
}  // namespace Vl
