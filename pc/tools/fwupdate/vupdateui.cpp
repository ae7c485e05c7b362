/*
 * Shows the cards in a table, lets the user choose a package and follows each card's upgrade.
 * on_update_clicked hands the ticked cards to VUpdate; progress, results and reasons come back as
 * signals and are written into the row found by card id. After an upload, waits_ counts the
 * seconds until the restarted card's final status arrives. active_ counts the cards still under
 * way and decides whether the buttons work and the window may close. One timer serves both the
 * seconds and the flashing prompt.
 */
#include "vupdateui.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTableWidgetItem>
#include <QTimer>

#include <cstring>

#include "ui_vupdateui.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vtranslation.h"
#include "vupdate.h"
#include "vwindowfit.h"

namespace {

const char kBlackPrompt[] = "color: rgb(0, 0, 0);";
const char kRedPrompt[] = "color: rgb(255, 0, 0);";
// Must stay equal to the text VUpdate::GetFileVersion returns for an invalid package.
const char kInvalid[] = "0.0.0.0";
// Must stay equal to the text the session sends in both version fields when the card is occupied.
const char kOccupied[] = "The Device is Occupied!";
// A restarted card not back within this many seconds is given up.
constexpr int kRestartWaitS = 100;

// The values are column numbers, so they have to agree with the order of the labels in SetHeaders
// and with the column count of 6.
enum Column { kColBox = 0, kColName = 1, kColId = 2, kColDravo = 3, kColFpga = 4, kColStatus = 5 };

// A version word of the device table: its four bytes as they lie in memory.
QString MemoryOrderText(quint32 word) {
    unsigned char b[4];
    std::memcpy(b, &word, 4);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

// What the window needs of one card, copied under the table's lock.
struct Card {
    QString id, name, dravo, fpga, ip, localIp;
    int port = 0;
    bool multiplex = false;
    bool local = false;  // found by the search, not only through the relay
};

QList<Card> CopyDeviceTable(const VDeviceDirectory* directory) {
    QList<Card> cards;
    for (const VDeviceInfo& d : directory->Cards())
        cards.append(Card{d.id, d.name, MemoryOrderText(d.dravo), MemoryOrderText(d.fpga), d.ip, d.local_ip,
                          d.port.toInt(), d.DravoVersion() >= MultiplexVersion, d.OnLocalNetwork()});
    return cards;
}

}  // namespace

// The widget is made without a parent, so it is a window of its own; parent only serves to centre
// it. With a parent at x 100 and 1600 wide, a 960 wide window goes to 100 + 320 = 420.
VUpdateUI::VUpdateUI(const VDeviceDirectory* directory, QWidget* parent)
    : QWidget(nullptr), directory_(directory), ui_(new Ui::VUpdateUI) {
    ui_->setupUi(this);
    Init();
    UiInit();
    const QString version = Vl::VAppConfig::Version().replace('.', '_');
    SetDefaultFile(Vl::VAppConfig::AppDir() + QStringLiteral("dravo.tar.gz_") + version +
                   QStringLiteral(".bin"));
    if (!path_.isEmpty())
        ColourVersions();
    if (parent)
        move(parent->x() + (parent->width() - width()) / 2, parent->y() + (parent->height() - height()) / 2);
}

VUpdateUI::~VUpdateUI() {
    // run_ gets this window only as a pointer, not as its QObject parent, so it has to be deleted
    // by hand.
    delete run_;
    delete ui_;
}

QString VUpdateUI::Tr(const char* text, const char* context) const {
    return Vl::VTranslation::instance()->translate(context, text);
}

void VUpdateUI::Init() {
    run_ = new VUpdate(this);
    // Failures of a run that never started a session come this way.
    connect(run_, &VUpdate::SendResult, this, &VUpdateUI::RunFailed);
    timer_ = new QTimer(this);
    SwitchTimer(&VUpdateUI::TimeOut);
}

void VUpdateUI::UiInit() {
    // Closing the window deletes it, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(
        (windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) &
        ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // 960 wide: at 680 the table cut its status column off, and a failed
    // card's row says why there.
    setFixedSize(960, 500);
    QTableWidget* table = ui_->device_table;
    table->setColumnCount(6);
    SetHeaders();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The status column takes the width the others leave.
    table->horizontalHeader()->setStretchLastSection(true);
    connect(table, &QTableWidget::clicked, this, &VUpdateUI::SelectDeviceRow);
    ui_->select->setChecked(true);
    for (const Card& c : CopyDeviceTable(directory_))
        InsertOnDeviceInfoToTable(c.id, c.name, c.dravo, c.fpga);
    ui_->filename->setEnabled(false);
    Vl::GrowToContents(this, QSize(960, 500));
}

void VUpdateUI::SetHeaders() {
    ui_->device_table->setHorizontalHeaderLabels({QString(), Tr("DeviceName"), Tr("DeviceID"),
                                                  Tr("DravoVersionNo"), Tr("FPGAVersionNo"),
                                                  Tr("UpdateInformation")});
}

// Dropping the old connection first keeps a single slot on the timer; otherwise the prompt would
// go on flashing while the seconds are counted. It neither starts nor stops the timer.
void VUpdateUI::SwitchTimer(void (VUpdateUI::*slot)()) {
    timer_->disconnect(this);
    connect(timer_, &QTimer::timeout, this, slot);
}

void VUpdateUI::EnableRunButtons(bool on) {
    ui_->update->setEnabled(on);
    ui_->select->setEnabled(on);
    ui_->refresh->setEnabled(on);
}

// Goes from the progress bar to its cell and finds the label there by object name, so the name
// must match the one set in InsertOnDeviceInfoToTable. An unknown id gives null.
QLabel* VUpdateUI::ReasonLabel(const QString& id) const {
    const auto row = status_.value(id);
    return row.first ? row.first->parentWidget()->findChild<QLabel*>(QStringLiteral("reason")) : nullptr;
}

// An empty why hides the label again, and the row's height is worked out anew either way.
void VUpdateUI::SetFailReason(QString id, QString why) {
    QLabel* reason = ReasonLabel(id);
    if (!reason)
        return;
    reason->setText(why);
    reason->setVisible(!why.isEmpty());
    status_.value(id).second->setToolTip(why);
    // The row grows to the lines the reason takes in its column.
    QTableWidget* table = ui_->device_table;
    const int row = RowOf(id);
    QWidget* cell = table->cellWidget(row, kColStatus);
    if (cell)
        table->setRowHeight(
            row, qMax(cell->minimumHeight(), cell->heightForWidth(table->columnWidth(kColStatus))));
}

// Rows move when others are deleted, so the row is looked up by id each time instead of being
// remembered.
int VUpdateUI::RowOf(const QString& id) const {
    QTableWidget* table = ui_->device_table;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, kColId) && table->item(r, kColId)->text() == id)
            return r;
    return -1;
}

