#include "ipaddresswidget.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace Vl {

IpAddressWidget::IpAddressWidget(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
    const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    const QRegularExpression address(QStringLiteral("^(%1\\.){0,3}%1?$").arg(octet));
    edit_->setValidator(new QRegularExpressionValidator(address, edit_));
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

void IpAddressWidget::setText(const QString& text) {
    QString value = text.trimmed();
    int pos = 0;
    if (edit_->validator()->validate(value, pos) == QValidator::Invalid)
        value.clear();
    edit_->setText(value);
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
