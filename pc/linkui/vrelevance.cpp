/*
 * Lets the user tick, for one screen at a time, the cards it is bound to, and writes the ticks
 * into the screens' "communication" lists. set_node loads the screens, a timed refresh matches the
 * card table with the directory, and NodeCellClick switches the table to another screen. Ticks
 * live in bindings, one list per screen, until SaveBindings copies those of the visited screens
 * into their lists. The row lists (row_boxes, row_items, delete_buttons, absent) run parallel to
 * the table's rows and must change together with them. The slots take lock; the helpers they call
 * expect it to be held already.
 */
#include "vrelevance.h"

#include <algorithm>

#include <QCheckBox>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "vlist.h"
#include "vnode.h"
#include "vdevicedirectory.h"
#include "vtranslation.h"
#include "vwindowfit.h"

namespace {

// The pause between refreshes, counted from the end of one to the start of the next, because the
// timer is stopped during a refresh and started again after the last rows are in.
const int kRefreshMs = 4000;
// Rows (a check box and a button each) made in one turn of the event loop:
// with the table's layout after them, fifty went past 50 ms on a loaded PC;
// twenty-five take some 2-20 ms.
const int kRowsPerTurn = 25;

QString T(const char* text) { return Vl::VTranslation::instance()->translate("VRelevance", text); }

// SaveBindings pairs these keys by position with its array of values, so the order here and there
// must stay the same, and its loop bound of 6 must match.
const char* const kItemKeys[] = {"id", "name", "ip", "mac", "mask", "gateway"};

}  // namespace

