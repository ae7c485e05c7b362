// The editing area's context menu and table commands, its picture and table
// forms, and dropped files.
#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "dialogcellsplit.h"
#include "editorfixture.h"
#include "spintyping.h"
#include "tableproperties.h"
#include "textedit.h"
#include "vediter.h"
#include "vinsertdialogs.h"

using namespace Vl::VNodeSubtitle;

// QVariant can hold this format only once it is declared as a metatype; the
// `value<QTextTableFormat>()` calls on the spied signal arguments below would not compile without
// it.
Q_DECLARE_METATYPE(QTextTableFormat)

namespace {

// Separators are left out, so the menu comparisons depend on the texts and their order, not on how
// the groups are divided.
QStringList Texts(const QList<QAction*>& actions) {
    QStringList texts;
    for (QAction* a : actions)
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

// The entries the editing area adds to the text edit's own menu.
QStringList AddedEntries(VEditer* editer) {
    // The number of standard actions, separators included, is used as an offset into the full
    // menu. This holds as long as CreateContextMenu puts the standard actions first and both menus
    // are built for the same selection, so build them back to back. The unique_ptrs delete both
    // menus on return.
    std::unique_ptr<QMenu> standard(editer->createStandardContextMenu());
    std::unique_ptr<QMenu> menu(editer->CreateContextMenu());
    return Texts(menu->actions().mid(standard->actions().size()));
}

// A cursor at the start of a block reports the table around that block, so the first block that
// lies in a cell gives the table away. Null means that no block of the document is in a table,
// which the delete commands rely on.
QTextTable* FirstTable(QTextDocument* doc) {
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        if (QTextTable* t = c.currentTable())
            return t;
    }
    return nullptr;
}

// An editor holding "before", a rows x cols table with "A" in its first
// cell and the cursor there.
void TableAtCursor(TextEdit& edit, int rows, int cols, const QTextTableFormat& format = QTextTableFormat()) {
    // This cursor is made from the document and is separate from the editor's own, so inserting
    // with it does not place the caret in the table. "before" comes first, so a command that
    // removes the table must leave that text standing.
    QTextCursor c(edit.editor()->document());
    c.insertText("before");
    QTextTable* t = c.insertTable(rows, cols, format);
    QTextCursor cell = t->cellAt(0, 0).firstCursorPosition();
    cell.insertText("A");
    // The table commands work at the editor's own cursor, so it is moved into cell (0, 0), just
    // behind the "A". Without this step they would not act on that cell.
    edit.editor()->setTextCursor(cell);
}

// The search goes through all descendants and matches both object name and type; it gives null
// when either differs. Callers mostly use the result unchecked, so renaming a widget in a form
// means changing the names here too.
template <typename T>
T* Child(QObject* parent, const char* name) {
    return parent->findChild<T*>(QLatin1String(name));
}

// Both events go to the viewport, which is the widget of a scroll area that receives drags. They
// are delivered synchronously, so the mime data on the stack outlives them and the text can be
// compared as soon as this returns.
void Drop(QTextEdit* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // A drop reaches only the widget that took the drag when it entered.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target->viewport(), &drop);
}

}  // namespace

// The tests build their own editors and forms, and look up the forms' widgets by object name. What
// lasts from one test to the next is the private application folder and the static settings, so a
// value written there is seen by later tests as well. A slot ending in `_data` supplies the rows
// for the slot of the same name.
class TstTableEdit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void contextMenu_data();
    void contextMenu();
    void tableCommands_data();
    void tableCommands();
    void insertTableUsesPresetForm();
    void existingTableRoundTrip_data();
    void existingTableRoundTrip();
    void newTableKeepsLastLook();
    void colourChoices();
    void cellSplitForm();
    void smallForms();
    void typedCounts_data();
    void typedCounts();
    void resizeImage();
    void droppedFiles();

