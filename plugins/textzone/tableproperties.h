// The table form: size, alignment, colours, border and margins of a new
// table or of the table at the cursor. It hands its result back by signal;
// the editing area changes the document.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTextTableFormat>

#include "vcheckedspinbox.h"

class QComboBox;
class QPushButton;

namespace Vl {
namespace VNodeSubtitle {

class TableProperties : public QLabel {
    Q_OBJECT

public:
    // Always a window of its own: `parent` is not used.
    explicit TableProperties(QWidget* parent = nullptr);

    QTextTableFormat format() const { return format_; }

signals:
    void createTable(int rows, int colums, QTextTableFormat tableFormat);
    void updateTable(int rows, int colums, QTextTableFormat tableFormat);

public slots:
    void accept();
    void reject();
    void setProperties(int rows, int colums, QTextTableFormat tableFormat, bool newTable);

private slots:
    void apply();
    void changeColorTable();
    void changeColorBorder();

private:
    void UpdateFormat();
    // Every box ends its edit; false when one refused what was typed.
    bool Checked();
    static void ShowSwatch(QPushButton* button, const QColor& color);

    bool new_table_ = false;
    QTextTableFormat format_;
    QColor table_color_ = Qt::transparent;
    QColor border_color_ = Qt::black;

    Vl::VCheckedSpinBox* rows_ = nullptr;
    Vl::VCheckedSpinBox* columns_ = nullptr;
    Vl::VCheckedSpinBox* width_ = nullptr;
    QComboBox* width_kind_ = nullptr;
    QComboBox* align_ = nullptr;
    QPushButton* table_color_button_ = nullptr;
    Vl::VCheckedSpinBox* border_ = nullptr;
    QPushButton* border_color_button_ = nullptr;
    QComboBox* border_style_ = nullptr;
    Vl::VCheckedSpinBox* table_margins_ = nullptr;
    Vl::VCheckedSpinBox* cell_margins_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