// The widget is created without a Qt parent; the argument only serves to place the window. Its
// lifetime therefore hangs on WA_DeleteOnClose, set below. The tables must exist before Init and
// UiInit run, as UiInit configures and connects them.
VRelevance::VRelevance(const VDeviceDirectory* directory, QWidget* parent)
    : QWidget(nullptr), directory_(directory) {
    setObjectName(QStringLiteral("VRelevance"));
    setWindowTitle(T("Device Bind"));
    // The screens beside the cards, then the size warning and the buttons.
    auto* dialog_layout = new QVBoxLayout(this);
    auto* tables = new QHBoxLayout;
    node_table_ = new QTableWidget(this);
    node_table_->setObjectName(QStringLiteral("node_table"));
    device_table_ = new QTableWidget(this);
    device_table_->setObjectName(QStringLiteral("device_table"));
    tables->addWidget(node_table_);
    tables->addWidget(device_table_);
    auto* bottom_row = new QHBoxLayout;
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("info"));
    label_->setTextFormat(Qt::PlainText);
    ok_ = new QPushButton(T("OK"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    cancel_ = new QPushButton(T("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(ok_, &QPushButton::clicked, this, &VRelevance::SaveBindings);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
    bottom_row->addWidget(label_);
    bottom_row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bottom_row->addWidget(ok_);
    bottom_row->addWidget(cancel_);
    dialog_layout->addLayout(tables);
    dialog_layout->addLayout(bottom_row);

    Init();
    UiInit();
    if (parent) {
        move(parent->x() + (parent->width() - width()) / 2, parent->y() + (parent->height() - height()) / 2);
    }
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    connect(Vl::VTranslation::instance(), SIGNAL(LanguageChanged()), this, SLOT(LanguageChange()));
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
    setFixedSize(680, 500);
    Vl::GrowToContents(this, QSize(680, 500));
}

// Deleting the timer here is fine although it is also a child: a deleted QObject takes itself off
// its parent's list, so it is not deleted twice. The mutex is no QObject and has to be deleted by
// hand; fill_timer_ goes with the widget's children.
VRelevance::~VRelevance() {
    refresh_timer->stop();
    delete refresh_timer;
    delete lock;
}

void VRelevance::Init() {
    current = -1;
    refresh_timer = new QTimer(this);
    connect(refresh_timer, &QTimer::timeout, this, &VRelevance::RefreshTableTimeOut);
    // A single shot of 0 ms fires on the next turn of the event loop, so each batch of rows gives
    // way to waiting input and painting first.
    fill_timer_ = new QTimer(this);
    fill_timer_->setSingleShot(true);
    fill_timer_->setInterval(0);
    connect(fill_timer_, &QTimer::timeout, this, &VRelevance::AddPendingRows);
    lock = new QMutex;
}

void VRelevance::UiInit() {
    device_table_->setColumnCount(4);
    device_table_->setHorizontalHeaderLabels(
        {T("Device Bind"), T("Device Name"), T("Device ID"), T("Delete")});
    device_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    device_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    device_table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    node_table_->setColumnCount(1);
    node_table_->setHorizontalHeaderLabels({T("Project Name")});
    node_table_->setColumnWidth(0, 120);
    node_table_->setMaximumWidth(120);
    node_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(device_table_, &QTableWidget::clicked, this, &VRelevance::SelectDeviceRow);
    connect(node_table_, &QTableWidget::clicked, this, &VRelevance::SelectNodeRow);
    connect(node_table_, &QTableWidget::cellClicked, this, qOverload<int, int>(&VRelevance::NodeCellClick));
    connect(node_table_, &QTableWidget::cellDoubleClicked, this, &VRelevance::NodeCellDoubleClick);
    // The highlighted screen is the one whose cards are listed: the arrow
    // keys, and the focus the list gets first, move to another screen.
    connect(node_table_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row < 0 || row >= screen_boxes.size() || row == current)
            return;
        for (int i = 0; i < screen_boxes.size(); ++i)
            screen_boxes[i]->setChecked(i == row);
        NodeCellClick(row, 0);
    });
}

void VRelevance::LanguageChange() {}

VRelevance::CardRecord VRelevance::RecordOf(const VDeviceInfo& info) {
    return {info.id, info.name, info.ip, info.mac, info.mask, info.gateway};
}

// row_items holds two items per row, the ID at 2 * row and the name right after it: row 3 has its
// ID at 6 and its name at 7. A row outside the table gives an empty string.
QString VRelevance::row_id(int row) const {
    QTableWidgetItem* item = row_items.value(2 * row);
    return item ? item->text() : QString();
}

// Null means that the screen index is out of range, as with current at -1, or that the screen has
// no entry for this card. The pointer leads into the list itself, so don't keep it across an
// insertion or removal.
VCardBinding* VRelevance::Binding(int screen, const QString& id) {
    if (screen < 0 || screen >= bindings.size())
        return nullptr;
    for (VCardBinding& b : bindings[screen])
        if (b.id == id)
            return &b;
    return nullptr;
}

void VRelevance::RemoveBindings(QList<VCardBinding>& list, const QString& id, bool first_only) {
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].id == id) {
            // Stepping back makes the loop look at this index again, where the next entry has
            // moved: after removing entry 2, the old entry 3 is at 2.
            list.removeAt(i--);
            if (first_only)
                return;
        }
    }
}

// Carries the ticks on show into the current screen's bindings; it must run before the rows are
// rearranged for another screen or saved. An absent row counts as bound, so that SaveBindings
// leaves its stored entry in place.
void VRelevance::StoreCurrentBindings() {
    if (current < 0)
        return;
    for (int r = 0; r < row_boxes.size(); ++r)
        if (VCardBinding* b = Binding(current, row_id(r)))
            b->bound = absent[r] || row_boxes[r]->isChecked();
}