private:
    // A member rather than a local of initTestCase, because QTemporaryDir removes its folder when
    // destroyed and the later tests still need it.
    QTemporaryDir app_dir_;
};

void TstTableEdit::initTestCase() {
    // A failure here makes Qt Test skip the test functions, so none of them runs against a folder
    // other than the private one.
    QVERIFY(UsePrivateAppDir(app_dir_));
    // QSignalSpy looks up the argument types of a signal by name at run time, so the declaration
    // above is not enough: the type must be registered before the first spy on createTable is
    // made.
    qRegisterMetaType<QTextTableFormat>();
}

void TstTableEdit::contextMenu_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("added");
    const QStringList plain{"&Insert Table", "&Add Image"};
    QTest::newRow("plain text") << "text" << plain;
    QTest::newRow("in a table") << "table"
                                << plain +
                                       QStringList{"Table properties...", "Table", "Row", "Column", "Cell"};
    // The resize entry needs a selection of exactly one picture; the next row adds a letter to the
    // selection and expects the entry to be gone.
    QTest::newRow("one image selected") << "image" << plain + QStringList{"&Resize Image"};
    QTest::newRow("image and letter") << "image+letter" << plain;
}

void TstTableEdit::contextMenu() {
    QFETCH(QString, where);
    QFETCH(QStringList, added);
    TextEdit edit;
    VEditer* e = edit.editor();
    if (where == "table") {
        TableAtCursor(edit, 2, 2);
    } else {
        QTextCursor c(e->document());
        c.insertText("x");
        QTextImageFormat image;
        image.setName("pic.png");
        c.insertImage(image);
        // The document is "x" at 0 to 1 and the picture, a single character, at 1 to 2. Starting
        // at 1 selects the picture alone; starting at 0 takes the letter with it. Both selections
        // end at 2.
        c.setPosition(where == "image" ? 1 : 0);
        c.setPosition(2, QTextCursor::KeepAnchor);
        e->setTextCursor(c);
    }
    QCOMPARE(AddedEntries(e), added);
    if (where != "table")
        return;
    // AddedEntries has already deleted the menu it built, so a second one is made to look into the
    // submenus.
    std::unique_ptr<QMenu> menu(e->CreateContextMenu());
    QMap<QString, QStringList> submenus;
    for (QAction* a : menu->actions())
        if (a->menu())
            submenus[a->text()] = Texts(a->menu()->actions());
    QCOMPARE(submenus["Table"], QStringList{"Delete"});
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the QCOMPARE macro; the one-entry list above needs none.
    QCOMPARE(submenus["Row"], (QStringList{"Insert above", "Insert below", "Delete"}));
    QCOMPARE(submenus["Column"], (QStringList{"Insert befor", "Insert after", "Delete"}));
    QCOMPARE(submenus["Cell"], (QStringList{"Merge", "Split...(Does not work yet!)"}));
}

void TstTableEdit::tableCommands_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("rows_after");  // 0: no table left
    QTest::addColumn<int>("cols_after");
    QTest::addColumn<QPoint>("a_at");  // (row, column) of the "A" afterwards
    // The caret is in cell (0, 0), so a row inserted above pushes "A" down to (1, 0), while one
    // inserted below leaves it at (0, 0).
    QTest::newRow("row above") << 2 << 2 << "rowInsertAbove" << 3 << 2 << QPoint(1, 0);
    QTest::newRow("row below") << 2 << 2 << "rowInsertBelow" << 3 << 2 << QPoint(0, 0);
    // The row being deleted is the one that holds "A". A point of (-1, -1) says that the letter is
    // gone and its place is not checked.
    QTest::newRow("row delete") << 2 << 2 << "rowDelete" << 1 << 2 << QPoint(-1, -1);
    // A table cannot stay without rows, so deleting its only row takes the whole table away, just
    // as the table delete command does.
    QTest::newRow("last row delete") << 1 << 3 << "rowDelete" << 0 << 0 << QPoint(-1, -1);
    QTest::newRow("column before") << 2 << 2 << "columnInsertLeft" << 2 << 3 << QPoint(0, 1);
    QTest::newRow("column after") << 2 << 2 << "columnInsertRight" << 2 << 3 << QPoint(0, 0);
    QTest::newRow("column delete") << 2 << 2 << "columnDelete" << 2 << 1 << QPoint(-1, -1);
    QTest::newRow("table delete") << 3 << 3 << "tableDelete" << 0 << 0 << QPoint(-1, -1);
}

