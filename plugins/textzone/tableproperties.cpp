/*
 * A form for a text table's settings, translating between its input fields and a QTextTableFormat.
 * setProperties comes first: it picks between making a new table and changing an existing one and,
 * for the latter, loads the table's format into the fields. On Apply or OK the fields are checked,
 * UpdateFormat writes them onto format_, and a signal carries rows, columns and format to whoever
 * changes the document; no document is touched here. The two colours live in members rather than
 * in a field, with a button's background showing each.
 */
#include "tableproperties.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "vdialogs.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("TableProperty", text); }

// The range is set before the value because a spin box clamps a value to the range it has at that
// moment. With low 1, a later setValue(0) gives 1, and 1200 gives 999.
Vl::VCheckedSpinBox* Number(const char* name, const char* label, int low, int value, QWidget* parent) {
    auto* box = new Vl::VCheckedSpinBox(parent);
    box->set_label(Tr(label));
    box->setObjectName(QLatin1String(name));
    box->setRange(low, 999);
    box->setValue(value);
    box->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

// Callers read the choice back by position, not by text, so the order of items is part of the
// contract with setProperties and UpdateFormat.
QComboBox* Choice(const char* name, const QStringList& items, int index, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems(items);
    box->setCurrentIndex(index);
    return box;
}

QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(Tr(text), parent); }

}  // namespace