void VRelevance::set_node(const QList<Vl::VNode*>& nodes) {
    // No screen is current until one is chosen.
    const QSignalBlocker quiet(node_table_);
    screens = nodes;
    bindings.clear();
    visited.clear();
    screen_boxes.clear();
    node_table_->clearContents();
    node_table_->setRowCount(0);
    node_table_->setHorizontalHeaderLabels({T("Project Name")});
    for (int i = 0; i < screens.size(); ++i) {
        // Each screen needs its list before the refresh below, since RefreshRow and AddRows append
        // an unbound entry for a card to the lists they find here.
        bindings.append(QList<VCardBinding>());
        node_table_->insertRow(i);
        auto* box = new QCheckBox(screens[i]->GetAttribute(QStringLiteral("name")));
        node_table_->setCellWidget(i, 0, box);
        screen_boxes.append(box);
        connect(box, SIGNAL(clicked()), this, SLOT(NodeCellClick()));
        visited.append(false);
    }
    // The screens' names and the column's caption whole, 120 at least.
    node_table_->setColumnWidth(
        0, std::max({120, node_table_->horizontalHeader()->sectionSizeHint(0),
                     static_cast<QAbstractItemView*>(node_table_)->sizeHintForColumn(0)}));
    node_table_->setMaximumWidth(QWIDGETSIZE_MAX);
    node_table_->setFixedWidth(node_table_->columnWidth(0) + Vl::TableWidthBesideColumns(node_table_));
    RefreshTableTimeOut();
    current = -1;
}

// Finds the screen by pointer among those given to set_node, so set_node has to come first. A node
// that is not among them changes nothing.
void VRelevance::SetCurrentNode(const Vl::VNode* node) {
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i] == node) {
            screen_boxes[i]->setChecked(true);
            NodeCellClick(i, 0);
            return;
        }
    }
}

// Makes the boxes act like radio buttons: a click on the ticked box would clear it, so it is
// ticked again and the others are cleared. setChecked does not emit clicked, so this slot is not
// entered again.
void VRelevance::NodeCellClick() {
    auto* clicked = qobject_cast<QCheckBox*>(sender());
    const int row = screen_boxes.indexOf(clicked);
    if (row < 0)
        return;
    clicked->setChecked(true);
    for (QCheckBox* box : screen_boxes)
        if (box != clicked)
            box->setChecked(false);
    NodeCellClick(row, 0);
}

void VRelevance::SelectNodeRow(QModelIndex index) {
    for (int i = 0; i < screen_boxes.size(); ++i)
        screen_boxes[i]->setChecked(i == index.row());
}

void VRelevance::NodeCellDoubleClick(int row, int column) { NodeCellClick(row, column); }

void VRelevance::NodeCellClick(int row, int column) {
    Q_UNUSED(column);
    if (screens.isEmpty() || row < 0 || row >= screens.size())
        return;
    setEnabled(false);
    // One mouse click can arrive here several times, through the change of current cell and then
    // through the click signals. Only the first finds a different row; the rest leave the table as
    // it is.
    if (row != current) {
        refresh_timer->stop();
        lock->lock();
        // The order matters: the old screen's ticks are stored while current still names it, and
        // InsertOneRowToTable also needs the old value of current to clean up that screen's absent
        // rows. Only then does current move on.
        StoreCurrentBindings();
        InsertOneRowToTable(row);
        current = row;
        for (int r = 0; r < row_boxes.size(); ++r) {
            VCardBinding* b = Binding(current, row_id(r));
            row_boxes[r]->setChecked(b && b->bound);
            row_boxes[r]->setEnabled(!absent[r]);
            delete_buttons[r]->setEnabled(absent[r]);
        }
        lock->unlock();
        // Set only after the rows are built: on a first visit InsertOneRowToTable must still see
        // false, so that it takes the stored list as bound instead of the unbound defaults.
        visited[row] = true;
        refresh_timer->start(kRefreshMs);
    }
    // This emits currentCellChanged, whose handler calls back here for a new row. As current
    // already equals row, the handler returns at once and there is no endless round.
    if (node_table_->currentRow() != row)
        node_table_->setCurrentCell(row, 0);
    setEnabled(true);
}