void TstTableEdit::tableCommands() {
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(QString, slot);
    QFETCH(int, rows_after);
    QFETCH(int, cols_after);
    QFETCH(QPoint, a_at);
    TextEdit edit;
    TableAtCursor(edit, rows, cols);
    // The slots are called by name through the meta-object. A name that does not exist makes
    // invokeMethod return false, which fails the test here, and within one thread the call has
    // finished before the next line looks at the table.
    QVERIFY(QMetaObject::invokeMethod(edit.editor(), slot.toLatin1()));
    QTextTable* t = FirstTable(edit.editor()->document());
    if (rows_after == 0) {
        QVERIFY(!t);
        // Trimmed because the document keeps an empty paragraph around the place where the table
        // was.
        QCOMPARE(edit.editor()->toPlainText().trimmed(), QStringLiteral("before"));
        return;
    }
    QVERIFY(t);
    QCOMPARE(t->rows(), rows_after);
    QCOMPARE(t->columns(), cols_after);
    if (a_at.x() >= 0) {
        QTextCursor c = t->cellAt(a_at.x(), a_at.y()).firstCursorPosition();
        // Selecting up to the end of the block makes the comparison cover the whole first
        // paragraph of the cell, so text moved in beside the "A" would fail it.
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        QCOMPARE(c.selectedText(), QStringLiteral("A"));
    }
}

void TstTableEdit::insertTableUsesPresetForm() {
    TextEdit edit;
    // A fresh editor has no table whose look the form could have taken over, so the values checked
    // below are the form's own presets.
    edit.editor()->tableNew();
    TableProperties* form = edit.editor()->tablePropertiesDialog();
    QVERIFY(form->isVisible());
    QVERIFY(form->isWindow());
    QCOMPARE(form->windowTitle(), QStringLiteral("Table property"));
    QCOMPARE(Child<QSpinBox>(form, "SBRows")->value(), 2);
    QCOMPARE(Child<QSpinBox>(form, "SBColumns")->value(), 2);
    // Apply is for changing an existing table, so it is hidden when a new one is made;
    // existingTableRoundTrip checks the opposite case.
    QVERIFY(Child<QPushButton>(form, "PBApply")->isHidden());
    // The click is handled before it returns, so the form is closed and the table is in the
    // document by the next lines.
    Child<QPushButton>(form, "Ok")->click();
    QVERIFY(!form->isVisible());

    QTextTable* t = FirstTable(edit.editor()->document());
    QVERIFY(t);
    QCOMPARE(t->rows(), 2);
    QCOMPARE(t->columns(), 2);
    const QTextTableFormat f = t->format();
    QCOMPARE(f.width(), QTextLength(QTextLength::PercentageLength, 50));
    QCOMPARE(f.alignment(), Qt::AlignLeft);
    // The preset background is fully transparent. Its alpha is compared rather than its colour,
    // since the red, green and blue parts say nothing about transparency.
    QCOMPARE(f.background().color().alpha(), 0);
    QCOMPARE(f.border(), 1.0);
    QCOMPARE(f.borderBrush().color(), QColor(Qt::black));
    QCOMPARE(f.borderStyle(), QTextFrameFormat::BorderStyle_Solid);
    QCOMPARE(f.cellSpacing(), 1.0);
    QCOMPARE(f.cellPadding(), 1.0);
}

