// The panel's playlist: the table, its buttons, and adding files.
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSettings>
#include <QTableWidget>

#include "panelboxes.h"
#include "ui_vcontrolvideowidget.h"
#include "vcontrolvideowidget.h"
#include "vdialogs.h"
#include "videomodel.h"
#include "videoprobe.h"
#include "videodigests.h"
#include "vlist.h"
#include "vspinbox.h"
#include "vtranscoder.h"
#include "warningdialog.h"

namespace Vl {
namespace Videozone {

namespace {

const QString kList = QStringLiteral("tempList");

// Process-wide: the selection survives refreshes and rebinding.
int s_row = 0;
// Held while RefreshTable fills the rows, so a refresh set off by that work returns at once
// instead of adding the rows a second time.
bool s_refreshing = false;

// Clearing the editable flag keeps a double click from opening a text editor in the cell; names
// and states change only through a refresh.
QTableWidgetItem* FixedItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// A static inside a function is built on its first use, so the order in which files initialise
// does not matter. While the runner is empty, ChooseVideoFiles falls back to the dialog's own
// exec.
VControlvideoWidget::WarningRunner& Runner() {
    static VControlvideoWidget::WarningRunner runner;
    return runner;
}

// A stored volume as a whole percentage; 0 when it is no number.
int Volume(const QString& volume) { return int(volume.toDouble()); }

}  // namespace

// The row may lie past the end of the list now shown, because the selection is not reset when the
// panel takes another area. That is why the button handlers compare it with the list's size before
// they use it.
int VControlvideoWidget::SelectedRow() { return s_row; }

// ---- the table ----

void VControlvideoWidget::RefreshTable() {
    // Without a bound area the table is left as it is, not emptied.
    if (s_refreshing || !node_)
        return;
    QTableWidget* table = ui_->tableWidget_transcode;
    table->setUpdatesEnabled(false);
    // Going from the last row to the first keeps the remaining row numbers valid while rows
    // disappear. Removing a row also destroys the progress bar and volume box set in it.
    for (int row = table->rowCount() - 1; row >= 0; --row)
        table->removeRow(row);
    s_refreshing = true;
    // A missing or empty list leaves the table empty, and the code below still switches painting
    // on again and clears the flag. A new early return in between would block every later refresh.
    Vl::VList* list = PlayList(node_);
    if (list && !list->items()->isEmpty()) {
        const int w = ui_->spinBox_w->value();
        const int h = ui_->spinBox_h->value();
        for (int i = 0; i < list->items()->size(); ++i) {
            const Item* item = list->items()->at(i);
            // The file is looked up for the size in the boxes, while OutputPath below goes by the
            // area, so the two can differ while a new size is being entered.
            const QString converted = ConvertedFile(node_, item->value(QStringLiteral("md5Value")), w, h);
            const int row = table->rowCount();
            table->insertRow(row);
            QTableWidgetItem* name = FixedItem(QFileInfo(item->value(QStringLiteral("FileName"))).fileName());
            table->setRowHeight(row, 20);
            table->setItem(row, 0, name);
            // The boxes show the area's size: its own check stands for the file.
            const bool done = converted == OutputPath(node_, i) ? transcoder_->HasOutput(node_, i)
                                                                : QFileInfo(converted).isFile();
            // Why the last try failed stays on the row while it is tried again.
            const QString failure = done ? QString() : transcoder_->LastFailure(node_, i);
            name->setToolTip(failure);
            if (done) {
                QTableWidgetItem* done = FixedItem(QString());
                done->setIcon(QIcon(QStringLiteral(":/y1.png")));
                done->setTextAlignment(Qt::AlignVCenter);
                table->setItem(row, 1, done);
            } else if (transcoder_->IsGivenUp(node_, i)) {
                // The column grows to the reason: the row says why.
                QTableWidgetItem* failed = FixedItem(
                    failure.isEmpty() ? Tr("Conversion failed") : Tr("Conversion failed: %1").arg(failure));
                failed->setToolTip(failure);
                table->setItem(row, 1, failed);
            } else {
                // The bar always starts at 0 here, so a refresh during a conversion shows 0 until
                // something sets it again. The table owns the bar once it is set as a cell widget.
                auto* bar = new QProgressBar;
                bar->setMaximumHeight(20);
                bar->setValue(0);
                bar->setMinimumSize(30, 0);
                bar->setToolTip(failure);
                table->setCellWidget(row, 1, bar);
            }
            // The box shows the percentage itself.
            auto* volume = new VSpinBox(nullptr);
            Vl::Area::MakePercentBox(volume);
            volume->set_label(Tr("Volume of %1").arg(name->text()));
            volume->setValue(Volume(item->value(QStringLiteral("volume"))));
            // Connected only after setValue, so filling the row does not reach GetVolunValue and
            // is not taken for a change by the user.
            connect(volume, &VSpinBox::ValueChanged, this, &VControlvideoWidget::GetVolunValue);
            table->setCellWidget(row, 2, volume);
        }
    }
    table->setUpdatesEnabled(true);
    s_refreshing = false;
}

void VControlvideoWidget::GettabelwidgetRow(int row, int) { s_row = row; }

// Only a click in the name column moves the playlist; the state and volume columns leave the index
// alone.
void VControlvideoWidget::SendPlayVideoCmd(int row, int column) {
    if (column != 0 || !node_)
        return;
    if (Vl::VList* list = PlayList(node_))
        list->set_index(row);
}

// The box does not know its row, so the row is found by comparing the sender with the widgets in
// column 2. This stays right after rows were moved or removed. Called directly, without a signal
// behind it, there is no sender and nothing happens.
void VControlvideoWidget::GetVolunValue(int volume) {
    auto* box = qobject_cast<VSpinBox*>(sender());
    Vl::VList* list = PlayList(node_);
    if (!box || !node_ || !list)
        return;
    QTableWidget* table = ui_->tableWidget_transcode;
    // Whole percentages are compared: a stored "80.5" reads as 80, so a box reporting 80 leaves
    // the stored text as it is, while 81 replaces it.
    for (int i = 0; i < table->rowCount(); ++i) {
        // A typed value left as it was is no new volume.
        if (table->cellWidget(i, 2) != box || i >= list->items()->size() ||
            Volume(list->items()->at(i)->value(QStringLiteral("volume"))) == volume)
            continue;
        list->SetItemAttribute(i, QStringLiteral("volume"), volume);
        // The row is written before the volume, so whoever reacts to "videovolume" already finds
        // the row it belongs to in "SetVideoVolume".
        node_->SetAttribute(QStringLiteral("SetVideoVolume"), i, true);
        node_->SetAttribute(QStringLiteral("videovolume"), volume, true);
    }
}

// The callers have checked that the area and its list exist and that both rows are in range;
// nothing is checked here. Only the item pointers change places, so each item keeps its digest,
// volume and sizes, and the table is then rebuilt from the list.
void VControlvideoWidget::Swap(int row, int other) {
    Vl::VList* list = PlayList(node_);
    list->items()->swapItemsAt(row, other);
    QTableWidget* table = ui_->tableWidget_transcode;
    table->setUpdatesEnabled(false);
    RefreshTable();
    table->setUpdatesEnabled(true);
    table->selectRow(other);
    // The selection follows the moved item, so pressing the same button again moves that item one
    // row further.
    s_row = other;
}

void VControlvideoWidget::MoveUpTabWidget() {
    Vl::VList* list = PlayList(node_);
    if (!node_ || !list || s_row <= 0 || s_row >= list->items()->size())
        return;
    Swap(s_row, s_row - 1);
}

// The last row cannot move down: with three rows, row 2 is refused because 2 >= 3 - 1, while row 1
// becomes Swap(1, 2). The list is checked besides the table because the two can briefly differ in
// length.
void VControlvideoWidget::MoveDownTabWidget() {
    Vl::VList* list = PlayList(node_);
    if (!node_ || !list || s_row < 0 || s_row >= ui_->tableWidget_transcode->rowCount() - 1 ||
        s_row + 1 >= list->items()->size())
        return;
    Swap(s_row, s_row + 1);
}

// The order matters. The file name is read, the conversion stopped and the use given back while
// the row number still points at this item. Only then is the item deleted, and RowRemoved is told
// afterwards, when the later items have moved up by one. The caller makes sure that row is in
// range.
void VControlvideoWidget::RemoveRow(int row) {
    Vl::VList* list = PlayList(node_);
    node_->SetAttribute(QStringLiteral("endplayname"),
                        list->items()->at(row)->value(QStringLiteral("FileName")), true);
    transcoder_->StopRow(node_, row);
    ReleaseOutputUse(row, *list->items());
    delete list->items()->takeAt(row);
    transcoder_->RowRemoved(node_, row);
    ui_->tableWidget_transcode->removeRow(row);
}

void VControlvideoWidget::DeleteTabelWidgetItem() {
    Vl::VList* list = PlayList(node_);
    if (!node_ || s_row < 0)
        return;
    QTableWidget* table = ui_->tableWidget_transcode;
    const int row = s_row;
    // With nothing left to delete, the button still frees the area's size, so an empty list cannot
    // keep it locked.
    if (row == 0 && table->rowCount() == 0) {
        UnlockAreaSize();
        return;
    }
    if (!list || row >= list->items()->size())
        return;
    const QString name = QFileInfo(list->items()->at(row)->value(QStringLiteral("FileName"))).fileName();
    if (Vl::VDialogs::Message(this, QMessageBox::Question, Tr("Warning"),
                              Tr("Delete ") + name + QStringLiteral(" ?"),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // The row was copied from s_row before the question was asked, so the row deleted is the one
    // that was named to the user.
    RemoveRow(row);
    // The row above becomes the selected one: deleting row 3 selects row 2, and deleting row 0
    // stays at 0, where the next item has moved up.
    s_row = row > 0 ? row - 1 : 0;
    emit Transcodeing();
    // The last remaining item always sits in row 0, so only that case can have emptied the table.
    if (row != 0 || table->rowCount() != 0)
        return;

    // The list ran empty: the area may change size again and the preview
    // shows nothing.
    qDeleteAll(*list->items());
    list->items()->clear();
    UnlockAreaSize();
    // The two values are random numbers from 0 to 2^30 - 1. They name no playlist file and hardly
    // ever equal the value before, so both attributes really change.
    QRandomGenerator* random = QRandomGenerator::global();
    node_->SetAttribute(QStringLiteral("play_stop"), QString::number(random->bounded(1 << 30)), true);
    node_->SetAttribute(QStringLiteral("play_video_file"), QString::number(random->bounded(1 << 30)), true);
    Vl::VDialogs::Message(this, QMessageBox::Warning, Tr("Warning"), Tr("List is empty!"));
    node_->SetAttribute(QStringLiteral("initArea"), QStringLiteral("initArea"), false);
}

// ---- adding files ----

VControlvideoWidget::WarningRunner VControlvideoWidget::SetWarningRunner(WarningRunner runner) {
    // The old runner is moved out before the new one goes in, so the caller can put it back later.
    // Handing back an empty one restores the normal dialog.
    WarningRunner old = std::move(Runner());
    Runner() = std::move(runner);
    return old;
}

// An empty result stands for no area, no list, a declined warning or a cancelled file dialog
// alike; the caller need not tell them apart.
QStringList VControlvideoWidget::ChooseVideoFiles() {
    Vl::VList* list = PlayList(node_);
    if (!node_ || !list)
        return {};
    // The third argument is an organization name, not a path: Qt derives the place of the settings
    // file from it. A change to this text, even to its spelling, loses the remembered folder.
    QSettings remembered(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("fileconifg.ini"),
                         QString());
    // The warning comes only before the first files of an area, and only while "waringSymbol" is
    // 0. SetVideoWaring stores the user's choice there, so it holds for this area alone.
    if (list->items()->isEmpty() && node_->GetAttributeToInt(QStringLiteral("waringSymbol")) == 0) {
        // The dialog has no parent to delete it, hence the delete below, which both ways of
        // running it reach.
        auto* dialog = new WarningDialog;
        connect(dialog, &WarningDialog::SetSymbol, this, &VControlvideoWidget::SetVideoWaring);
        dialog->SetTexts(
            Tr("Warning"),
            Tr("When to add video files, you can't change the size of the area. to change the region "
               "size is required to remove all add file!"),
            Tr("No Longer Tips"), Tr("Ok"), Tr("Cancel"));
        const int result = Runner() ? Runner()(dialog) : dialog->exec();
        delete dialog;
        if (result != QDialog::Accepted)
            return {};
    }
    // No drive letters here: without a remembered folder start at home.
    const QString last = remembered.value(QStringLiteral("VIDEO/path")).toString();
    // Texts of up to two characters count as no folder: "/v" starts at home, "/vid" is used.
    const QString start = last.size() > 2 ? last : QDir::homePath();
    const QStringList files =
        Vl::VDialogs::OpenFileNames(this, Tr("Choose Video File"), start,
                                    Tr("File(*.mp4 *.3gp *.avi *.rmvb *.wmv *.flv *.mkv *.dat *.f4v *.mov "
                                       "*.mpg *.trp *.ts *.vob *.webm *.asf)"));
    if (!files.isEmpty()) {
        // This runs while the list is still empty and before the caller reads the size boxes, so
        // the new items are made with whatever size it leaves there.
        if (list->items()->isEmpty())
            SetShowGeometry();
        remembered.setValue(QStringLiteral("VIDEO/path"), QFileInfo(files.first()).absolutePath());
    }
    return files;
}

// A non-empty choice means that node_ and its list exist, so neither is checked again. Each file
// becomes an item with a placeholder digest; the real one arrives later and leads to
// GetVideoMd5Str.
void VControlvideoWidget::AddVideoFileToTabwidget() {
    const QStringList files = ChooseVideoFiles();
    if (files.isEmpty())
        return;
    Vl::VList* list = PlayList(node_);
    const QString suffix = OutputSuffix(node_);
    const QString w = QString::number(ui_->spinBox_w->value());
    const QString h = QString::number(ui_->spinBox_h->value());
    for (const QString& file : files) {
        Item* item = list->AddItem();
        item->insert(QStringLiteral("FileName"), file);
        // The base name ends at the first dot: "clip.old.mov" in a 64 by 32 area gives "clip", the
        // suffix and "64_32.mp4".
        item->insert(QStringLiteral("AbsoluteathName"),
                     QFileInfo(file).baseName() + suffix + w + QLatin1Char('_') + h + QStringLiteral(".mp4"));
        item->insert(QStringLiteral("w"), w);
        item->insert(QStringLiteral("h"), h);
        item->insert(QStringLiteral("volume"), QStringLiteral("100"));
        item->insert(QStringLiteral("md5Value"), QStringLiteral("00"));
        item->insert(QStringLiteral("transcodingstate"), QString());
        item->insert(QStringLiteral("newname"), QStringLiteral(" "));
        item->insert(QStringLiteral("Audio"), QStringLiteral("true"));
        item->insert(QStringLiteral("videoRatio"), QStringLiteral("1.0"));
        // Opens the file at once and fills "SouWidth" and "SouHeight"; both stay empty when the
        // file cannot be read.
        ProbeVideoSize(item, file);
        for (const char* key : {"L_x", "L_y", "L_w", "L_h", "resolution"})
            item->insert(QLatin1String(key), QString());
    }
    // Started first: whatever the index change below sets off finds these
    // files being digested. Their digests go to this area even when another
    // one is shown by the time they are in.
    transcoder_->digests()->Start(node_, files, true);
    RefreshTable();
    list->set_index(0);
}

void VControlvideoWidget::SetVideoWaring(int value) {
    if (node_)
        node_->SetAttribute(QStringLiteral("waringSymbol"), value, false);
}

// Digests of an area that is not on show are ignored here, since the table belongs to node_. For
// the shown one the rows are redrawn first, then conversion is asked for unless a process is
// already running.
void VControlvideoWidget::GetVideoMd5Str(Vl::VNode* area) {
    if (!node_ || area != node_)
        return;
    RefreshTable();
    if (!IsProcessRunning())
        emit Transcodeing();
    // While nothing is playing, the current "playfile" is written again with force, which lets the
    // preview pick it up.
    if (node_->GetAttributeToInt(QStringLiteral("isplay")) == 0)
        node_->SetAttribute(QStringLiteral("play_video_file"),
                            node_->GetAttribute(QStringLiteral("playfile")), true);
}

}  // namespace Videozone
}  // namespace Vl
