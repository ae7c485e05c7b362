#pragma once

#include <QWidget>

#include "pcbase_global.h"

class QLineEdit;

namespace Vl {

// An editor for a dotted IPv4 address.
class VL_PCBASE_EXPORT IpAddressWidget : public QWidget {
    Q_OBJECT

public:
    explicit IpAddressWidget(QWidget* parent = nullptr);
    ~IpAddressWidget() override;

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
