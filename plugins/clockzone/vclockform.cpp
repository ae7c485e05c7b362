#include "vclockform.h"

#include <QAbstractItemView>

#include "panelboxes.h"

namespace Vl {
namespace Clockzone {

void VClockForm::setupUi(QWidget* panel) {
    ::Ui::Vclockwidget::setupUi(panel);
    // The zone texts are longer than the narrow box: its list shows them whole.
    comboBox_timezone->view()->setMinimumWidth(300);
    Vl::Area::MakePercentBox(horizontalSlider_transparency);
}

}  // namespace Clockzone
}  // namespace Vl
