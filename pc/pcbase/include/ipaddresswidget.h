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

signals:
    void editingFinished();

private:
    QLineEdit* edit_;
};

}  // namespace Vl
