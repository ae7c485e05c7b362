// The controls of the clock's properties panel (vclockform.ui): names,
// captions, ranges and initial states. The panel fills the lists and wires
// the controls (vcontrolclockwidget.h).
#pragma once

#include "ui_vclockform.h"

namespace Vl {
namespace Clockzone {

class VClockForm : public ::Ui::Vclockwidget {
public:
    // Creates every control inside panel and sets the captions.
    void setupUi(QWidget* panel);
};

}  // namespace Clockzone
}  // namespace Vl