void TstTableEdit::existingTableRoundTrip_data() {
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("combo");  // index shown; the form was left at 2 before
    QTest::addColumn<int>("written");
    QTest::newRow("left") << int(Qt::AlignLeft) << 0 << int(Qt::AlignLeft);
    QTest::newRow("centre") << int(Qt::AlignHCenter) << 1 << int(Qt::AlignHCenter);
    QTest::newRow("right") << int(Qt::AlignRight) << 2 << int(Qt::AlignRight);
    // The form knows left, centre and right. A combination that is none of them leaves the box at
    // whatever it showed before, here index 2, and applying then writes right alignment over the
    // original value. Justify goes the same way.
    QTest::newRow("centre both ways") << int(Qt::AlignHCenter | Qt::AlignVCenter) << 2 << int(Qt::AlignRight);
    QTest::newRow("justify") << int(Qt::AlignJustify) << 2 << int(Qt::AlignRight);
}

void TstTableEdit::existingTableRoundTrip() {
    QFETCH(int, alignment);
    QFETCH(int, combo);
    QFETCH(int, written);
    TextEdit edit;
    QTextTableFormat f;
    f.setAlignment(Qt::Alignment(alignment));
    // The fractions are picked to tell cutting from rounding: 2.7, 3.9 and 120.6 must show as 2, 3
    // and 120, where rounding would give 3, 4 and 121.
    f.setBorder(2.7);
    f.setCellSpacing(3.9);
    f.setCellPadding(0.5);
    f.setWidth(QTextLength(QTextLength::FixedLength, 120.6));
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Dashed);
    f.setBorderBrush(QColor(0, 128, 0));
    f.setBackground(QColor(10, 20, 30));
    TableAtCursor(edit, 3, 2, f);
    TableProperties* form = edit.editor()->tablePropertiesDialog();
    // Set to index 2 before the form is filled. The left and centre rows thereby prove that the
    // box is really changed, and the rows with an unknown alignment show that this leftover stays.
    Child<QComboBox>(form, "CBAllign")->setCurrentIndex(2);

    QVERIFY(QMetaObject::invokeMethod(edit.editor(), "tableProperties"));
    QVERIFY(form->isVisible());
    QVERIFY(!Child<QPushButton>(form, "PBApply")->isHidden());
    QCOMPARE(Child<QSpinBox>(form, "SBRows")->value(), 3);
    QCOMPARE(Child<QComboBox>(form, "CBAllign")->currentIndex(), combo);
    QCOMPARE(Child<QSpinBox>(form, "SBBorder")->value(), 2);
    QCOMPARE(Child<QSpinBox>(form, "SBTableMargins")->value(), 3);
    QCOMPARE(Child<QSpinBox>(form, "SBCellMargins")->value(), 0);
    QCOMPARE(Child<QSpinBox>(form, "SBWidth")->value(), 120);
    QCOMPARE(Child<QComboBox>(form, "CBWidth")->currentIndex(), 0);
    QCOMPARE(Child<QComboBox>(form, "CBBorderStyle")->currentIndex(), 2);
    // The swatch shows the colour as hex in its style sheet: 10, 20, 30 becomes 0a, 14, 1e.
    QCOMPARE(Child<QPushButton>(form, "PBTableColor")->styleSheet(),
             QStringLiteral("background-color: #0a141e;"));
    QCOMPARE(Child<QPushButton>(form, "PBBorderColor")->styleSheet(),
             QStringLiteral("background-color: #008000;"));

    // The row count is the one value changed by hand, so every other difference found in the table
    // afterwards comes from passing its format through the form.
    Child<QSpinBox>(form, "SBRows")->setValue(4);
    Child<QPushButton>(form, "PBApply")->click();
    QVERIFY(form->isVisible());
    QTextTable* t = FirstTable(edit.editor()->document());
    QCOMPARE(t->rows(), 4);
    const QTextTableFormat out = t->format();
    QCOMPARE(int(out.alignment()), written);
    // Applying writes back what the boxes can hold, so a border of 2.7 ends as 2.0 and a padding
    // of 0.5 as 0.0 although nobody touched them.
    QCOMPARE(out.border(), 2.0);
    QCOMPARE(out.cellSpacing(), 3.0);
    QCOMPARE(out.cellPadding(), 0.0);
    QCOMPARE(out.width(), QTextLength(QTextLength::FixedLength, 120));
    QCOMPARE(out.borderStyle(), QTextFrameFormat::BorderStyle_Dashed);
    QCOMPARE(out.borderBrush().color(), QColor(0, 128, 0));
    QCOMPARE(out.background().color(), QColor(10, 20, 30));
    // Apply left the form open on purpose; Cancel then closes it.
    Child<QPushButton>(form, "Cancel")->click();
    QVERIFY(!form->isVisible());
}