// Adds a row together with its entries in boxes_, cells_, items_ and status_. The first three are
// lists in row order, so boxes_[r] belongs to row r and its four items begin at items_[4 * r];
// every insertion and removal has to keep that.
void VUpdateUI::InsertOnDeviceInfoToTable(const QString& id, const QString& name, const QString& dravoVersion,
                                          const QString& fpgaVersion) {
    QTableWidget* table = ui_->device_table;
    const int row = table->rowCount();
    table->insertRow(row);
    QCheckBox* box = new QCheckBox;
    box->setChecked(true);
    connect(box, &QCheckBox::clicked, this, &VUpdateUI::on_check_box_clicked);
    table->setCellWidget(row, kColBox, box);
    boxes_.append(box);
    const QPair<int, QString> texts[] = {
        {kColId, id}, {kColName, name}, {kColDravo, dravoVersion}, {kColFpga, fpgaVersion}};
    for (const auto& t : texts) {
        QTableWidgetItem* item = new QTableWidgetItem(t.second);
        table->setItem(row, t.first, item);
        items_.append(item);
    }
    // The status and the progress; below them, once an upgrade failed, why.
    QWidget* cell = new QWidget;
    cell->setMinimumSize(200, 36);
    QVBoxLayout* column = new QVBoxLayout(cell);
    column->setContentsMargins(9, 4, 9, 4);
    QHBoxLayout* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(layout);
    QLabel* label = new QLabel(Tr("Searched"), cell);
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumWidth(80);  // and as wide as its text
    QProgressBar* bar = new QProgressBar(cell);
    bar->setObjectName(QStringLiteral("progress"));
    bar->setFixedWidth(80);
    // How far the card's upload went: nothing yet.
    bar->setValue(0);
    QLabel* reason = new QLabel(cell);
    reason->setObjectName(QStringLiteral("reason"));
    reason->setStyleSheet(QStringLiteral("color:red"));
    reason->setWordWrap(true);
    reason->hide();
    layout->addWidget(label);
    layout->addWidget(bar, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch();
    column->addWidget(reason);
    table->setCellWidget(row, kColStatus, cell);
    cells_.append(cell);
    status_.insert(id, qMakePair(bar, label));
    table->resizeRowsToContents();
    Vl::FitTableColumns(table);
    Vl::GrowToContents(this, QSize(960, 500));
    ShowAllSelected();
    // Handling events here can run other slots of this window, so it comes last, when the row and
    // the lists agree.
    QCoreApplication::processEvents();
}

void VUpdateUI::ShowAllSelected() {
    // An empty table keeps the box as it is.
    if (!boxes_.isEmpty())
        ui_->select->setChecked(
            std::all_of(boxes_.begin(), boxes_.end(), [](QCheckBox* b) { return b->isChecked(); }));
}

void VUpdateUI::DeleteTableRow(int row) {
    QTableWidget* table = ui_->device_table;
    if (row < 0 || row >= table->rowCount())
        return;
    // Has to come before removeRow, which deletes the item the id is read from.
    status_.remove(table->item(row, kColId)->text());
    boxes_.removeAt(row);
    cells_.removeAt(row);
    // Each removal moves the rest up, so the same index is used four times: for row 2 the items at
    // 8 to 11 all go through index 8.
    for (int i = 0; i < 4; ++i)
        items_.removeAt(4 * row);
    table->removeRow(row);  // deletes the row's items and widgets
    ShowAllSelected();
}

void VUpdateUI::CleanDeviceTable() {
    // The lists hold plain pointers to widgets and items the table deletes, so they are emptied
    // along with it.
    boxes_.clear();
    items_.clear();
    cells_.clear();
    status_.clear();
    ui_->device_table->clear();
    ui_->device_table->setRowCount(0);
    ui_->device_table->setColumnCount(6);
    // clear() takes the header labels away as well, so they are set again.
    SetHeaders();
}

void VUpdateUI::on_refresh_clicked() {
    // waits_ is keyed by the progress bars of rows, and a refresh may delete rows, so it is not
    // allowed while a card is awaited.
    if (!waits_.isEmpty())
        return;
    setEnabled(false);
    QTableWidget* table = ui_->device_table;
    // Covers only the rows present before the refresh. Rows inserted in the loop lie beyond its
    // end and so are never taken for vanished cards.
    QVector<bool> seen(table->rowCount(), false);
    for (const Card& c : CopyDeviceTable(directory_)) {
        const int row = RowOf(c.id);
        if (row >= 0 && row < seen.size()) {
            table->item(row, kColName)->setText(c.name);
            table->item(row, kColDravo)->setText(c.dravo);
            table->item(row, kColFpga)->setText(c.fpga);
            seen[row] = true;
            qDebug() << "exist";
        } else if (row < 0) {
            InsertOnDeviceInfoToTable(c.id, c.name, c.dravo, c.fpga);
            qDebug() << "insert on device info to table";
        }
    }
    // From the bottom, so that the rows still to look at keep their places.
    for (int row = seen.size() - 1; row >= 0; --row)
        if (!seen[row])
            DeleteTableRow(row);
    // New rows can be upgraded: the button a run or an empty table
    // disabled is usable again.
    if (active_ == 0 && table->rowCount() > 0 && !flashButton_ && !flashBox_)
        ui_->update->setEnabled(true);
    setEnabled(true);
}

void VUpdateUI::ShowPackage(const QString& version) {
    version_ = version;
    // The type comes from the header GetFileVersion last read, so that call has to come first.
    type_ = run_->GetFileType();
    ui_->filename->setText(path_);
    ui_->file_no->setText(version_);
    ui_->type->setText(type_);
}

// Marks in red the versions that equal the package's, so the user sees which cards already have
// it; the others turn black.
void VUpdateUI::ColourVersions() {
    QTableWidget* table = ui_->device_table;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c : {kColDravo, kColFpga})
            if (QTableWidgetItem* item = table->item(r, c))
                item->setForeground(item->text() == ui_->file_no->text() ? Qt::red : Qt::black);
}