// The parent passed in is not handed on: the form is a window of its own, so no parent deletes it
// and its creator has to.
TableProperties::TableProperties(QWidget*) : QLabel(nullptr) {
    setObjectName(QStringLiteral("TableProperty"));
    setWindowTitle(Tr("Table property"));
    resize(478, 347);

    auto* size = new QGroupBox(Tr("Size"), this);
    rows_ = Number("SBRows", "Row", 1, 2, size);
    columns_ = Number("SBColumns", "Column", 1, 2, size);
    width_ = Number("SBWidth", "Width", 0, 50, size);
    // Position 0 must stay pixels and 1 percent, as both setProperties and UpdateFormat count on
    // it. With the 50 above, a table starts at half the available width.
    width_kind_ = Choice("CBWidth", {Tr("pixels"), Tr("% ")}, 1, size);
    auto* height_label = Caption("Height", size);
    height_label->setObjectName(QStringLiteral("LHeight"));
    auto* height = Number("SBHeight", "Height", 0, 0, size);
    auto* height_kind = Choice("CBHeight", {Tr("Pixels"), Tr("% ")}, 0, size);
    auto* size_grid = new QGridLayout(size);
    size_grid->addWidget(Caption("Row", size), 0, 0);
    size_grid->addWidget(rows_, 0, 1);
    size_grid->addWidget(Caption("Column", size), 0, 2);
    size_grid->addWidget(columns_, 0, 3);
    size_grid->addWidget(Caption("Width", size), 1, 0);
    size_grid->addWidget(width_, 1, 1);
    size_grid->addWidget(width_kind_, 1, 2);
    size_grid->addWidget(height_label, 2, 0);
    size_grid->addWidget(height, 2, 1);
    size_grid->addWidget(height_kind, 2, 2);
    // A height is offered by the form but never applied to a table.
    height_label->hide();
    height->hide();
    height_kind->hide();

    auto* look = new QGroupBox(Tr("Alignment and Color"), this);
    // The order matches kAlign in UpdateFormat and the branches in setProperties; change all three
    // together.
    align_ = Choice("CBAllign", {Tr("Left"), Tr("Center"), Tr("Right")}, 0, look);
    table_color_button_ = new QPushButton(look);
    table_color_button_->setObjectName(QStringLiteral("PBTableColor"));
    auto* look_grid = new QGridLayout(look);
    look_grid->addWidget(Caption("Table alignment", look), 0, 0);
    look_grid->addWidget(align_, 0, 1);
    look_grid->addWidget(Caption("Background color", look), 1, 0);
    look_grid->addWidget(table_color_button_, 1, 1);

    auto* border = new QGroupBox(Tr("Border and Margins"), this);
    border_ = Number("SBBorder", "Border", 0, 1, border);
    border_color_button_ = new QPushButton(border);
    border_color_button_->setObjectName(QStringLiteral("PBBorderColor"));
    // The entries follow QTextFrameFormat::BorderStyle value for value, from None at 0 to Outset
    // at 10, because the position is cast to and from that enum. The initial 3 is therefore Solid;
    // an entry added or moved would select the wrong border.
    border_style_ = Choice("CBBorderStyle",
                           {Tr("None"), Tr("Dotted"), Tr("Dashed"), Tr("Solid"), Tr("Double"), Tr("DotDash"),
                            Tr("DotDotDash"), Tr("Groove"), Tr("Ridge"), Tr("Inset"), Tr("Outset")},
                           3, border);
    table_margins_ = Number("SBTableMargins", "Margins in table", 0, 1, border);
    cell_margins_ = Number("SBCellMargins", "Margins in cell", 0, 1, border);
    auto* border_grid = new QGridLayout(border);
    border_grid->addWidget(Caption("Width", border), 0, 0);
    border_grid->addWidget(border_, 0, 1);
    border_grid->addWidget(Caption("pixels", border), 0, 2);
    border_grid->addWidget(border_color_button_, 0, 3);
    border_grid->addWidget(border_style_, 0, 4);
    border_grid->addWidget(Caption("Margins in table", border), 1, 0);
    border_grid->addWidget(table_margins_, 1, 1);
    // Spans columns 2 to 4, which the first row fills with its unit, colour button and style, so
    // the long caption does not widen the unit's column.
    border_grid->addWidget(Caption("pixels between cells", border), 1, 2, 1, 3);
    border_grid->addWidget(Caption("Margins in cell", border), 2, 0);
    border_grid->addWidget(cell_margins_, 2, 1);
    border_grid->addWidget(Caption("pixels between cell border and its contets", border), 2, 2, 1, 3);

    apply_ = new QPushButton(Tr("Apply"), this);
    apply_->setObjectName(QStringLiteral("PBApply"));
    auto* ok = new QPushButton(Tr("OK"), this);
    ok->setObjectName(QStringLiteral("Ok"));
    auto* cancel = new QPushButton(Tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(apply_);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(size);
    layout->addWidget(look);
    layout->addWidget(border);
    layout->addLayout(buttons);

    // Painted here because setProperties returns before its own ShowSwatch calls when the table is
    // new.
    ShowSwatch(table_color_button_, table_color_);
    ShowSwatch(border_color_button_, border_color_);

    connect(apply_, &QPushButton::clicked, this, &TableProperties::apply);
    connect(table_color_button_, &QPushButton::clicked, this, &TableProperties::changeColorTable);
    connect(border_color_button_, &QPushButton::clicked, this, &TableProperties::changeColorBorder);
    connect(ok, &QPushButton::clicked, this, &TableProperties::accept);
    connect(cancel, &QPushButton::clicked, this, &TableProperties::reject);
}

// name() gives the colour as #rrggbb without alpha, so a half-transparent red shows as plain
// #ff0000.
void TableProperties::ShowSwatch(QPushButton* button, const QColor& color) {
    button->setStyleSheet(QStringLiteral("background-color: ") + color.name() + QLatin1Char(';'));
}

// For a new table only the counts are taken and tableFormat is ignored: the other fields, the
// colours and format_ keep what they last held.
void TableProperties::setProperties(int rows, int colums, QTextTableFormat tableFormat, bool newTable) {
    rows_->setValue(rows);
    columns_->setValue(colums);
    // Apply sends updateTable, which needs a table that already exists, so a new one can only be
    // confirmed with OK.
    apply_->setVisible(!newTable);
    new_table_ = newTable;
    if (newTable)
        return;

    // The whole format is kept, so properties this form has no field for survive UpdateFormat and
    // go back with the rest.
    format_ = tableFormat;
    table_color_ = tableFormat.background().color();
    ShowSwatch(table_color_button_, table_color_);
    const Qt::Alignment align = tableFormat.alignment();
    if (align == Qt::AlignLeft)
        align_->setCurrentIndex(0);
    else if (align == Qt::AlignHCenter)
        align_->setCurrentIndex(1);
    else if (align == Qt::AlignRight)
        align_->setCurrentIndex(2);
    const QTextLength width = tableFormat.width();
    if (width.type() == QTextLength::FixedLength)
        width_kind_->setCurrentIndex(0);
    else if (width.type() == QTextLength::PercentageLength)
        width_kind_->setCurrentIndex(1);
    // The raw number means pixels or percent according to the unit chosen above. int() drops the
    // fraction: 33.3 percent shows as 33, and 33 is what gets written back.
    width_->setValue(int(width.rawValue()));
    border_->setValue(int(tableFormat.border()));
    border_color_ = tableFormat.borderBrush().color();
    ShowSwatch(border_color_button_, border_color_);
    border_style_->setCurrentIndex(int(tableFormat.borderStyle()));
    table_margins_->setValue(int(tableFormat.cellSpacing()));
    cell_margins_->setValue(int(tableFormat.cellPadding()));
}

void TableProperties::UpdateFormat() {
    static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    // A combo box with nothing selected reports -1; the bound turns that into 0, Left, instead of
    // reading outside the array.
    format_.setAlignment(kAlign[qBound(0, align_->currentIndex(), 2)]);
    format_.setWidth(QTextLength(
        width_kind_->currentIndex() == 0 ? QTextLength::FixedLength : QTextLength::PercentageLength,
        width_->value()));
    format_.setBackground(QBrush(table_color_));
    format_.setBorder(border_->value());
    format_.setBorderBrush(QBrush(border_color_));
    format_.setBorderStyle(QTextFrameFormat::BorderStyle(border_style_->currentIndex()));
    format_.setCellSpacing(table_margins_->value());
    format_.setCellPadding(cell_margins_->value());
}

// Runs before any field is read; on false the callers emit nothing and the form stays open. The
// height field is left out, since its value goes nowhere.
bool TableProperties::Checked() {
    return Vl::VCheckedSpinBox::CheckAll({rows_, columns_, width_, border_, table_margins_, cell_margins_});
}

// Leaves the form open, so several settings can be tried on the table in turn.
void TableProperties::apply() {
    if (!Checked())
        return;
    UpdateFormat();
    emit updateTable(rows_->value(), columns_->value(), format_);
}

void TableProperties::accept() {
    if (!Checked())
        return;
    UpdateFormat();
    if (new_table_)
        emit createTable(rows_->value(), columns_->value(), format_);
    else
        emit updateTable(rows_->value(), columns_->value(), format_);
    // Hiding keeps the fields, so the next new table starts from these settings.
    hide();
}

// Emits nothing, but does not take back what Apply has already sent.
void TableProperties::reject() { hide(); }

// An invalid colour means none was picked, and the old one stays. A picked one reaches format_
// only at the next UpdateFormat.
void TableProperties::changeColorTable() {
    const QColor col = Vl::VDialogs::Color(this, table_color_);
    if (!col.isValid())
        return;
    table_color_ = col;
    ShowSwatch(table_color_button_, table_color_);
}

void TableProperties::changeColorBorder() {
    const QColor col = Vl::VDialogs::Color(this, border_color_);
    if (!col.isValid())
        return;
    border_color_ = col;
    ShowSwatch(border_color_button_, border_color_);
}

}  // namespace VNodeSubtitle
}  // namespace Vl
