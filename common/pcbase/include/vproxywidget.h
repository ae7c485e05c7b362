#pragma once

#include <QPointer>
#include <QWidget>

#include "pcbase_global.h"

namespace Vl {

// The one frame the host draws around the chosen area on the canvas; it
// holds that area's preview. Only usable once a QApplication exists.
class VL_PCBASE_EXPORT VProxyWidget : public QWidget {
    Q_OBJECT

public:
    static VProxyWidget* instance();

    // The wrapped preview, null when none.
    QWidget* widget() const { return widget_; }
    void set_widget(QWidget* widget) { widget_ = widget; }

private:
    VProxyWidget();

    QPointer<QWidget> widget_;
};

}  // namespace Vl
