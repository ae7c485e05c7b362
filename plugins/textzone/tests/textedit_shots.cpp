// Pictures of the editor's forms for review (run by hand under Xvfb, not a
// test): textedit_shots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextTable>
#include <QTimer>

#include "dialogcellsplit.h"
#include "tableproperties.h"
#include "textedit.h"
#include "vediter.h"
#include "vinsertdialogs.h"

using namespace Vl::VNodeSubtitle;

namespace {

// Events are processed between show and grab so that pending layout and paint work is done before
// the picture is taken. The widget stays shown; hiding it is left to the caller.
void Save(QWidget* w, const QString& dir, const QString& name) {
    w->show();
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(name));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir app_dir;
    // Set before the first form is built, so that nothing built below can read the folder's old
    // value.
    qputenv("VL_APP_DIR", app_dir.path().toLocal8Bit());

    VInsertTable insert_table;
    Save(&insert_table, out, "insert-table.png");
    insert_table.hide();
    VInsertImage insert_image;
    Save(&insert_image, out, "insert-image.png");
    insert_image.hide();
    VResizeImage resize_image(320, 96);
    Save(&resize_image, out, "resize-image.png");
    resize_image.hide();

    TextEdit edit;
    edit.resize(640, 360);
    QTextCursor c(edit.editor()->document());
    // The insert leaves the cursor after the text, so the table goes in below it.
    c.insertText("Table below");
    QTextTableFormat f;
    f.setBorder(2);
    f.setBorderBrush(QColor(0, 160, 0));
    f.setBackground(QColor(40, 40, 120));
    f.setAlignment(Qt::AlignHCenter);
    f.setWidth(QTextLength(QTextLength::PercentageLength, 80));
    f.setCellPadding(3);
    QTextTable* table = c.insertTable(2, 3, f);
    // The properties form works on the table at the cursor, so the cursor must be in a cell first.
    edit.editor()->setTextCursor(table->cellAt(0, 0).firstCursorPosition());
    // Called by name through the meta-object; on the same thread it runs at once, so the form is
    // ready for the next line.
    QMetaObject::invokeMethod(edit.editor(), "tableProperties");
    Save(edit.editor()->tablePropertiesDialog(), out, "table-properties.png");
    edit.editor()->tablePropertiesDialog()->hide();
    QMetaObject::invokeMethod(edit.editor(), "cellSplit");
    Save(&edit, out, "cell-split-in-editor.png");
    edit.editor()->cellSplitDialog()->hide();

    // The real warning, as a user without the converter sees it.
    QTemporaryDir no_bin;
    qputenv("PATH", no_bin.path().toLocal8Bit());
    // Armed before the load, because a modal box holds that call in its own event loop. The timer
    // fires inside that loop, takes the picture and closes the box, which lets the load return.
    QTimer::singleShot(500, [&out] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->grab().save(QDir(out).filePath("missing-converter.png"));
            box->close();
        }
    });
    QFile doc(app_dir.filePath("report.docx"));
    doc.open(QIODevice::WriteOnly);
    doc.close();
    edit.Load(doc.fileName(), true);
    return 0;
}