void VUpdateUI::SetDefaultFile(const QString& path) {
    // GetFileVersion reads the path held by run_, so it is set before the check and taken back if
    // the package is invalid.
    run_->SetUpdateFile(path);
    const QString version = run_->GetFileVersion();
    if (version == QLatin1String(kInvalid)) {
        path_.clear();
        version_.clear();
        run_->SetUpdateFile(QString());
        return;
    }
    path_ = path;
    ShowPackage(version);
}

void VUpdateUI::on_open_file_clicked() {
    setEnabled(false);
    // During a run the package stays as it is, because the final status is coloured by its type.
    if (active_ >= 1) {
        setEnabled(true);
        return;
    }
    timer_->stop();
    // Ends the flashing prompt on this button: it gets back its own text and the run buttons work
    // again, as the user is now doing what the prompt asked for.
    if (flashButton_ == ui_->open_file) {
        flashButton_->setText(savedText_);
        flashButton_->setStyleSheet(QLatin1String(kBlackPrompt));
        flashButton_ = nullptr;
        EnableRunButtons(true);
    }
    const QString path = run_->OpenUpdateFile();
    if (path.isEmpty()) {
        setEnabled(true);
        return;
    }
    const QString version = run_->GetFileVersion();
    if (version == QLatin1String(kInvalid)) {
        path_.clear();
        run_->SetUpdateFile(QString());
        ui_->filename->clear();
        setEnabled(true);
        QMessageBox::warning(this, Tr("Warning"), Tr("The File is Invalid Firmware!"), QMessageBox::Ok);
        return;
    }
    path_ = path;
    ShowPackage(version);
    ColourVersions();
    setEnabled(true);
}