void TstTableEdit::newTableKeepsLastLook() {
    TextEdit edit;
    QTextTableFormat f;
    f.setBorder(4);
    f.setBorderBrush(QColor(Qt::red));
    f.setCellSpacing(5);
    TableAtCursor(edit, 2, 2, f);
    // Opening the properties of the existing table fills the form with its look. The same form is
    // then turned to making a new table and must not fall back to its presets.
    QVERIFY(QMetaObject::invokeMethod(edit.editor(), "tableProperties"));
    edit.editor()->tableNew();
    TableProperties* form = edit.editor()->tablePropertiesDialog();
    QSignalSpy created(form, &TableProperties::createTable);
    Child<QPushButton>(form, "Ok")->click();
    QCOMPARE(created.size(), 1);
    QCOMPARE(created[0][0].toInt(), 2);
    // createTable hands on the row count, the column count and the format, in that order, so index
    // 2 is the format.
    const QTextTableFormat made = created[0][2].value<QTextTableFormat>();
    QCOMPARE(made.border(), 4.0);
    QCOMPARE(made.borderBrush().color(), QColor(Qt::red));
    QCOMPARE(made.cellSpacing(), 5.0);
}

void TstTableEdit::colourChoices() {
    DialogRecorder dialogs;
    TableProperties form;
    QPushButton* background = Child<QPushButton>(&form, "PBTableColor");
    QPushButton* border = Child<QPushButton>(&form, "PBBorderColor");
    // Transparent shows as black: the swatch has no alpha.
    QCOMPARE(background->styleSheet(), QStringLiteral("background-color: #000000;"));
    QCOMPARE(border->styleSheet(), QStringLiteral("background-color: #000000;"));
    // No answer has been queued, so the colour request counts as cancelled. It is still recorded,
    // which is why there are two requests below and the border's is the one at index 1.
    background->click();  // cancelled
    QCOMPARE(background->styleSheet(), QStringLiteral("background-color: #000000;"));
    dialogs.AnswerColor(QColor(0, 255, 0));
    border->click();
    QCOMPARE(border->styleSheet(), QStringLiteral("background-color: #00ff00;"));
    QCOMPARE(dialogs.requests.size(), 2);
    QCOMPARE(dialogs.requests[1].initial, QColor(Qt::black));
    QSignalSpy created(&form, &TableProperties::createTable);
    // The format passed here is a default one, yet the emitted format must carry the green picked
    // above: with the last argument true, the form keeps its own look and takes no colour from the
    // format.
    form.setProperties(2, 2, QTextTableFormat(), true);
    form.accept();
    QCOMPARE(created[0][2].value<QTextTableFormat>().borderBrush().color(), QColor(0, 255, 0));
}

