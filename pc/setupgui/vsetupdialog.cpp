#include "vsetupdialog.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>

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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    if (center_over) {
        const QRect over = center_over->geometry();
        dialog->move(over.x() + (over.width() - dialog->width()) / 2,
                     over.y() + (over.height() - dialog->height()) / 2);
    }
}

QList<VDeviceInfo> FillDeviceList(QComboBox* list) {
    QList<VDeviceInfo> copies;
    VSearchPools* pools = VSearchPools::GetInstance();
    if (!pools)
        return copies;
    pools->LockDeviceTable();
    for (const VDeviceInfo* e : *pools->GetDeviceTable())
        if (e)
            copies << *e;
    pools->UnLockDeviceTable();
    // The list's own signals come after the lock is gone.
    for (const VDeviceInfo& e : copies)
        list->addItem(e.name.isEmpty() ? e.ip : e.name);
    return copies;
}

void ShowStatus(QLabel* status, const QString& text, const QColor& colour) {
    QPalette palette = status->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    status->setPalette(palette);
    status->setText(text);
}

}  // namespace VlSetup