// Brings the cards in screen a's stored list to the top of the table. After pass i the first i + 1
// entries fill rows 0 to i: found cards go in at row 0, absent ones at row i. With A and C found
// and B absent, the list A, B, C gives A, then A B, then C A B. That is why the search starts at
// row i.
void VRelevance::InsertOneRowToTable(int a) {
    Vl::VList* list = screens[a]->GetList(QStringLiteral("communication"));
    const int count = list ? list->items()->size() : 0;
    for (int i = 0; i < count; ++i) {
        const Vl::VList::Item* item = list->items()->at(i);
        CardRecord card{item->value("id"),  item->value("name"), item->value("ip"),
                        item->value("mac"), item->value("mask"), item->value("gateway")};
        // A stored card counts as bound, except when it is found and the screen was visited
        // before: then the user's choice in this dialog outranks the stored list.
        bool present = false, bound = true;
        for (int r = i; r < row_boxes.size(); ++r) {
            if (row_id(r) != card.id)
                continue;
            if (!absent[r]) {
                present = true;
                if (visited[a]) {
                    VCardBinding* b = Binding(a, card.id);
                    bound = b && b->bound;
                }
            }
            // The old row is taken out and built anew at its place near the top, so its binding
            // goes too and is inserted again below with listed set.
            DeleteRow(r);
            RemoveBindings(bindings[a], card.id, false);
            break;
        }
        if (present) {
            InsertOneRowToTable(card, 0);
            absent.insert(0, false);
            bindings[a].insert(0, {bound, true, card.id});
        } else {
            const int at = qMin(i, row_boxes.size());
            InsertOneRowToTable(card, at);
            absent.insert(at, true);
            bindings[a].insert(qMin(i, bindings[a].size()), {true, true, card.id});
            delete_buttons[at]->setEnabled(true);
        }
    }
    // Absent rows below the list's cards were there only for the previous screen. Here current
    // still names that screen, so its entries are dropped with them; they come back from its
    // stored list when it is chosen again.
    for (int r = count; r < row_boxes.size();) {
        if (absent[r]) {
            const QString id = row_id(r);
            DeleteRow(r);
            if (current >= 0)
                RemoveBindings(bindings[current], id, true);
        } else {
            ++r;
        }
    }
    FitDeviceTable();
}

void VRelevance::FitDeviceTable() {
    Vl::FitTableColumns(device_table_);
    Vl::GrowToContents(this, QSize(680, 500));
}

// Marks a row's card as found. The name is renewed only for a row flagged absent, which
// RefreshTableTimeOut does to all rows beforehand. The box is left to the caller to enable.
void VRelevance::RefreshRow(const CardRecord& card, int r) {
    if (absent[r]) {
        row_items[2 * r + 1]->setText(card.name);
        Vl::VList* list = current >= 0 ? screens[current]->GetList(QStringLiteral("communication")) : nullptr;
        if (list && !list->items()->isEmpty() && list->items()->first()->value("id") == card.id) {
            Vl::VList::Item* item = list->items()->first();
            item->insert("name", card.name);
            item->insert("ip", card.ip);
            item->insert("mask", card.mask);
            item->insert("gateway", card.gateway);
            item->insert("mac", card.mac);
        }
    }
    absent[r] = false;
    delete_buttons[r]->setEnabled(false);
    // Screens that have no entry for this card yet get an unbound one; without it DeviceCellClick
    // would have no binding to flip. An existing entry keeps its tick.
    for (QList<VCardBinding>& list : bindings)
        if (std::none_of(list.begin(), list.end(), [&](const VCardBinding& b) { return b.id == card.id; }))
            list.append({false, false, card.id});
}

// Expects cards that have no row yet. Each gets a row at the end, an absent flag of false and an
// unbound entry in every screen's bindings.
void VRelevance::AddRows(const QList<CardRecord>& cards) {
    // One insertion for all: a shown table lays itself out again after each.
    int row = row_boxes.size();
    device_table_->setRowCount(row + cards.size());
    for (const CardRecord& card : cards) {
        absent.append(false);
        FillRow(card, row++);
        for (QList<VCardBinding>& list : bindings)
            list.append({false, false, card.id});
    }
}

