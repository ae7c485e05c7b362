/*
 * Builds a small grid with a row count, a column count and two buttons, and reports the chosen
 * counts through applySplit. The dialog splits nothing itself: whoever is connected to the signal
 * does. OK and Cancel both only hide it, so the boxes keep their values for the next showing.
 */
#include "dialogcellsplit.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("DialogCellSplit", text); }

// Starts at 1, the lowest count, which leaves that direction undivided. The label is the
// translated caption shown beside the box.
Vl::VCheckedSpinBox* Count(const char* name, const QString& label, QWidget* parent) {
    auto* box = new Vl::VCheckedSpinBox(parent);
    box->set_label(label);
    box->setObjectName(QLatin1String(name));
    box->setRange(1, 999);
    box->setValue(1);
    box->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    return box;
}

}  // namespace

DialogCellSplit::DialogCellSplit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DialogCellSplit"));
    resize(220, 103);
    setWindowTitle(Tr("Split Cell"));
    auto* grid = new QGridLayout(this);
    auto* row_label = new QLabel(Tr("Row"), this);
    row_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* column_label = new QLabel(Tr("Column"), this);
    column_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows_ = Count("SBRows", row_label->text(), this);
    columns_ = Count("SBColumns", column_label->text(), this);
    auto* ok = new QPushButton(Tr("OK"), this);
    ok->setObjectName(QStringLiteral("PBOk"));
    auto* cancel = new QPushButton(Tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("PBCancel"));
    grid->addWidget(row_label, 0, 0);
    grid->addWidget(rows_, 0, 1);
    grid->addWidget(column_label, 1, 0);
    grid->addWidget(columns_, 1, 1);
    grid->addWidget(ok, 2, 0);
    grid->addWidget(cancel, 2, 1);
    connect(ok, &QPushButton::clicked, this, &DialogCellSplit::accept);
    connect(cancel, &QPushButton::clicked, this, &DialogCellSplit::reject);
    // Shown inside the editor, not as a window.
    setWindowFlags(Qt::WindowFlags());
}

// Replaces QDialog::accept without calling it, so OK emits applySplit but not accepted(). If a box
// fails its check, nothing is emitted and the dialog stays open for correction.
void DialogCellSplit::accept() {
    if (!Vl::VCheckedSpinBox::CheckAll({rows_, columns_}))
        return;
    emit applySplit(rows_->value(), columns_->value());
    hide();
}

}  // namespace VNodeSubtitle
}  // namespace Vl
