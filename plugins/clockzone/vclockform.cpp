#include "vclockform.h"

#include <QAbstractItemView>

namespace Vl {
namespace Clockzone {

void VClockForm::setupUi(QWidget* panel) {
    ::Ui::Vclockwidget::setupUi(panel);
    // The zone texts are longer than the narrow box: its list shows them whole.
    comboBox_timezone->view()->setMinimumWidth(300);
}

}  // namespace Clockzone
}  // namespace Vl
