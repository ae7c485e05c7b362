// The window's Duplicate, Export, Import and Export to USB Stick, and the
// warning before a send about what the card will not show.
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTreeWidget>

#include "mainwindow.h"
#include "nodetransfer.h"
#include "sendcheck.h"
#include "vdialogs.h"
#include "vnode.h"

#include <memory>

namespace {

// The macro only marks the text for translation; tr(kFilter) looks it up when a dialog opens, in
// the VMainWindow context named here.
const char kFilter[] = QT_TRANSLATE_NOOP("VMainWindow", "Exported screens and programs (*.qvx)");

}  // namespace

// Returns true without asking when the check finds nothing to report. Otherwise only Yes lets the
// caller go on; another answer counts as a refusal. A null parent puts the question over this
// window.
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
    QString error;
    // The copy comes back as a node, null on failure. An error left empty is filled below with a
    // general message, so the user never sees a blank warning.
    Vl::VNode* copy = VNodeTransfer(plugins_).Duplicate(node, &error);
    if (!copy) {
        if (error.isEmpty())
            error = tr("%1 cannot be duplicated.").arg(node->GetAttribute(QStringLiteral("name")));
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), error);
        return;
    }
    // Right after the original, where the copy lies among the nodes.
    QTreeWidgetItem* parent_item = ItemOf(node->parent());
    QTreeWidgetItem* item = InsertItem(copy, parent_item);
    // The copy is taken out before the original's index is read, so that index is already the one
    // that counts for the insert. With A, B and the copy of A last, taking it leaves A at 0 and
    // the copy goes in at 1, before B.
    parent_item->takeChild(parent_item->indexOfChild(item));
    parent_item->insertChild(parent_item->indexOfChild(ItemOf(node)) + 1, item);
    // Expansion belongs to the tree view, not to the item, so it is set only once the item is back
    // in the tree.
    item->setExpanded(true);
    Select(copy);
}

void VMainWindow::Export() {
    Vl::VNode* node = CurrentNode();
    // A selected screen is exported whole, a node of another level by its program, and with
    // nothing selected the current screen is taken.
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
    // "lobby" becomes "lobby.qvx" and "lobby.v2" becomes "lobby.v2.qvx", while "lobby.QVX" stays
    // as typed.
    if (!file.endsWith(QStringLiteral(".qvx"), Qt::CaseInsensitive))
        file += QStringLiteral(".qvx");
    QString error;
    QStringList missing;
    if (!VNodeTransfer(plugins_).Export(target, file, &error, &missing)) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), error);
        return;
    }
    // Both values go into one arg call, so a "%2" inside the name is not taken for the file's
    // place. Missing files do not make the export fail; they are listed afterwards.
    statusBar()->showMessage(tr("%1 exported to %2").arg(name, file), 5000);
    if (!missing.isEmpty())
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"),
                              tr("%1 is exported to %2 without these files, which are missing:\n%3")
                                  .arg(name, file, missing.join(QLatin1Char('\n'))));
}

void VMainWindow::Import() {
    const QString file = Vl::VDialogs::OpenFileName(this, tr("Import"), QString(), tr(kFilter));
    if (file.isEmpty())
        return;
    QString error;
    QStringList missing;
    Vl::VNode* screen = CurrentScreen();
    Vl::VNode* node = VNodeTransfer(plugins_).Import(file, screen, &error, &missing);
    if (!node) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), error);
        return;
    }
    // An imported screen joins the window's screens; a node of another level goes under the screen
    // that was current before the import.
    if (node->level() == Vl::EN_Screen)
        AddScreen(node);
    else
        InsertItem(node, ItemOf(screen));
    Select(node);
    if (!missing.isEmpty())
        Vl::VDialogs::Message(
            this, QMessageBox::Warning, tr("Warning"),
            tr("%1 is imported, but these files it names are missing:\n%2")
                .arg(node->GetAttribute(QStringLiteral("name")), missing.join(QLatin1Char('\n'))));
}

void VMainWindow::ExportUsb() {
    Vl::VNode* screen = CurrentScreen();
    if (!screen)
        return;
    const QString stick = Vl::VDialogs::FolderName(this, tr("Export to USB Stick"), QString());
    if (stick.isEmpty() || !ConfirmUnshown({screen}, tr("Export anyway?")))
        return;
    // Video conversions may be waited for: what for, in the status bar and
    // in a progress dialog whose Cancel ends the export.
    std::unique_ptr<QProgressDialog> waiting;
    // Milliseconds are rounded up to whole minutes, at least one: 90000 gives 149999 / 60000 = 2,
    // and 0 gives 1.
    const int minutes = qMax(1, (preparer_.ready_wait_ms() + 59999) / 60000);
    // The lambda holds a reference to the local dialog pointer, so this connection must not
    // outlive the function. An empty status text means the wait is over and closes the dialog; the
    // next text makes a new one.
    const QMetaObject::Connection status =
        connect(&preparer_, &VSendPreparer::Status, this, [this, &waiting, minutes](const QString& text) {
            statusBar()->showMessage(text);
            if (text.isEmpty()) {
                waiting.reset();
                return;
            }
            // tr fills in %n from minutes and picks the plural form; %1 is left for the status
            // text.
            const QString label =
                tr("%1.\nThe export gives up after %n minute(s) of waiting.", nullptr, minutes).arg(text);
            if (!waiting) {
                waiting.reset(new QProgressDialog(label, tr("Cancel"), 0, 0, this));
                waiting->setObjectName(QStringLiteral("usb_export_wait"));
                waiting->setWindowTitle(tr("Export to USB Stick"));
                waiting->setWindowModality(Qt::ApplicationModal);
                // With both resets off and the 0 to 0 range showing only a busy bar, the dialog
                // does not finish by itself.
                waiting->setAutoReset(false);
                waiting->setAutoClose(false);
                waiting->setMinimumDuration(0);
                connect(waiting.get(), &QProgressDialog::canceled, &preparer_, &VSendPreparer::CancelWait);
                waiting->show();
            } else {
                waiting->setLabelText(label);
            }
        });
    QString error;
    const bool ok = VNodeTransfer(plugins_).ExportUsb(&preparer_, screen, stick, &error);
    // Cut before the dialog goes, and before the result is shown, so no late status can open it
    // again.
    disconnect(status);
    waiting.reset();
    if (ok)
        statusBar()->showMessage(
            tr("%1 exported to %2").arg(screen->GetAttribute(QStringLiteral("name")), stick), 5000);
    else
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), error);
}