// Saves a search through the table for each card. If two rows had the same ID, the lower one in
// the table would win, since insert replaces the earlier value.
QHash<QString, int> VRelevance::RowsById() const {
    QHash<QString, int> rows;
    for (int r = 0; r < row_boxes.size(); ++r)
        rows.insert(row_id(r), r);
    return rows;
}

// A negative row appends. The caller still has to add the absent flag and the bindings for the new
// row.
void VRelevance::InsertOneRowToTable(const CardRecord& card, int row) {
    if (row < 0)
        row = row_boxes.size();
    device_table_->insertRow(row);
    FillRow(card, row);
}

// Needs an empty table row at this index already. It fills the cells and three of the parallel
// lists but not absent, which each caller sets itself.
void VRelevance::FillRow(const CardRecord& card, int row) {
    auto* box = new QCheckBox;
    connect(box, &QCheckBox::clicked, this, &VRelevance::SelectOnClicked);
    device_table_->setCellWidget(row, 0, box);
    auto* id_item = new QTableWidgetItem(card.id);
    auto* name_item = new QTableWidgetItem(card.name);
    device_table_->setItem(row, 2, id_item);
    device_table_->setItem(row, 1, name_item);
    auto* del = new QPushButton(T("Delete"));
    del->setEnabled(false);
    connect(del, &QPushButton::clicked, this, qOverload<>(&VRelevance::BadRowDelete));
    device_table_->setCellWidget(row, 3, del);
    row_boxes.insert(row, box);
    // Both go in at the same index, so the ID, inserted last, ends up in front of the name, as
    // row_id expects.
    row_items.insert(2 * row, name_item);
    row_items.insert(2 * row, id_item);
    delete_buttons.insert(row, del);
}

// Removes a row from the parallel lists and the table but leaves bindings alone; callers remove
// those, and must read row_id before the row is gone.
void VRelevance::DeleteRow(int row) {
    if (row < 0 || row >= row_boxes.size())
        return;
    row_boxes.removeAt(row);
    row_items.removeAt(2 * row);
    // The same index again: once the ID is out, the name has moved into its place.
    row_items.removeAt(2 * row);
    delete_buttons.removeAt(row);
    absent.removeAt(row);
    device_table_->removeRow(row);  // destroys the row's widgets and items
}

void VRelevance::RefreshTableTimeOut() {
    refresh_timer->stop();
    // A copy, so the search is not held up while the table is worked on.
    QList<CardRecord> cards;
    for (const VDeviceInfo& info : directory_->Cards())
        cards.append(RecordOf(info));

    lock->lock();
    // Every row starts as absent and RefreshRow clears the flag for each card the directory has,
    // so what remains set afterwards marks the cards that are gone.
    for (int r = 0; r < absent.size(); ++r)
        absent[r] = true;
    pending_.clear();
    const QHash<QString, int> rows = RowsById();
    for (const CardRecord& card : qAsConst(cards)) {
        const int r = rows.value(card.id, -1);
        if (r >= 0)
            RefreshRow(card, r);
        else
            pending_.append(card);
    }
    for (int r = 0; r < row_boxes.size();) {
        if (absent[r]) {
            const QString id = row_id(r);
            VCardBinding* b = Binding(current, id);
            // An absent row stays while a screen is current and the card either came from that
            // screen's stored list or has no binding there. Other absent rows go, along with the
            // card's entry in each screen's bindings.
            if (current >= 0 && (!b || b->listed)) {
                ++r;
                continue;
            }
            DeleteRow(r);
            for (QList<VCardBinding>& list : bindings)
                RemoveBindings(list, id, true);
        } else {
            ++r;
        }
    }
    for (int r = 0; r < row_boxes.size(); ++r) {
        row_boxes[r]->setEnabled(!absent[r]);
        delete_buttons[r]->setEnabled(absent[r]);
    }
    lock->unlock();
    // Called directly, so the first batch is in the table when this returns; it takes the lock
    // itself, hence the unlock before. Later batches come through fill_timer_.
    AddPendingRows();
}

