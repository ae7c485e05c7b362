/*
 * Extends a rich text edit with table, picture and file-drop handling. Most table and picture
 * commands start in a context menu built anew for each request, and they look up the table or
 * picture at the text cursor when they run, so no pointer into the document is kept between calls.
 * The two table dialogs are created once, hidden, and report back through signals; the picture
 * size form is created for each use and deletes itself. Pasted pictures and dropped files bypass
 * the menu and enter through the overridden event and MIME handlers.
 */
#include "vediter.h"

#include <QAction>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <QUrl>

#include "dialogcellsplit.h"
#include "documentload.h"
#include "tableproperties.h"
#include "textedit.h"
#include "vinsertdialogs.h"
#include "vl/file/vregularfile.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

// Looks every text up under the one context "VEditer", so the strings passed here must match the
// keys of that context.
QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("VEditer", text); }

}  // namespace

// Builds the actions, submenus and dialogs as children of the editor, which therefore owns them.
// The actions have no text until Translate() runs at the end, so that call must stay after their
// creation.
VEditer::VEditer(QWidget* parent) : QTextEdit(parent) {
    // Tab moves the focus to the next widget instead of being typed into the text.
    setTabChangesFocus(true);
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Base, QColor(60, 60, 60));
    setPalette(pal);
    setAcceptDrops(true);

    action_resize_image_ = new QAction(this);
    action_add_image_ = new QAction(this);
    action_insert_table_ = new QAction(this);
    action_table_properties_ = new QAction(this);

    menu_table_ = new QMenu(Tr("Table"), this);
    menu_table_->addAction(Tr("Delete"), this, &VEditer::tableDelete);
    menu_row_ = new QMenu(Tr("Row"), this);
    menu_row_->addAction(Tr("Insert above"), this, &VEditer::rowInsertAbove);
    menu_row_->addAction(Tr("Insert below"), this, &VEditer::rowInsertBelow);
    menu_row_->addAction(Tr("Delete"), this, &VEditer::rowDelete);
    menu_column_ = new QMenu(Tr("Column"), this);
    menu_column_->addAction(Tr("Insert befor"), this, &VEditer::columnInsertLeft);
    menu_column_->addAction(Tr("Insert after"), this, &VEditer::columnInsertRight);
    menu_column_->addAction(Tr("Delete"), this, &VEditer::columnDelete);
    menu_cell_ = new QMenu(Tr("Cell"), this);
    menu_cell_->addAction(Tr("Merge"), this, &VEditer::cellMerge);
    menu_cell_->addAction(Tr("Split...(Does not work yet!)"), this, QOverload<>::of(&VEditer::cellSplit));

    table_properties_ = new TableProperties(this);
    table_properties_->hide();
    cell_split_ = new DialogCellSplit(this);
    cell_split_->hide();

    connect(table_properties_, &TableProperties::createTable, this, &VEditer::tableInsert);
    connect(table_properties_, &TableProperties::updateTable, this, &VEditer::tableUpdate);
    // Adding a picture is the parent's job. With a parent that is not a TextEdit the action still
    // appears in the menu but triggers nothing.
    if (auto* editor = qobject_cast<TextEdit*>(parent))
        connect(action_add_image_, &QAction::triggered, editor, QOverload<>::of(&TextEdit::InsertImage));
    connect(action_insert_table_, &QAction::triggered, this, &VEditer::tableNew);
    connect(action_resize_image_, &QAction::triggered, this, QOverload<>::of(&VEditer::ResizeImage));
    connect(action_table_properties_, &QAction::triggered, this, &VEditer::tableProperties);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this, &VEditer::Translate);
    // cellSplit has two overloads: the one without arguments opens the dialog, and this one
    // receives the numbers chosen there.
    connect(cell_split_, &DialogCellSplit::applySplit, this, QOverload<int, int>::of(&VEditer::cellSplit));

    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMouseTracking(true);
    Translate();
}

// Handles only printable text typed over a selection in an editable document; everything else goes
// to the base class.
void VEditer::keyPressEvent(QKeyEvent* event) {
    QTextCursor cursor = textCursor();
    const QString text = event->text();
    // Backspace and Return deliver control characters as their text, which are not printable, and
    // shortcuts are ruled out by their modifier. Both therefore keep their normal handling even
    // with a selection.
    const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!typed || !cursor.hasSelection() || isReadOnly()) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor first(document());
    // charFormat() describes the character before the cursor, hence the + 1: for a selection from
    // 4 to 9 the cursor goes to 5 and yields the format of character 4. The selection is not
    // empty, so the position exists.
    first.setPosition(cursor.selectionStart() + 1);
    QTextCharFormat format = first.charFormat();
    // If the first replaced character is a picture, its format marks it as an image object.
    // Without this the typed text would carry that mark too.
    format.clearProperty(QTextFormat::ObjectType);
    // One edit: a single undo brings the replaced text back.
    cursor.insertText(text, format);
    // textCursor() returned a copy, so the edit's own cursor has to be set to the place after the
    // inserted text.
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
}