// Checks for a package, for rows and for a ticked card, in that order; a missing package or tick
// makes the button concerned flash. Then each ticked card is either queued or marked at once as
// not reachable, and the run starts only if at least one was queued.
void VUpdateUI::on_update_clicked() {
    setEnabled(false);
    if (ui_->filename->text().isEmpty()) {
        SwitchTimer(&VUpdateUI::TimeOut);
        CheckHere(ui_->open_file, 0);
        setEnabled(true);
        ui_->update->setEnabled(false);
        return;
    }
    QTableWidget* table = ui_->device_table;
    if (table->rowCount() == 0) {
        setEnabled(true);
        ui_->update->setEnabled(false);
        return;
    }
    if (std::none_of(boxes_.begin(), boxes_.end(), [](QCheckBox* b) { return b->isChecked(); })) {
        SwitchTimer(&VUpdateUI::TimeOut);
        CheckHere(ui_->select, 1);
        setEnabled(true);
        ui_->update->setEnabled(false);
        return;
    }
    timer_->stop();
    // Removes targets left over from a run that failed before its sessions began.
    run_->ClearDevices();
    active_ = 0;
    // The two connections are decided apart: the upload by the version the card runs now, the test
    // by the version the package brings.
    const bool testMultiplex = run_->FileVersionWord() >= MultiplexVersion;
    // Copied afresh, since a card may have vanished or changed its address after the table was
    // filled. One that is gone shows "Disconnect" and is not queued.
    const QList<Card> cards = CopyDeviceTable(directory_);
    for (int r = 0; r < table->rowCount(); ++r) {
        if (!boxes_[r]->isChecked())
            continue;
        table->item(r, kColDravo)->setForeground(Qt::black);
        table->item(r, kColFpga)->setForeground(Qt::black);
        const QString id = table->item(r, kColId)->text();
        const auto row = status_.value(id);
        auto card = std::find_if(cards.begin(), cards.end(), [&](const Card& c) { return c.id == id; });
        if (card == cards.end()) {
            row.second->setText(Tr("Disconnect"));
            row.second->setStyleSheet(QStringLiteral("color:red"));
            continue;
        }
        if (!card->local) {
            // The relay server carries no upgrade session.
            row.second->setText(Tr("Update Fail"));
            row.second->setStyleSheet(QStringLiteral("color:red"));
            SetFailReason(id, Tr("Reached only through the relay server: it cannot be upgraded from here."));
            continue;
        }
        // Clears the reason left by an earlier attempt.
        SetFailReason(id, QString());
        run_->AddDevice(new VUpgradeTarget{id, card->ip, card->localIp, card->port, quint8(card->multiplex),
                                           quint8(testMultiplex)});
        ++active_;
        row.second->setText(Tr("Sending"));
        row.second->setStyleSheet(QStringLiteral("color:black"));
        row.first->setValue(0);
        row.first->setStyleSheet(QString());
    }
    if (active_ > 0) {
        // Comes before StartUpdate, which can fail at once: its SendResult signals then call
        // RunFailed directly, active_ falls to 0 and the buttons are enabled again. Disabling them
        // afterwards would leave them dead.
        EnableRunButtons(false);
        setEnabled(true);
        run_->StartUpdate();
        return;
    }
    setEnabled(true);
}

