// The table form: size, alignment, colours, border and margins of a new
// table or of the table at the cursor. It hands its result back by signal;
// the editing area changes the document.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTextTableFormat>

class QComboBox;
class QPushButton;
class QSpinBox;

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
    static void ShowSwatch(QPushButton* button, const QColor& color);

    bool new_table_ = false;
    QTextTableFormat format_;
    QColor table_color_ = Qt::transparent;
    QColor border_color_ = Qt::black;

    QSpinBox* rows_ = nullptr;
    QSpinBox* columns_ = nullptr;
    QSpinBox* width_ = nullptr;
    QComboBox* width_kind_ = nullptr;
    QComboBox* align_ = nullptr;
    QPushButton* table_color_button_ = nullptr;
    QSpinBox* border_ = nullptr;
    QPushButton* border_color_button_ = nullptr;
    QComboBox* border_style_ = nullptr;
    QSpinBox* table_margins_ = nullptr;
    QSpinBox* cell_margins_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
