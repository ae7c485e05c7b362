#pragma once

#include <QPointer>
#include <QWidget>

#include "pcbase_global.h"

namespace Vl {

// The host's selection frame on the screen canvas; it wraps the preview
// widget that is selected. Needs a QApplication.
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
