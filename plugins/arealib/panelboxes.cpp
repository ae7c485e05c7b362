#include "panelboxes.h"

#include <QAbstractButton>
#include <QHBoxLayout>

#include "vcolorbox.h"
#include "vspinbox.h"

namespace Vl {
namespace Area {

void MakePercentBox(VSpinBox* box) {
    box->setRange(0, 100);
    box->setSuffix(QStringLiteral("%"));
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // Only the slider announces by itself.
    QObject::connect(box, &QSpinBox::editingFinished, box, [box] { box->SetValue(box->value()); });
}

VColorBox* ShowColor(QAbstractButton* button, const QColor& colour) {
    auto* box = button->findChild<VColorBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (!box) {
        box = new VColorBox(colour, button);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside the button's frame, so it still looks like a button.
        auto* face = new QHBoxLayout(button);
        face->setContentsMargins(3, 1, 2, 0);
        face->addWidget(box);
    }
    box->set_color(colour);
    box->update();
    return box;
}

}  // namespace Area
}  // namespace Vl