void TstTableEdit::cellSplitForm() {
    TextEdit edit;
    TableAtCursor(edit, 1, 1);
    DialogCellSplit* split = edit.editor()->cellSplitDialog();
    // The split form is a plain child lying inside the editor, not a window of its own, so it goes
    // away with the editor.
    QVERIFY(!split->isWindow());
    QCOMPARE(split->parentWidget(), edit.editor());
    QVERIFY(QMetaObject::invokeMethod(edit.editor(), "cellSplit"));
    // The editor is never shown in this test, and a child of a hidden parent is never visible.
    // isHidden looks at the form's own flag, so it can still tell open from closed.
    QVERIFY(!split->isHidden());
    QSignalSpy applied(split, &DialogCellSplit::applySplit);
    Child<QSpinBox>(split, "SBRows")->setValue(3);
    Child<QSpinBox>(split, "SBColumns")->setValue(2);
    Child<QPushButton>(split, "PBOk")->click();
    QCOMPARE(applied.size(), 1);
    QCOMPARE(applied[0][0].toInt(), 3);
    QCOMPARE(applied[0][1].toInt(), 2);
    QVERIFY(split->isHidden());
    QVERIFY(QMetaObject::invokeMethod(edit.editor(), "cellSplit"));
    // The counts entered last time are still there when the form opens again; nothing sets them
    // back to 1.
    QCOMPARE(Child<QSpinBox>(split, "SBRows")->value(), 3);
    QCOMPARE(Child<QSpinBox>(split, "SBColumns")->value(), 2);
    Child<QPushButton>(split, "PBCancel")->click();
    QVERIFY(split->isHidden());
    // Still the one signal from the first round, so Cancel has emitted nothing.
    QCOMPARE(applied.size(), 1);
}

void TstTableEdit::smallForms() {
    DialogRecorder dialogs;
    Vl::VAppConfig::instance();
    // Settings are shared by the whole program run. The value is written before the picture form
    // is used, because it decides the folder in which the file choice starts.
    Vl::VAppConfig::s_setting->setValue("LastImageFilePath", "/srv/pictures");

    // The form has no parent and deletes itself when closed. The QPointer turns null at that
    // moment, which is how the test can see the deletion without touching a dead object.
    QPointer<VInsertTable> table = new VInsertTable;
    QCOMPARE(table->windowTitle(), QStringLiteral("Insert Table"));
    QVERIFY(table->isWindow());
    QCOMPARE(table->windowModality(), Qt::ApplicationModal);
    QCOMPARE(Child<QSpinBox>(table, "row")->value(), 5);
    QCOMPARE(Child<QSpinBox>(table, "col")->value(), 5);
    QSignalSpy inserted(table.data(), &VInsertTable::Insert);
    table->show();
    Child<QSpinBox>(table, "col")->setValue(7);
    Child<QToolButton>(table, "insert")->click();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted[0][1].toInt(), 7);
    QTRY_VERIFY(table.isNull());  // closed and deleted

    // The empty answer stands for a cancelled file choice: nothing is emitted, but the form closes
    // all the same. The second pass picks a file and expects the preset 100 by 100 size together
    // with the path.
    for (const QString& answer : {QString(), QStringLiteral("/srv/pictures/logo.png")}) {
        QPointer<VInsertImage> image = new VInsertImage;
        QCOMPARE(Child<QSpinBox>(image, "width")->value(), 100);
        QCOMPARE(Child<QSpinBox>(image, "height")->value(), 100);
        QSignalSpy chosen(image.data(), &VInsertImage::Choose);
        image->show();
        dialogs.AnswerPath(answer);
        Child<QToolButton>(image, "choose")->click();
        QCOMPARE(dialogs.requests.last().text, QStringLiteral("/srv/pictures"));
        QCOMPARE(chosen.size(), answer.isEmpty() ? 0 : 1);
        if (!answer.isEmpty())
            QCOMPARE(chosen[0], (QVariantList{100, 100, answer}));
        QTRY_VERIFY(image.isNull());
    }
}

