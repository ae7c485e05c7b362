#include "vproxywidget.h"

namespace Vl {

VProxyWidget::VProxyWidget() : QWidget(nullptr) {}

VProxyWidget* VProxyWidget::instance() {
    // The application may delete the frame on its way out; a later call
    // makes a new one.
    static QPointer<VProxyWidget> frame;
    if (!frame)
        frame = new VProxyWidget;
    return frame;
}

}  // namespace Vl