void VUpdateUI::RunFailed(QString id, bool ok, QString info) {
    if (!ok)
        SetFailReason(id, info);
    SetSendStatus(id, ok ? 1 : 0);
}

void VUpdateUI::SetSendProgress(QString id, int value) {
    if (status_.contains(id))
        status_.value(id).first->setValue(value);
}

// A failed upload ends the card's run here, so active_ goes down. A successful one stays counted
// until SetUpdateStatus brings its final status, so each card is counted off once.
void VUpdateUI::SetSendStatus(const QString& id, int status) {
    if (!status_.contains(id))
        return;
    const auto row = status_.value(id);
    if (status != 0) {
        row.first->setValue(100);
        row.first->setStyleSheet(QStringLiteral("color: RGB(0, 255, 0)"));
        row.second->setText(Tr("SendFinish..."));
        OnSendFileFinish(id);
        return;
    }
    // The bar keeps how far the upload went.
    row.first->setStyleSheet(QStringLiteral("color: RGB(255, 0, 0)"));
    row.second->setText(Tr("SendFail..."));
    if (--active_ == 0)
        EnableRunButtons(true);
}

void VUpdateUI::OnSendFileFinish(const QString& id) {
    const auto row = status_.value(id);
    // The bar stays full: the upload went through. The label counts the
    // seconds of the wait.
    row.second->setText(Tr("Restart"));
    // Entered before the test is asked for, so the seconds count from the end of the upload.
    waits_.insert(row.first, 0);
    TestConnectToServer(id);
    // Starting a running timer again would push back the next second for the cards already
    // waiting.
    if (!timer_->isActive()) {
        SwitchTimer(&VUpdateUI::TestConnectTimeOut);
        timer_->start(1000);
    }
}

void VUpdateUI::TestConnectToServer(const QString& id) { run_->TestDevice(id); }

void VUpdateUI::TestConnectTimeOut() {
    if (waits_.isEmpty()) {
        timer_->stop();
        return;
    }
    // keys() returns a copy, so entries can be removed from waits_ inside the loop.
    for (QProgressBar* bar : waits_.keys()) {
        for (auto it = status_.begin(); it != status_.end(); ++it) {
            if (it.value().first != bar)
                continue;
            // The count rises from 0 to 100, one a second, and the next tick gives the card up.
            if (waits_.value(bar) < kRestartWaitS) {
                const int waited = ++waits_[bar];
                it.value().second->setText(Tr("Restart") + QStringLiteral(" %1 s").arg(waited));
            } else {
                waits_.remove(bar);
                // Cutting only makes the worker's blocked step fail. The row gets its final text
                // when the session's status arrives in SetUpdateStatus.
                run_->CutDevice(it.key());
            }
        }
    }
}

// Receives the last word on a card that was occupied or has been tested. The count and the session
// are settled before the row is looked up, so a card whose row is missing does not hold up the
// run.
void VUpdateUI::SetUpdateStatus(int status, QString id, QString dravo, QString fpga) {
    --active_;
    run_->DeviceFinished(id);
    // The timer is left running: cards still waiting for their restart
    // count their seconds on it, and restarting it on every card that
    // finishes held their wait back while a large run went on.
    if (!status_.contains(id))
        return;
    const auto row = status_.value(id);
    QColor colour = Qt::red;
    if (status != 0) {
        row.first->setValue(100);
        row.second->setText(Tr("Success"));
        SetFailReason(id, QString());
        colour = QColor(0, 0, 255);
    } else {
        // The bar keeps how far the upload went, beside why it failed.
        row.first->setStyleSheet(QStringLiteral("color: RGB(255, 0, 0)"));
        row.second->setText(Tr("Update Fail"));
    }
    const int r = RowOf(id);
    // An occupied card sends this text in place of its versions, so it must not reach the version
    // columns.
    if (dravo == QLatin1String(kOccupied) && fpga == dravo) {
        row.second->setText(Tr("Occupied", "VFwupdate"));
        colour = Qt::red;
    } else if (r >= 0) {
        // An empty version means the card reported none, and the one shown before stays.
        if (!dravo.isEmpty())
            ui_->device_table->item(r, kColDravo)->setText(dravo);
        if (!fpga.isEmpty())
            ui_->device_table->item(r, kColFpga)->setText(fpga);
    }
    if (r >= 0) {
        // Only the columns the package concerns are coloured: an "FPGA" package leaves the Dravo
        // column alone, a "Dravo" one the FPGA column, and "Dravo && FPGA" colours both.
        if (type_ != QLatin1String("FPGA"))
            ui_->device_table->item(r, kColDravo)->setForeground(colour);
        if (type_ != QLatin1String("Dravo"))
            ui_->device_table->item(r, kColFpga)->setForeground(colour);
    }
    // Stops the seconds for this card; otherwise the next tick would write "Restart" over its
    // result.
    waits_.remove(row.first);
    if (active_ <= 0)
        EnableRunButtons(true);
    if (!timer_->isActive())
        timer_->start(1000);
}