// A count typed into a table form and its button clicked straight away:
// taken as typed, or refused with the reason and nothing done.
void TstTableEdit::typedCounts_data() {
    QTest::addColumn<int>("form");  // 0 insert table, 1 split cell, 2 table properties
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QVariantList>("done");  // the counts handed on; empty when none
    // Only the columns are typed; the 5 is the preset row count of the insert form. In the split
    // form the untouched count is 1, hence {40, 1} further down.
    QTest::newRow("insert, columns in range") << 0 << "col"
                                              << "12"
                                              << "" << QVariantList{5, 12};
    QTest::newRow("insert, columns 4096")
        << 0 << "col"
        << "4096"
        << "Column: 4096 is not allowed; enter a whole number from 0 to 99." << QVariantList();
    QTest::newRow("split, rows 4096")
        << 1 << "SBRows"
        << "4096"
        << "Row: 4096 is not allowed; enter a whole number from 1 to 999." << QVariantList();
    QTest::newRow("split, rows in range") << 1 << "SBRows"
                                          << "40"
                                          << "" << QVariantList{40, 1};
    QTest::newRow("properties, columns 70000")
        << 2 << "SBColumns"
        << "70000"
        << "Column: 70000 is not allowed; enter a whole number from 1 to 999." << QVariantList();
    QTest::newRow("properties, rows below")
        << 2 << "SBRows"
        << "0"
        << "Row: 0 is not allowed; enter a whole number from 1 to 999." << QVariantList();
}

void TstTableEdit::typedCounts() {
    QFETCH(int, form);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, said);
    QFETCH(QVariantList, done);
    TextEdit edit;
    // Stays null for the other two forms, so the closing step at the end applies to the insert
    // form alone.
    QPointer<VInsertTable> insert;
    QWidget* window = nullptr;
    QAbstractButton* button = nullptr;
    std::unique_ptr<QSignalSpy> handed;
    if (form == 0) {
        insert = new VInsertTable;
        window = insert;
        button = Child<QToolButton>(insert, "insert");
        handed.reset(new QSignalSpy(insert.data(), &VInsertTable::Insert));
    } else if (form == 1) {
        TableAtCursor(edit, 1, 1);
        QVERIFY(QMetaObject::invokeMethod(edit.editor(), "cellSplit"));
        DialogCellSplit* split = edit.editor()->cellSplitDialog();
        // The split form is a child of the editor, so the window to show is the editor's; the form
        // itself cannot be exposed on its own.
        window = &edit;
        button = Child<QPushButton>(split, "PBOk");
        handed.reset(new QSignalSpy(split, &DialogCellSplit::applySplit));
    } else {
        edit.editor()->tableNew();
        TableProperties* properties = edit.editor()->tablePropertiesDialog();
        window = properties;
        button = Child<QPushButton>(properties, "Ok");
        handed.reset(new QSignalSpy(properties, &TableProperties::createTable));
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Searching from the button's window works for all three forms: the insert and properties
    // forms are windows themselves, and for the split form the search starts at the editor's
    // window.
    auto* spin = Child<QSpinBox>(button->window(), qPrintable(box));
    QVERIFY(spin);

    VlTest::SpinTyping user;
    user.Type(spin, typed, false);
    // Clicked straight after the typing, with no Enter in between, so the form must deal with the
    // text as it stands in the box.
    button->click();
    QCOMPARE(user.said(), said.isEmpty() ? QStringList() : QStringList{said});
    QCOMPARE(handed->size(), done.isEmpty() ? 0 : 1);
    // The first two arguments are the counts. Cutting the list there leaves out what may follow
    // them, such as the format in createTable.
    if (!done.isEmpty())
        QCOMPARE(handed->at(0).mid(0, 2), done);
    if (insert)
        insert->close();
}