void VRelevance::AddPendingRows() {
    lock->lock();
    // A screen picked meanwhile may have shown some of these cards already.
    const QHash<QString, int> rows = RowsById();
    QList<CardRecord> fresh;
    // Only cards that need a new row count towards the limit. Sixty new cards come in as 25, 25
    // and 10.
    while (!pending_.isEmpty() && fresh.size() < kRowsPerTurn) {
        const CardRecord card = pending_.takeFirst();
        const int r = rows.value(card.id, -1);
        if (r < 0) {
            fresh.append(card);
            continue;
        }
        RefreshRow(card, r);
        // The refresh set the boxes' state before this card's turn came. If a screen was picked in
        // between, its row was made as absent with a disabled box, which is put right here.
        row_boxes[r]->setEnabled(true);
    }
    AddRows(fresh);
    lock->unlock();
    // Hundreds of new cards come in over several turns of the event loop,
    // which stays free for the user in between.
    if (!pending_.isEmpty()) {
        fill_timer_->start();
        return;
    }
    FitDeviceTable();
    refresh_timer->start(kRefreshMs);
}

void VRelevance::SelectOnClicked() {
    const int row = row_boxes.indexOf(qobject_cast<QCheckBox*>(sender()));
    if (row >= 0)
        DeviceCellClick(row, 0);
}

void VRelevance::SelectDeviceRow(QModelIndex index) {
    const int row = index.row();
    // The box of an absent card is disabled, so a click elsewhere in its row must not change the
    // binding either.
    if (row >= 0 && row < row_boxes.size() && row_boxes[row]->isEnabled())
        DeviceCellClick(row, 0);
}

void VRelevance::DeviceCellClick(int row, int column) {
    if (column != 0 || row < 0 || row >= row_boxes.size())
        return;
    lock->lock();
    QCheckBox* box = row_boxes[row];
    // A tick belongs to a screen, so with none chosen the box is cleared again.
    if (screens.isEmpty() || current < 0) {
        box->setChecked(false);
        lock->unlock();
        return;
    }
    const QString id = row_id(row);
    if (VCardBinding* b = Binding(current, id)) {
        // The binding decides, not the box: a click on the box has flipped the box already, a
        // click elsewhere in the row has not. Flipping the binding and copying it to the box gives
        // the same result for both.
        b->bound = !b->bound;
        box->setChecked(b->bound);
    }
    // Only a new binding is checked against the card's model and size; taking one away needs no
    // check.
    if (!box->isChecked()) {
        lock->unlock();
        return;
    }
    Vl::VNode* screen = screens[current];
    const std::optional<VDeviceInfo> info = directory_->Find(id);
    if (!info) {
        lock->unlock();
        return;
    }
    if (screen->GetAttribute(QStringLiteral("DeviceModel")) != info->model) {
        if (VCardBinding* b = Binding(current, id))
            b->bound = false;
        box->setChecked(false);
        // The lock has to be free before a message box opens. The box runs its own event loop, in
        // which the refresh timer can fire on this same thread, and RefreshTableTimeOut would then
        // wait for the lock forever.
        lock->unlock();
        QMessageBox::warning(this, T("Warning"), T("Screen Models and Device Models do not Match!"),
                             QMessageBox::Ok);
        return;
    }
    const QString sw = screen->GetAttribute(QStringLiteral("width"));
    const QString sh = screen->GetAttribute(QStringLiteral("height"));
    const quint32 dw = info->width, dh = info->height;
    // Equal sizes need no question. For a 640 x 480 screen and a 512 x 480 card the label shows
    // both sizes in red and the user decides; OK keeps the binding.
    if (sw.toInt() == int(dw) && sh.toInt() == int(dh)) {
        lock->unlock();
        return;
    }
    label_->setStyleSheet(QStringLiteral("color: rgb(255,0,0)"));
    label_->setText(T("Screen") + " (" + T("Width") + ", " + T("Height") + "):   (" + sw + ", " + sh +
                    ").   " + T("Device") + " (" + T("Width") + ", " + T("Height") + "):   (" +
                    QString::number(dw) + ", " + QString::number(dh) + ").");
    lock->unlock();
    const int answer =
        QMessageBox::question(this, T("Ask"), T("Whether the size of the display is the benchmark?"),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok) {
        box->setChecked(false);
        if (current >= 0)
            for (VCardBinding& b : bindings[current])
                if (b.id == id)
                    b.bound = false;
    }
    label_->clear();
}

