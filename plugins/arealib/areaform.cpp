#include "areaform.h"

#include <QGridLayout>
#include <QLineEdit>

namespace Vl {
namespace Area {

QSpinBox* NamedSpinBox(const char* name, int low, int high, int value) {
    auto* box = Named<QSpinBox>(name);
    box->setRange(low, high);
    box->setValue(value);
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

void ShowTextFromStart(QComboBox* box) {
    const auto home = [box] {
        QLineEdit* edit = box->lineEdit();
        if (edit && !edit->hasFocus())
            edit->setCursorPosition(0);
    };
    QObject::connect(box, &QComboBox::currentTextChanged, box, home);
    home();
}

}  // namespace Area
}  // namespace Vl
