#pragma once

#include <QWidget>

#include "pcbase_global.h"

class QLineEdit;

namespace Vl {

// An editor for a dotted IPv4 address. It keeps every key typed: what is
// not an address is for the dialog to refuse with its reason, never cut
// into another address (999 lost a digit and became 99).
class VL_PCBASE_EXPORT IpAddressWidget : public QWidget {
    Q_OBJECT

public:
    explicit IpAddressWidget(QWidget* parent = nullptr);
    ~IpAddressWidget() override;

    // Four decimal numbers of 0 to 255 joined by dots, first number most
    // significant; nothing shorter, no other base.
    static bool ToIPv4(const QString& text, quint32* value);

    // Text that is not an address shows as an empty field.
    void setText(const QString& text);
    QString text() const;

    // As wide as the longest address, not as a line of text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void editingFinished();

private:
    QLineEdit* edit_;
};

}  // namespace Vl
