#include "vsubtitlepreview.h"

#include <QFile>
#include <QPainter>
#include <QTextCodec>
#include <QTextDocument>

#include "vnode.h"

namespace Vl {
namespace VNodeSubtitle {

VSubtitlePreview::VSubtitlePreview(Vl::VNode* node, QWidget* parent) : QWidget(parent), node_(node) {
    setAttribute(Qt::WA_DeleteOnClose);
    if (node)
        connect(node, &Vl::VData::AttributeChanged, this, &VSubtitlePreview::NodeChanged);
    Reload();
}

void VSubtitlePreview::NodeChanged(const QString&) { Reload(); }

void VSubtitlePreview::Reload() {
    if (!node_)
        return;
    setGeometry(node_->GetAttributeToInt(QStringLiteral("X")), node_->GetAttributeToInt(QStringLiteral("Y")),
                node_->GetAttributeToInt(QStringLiteral("Width")),
                node_->GetAttributeToInt(QStringLiteral("Height")));
    QFile file(node_->GetAttribute(QStringLiteral("FileName")));
    html_.clear();
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        html_ = QTextCodec::codecForHtml(bytes, QTextCodec::codecForLocale())->toUnicode(bytes);
    }
    update();
}

void VSubtitlePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QTextDocument doc;
    if (Qt::mightBeRichText(html_))
        doc.setHtml(html_);
    else
        doc.setPlainText(html_);
    doc.setTextWidth(width());
    doc.drawContents(&painter, rect());
    painter.setPen(QColor(255, 200, 0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace VNodeSubtitle
}  // namespace Vl