void VRelevance::BadRowDelete() {
    lock->lock();
    // The row whose button was pressed, not the one that happens to hold the
    // keyboard focus.
    const int row = delete_buttons.indexOf(qobject_cast<QPushButton*>(sender()));
    if (row >= 0)
        BadRowDelete(row);
    lock->unlock();
}

// Expects the lock to be held. The entry leaves the screen's stored list at once, without waiting
// for OK, as otherwise the next visit to the screen would bring the row back.
void VRelevance::BadRowDelete(int row) {
    const QString id = row_id(row);
    DeleteRow(row);
    if (current < 0)
        return;
    if (Vl::VList* list = screens[current]->GetList(QStringLiteral("communication"))) {
        QList<Vl::VList::Item*>* items = list->items();
        for (int i = 0; i < items->size(); ++i) {
            if (items->at(i)->value("id") == id) {
                // The list holds plain pointers, so the entry taken out must be deleted here; the
                // step back keeps the entry that moved up from being skipped.
                delete items->takeAt(i--);
            }
        }
    }
    RemoveBindings(bindings[current], id, true);
}

void VRelevance::SaveBindings() {
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    if (screens.isEmpty()) {
        ok_->setEnabled(true);
        cancel_->setEnabled(true);
        close();
        return;
    }
    lock->lock();
    refresh_timer->stop();
    QHash<QString, VDeviceInfo> table;
    // If the directory gives an ID twice, the first record is kept; insert alone would let the
    // last one win.
    for (const VDeviceInfo& card : directory_->Cards())
        if (!table.contains(card.id))
            table.insert(card.id, card);
    StoreCurrentBindings();
    for (int s = 0; s < screens.size(); ++s) {
        // The bindings of a screen never shown were not filled from its stored list and stand at
        // unbound, so going on would delete its stored entries.
        if (!visited[s])
            continue;
        Vl::VList* list = screens[s]->GetList(QStringLiteral("communication"));
        if (!list) {
            list = new Vl::VList(QStringLiteral("communication"));
            screens[s]->SetList(QStringLiteral("communication"), list);
        } else {
            QList<Vl::VList::Item*>* items = list->items();
            for (int i = 0; i < items->size(); ++i) {
                VCardBinding* b = Binding(s, items->at(i)->value("id"));
                // Only entries the user has unbound are deleted. One without a binding stays, and
                // so does a bound one whose card is absent.
                if (b && !b->bound)
                    delete items->takeAt(i--);
            }
        }
        for (const VCardBinding& b : bindings[s]) {
            if (!b.bound)
                continue;
            const auto info = table.constFind(b.id);
            // A bound card that is not in the directory now has no fresh data to write, so its
            // stored entry, if there is one, is left as it was.
            if (info == table.constEnd())
                continue;
            Vl::VList::Item* item = nullptr;
            for (Vl::VList::Item* existing : *list->items())
                if (existing->value("id") == b.id) {
                    item = existing;
                    break;
                }
            // An entry already stored for this ID is overwritten with the directory's data, so
            // saving twice does not add the card twice.
            if (!item)
                item = list->AddItem();
            const CardRecord card = RecordOf(*info);
            const QString values[] = {card.id, card.name, card.ip, card.mac, card.mask, card.gateway};
            for (int k = 0; k < 6; ++k)
                item->insert(QLatin1String(kItemKeys[k]), values[k]);
        }
        list->set_index(0);
    }
    lock->unlock();
    // With WA_DeleteOnClose set, closing also schedules the dialog's deletion, so the lock is
    // released first and nothing follows this call.
    close();
}