// Runs once from the constructor and again at each LanguageChanged.
void VEditer::Translate() {
    action_resize_image_->setText(Tr("&Resize Image"));
    action_add_image_->setText(Tr("&Add Image"));
    action_insert_table_->setText(Tr("&Insert Table"));
    action_table_properties_->setText(Tr("Table properties..."));
}

// Starts from the standard menu and adds what fits the cursor. The added actions and submenus
// belong to the editor, so the caller can delete the returned menu and they remain for the next
// one.
QMenu* VEditer::CreateContextMenu() {
    QMenu* menu = createStandardContextMenu();
    menu->addAction(action_insert_table_);
    menu->addAction(action_add_image_);
    const QTextCursor cursor = textCursor();
    // Resizing inserts a new picture over the selection, so the picture must be exactly what is
    // selected: one object character, for example from 7 to 8. With no selection the old picture
    // would stay beside the new one.
    if (ImageAtCursor().isImageFormat() && qAbs(cursor.selectionEnd() - cursor.selectionStart()) == 1)
        menu->addAction(action_resize_image_);
    if (cursor.currentTable()) {
        menu->addAction(action_table_properties_);
        menu->addMenu(menu_table_);
        menu->addMenu(menu_row_);
        menu->addMenu(menu_column_);
        menu->addMenu(menu_cell_);
    }
    return menu;
}

void VEditer::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
    // exec() blocks until the menu closes, so the menu can be deleted right after it.
    menu->exec(event->globalPos());
    delete menu;
}

// ---- tables ----

void VEditer::tableNew() {
    // Offers a 2 by 2 table with a default format. The last argument is true for a new table and
    // false when tableProperties() describes an existing one.
    table_properties_->setProperties(2, 2, QTextTableFormat(), true);
    table_properties_->show();
}

void VEditer::tableProperties() {
    QTextTable* table = textCursor().currentTable();
    if (!table)
        return;
    table_properties_->setProperties(table->rows(), table->columns(), table->format(), false);
    table_properties_->show();
}

void VEditer::tableInsert(int rows, int columns, QTextTableFormat format) {
    // insertTable() returns null for zero rows or columns, and setFormat() would then be called on
    // a null pointer.
    if (rows <= 0 || columns <= 0)
        return;
    QTextTable* table = textCursor().insertTable(rows, columns);
    table->setFormat(format);
}

// Looks the table up again, since the dialog was given only its numbers and format. Shrinking cuts
// from the end: going from 4 rows to 2 removes the last two with their content.
void VEditer::tableUpdate(int rows, int columns, QTextTableFormat tableFormat) {
    QTextTable* table = textCursor().currentTable();
    if (!table)
        return;
    table->resize(rows, columns);
    table->setFormat(tableFormat);
}

// For nested tables this is the innermost one around the cursor. The table pointer is good only
// during the call, because an operation may delete the table.
void VEditer::AtCell(const std::function<void(QTextTable*, const QTextTableCell&)>& op) {
    const QTextCursor cursor = textCursor();
    if (QTextTable* table = cursor.currentTable())
        op(table, table->cellAt(cursor));
}

void VEditer::tableDelete() {
    // Removing all rows makes Qt delete the table object itself, so t must not be used afterwards.
    AtCell([](QTextTable* t, const QTextTableCell&) { t->removeRows(0, t->rows()); });
}

void VEditer::rowInsertAbove() {
    AtCell([](QTextTable* t, const QTextTableCell& c) { t->insertRows(c.row(), 1); });
}

void VEditer::rowInsertBelow() {
    // Rows are inserted before the given index, so from row 2 the new one becomes row 3. In the
    // last row the index equals the row count, which appends.
    AtCell([](QTextTable* t, const QTextTableCell& c) { t->insertRows(c.row() + 1, 1); });
}

void VEditer::rowDelete() {
    // When this is the only row, the whole table goes with it.
    AtCell([](QTextTable* t, const QTextTableCell& c) { t->removeRows(c.row(), 1); });
}