void VUpdateUI::on_select_clicked() {
    setEnabled(false);
    timer_->stop();
    if (ui_->device_table->rowCount() > 0) {
        if (flashBox_ == ui_->select) {
            flashBox_->setText(savedText_);
            flashBox_->setStyleSheet(QLatin1String(kBlackPrompt));
            flashBox_ = nullptr;
            ui_->filename->setEnabled(true);
            ui_->open_file->setEnabled(true);
            EnableRunButtons(true);
        }
        // All boxes take the opposite of the first one. With the first ticked and the second not,
        // both end up unticked.
        const bool first = boxes_.first()->isChecked();
        for (QCheckBox* box : boxes_)
            box->setChecked(!first);
    }
    // The box above the table follows the rows, not the click. setChecked does not emit clicked,
    // so this does not call the slot again.
    ShowAllSelected();
    setEnabled(true);
}

void VUpdateUI::on_check_box_clicked() {
    ShowAllSelected();
    // During a run the timer counts the restart seconds, so it must not be stopped here; only the
    // box above the table is brought up to date.
    if (active_ > 0)
        return;
    timer_->stop();
    if (flashBox_ == ui_->select) {
        flashBox_->setText(savedText_);
        flashBox_->setStyleSheet(QLatin1String(kBlackPrompt));
        flashBox_ = nullptr;
        ui_->open_file->setEnabled(true);
        EnableRunButtons(true);
    }
}

// A click on any cell counts as a click on the row's box, so the column is replaced by kColBox.
void VUpdateUI::SelectDeviceRow(const QModelIndex& index) {
    if (index.row() >= 0 && index.row() < ui_->device_table->rowCount())
        DeviceTableCellChecked(index.row(), kColBox);
}

void VUpdateUI::DeviceTableCellChecked(int r, int c) {
    setEnabled(false);
    if (c == kColBox && r < boxes_.size()) {
        // toggle() changes the box without emitting clicked, so the handler is called by hand.
        boxes_[r]->toggle();
        on_check_box_clicked();
    }
    setEnabled(true);
}

// Makes one button flash as a prompt: kind 0 stands for a push button, kind 1 for the box, and the
// other pointer is null. The text is saved before the first tick replaces it, and whoever ends the
// prompt puts it back.
void VUpdateUI::CheckHere(QAbstractButton* widget, int kind) {
    timer_->stop();
    flashButton_ = flashBox_ = nullptr;
    if (kind == 0)
        flashButton_ = widget;
    else if (kind == 1)
        flashBox_ = widget;
    else
        return;
    savedText_ = widget->text();
    timer_->start(1000);
}

void VUpdateUI::TimeOut() {
    QAbstractButton* w = flashButton_ ? flashButton_ : flashBox_;
    if (!w)
        return;
    // The text shown is the state: each tick swaps between the prompt in red and the saved text in
    // black.
    if (w->text() == Tr("CheckHere")) {
        w->setText(savedText_);
        w->setStyleSheet(QLatin1String(kBlackPrompt));
    } else {
        w->setText(Tr("CheckHere"));
        w->setStyleSheet(QLatin1String(kRedPrompt));
    }
    // Everything is disabled first and the flashing widget enabled last, as it may be one of those
    // just disabled. The user can then go on only where the prompt points.
    ui_->open_file->setEnabled(false);
    EnableRunButtons(false);
    w->setEnabled(true);
}

void VUpdateUI::closeEvent(QCloseEvent* event) {
    // Closing deletes the window and with it run_, so it is refused until every card has finished.
    if (active_ > 0)
        event->ignore();
    else
        event->accept();
}
