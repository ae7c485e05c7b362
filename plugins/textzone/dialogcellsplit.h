// Asks into how many rows and columns the cell at the cursor is split. It
// sits inside the editor as a child, not as a window of its own.
#pragma once

#include <QDialog>

#include "vcheckedspinbox.h"

namespace Vl {
namespace VNodeSubtitle {

class DialogCellSplit : public QDialog {
    Q_OBJECT

public:
    explicit DialogCellSplit(QWidget* parent = nullptr);

signals:
    void applySplit(int rows, int columns);

public slots:
    void accept() override;

private:
    Vl::VCheckedSpinBox* rows_ = nullptr;
    Vl::VCheckedSpinBox* columns_ = nullptr;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