void VEditer::columnInsertLeft() {
    AtCell([](QTextTable* t, const QTextTableCell& c) { t->insertColumns(c.column(), 1); });
}

void VEditer::columnInsertRight() {
    AtCell([](QTextTable* t, const QTextTableCell& c) { t->insertColumns(c.column() + 1, 1); });
}

void VEditer::columnDelete() {
    AtCell([](QTextTable* t, const QTextTableCell& c) { t->removeColumns(c.column(), 1); });
}

// Works on the cells selected by the cursor rather than on the single cell that AtCell would
// supply; without a selection of several cells nothing is merged.
void VEditer::cellMerge() {
    const QTextCursor cursor = textCursor();
    if (QTextTable* table = cursor.currentTable())
        table->mergeCells(cursor);
}

void VEditer::cellSplit() { cell_split_->show(); }

void VEditer::cellSplit(int rows, int columns) {
    AtCell([rows, columns](QTextTable* t, const QTextTableCell& c) {
        t->splitCell(c.row(), c.column(), rows, columns);
    });
}

// ---- images ----

QTextCharFormat VEditer::ImageAtCursor() const {
    // A picture is its object character. The format alone says too much:
    // setPlainText gives the whole new text the format the cursor had, a
    // picture's included.
    const int position = textCursor().position();
    // A fresh cursor reads the format stored in the document, while the edit's own cursor may
    // carry a format meant for the next typed text.
    QTextCursor at(document());
    at.setPosition(position);
    // Picks the same character that charFormat() describes: the one before the cursor, or the one
    // after it at the start of a paragraph. Position 8 inside a paragraph gives index 7; if the
    // paragraph starts at 8 the index stays 8, as 7 is the previous paragraph's end.
    const int index = position > 0 && !at.atBlockStart() ? position - 1 : position;
    if (document()->characterAt(index) != QChar::ObjectReplacementCharacter)
        return QTextCharFormat();
    return at.charFormat();
}

void VEditer::ResizeImage() {
    const QTextCharFormat fmt = ImageAtCursor();
    if (!fmt.isImageFormat())
        return;
    const QTextImageFormat image = fmt.toImageFormat();
    // The form has no parent and deletes itself on closing, so no pointer is kept. A picture
    // without a stored size shows 0 in both boxes.
    auto* dlg = new VResizeImage(int(image.width()), int(image.height()), nullptr);
    connect(dlg, QOverload<int, int>::of(&VResizeImage::Resize), this,
            QOverload<int, int>::of(&VEditer::ResizeImage));
    dlg->show();
}

// Checks for the picture again, because the form answers long after ResizeImage() returned. The
// name is carried over so that the new format refers to the same picture data.
void VEditer::ResizeImage(int w, int h) {
    const QTextCharFormat fmt = ImageAtCursor();
    if (!fmt.isImageFormat())
        return;
    QTextImageFormat image;
    image.setName(fmt.toImageFormat().name());
    image.setWidth(w);
    image.setHeight(h);
    QTextCursor cursor = textCursor();
    // Groups the removal of the selected picture and the insertion of its successor into one undo
    // step.
    cursor.beginEditBlock();
    cursor.insertImage(image);
    cursor.endEditBlock();
}

QString VEditer::PastedImageName(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Must accept pictures as well, or the base class would not offer them to insertFromMimeData().
bool VEditer::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void VEditer::insertFromMimeData(const QMimeData* source) {
    if (!source->hasImage()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // Each picture gets its own name and carries its pixels in it, so a
    // later paste cannot replace it and the saved HTML keeps it.
    const QImage image = qvariant_cast<QImage>(source->imageData());
    if (image.isNull())
        return;
    const QString name = PastedImageName(image);
    // Registered under the very name inserted next, so the layout finds the pixels when it looks
    // that name up.
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    textCursor().insertImage(name);
}

// ---- dropping files ----

void VEditer::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
    else
        QTextEdit::dragEnterEvent(event);
}

void VEditer::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    // Only the first of several dropped files is used. The path is empty for a URL that is not a
    // local file.
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty())
        return;
    // A FIFO or a device dropped here would hold the window for good.
    QByteArray bytes;
    if (isReadOnly() ||
        Vl::VRegularFile::Read(path, DocumentLoader::kMaxBytes, &bytes) != Vl::VRegularFile::Status::kRead)
        return;
    // A new last paragraph; text that looks like HTML is read as HTML.
    append(QString::fromLocal8Bit(bytes));
    event->acceptProposedAction();
}

}  // namespace VNodeSubtitle
}  // namespace Vl
