// The editing area of the rich-text editor: a text edit with a context menu
// for tables and images, pasted pictures and dropped files.
#pragma once

#include <QTextEdit>
#include <QTextTable>
#include <QTextTableFormat>

#include <functional>

class QAction;
class QMenu;

namespace Vl {
namespace VNodeSubtitle {

class TableProperties;
class DialogCellSplit;

class VEditer : public QTextEdit {
    Q_OBJECT

public:
    explicit VEditer(QWidget* parent);

    // The context menu for the cursor as it stands; the caller owns it.
    QMenu* CreateContextMenu();
    TableProperties* tablePropertiesDialog() const { return table_properties_; }
    DialogCellSplit* cellSplitDialog() const { return cell_split_; }

    // Name under which a pasted picture is kept: the picture itself as a
    // data URI, so it stays with the document through save and reload.
    static QString PastedImageName(const QImage& image);

public slots:
    void Translate();
    void tableNew();

private slots:
    void ResizeImage();
    void ResizeImage(int w, int h);
    void tableInsert(int rows, int columns, QTextTableFormat format);
    void tableUpdate(int rows, int columns, QTextTableFormat tableFormat);
    void tableProperties();
    void tableDelete();
    void rowInsertAbove();
    void rowInsertBelow();
    void rowDelete();
    void columnInsertLeft();
    void columnInsertRight();
    void columnDelete();
    void cellMerge();
    void cellSplit();
    void cellSplit(int rows, int columns);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Text typed over a selection takes the format of the first character it
    // replaces: the text edit's own handling gives it none, so it came out
    // black, unseen on the sign's black.
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // The format of the picture the cursor stands on; one that is not an
    // image when it stands on none.
    QTextCharFormat ImageAtCursor() const;
    // Runs `op` on the table at the cursor and the cell that holds it;
    // nothing happens outside a table.
    void AtCell(const std::function<void(QTextTable*, const QTextTableCell&)>& op);

    QAction* action_resize_image_ = nullptr;
    QAction* action_add_image_ = nullptr;
    QAction* action_insert_table_ = nullptr;
    QAction* action_table_properties_ = nullptr;
    QMenu* menu_table_ = nullptr;
    QMenu* menu_row_ = nullptr;
    QMenu* menu_column_ = nullptr;
    QMenu* menu_cell_ = nullptr;
    TableProperties* table_properties_ = nullptr;
    DialogCellSplit* cell_split_ = nullptr;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