void TstTableEdit::resizeImage() {
    TextEdit edit;
    VEditer* e = edit.editor();
    QTextCursor c(e->document());
    QTextImageFormat image;
    image.setName("pic.png");
    // The spin boxes hold whole numbers, so 30.7 and 20.2 must show as 30 and 20.
    image.setWidth(30.7);
    image.setHeight(20.2);
    c.insertImage(image);
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    e->setTextCursor(c);
    // The resize forms open now, visible or not.
    const auto resizeForms = [] {
        QList<QPointer<VResizeImage>> forms;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            if (auto* f = qobject_cast<VResizeImage*>(w))
                forms << f;
        return forms;
    };
    QVERIFY(QMetaObject::invokeMethod(e, "ResizeImage"));
    const QList<QPointer<VResizeImage>> forms = resizeForms();
    QCOMPARE(forms.size(), 1);
    QCOMPARE(Child<QSpinBox>(forms[0], "width")->value(), 30);
    QCOMPARE(Child<QSpinBox>(forms[0], "height")->value(), 20);
    Child<QSpinBox>(forms[0], "width")->setValue(64);
    Child<QToolButton>(forms[0], "ok")->click();
    QVERIFY(forms[0]->isHidden());
    // Its close deletes it, on the event loop's next turn.
    QTRY_VERIFY(forms[0].isNull());
    QTextCursor check(e->document());
    // A cursor's character format is that of the character before it, so position 1 reads the
    // picture at 0 to 1.
    check.setPosition(1);
    const QTextImageFormat after = check.charFormat().toImageFormat();
    QCOMPARE(after.name(), QStringLiteral("pic.png"));
    QCOMPARE(after.width(), 64.0);
    // Only the width was edited, but both sizes are written, so the height loses its fraction too.
    QCOMPARE(after.height(), 20.0);
    // The picture counts as one character. A size of 1 shows that the old picture was replaced and
    // no second one added.
    QCOMPARE(e->toPlainText().size(), 1);

    // Not at a picture: nothing opens.
    e->setPlainText("words");
    QVERIFY(QMetaObject::invokeMethod(e, "ResizeImage"));
    QVERIFY(resizeForms().isEmpty());
}

void TstTableEdit::droppedFiles() {
    QTemporaryDir dir;
    WriteAll(dir.filePath("one.txt"), "dropped words");
    WriteAll(dir.filePath("two.txt"), "never read");
    WriteAll(dir.filePath("page.html"), "<html><body><b>bold drop</b></body></html>");
    // A folder whose name ends like a text file, to show that the ending alone is not enough for a
    // drop to be read.
    QDir().mkpath(dir.filePath("folder.txt"));
    TextEdit edit;
    edit.show();  // hidden widgets take no drops
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    VEditer* e = edit.editor();
    e->setPlainText("first line");
    // Two files in one drop: the first is appended on a line of its own and the second ignored.
    Drop(e, {QUrl::fromLocalFile(dir.filePath("one.txt")), QUrl::fromLocalFile(dir.filePath("two.txt"))});
    QCOMPARE(e->toPlainText(), QStringLiteral("first line\ndropped words"));
    Drop(e, {QUrl::fromLocalFile(dir.filePath("folder.txt"))});
    // A FIFO no one writes to is not waited on.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.txt")).constData(), 0600), 0);
    Drop(e, {QUrl::fromLocalFile(dir.filePath("pipe.txt"))});
    Drop(e, {});
    // One comparison covers the folder, the pipe and the drop without any file: none of them may
    // change the text, not even by an empty line.
    QCOMPARE(e->toPlainText(), QStringLiteral("first line\ndropped words"));
    Drop(e, {QUrl::fromLocalFile(dir.filePath("page.html"))});
    QCOMPARE(e->document()->lastBlock().text(), QStringLiteral("bold drop"));
    QTextCursor c(e->document()->lastBlock());
    // Moved past the first letter, because the format read next is that of the character before
    // the cursor.
    c.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
}

// The macro supplies main with the application object the widgets need. The include after it is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstTableEdit)
#include "tst_tableedit.moc"
