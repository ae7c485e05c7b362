/*
 * Puts an unfocused editable combo box's cursor at position 0, now and after each text change,
 * which scrolls its text to the start.
 */
#include "areaform.h"

#include <QGridLayout>
#include <QLineEdit>

namespace Vl {
namespace Area {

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
