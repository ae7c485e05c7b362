#include "ipaddresswidget.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>

namespace Vl {

IpAddressWidget::IpAddressWidget(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::editingFinished, this, &IpAddressWidget::editingFinished);
}

IpAddressWidget::~IpAddressWidget() {
    // The editor loses the focus while it is destroyed; that is no edit.
    disconnect(edit_, nullptr, this, nullptr);
}

bool IpAddressWidget::ToIPv4(const QString& text, quint32* value) {
    static const QRegularExpression dotted(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    quint32 v = 0;
    for (int i = 1; i <= 4; ++i) {
        const int part = match.captured(i).toInt();
        if (part > 255)
            return false;
        v = (v << 8) | quint32(part);
    }
    if (value)
        *value = v;
    return true;
}

void IpAddressWidget::setText(const QString& text) {
    const QString value = text.trimmed();
    edit_->setText(ToIPv4(value, nullptr) ? value : QString());
}

QString IpAddressWidget::text() const { return edit_->text(); }

QSize IpAddressWidget::sizeHint() const {
    // A line edit asks room for 17 'x'; the widest address takes less.
    const QFontMetrics metrics = edit_->fontMetrics();
    const int room = metrics.horizontalAdvance(QLatin1Char('x')) * 17;
    // The widest address and a space for the cursor behind it.
    const int address = metrics.horizontalAdvance(QStringLiteral("255.255.255.255 "));
    const QSize line = edit_->sizeHint();
    return QSize(line.width() - room + address, line.height());
}

QSize IpAddressWidget::minimumSizeHint() const { return sizeHint(); }

}  // namespace Vl
