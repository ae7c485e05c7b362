/*
 * Lets the user tick screens and send each to the cards bound to it, with one row per card showing
 * progress and result. set_nodes builds a check box and a tree entry for each screen, and a row
 * for each bound card; the queue knows a row by its key. Send locks the buttons, tells the queue
 * which screens are coming and emits AskSendReady, and the prepared folders then go straight to
 * the queue. The queue answers through RowChanged, RowRemoved and Idle, which redraw a row, drop
 * it and unlock the buttons. When the binding window is destroyed, the rows are matched again to
 * the screens' "communication" lists.
 */
#include "vclustersend.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "vappconfig.h"
#include "vicom.h"
#include "vlist.h"
#include "vnode.h"
#include "vrelevance.h"
#include "vsendqueue.h"
#include "vtranslation.h"
#include "vwindowfit.h"

namespace {

// Kept untranslated, since ShowHint uses the English text as the lookup key.
const char kHint[] = "Click the name of the device for sending information";

// Both overloads look up in the "VClusterSend" context: this one serves literals, the next one
// result texts that are known only at run time.
QString T(const char* text) { return Vl::VTranslation::instance()->translate("VClusterSend", text); }
QString T(const QString& text) { return Vl::VTranslation::instance()->translate("VClusterSend", text); }

// What a row says about its last result, in the user's words.
QString Message(const VSendRow& r) {
    // Only the message goes through translation; the cause is passed on as it came. An empty
    // message is not looked up at all.
    return VICom::ResultLine(r.message.isEmpty() ? QString() : T(r.message), r.cause);
}

// The object name is how code outside the dialog finds the button, as the relay test does with
// "bind_devices", so it must stay the same when the caption changes.
QPushButton* MakeButton(const char* name, const char* text, QWidget* parent) {
    auto* button = new QPushButton(T(text), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

}  // namespace

// The parent is not handed to QDialog, so the dialog is a top-level window that does not die with
// it. It is used for centring and kept in parent_widget.
VClusterSend::VClusterSend(const VDeviceDirectory* directory, QWidget* parent)
    : QDialog(nullptr), directory_(directory), queue_(new VSendQueue(directory, this)) {
    setObjectName(QStringLiteral("VClusterSend"));
    setWindowTitle(T("Cluster Sending"));
    resize(800, 502);
    // Buttons and status line on top, the screens and the send rows below.
    auto* dialog_layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    select_all_button_ = MakeButton("select_all", "All Select", this);
    invert_button_ = MakeButton("invert_selection", "UnSelect", this);
    clear_button_ = MakeButton("clear_selection", "Clear", this);
    bind_button_ = MakeButton("bind_devices", "Device Bind", this);
    send_button_ = MakeButton("send", "Send", this);
    for (QPushButton* b : {select_all_button_, invert_button_, clear_button_, bind_button_, send_button_})
        buttons->addWidget(b);
    connect(select_all_button_, &QPushButton::clicked, this, &VClusterSend::SelectAll);
    connect(invert_button_, &QPushButton::clicked, this, &VClusterSend::InvertSelection);
    connect(clear_button_, &QPushButton::clicked, this, &VClusterSend::ClearSelection);
    connect(bind_button_, &QPushButton::clicked, this, &VClusterSend::OpenBindingDialog);
    connect(send_button_, &QPushButton::clicked, this, &VClusterSend::Send);
    send_info_ = new QLabel(QStringLiteral("TextLabel"), this);
    send_info_->setObjectName(QStringLiteral("send_info"));
    // The status line shows texts that carry card names from the network.
    send_info_->setTextFormat(Qt::PlainText);
    buttons->addStretch(1);
    auto* lists = new QHBoxLayout;
    node_list_ = new QListWidget(this);
    node_list_->setObjectName(QStringLiteral("node_list"));
    node_list_->setMaximumWidth(168);
    process_tree_ = new QTreeWidget(this);
    process_tree_->setObjectName(QStringLiteral("process_tree"));
    lists->addWidget(node_list_);
    lists->addWidget(process_tree_);
    dialog_layout->addLayout(buttons);
    // The status line has the dialog's width to itself: beside the buttons
    // its hint and the longer refusals were cut off at the default font.
    dialog_layout->addWidget(send_info_);
    dialog_layout->addLayout(lists);

    // These two run after the widgets exist, because UiInit writes to the status line and the
    // tree.
    Init();
    UiInit();
    connect(queue_, &VSendQueue::RowChanged, this, &VClusterSend::ShowRow);
    connect(queue_, &VSendQueue::RowRemoved, this, &VClusterSend::DestroyRow);
    connect(queue_, &VSendQueue::Idle, this, &VClusterSend::SetEndSendUI);
    if (parent) {
        parent_widget = parent;
        // Centred over the parent: with a parent at x 100 and 1000 wide, an 800 wide dialog goes
        // to 100 + (1000 - 800) / 2 = 200.
        move(parent->x() + (parent->width() - width()) / 2, parent->y() + (parent->height() - height()) / 2);
    }
    // Closing destroys the dialog, so a caller that wants to read it afterwards must clear this
    // attribute, as the relay test does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    connect(Vl::VTranslation::instance(), SIGNAL(LanguageChanged()), this, SLOT(LanguageTransfer()));
    setFixedWidth(800);
    Vl::GrowToContents(this, QSize(800, 502));
}

VClusterSend::~VClusterSend() {
    // The queue goes with the dialog; its running transfers end unseen.
    disconnect(queue_, nullptr, this, nullptr);
    // The binding window works on this dialog's screens, whose owner may
    // let them go with the dialog.
    if (relevance_) {
        // Disconnected first: otherwise the delete below would emit destroyed and run
        // OnRelevanceClose, which adds and removes rows in a dialog that is going away.
        disconnect(relevance_, nullptr, this, nullptr);
        delete relevance_.data();
    }
    for (VSendItem* row : qAsConst(rows)) {
        // The tree items are not deleted here, as the tree owns them and frees them itself. The
        // row structs belong to this dialog.
        delete row->row_widget;
        delete row;
    }
}

void VClusterSend::Init() {
    // Until set_nodes is called this stays null, and Send, the binding window and NodeHasFocus do
    // nothing.
    nodes = nullptr;
    // Set once NodeHasFocus has opened the binding window by itself, so that it does so at most
    // once per dialog.
    bind_opened = false;
}

void VClusterSend::UiInit() {
    setWindowFlags(Qt::WindowFlags());
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
    ShowHint();
    process_tree_->setColumnCount(2);
    // Nothing is shown in the second column: it takes no room from the rows.
    process_tree_->setColumnHidden(1, true);
    process_tree_->header()->hide();
    // The rows' grey and red texts are drawn over the selection: a light
    // tint of it keeps them readable where the full colour would not.
    QPalette tint = process_tree_->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor full = tint.color(group, QPalette::Highlight);
        const QColor base = tint.color(group, QPalette::Base);
        // Takes 15 parts of the highlight and 85 of the background. A channel of 0 over a
        // background of 255 gives 21675 / 100 = 216, a pale tint.
        const auto mix = [](int a, int b) { return (a * 15 + b * 85) / 100; };
        tint.setColor(group, QPalette::Highlight,
                      QColor(mix(full.red(), base.red()), mix(full.green(), base.green()),
                             mix(full.blue(), base.blue())));
        tint.setColor(group, QPalette::HighlightedText, tint.color(group, QPalette::Text));
    }
    process_tree_->setPalette(tint);
    connect(process_tree_, &QTreeWidget::itemClicked, this, &VClusterSend::OnNodeTreeClicked);
}

void VClusterSend::LanguageTransfer() {}

// Keeps the pointer, not a copy, so the list must outlive its use here and keep its order. Index i
// means the same screen in nodes, screen_boxes and screen_items, and the other methods rely on
// that. Null is ignored.
void VClusterSend::set_nodes(QList<Vl::VNode*>* list) {
    if (!list)
        return;
    nodes = list;
    InitNodeList(nodes);
    InitNodeTree(nodes);
}

void VClusterSend::InitNodeList(QList<Vl::VNode*>* list) {
    for (Vl::VNode* node : *list)
        InsertToNodeList(node);
}

void VClusterSend::InsertToNodeList(Vl::VNode* node) {
    auto* item = new QListWidgetItem(node_list_);
    // The height has to be given by hand, because the item itself is empty and the check box is
    // only laid over it.
    item->setSizeHint(QSize(0, 30));
    auto* box = new QCheckBox(node->GetAttribute(QStringLiteral("name")));
    node_list_->setItemWidget(item, box);
    screen_boxes.append(box);
    // clicked comes from the user's clicks and not from setChecked, so each method that ticks
    // boxes in code must also show or hide the tree entry itself.
    connect(box, &QCheckBox::clicked, this, &VClusterSend::NodeChecked);
}

void VClusterSend::InitNodeTree(QList<Vl::VNode*>* list) {
    for (int i = 0; i < list->size(); ++i)
        InsertToNodeTree(i);
}

void VClusterSend::InsertToNodeTree(int screen) {
    Vl::VNode* node = nodes->at(screen);
    auto* entry = new QTreeWidgetItem(process_tree_);
    entry->setText(0, node->GetAttribute(QStringLiteral("name")));
    screen_items.append(entry);
    if (Vl::VList* list = node->GetList(QStringLiteral("communication"))) {
        for (const Vl::VList::Item* item : *list->items()) {
            // An entry without an id names no card and gets no row. OnRelevanceClose skips the
            // same entries, so both agree on which rows exist.
            if (!item->value("id").isEmpty())
                NewRow(screen, item->value("id"), item->value("name"));
        }
    }
    // Hidden to match its check box, which starts unticked.
    entry->setHidden(true);
}

// Adds the row to the queue and to the tree. The key returned by AddRow is the only link between
// the two, and ItemOf turns it back into the row.
VSendItem* VClusterSend::NewRow(int screen, const QString& id, const QString& name) {
    VSendItem* row = InsertSendItem(screen_items[screen]);
    row->key = queue_->AddRow(screen, id, name);
    row->id_label->setText(id);
    row->name_label->setText(name);
    row->cancel_button->setEnabled(false);
    const int key = row->key;
    connect(row->cancel_button, &QPushButton::clicked, this, [this, key] { queue_->Stop(key); });
    rows.append(row);
    // Comes after the append, since FitRow measures and widens the rows found in the list, and
    // this one must be among them.
    FitRow(row);
    return row;
}

VSendItem* VClusterSend::InsertSendItem(QTreeWidgetItem* screen_item) {
    auto* row = new VSendItem;
    row->screen_item = screen_item;
    row->row_widget = new QWidget;
    // Name, id, bar, size and the cancel button (or the done mark in its
    // place) side by side, the result on a line of its own under them; each
    // as wide as its text, never narrower than the row's first design.
    auto* grid = new QGridLayout(row->row_widget);
    grid->setContentsMargins(8, 8, 8, 4);
    grid->setHorizontalSpacing(10);
    auto label = [](const char* name, int width) {
        auto* l = new QLabel;
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        l->setMinimumWidth(width);
        return l;
    };
    row->name_label = label("", 100);
    row->id_label = label("id", 90);
    row->progress_bar = new QProgressBar;
    row->progress_bar->setObjectName(QStringLiteral("progress"));
    row->progress_bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->progress_bar->setFixedWidth(180);
    row->size_label = label("file size", 40);
    row->cancel_button = new QPushButton(T("Cancel"));
    row->cancel_button->setObjectName(QStringLiteral("cancel"));
    row->cancel_button->setEnabled(false);
    row->cancel_button->setMinimumWidth(70);
    row->finish_mark = new QLabel;
    row->finish_mark->setObjectName(QStringLiteral("finish"));
    row->finish_mark->setFixedSize(20, 20);
    row->finish_mark->setStyleSheet(QStringLiteral("image: url(:/y1.png);"));
    row->finish_mark->hide();
    row->message_label = label("message", 0);
    // Keeps one line of height even while the text is empty, so the row does not jump when a
    // result arrives.
    row->message_label->setMinimumHeight(row->message_label->fontMetrics().height());
    // A result with its cause runs past any screen's width on one line.
    row->message_label->setWordWrap(true);
    grid->addWidget(row->name_label, 0, 0);
    grid->addWidget(row->id_label, 0, 1);
    grid->addWidget(row->progress_bar, 0, 2);
    grid->addWidget(row->size_label, 0, 3);
    grid->addWidget(row->cancel_button, 0, 4);
    // Shares cell (0, 4) with the cancel button, so whoever shows one has to hide the other;
    // ShowRow does this on each change of state.
    grid->addWidget(row->finish_mark, 0, 4, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(row->message_label, 1, 0, 1, 5);
    // Column 5 holds no widget. It takes up the spare width, so the columns before it stay packed
    // to the left.
    grid->setColumnStretch(5, 1);

    row->item = new QTreeWidgetItem(screen_item);
    // The tree takes ownership of the widget, and the item must already be in the tree for this to
    // work.
    process_tree_->setItemWidget(row->item, 0, row->row_widget);
    return row;
}

void VClusterSend::NodeChecked() {
    auto* box = qobject_cast<QCheckBox*>(sender());
    // Gives -1 when the sender is not one of the boxes, and nothing is changed then.
    const int i = screen_boxes.indexOf(box);
    if (i < 0)
        return;
    screen_items[i]->setHidden(!box->isChecked());
    if (box->isChecked())
        screen_items[i]->setExpanded(true);
}

void VClusterSend::SelectAll() {
    for (int i = 0; i < screen_boxes.size(); ++i) {
        screen_boxes[i]->setChecked(true);
        screen_items[i]->setHidden(false);
        screen_items[i]->setExpanded(true);
    }
}

void VClusterSend::InvertSelection() {
    for (int i = 0; i < screen_boxes.size(); ++i) {
        // Read before the box is changed, as the box, the visibility and the expansion all follow
        // this one value.
        const bool on = !screen_boxes[i]->isChecked();
        screen_boxes[i]->setChecked(on);
        screen_items[i]->setHidden(!on);
        screen_items[i]->setExpanded(on);
    }
}

void VClusterSend::ClearSelection() {
    for (int i = 0; i < screen_boxes.size(); ++i) {
        screen_boxes[i]->setChecked(false);
        screen_items[i]->setExpanded(false);
        screen_items[i]->setHidden(true);
    }
}

// Opens the entries of ticked screens but hides none, so an entry that is already visible stays
// so.
void VClusterSend::Relevance() {
    for (int i = 0; i < screen_boxes.size(); ++i) {
        if (screen_boxes[i]->isChecked()) {
            screen_items[i]->setHidden(false);
            screen_items[i]->setExpanded(true);
        }
    }
}

// Locks what could change the selection or the bindings during a send. The rows' own cancel
// buttons are left alone, so a running transfer can still be stopped.
void VClusterSend::SetBeginSendUI() {
    qDebug() << "VClusterSend::SetBeginSendUI";
    for (QPushButton* b : {select_all_button_, invert_button_, clear_button_, bind_button_, send_button_})
        b->setEnabled(false);
    for (QCheckBox* box : screen_boxes)
        box->setEnabled(false);
}

// Reached through the queue's Idle signal, or straight from Send when there is nothing to wait
// for.
void VClusterSend::SetEndSendUI() {
    qDebug() << "VClusterSend::SetEndSendUI";
    for (QPushButton* b : {select_all_button_, invert_button_, clear_button_, bind_button_, send_button_})
        b->setEnabled(true);
    for (QCheckBox* box : screen_boxes)
        box->setEnabled(true);
    emit SendIdle();
}

// Starts a send of the ticked screens. It returns before locking when there are no screens,
// because no Idle would be sure to follow and unlock the buttons.
void VClusterSend::Send() {
    if (!nodes || nodes->isEmpty())
        return;
    SetBeginSendUI();
    // A row's result shown there belongs to the send before.
    ShowHint();
    QList<Vl::VNode*> asked;
    QList<int> indexes;
    for (int i = 0; i < screen_boxes.size(); ++i) {
        if (screen_boxes[i]->isChecked()) {
            asked.append(nodes->at(i));
            indexes.append(i);
        }
    }
    // A row's last result belongs to the send before: while its screen's
    // files are made anew, which may take a while or be cancelled, the row
    // shows none.
    for (VSendItem* row : qAsConst(rows)) {
        const VSendRow r = queue_->Row(row->key);
        if (!indexes.contains(r.screen) || r.state == VSendRow::kSending || r.state == VSendRow::kQueued)
            continue;
        // Makes the next result count as a change of state in ShowRow. Were it left at kFailed, a
        // second failure would take the same-state path and keep the black set below instead of
        // turning red.
        row->shown = VSendRow::kIdle;
        row->message_label->clear();
        row->progress_bar->setValue(0);
        row->finish_mark->hide();
        SetRowColour(row, QStringLiteral("color:black"), QStringLiteral("rgb(40,200,80)"));
    }
    // Must come before the signal: a directly connected receiver may hand over prepared screens
    // while the emit is still running, as the relay test's host does, and the queue has to expect
    // them by then.
    queue_->BeginSend(indexes);
    if (!asked.isEmpty())
        emit AskSendReady(asked);
    else if (queue_->running_count() == 0)
        SetEndSendUI();
}

int VClusterSend::running_count() const { return queue_->running_count(); }

int VClusterSend::pending_count() const { return queue_->pending_count(); }

// Picks the unit by dividing until the value falls below 1, and drops the fraction. 500 gives
// "500Byte" and 1536 gives "1KB".
QString VClusterSend::SizeText(quint64 size) {
    double k = size / 1024.0;
    if (k < 1)
        return QString::number(size) + QStringLiteral("Byte");
    int n = 0;
    while (k >= 1) {
        k /= 1024;
        ++n;
    }
    // Undoes the last division of the loop. For 5000000 bytes k goes 4882.8, 4.77, 0.00466 with n
    // = 2, and 1024 * 0.00466 is cut to 4, hence "4MB".
    const QString number = QString::number(qint64(1024 * k));
    switch (n) {
    case 1:
        return number + QStringLiteral("KB");
    case 2:
        return number + QStringLiteral("MB");
    case 3:
        return number + QStringLiteral("GB");
    default:
        return number;
    }
}

unsigned VClusterSend::GetFileSize(const QString& folder) { return VSendQueue::FolderSize(folder); }

// Gives null for a key whose row is already gone; ShowRow and DestroyRow both count on that.
VSendItem* VClusterSend::ItemOf(int key) const {
    for (VSendItem* row : rows)
        if (row->key == key)
            return row;
    return nullptr;
}

// Brings one row in line with the queue. Size, progress and a repeated failure are handled on
// every call; the switch below runs only when the state differs from row->shown, the state last
// drawn.
void VClusterSend::ShowRow(int key) {
    VSendItem* row = ItemOf(key);
    if (!row)
        return;
    const VSendRow r = queue_->Row(key);
    // The size of what this try sends: none for a screen not prepared.
    const QString size = r.sized ? SizeText(r.bytes) : QString();
    bool refit = false;
    if (row->size_label->text() != size) {
        row->size_label->setText(size);
        refit = true;
    }
    if (r.state == VSendRow::kSending && row->progress_bar->value() != r.progress)
        row->progress_bar->setValue(r.progress);
    // A failure after a failure (the next send's screen not prepared) is
    // news of its own: its words and bar replace the earlier one's.
    if (r.state == row->shown && r.state == VSendRow::kFailed) {
        if (row->message_label->text() != Message(r)) {
            row->message_label->setText(Message(r));
            refit = true;
        }
        if (row->progress_bar->value() != r.progress)
            row->progress_bar->setValue(r.progress);
    }
    if (refit)
        FitRow(row);
    // Progress reports end here, so the style sheets are not set again for each of them.
    if (r.state == row->shown)
        return;
    row->shown = r.state;
    switch (r.state) {
    case VSendRow::kQueued:
        // Only a running send can be stopped.
        row->cancel_button->setEnabled(false);
        row->message_label->clear();
        SetRowColour(row, QStringLiteral("color:black"), QStringLiteral("rgb(40,200,80)"));
        // A new try: what the last one reached no longer holds.
        row->progress_bar->setValue(r.progress);
        break;
    case VSendRow::kSending:
        // The row may come from an earlier result, where the button was hidden and perhaps the
        // mark shown in the same cell.
        row->cancel_button->show();
        row->finish_mark->hide();
        row->cancel_button->setEnabled(true);
        row->progress_bar->setValue(0);
        break;
    case VSendRow::kSent:
        row->message_label->setText(Message(r));
        SetRowColour(row, QStringLiteral("color:gray"), QStringLiteral("gray"));
        row->message_label->setStyleSheet(QStringLiteral("color:gray"));
        // After the new text is in, since a long result wraps and needs a taller row.
        FitRow(row);
        row->cancel_button->hide();
        row->finish_mark->show();
        break;
    case VSendRow::kFailed:
        // Nothing left to stop: a Cancel there would look as if it could.
        row->cancel_button->setEnabled(false);
        row->cancel_button->hide();
        // Nor done: a row sent before whose next screen was not prepared.
        row->finish_mark->hide();
        row->message_label->setText(Message(r));
        SetRowColour(row, QStringLiteral("color:red"), QStringLiteral("red"));
        row->message_label->setStyleSheet(QStringLiteral("color:red"));
        FitRow(row);
        // How far it went, beside why it failed.
        row->progress_bar->setValue(r.progress);
        break;
    default:
        break;
    }
}

// Leaves the message label out, so ShowRow colours it separately for a sent or failed row.
void VClusterSend::SetRowColour(VSendItem* row, const QString& colour, const QString& chunk) {
    for (QWidget* w : {static_cast<QWidget*>(row->name_label), static_cast<QWidget*>(row->id_label),
                       static_cast<QWidget*>(row->size_label), static_cast<QWidget*>(row->cancel_button)})
        w->setStyleSheet(colour);
    row->progress_bar->setStyleSheet(
        QStringLiteral("QProgressBar::chunk{background-color: %1;} QProgressBar{text-align: center;}")
            .arg(chunk));
}

// Widens the shared columns, then the tree and the dialog if needed, and last sets this row's
// height. The steps build on each other: the row's width hint is right only once the column widths
// are set.
void VClusterSend::FitRow(VSendItem* row) {
    // Names, ids and sizes line up from row to row, each column as wide as
    // its widest text.
    for (QLabel* VSendItem::*column :
         {&VSendItem::name_label, &VSendItem::id_label, &VSendItem::size_label}) {
        // Starting from the present minimum means a column only grows. With a minimum of 100 and
        // texts 80 and 130 wide, every row gets 130, and keeps it after the wider row has gone.
        int widest = (row->*column)->minimumWidth();
        for (const VSendItem* r : rows)
            widest = qMax(widest, (r->*column)->sizeHint().width());
        for (VSendItem* r : rows)
            (r->*column)->setMinimumWidth(widest);
    }
    // The rows sit one level in, under their screen's entry.
    const int needed = row->row_widget->sizeHint().width() + 2 * process_tree_->indentation();
    if (process_tree_->columnWidth(0) < needed) {
        process_tree_->setColumnWidth(0, needed);
        // Room for the frame on both sides and a vertical scroll bar is added, so that these do
        // not eat into the width the rows need.
        process_tree_->setMinimumWidth(
            needed + 2 * process_tree_->frameWidth() +
            style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, process_tree_));
        Vl::GrowToContents(this, QSize(800, 502));
    }
    // A wrapped cause takes the lines it needs at the width it is given.
    QLabel* message = row->message_label;
    // Falls back to the label's own hint while it has no usable width from the layout.
    const int width = message->width() > 1 ? message->width() : message->sizeHint().width();
    QSize hint = row->row_widget->sizeHint();
    // Adds only the height the hint lacks: where the hint says 16 and the wrapped text needs 48,
    // the row grows by 32. A text that fits adds 0.
    hint.rheight() += qMax(0, message->heightForWidth(width) - message->sizeHint().height());
    row->item->setSizeHint(0, hint);
    // Makes the tree take up the new height at once.
    process_tree_->doItemsLayout();
}

// Repeats a row's result in the status line. It does nothing while a transfer runs, and a click on
// a screen's own entry matches no row and leaves the line as it is.
void VClusterSend::OnNodeTreeClicked(QTreeWidgetItem* item, int) {
    if (queue_->running_count() != 0)
        return;
    for (VSendItem* row : rows) {
        if (row->item != item)
            continue;
        const VSendRow r = queue_->Row(row->key);
        send_info_->setText(Message(r));
        if (r.state == VSendRow::kFailed)
            send_info_->setStyleSheet(QStringLiteral("color:red"));
        else if (r.state == VSendRow::kSent)
            send_info_->setStyleSheet(QStringLiteral("color:gray"));
        return;
    }
}

void VClusterSend::mousePressEvent(QMouseEvent* event) {
    // Both the label's geometry and the event position are in the dialog's coordinates, so they
    // compare directly. A click on the line brings the hint back.
    if (send_info_->geometry().contains(event->pos()))
        ShowHint();
    QDialog::mousePressEvent(event);
}

void VClusterSend::ShowHint() {
    send_info_->setText(T(kHint));
    send_info_->setStyleSheet(QStringLiteral("color:black"));
}

void VClusterSend::closeEvent(QCloseEvent* event) {
    // Stops the transfers before the base class handles the close, after which the dialog may be
    // deleted.
    queue_->StopAll();
    QDialog::closeEvent(event);
}

// Ticks and shows the given screen, then acts on how many cards it has. One card starts a send at
// once, none opens the binding window the first time, and several are only shown, leaving the
// choice to the user. A node not in the list changes no tick.
void VClusterSend::NodeHasFocus(Vl::VNode* node) {
    if (!nodes || !node)
        return;
    const int i = nodes->indexOf(node);
    if (i >= 0) {
        screen_boxes[i]->setChecked(true);
        screen_items[i]->setHidden(false);
        screen_items[i]->setExpanded(true);
        int count = 0;
        for (const VSendRow& row : queue_->Rows())
            if (row.screen == i && !row.leaving)
                ++count;
        if (count == 1) {
            // Sends every ticked screen, not just this one.
            Send();
        } else if (count == 0 && !bind_opened) {
            bind_opened = true;
            OpenRelevance(node);
            // Relevance is not skipped for good: OnRelevanceClose calls it once the binding window
            // is gone.
            return;
        }
    }
    Relevance();
}

// The button opens the window each time, whatever bind_opened says, and starts at the first
// screen.
void VClusterSend::OpenBindingDialog() {
    if (!nodes || nodes->isEmpty())
        return;
    OpenRelevance(nodes->first());
}

void VClusterSend::OpenRelevance(Vl::VNode* current) {
    relevance_ = new VRelevance(directory_, this);
    // Tied to destroyed rather than to hiding, so the rows are matched again only when the window
    // object itself goes.
    connect(relevance_, &QObject::destroyed, this, &VClusterSend::OnRelevanceClose);
    relevance_->set_node(*nodes);
    relevance_->SetCurrentNode(current);
    relevance_->show();
}

// Matches the rows to the edited bindings. If a screen had cards A and B and now has B and C, B
// keeps its row and last result, C gets a new row and A is removed.
void VClusterSend::OnRelevanceClose() {
    if (!nodes)
        return;
    // A copy taken before any change: rows added below are not in it, so the removal loop at the
    // end cannot touch them.
    const QList<VSendRow> before = queue_->Rows();
    QSet<int> kept;
    for (int s = 0; s < nodes->size(); ++s) {
        Vl::VList* list = nodes->at(s)->GetList(QStringLiteral("communication"));
        if (!list)
            continue;
        for (const Vl::VList::Item* item : *list->items()) {
            const QString id = item->value("id");
            if (id.isEmpty())
                continue;
            int found = -1;
            for (const VSendRow& row : before)
                if (row.screen == s && row.id == id && !row.leaving)
                    found = row.key;
            if (found < 0) {
                found = NewRow(s, id, item->value("name"))->key;
                // Hidden for now; Relevance at the end shows it again if the screen is ticked.
                screen_items[s]->setHidden(true);
            }
            kept.insert(found);
        }
    }
    // A row still sending goes once its result is in.
    for (const VSendRow& row : before)
        if (!kept.contains(row.key))
            queue_->RemoveRow(row.key);
    Relevance();
}

// Runs when the queue has let a row go. The row leaves the list first, so no other method can
// reach it while its widget, tree item and struct are deleted.
void VClusterSend::DestroyRow(int key) {
    VSendItem* row = ItemOf(key);
    if (!row)
        return;
    rows.removeOne(row);
    delete row->row_widget;
    delete row->item;
    delete row;
}

// Lists the rows in the dialog's order, with the same message text that ShowRow puts on screen.
QList<VSendRowStatus> VClusterSend::RowStatus() const {
    QList<VSendRowStatus> out;
    for (const VSendItem* item : rows) {
        const VSendRow row = queue_->Row(item->key);
        out.append({row.screen, row.id, row.name, row.state, row.progress, Message(row)});
    }
    return out;
}

// Takes a position in the list, not a queue key, and gives null when out of range. Positions shift
// when an earlier row is removed.
QWidget* VClusterSend::row_widget(int row) const {
    return row >= 0 && row < rows.size() ? rows[row]->row_widget : nullptr;
}

QPushButton* VClusterSend::row_cancel_button(int row) const {
    return row >= 0 && row < rows.size() ? rows[row]->cancel_button : nullptr;
}
