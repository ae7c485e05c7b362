// The window's Duplicate, Export, Import and Export to USB Stick, and the
// warning before a send about what the card will not show.
#include <QMessageBox>
#include <QStatusBar>
#include <QTreeWidget>

#include "mainwindow.h"
#include "nodetransfer.h"
#include "sendcheck.h"
#include "vdialogs.h"
#include "vnode.h"

namespace {

const char kFilter[] = QT_TRANSLATE_NOOP("VMainWindow", "Exported screens and programs (*.qvx)");

}  // namespace

bool VMainWindow::ConfirmUnshown(const QList<Vl::VNode*>& screens, const QString& question, QWidget* parent) {
    const QStringList lines = VSendCheck::Unshown(plugins_, screens);
    if (lines.isEmpty())
        return true;
    return Vl::VDialogs::Message(parent ? parent : this, QMessageBox::Warning, tr("Warning"),
                                 VSendCheck::WarningText(lines, question),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void VMainWindow::Duplicate() {
    Vl::VNode* node = CurrentNode();
    if (!node || (node->level() != Vl::EN_Program && node->level() != Vl::EN_Area)) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"),
                              tr("Select a program or an area to duplicate."));
        return;
    }
    Vl::VNode* copy = VNodeTransfer(plugins_).Duplicate(node);
    if (!copy) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"),
                              tr("%1 cannot be duplicated.").arg(node->GetAttribute(QStringLiteral("name"))));
        return;
    }
    // Right after the original, where the copy lies among the nodes.
    QTreeWidgetItem* parent_item = ItemOf(node->parent());
    QTreeWidgetItem* item = InsertItem(copy, parent_item);
    parent_item->takeChild(parent_item->indexOfChild(item));
    parent_item->insertChild(parent_item->indexOfChild(ItemOf(node)) + 1, item);
    item->setExpanded(true);
    Select(copy);
}

void VMainWindow::Export() {
    Vl::VNode* node = CurrentNode();
    Vl::VNode* target = !node                            ? CurrentScreen()
                        : node->level() == Vl::EN_Screen ? node
                                                         : node->GetRelationNode(Vl::EN_Program);
    if (!target)
        return;
    const QString name = target->GetAttribute(QStringLiteral("name"));
    QString file = Vl::VDialogs::SaveFileName(
        this, target->level() == Vl::EN_Screen ? tr("Export Screen") : tr("Export Program"),
        name + QStringLiteral(".qvx"), tr(kFilter));
    if (file.isEmpty())
        return;
    if (!file.endsWith(QStringLiteral(".qvx"), Qt::CaseInsensitive))
        file += QStringLiteral(".qvx");
    QString error;
    if (VNodeTransfer(plugins_).Export(target, file, &error))
        statusBar()->showMessage(tr("%1 exported to %2").arg(name, file), 5000);
    else
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), error);
}

void VMainWindow::Import() {
    const QString file = Vl::VDialogs::OpenFileName(this, tr("Import"), QString(), tr(kFilter));
    if (file.isEmpty())
        return;
    QString error;
    Vl::VNode* screen = CurrentScreen();
    Vl::VNode* node = VNodeTransfer(plugins_).Import(file, screen, &error);
    if (!node) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), error);
        return;
    }
    if (node->level() == Vl::EN_Screen)
        AddScreen(node);
    else
        InsertItem(node, ItemOf(screen));
    Select(node);
}

void VMainWindow::ExportUsb() {
    Vl::VNode* screen = CurrentScreen();
    if (!screen)
        return;
    const QString stick = Vl::VDialogs::FolderName(this, tr("Export to USB Stick"), QString());
    if (stick.isEmpty() || !ConfirmUnshown({screen}, tr("Export anyway?")))
        return;
    // Video conversions may be waited for: their progress in the status bar.
    const QMetaObject::Connection status =
        connect(&preparer_, &VSendPreparer::Status, this,
                [this](const QString& text) { statusBar()->showMessage(text); });
    QString error;
    const bool ok = VNodeTransfer(plugins_).ExportUsb(&preparer_, screen, stick, &error);
    disconnect(status);
    if (ok)
        statusBar()->showMessage(
            tr("%1 exported to %2").arg(screen->GetAttribute(QStringLiteral("name")), stick), 5000);
    else
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), error);
}
