/*
 * Builds rows, sets window flags, centres windows and copies the directory's cards, working on
 * what the caller passes in and keeping no state of its own. FillDeviceList goes through
 * CopyDeviceTable, so a dialog works on a snapshot of the cards and not on the live directory.
 * MakeDialogWindow ends with CentreOver, which uses the dialog's size at that moment, so a dialog
 * must be resized before it is placed.
 */
#include "vsetupdialog.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include <algorithm>

#include "vdevicedirectory.h"

namespace VlSetup {

QHBoxLayout* DeviceRow(QWidget* dialog, const QString& label_text, const char* label_name, QComboBox** list,
                       QLabel** id) {
    auto* row = new QHBoxLayout;
    auto* label = Named(new QLabel(label_text, dialog), label_name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    *list = Named(new QComboBox(dialog), "ExistingDevice");
    *id = Named(new QLabel(dialog), "ID");
    // Names and ids come from the network.
    (*id)->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    row->addWidget(*list, 1);
    row->addWidget(*id, 1);
    return row;
}

void MakeDialogWindow(QDialog* dialog, QWidget* center_over) {
    // The dialog deletes itself on close, so it must be made with new and not be used afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    CentreOver(dialog, center_over);
}

void CentreOver(QWidget* dialog, QWidget* center_over) {
    if (!center_over)
        return;
    const QRect over = center_over->geometry();
    // Half the spare width goes on either side: over an 800 wide window at x 100, a 400 wide
    // dialog lands at 100 + 200 = 300.
    dialog->move(over.x() + (over.width() - dialog->width()) / 2,
                 over.y() + (over.height() - dialog->height()) / 2);
}

void NoMinMaxButtons(QWidget* window) {
    // Qt hides a visible window when its flags change, so this belongs before show().
    window->setWindowFlags(Qt::WindowFlags());
    window->setWindowFlags(window->windowFlags() &
                           ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

QList<VDeviceInfo> CopyDeviceTable(const VDeviceDirectory* directory, bool (*keep)(const VDeviceInfo&)) {
    QList<VDeviceInfo> copies = directory->Cards();
    if (keep)
        copies.erase(
            std::remove_if(copies.begin(), copies.end(), [keep](const VDeviceInfo& e) { return !keep(e); }),
            copies.end());
    return copies;
}

bool CloseOrAccept(QWidget* window, int key, const std::function<void()>& ok) {
    if (key == Qt::Key_Escape)
        window->close();
    else if (key == Qt::Key_Return || key == Qt::Key_Enter)
        ok();
    else
        return false;
    return true;
}

void StyleHeader(QTableView* table) {
    QHeaderView* header = table->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setTextElideMode(Qt::ElideRight);
    header->setStretchLastSection(true);
}

QList<VDeviceInfo> FillDeviceList(const VDeviceDirectory* directory, QComboBox* list) {
    // When the box starts empty, its row i is element i of the result, and callers index the
    // copies by the current row.
    const QList<VDeviceInfo> copies = CopyDeviceTable(directory);
    // The list's own signals come after the lock is gone.
    for (const VDeviceInfo& e : copies)
        list->addItem(e.name.isEmpty() ? e.ip : e.name);
    return copies;
}

void ShowStatus(QLabel* status, const QString& text, const QColor& colour) {
    // All three groups are set, so that the colour stays when the window loses the focus or the
    // label is disabled.
    QPalette palette = status->palette();
    // A label placed in a table cell paints with the text role instead.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, role, colour);
    status->setPalette(palette);
    status->setText(text);
}

}  // namespace VlSetup
