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

#include "vfilelockvector.h"
#include "vicom.h"
#include "vlist.h"
#include "vnode.h"
#include "vrelevance.h"
#include "vsearchpools.h"
#include "vsendfolder.h"
#include "vtranslation.h"
#include "vwindowfit.h"

namespace {

const int kMaxRunning = 6;
const unsigned kMaxProgramKb = 307200;  // 300 MiB without a USB stick
const char kHint[] = "Click the name of the device for sending information";

QString T(const char* text) { return Vl::VTranslation::instance()->translate("VClusterSend", text); }

// Running transfers per send folder (GUI thread only).
QHash<QString, int>& FolderSends() {
    static QHash<QString, int> sends;
    return sends;
}

void FolderSendEnded(const QString& folder) {
    if (--FolderSends()[folder] <= 0)
        FolderSends().remove(folder);
}

QPushButton* MakeButton(const char* name, const char* text, QWidget* parent) {
    auto* button = new QPushButton(T(text), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

}  // namespace

VClusterSend::VClusterSend(QWidget* parent) : QDialog(nullptr) {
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

    Init();
    UiInit();
    if (parent) {
        parent_widget = parent;
        move(parent->x() + (parent->width() - width()) / 2, parent->y() + (parent->height() - height()) / 2);
    }
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    connect(Vl::VTranslation::instance(), SIGNAL(LanguageChanged()), this, SLOT(LanguageTransfer()));
    setFixedWidth(800);
    Vl::GrowToContents(this, QSize(800, 502));
}

VClusterSend::~VClusterSend() {
    for (VSendItem* row : rows) {
        if (row->state == 1 && row->com) {
            // The transfer thread still reports to this object: it lives on
            // until its result arrives and then goes away by itself.
            VICom* com = row->com;
            const QString folder = row->local_path;
            disconnect(com, nullptr, this, nullptr);
            QObject::connect(com, &VICom::OnSendStatus, com, [com, folder](VICom*, int) {
                FolderSendEnded(folder);
                com->Reset();
                com->deleteLater();
            });
        } else {
            delete row->com;
        }
        delete row->row_widget;
        delete row;
    }
}

void VClusterSend::Init() {
    nodes = nullptr;
    pending = 0;
    running = 0;
    bind_opened = false;
}

void VClusterSend::UiInit() {
    setWindowFlags(Qt::WindowFlags());
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
    send_info_->setText(T(kHint));
    send_info_->setStyleSheet(QStringLiteral("color:black"));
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

void VClusterSend::set_nodes(QList<Vl::VNode*>* list) {
    if (!list)
        return;
    nodes = list;
    for (int i = 0; i < nodes->size(); ++i)
        screen_sizes.append(0);
    InitNodeList(nodes);
    InitNodeTree(nodes);
}

void VClusterSend::InitNodeList(QList<Vl::VNode*>* list) {
    for (Vl::VNode* node : *list)
        InsertToNodeList(node);
}

void VClusterSend::InsertToNodeList(Vl::VNode* node) {
    auto* item = new QListWidgetItem(node_list_);
    item->setSizeHint(QSize(0, 30));
    auto* box = new QCheckBox(node->GetAttribute(QStringLiteral("name")));
    node_list_->setItemWidget(item, box);
    screen_boxes.append(box);
    connect(box, &QCheckBox::clicked, this, &VClusterSend::NodeChecked);
    VScreenState state;
    state.index = screen_states.size();
    screen_states.append(state);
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
            if (!item->value("id").isEmpty())
                NewRow(screen, item->value("id"), item->value("name"));
        }
    }
    entry->setHidden(true);
}

VSendItem* VClusterSend::NewRow(int screen, const QString& id, const QString& name) {
    VSendItem* row = InsertSendItem(screen_items[screen], id);
    row->screen = screen;
    row->id = id;
    row->id_label->setText(id);
    row->name_label->setText(name);
    row->cancel_button->setEnabled(false);
    rows.append(row);
    FitRow(row);
    return row;
}

VSendItem* VClusterSend::InsertSendItem(QTreeWidgetItem* screen_item, const QString& id) {
    auto* row = new VSendItem;
    row->com = new VICom(8870);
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
    row->message_label->setMinimumHeight(row->message_label->fontMetrics().height());
    grid->addWidget(row->name_label, 0, 0);
    grid->addWidget(row->id_label, 0, 1);
    grid->addWidget(row->progress_bar, 0, 2);
    grid->addWidget(row->size_label, 0, 3);
    grid->addWidget(row->cancel_button, 0, 4);
    grid->addWidget(row->finish_mark, 0, 4, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(row->message_label, 1, 0, 1, 5);
    grid->setColumnStretch(5, 1);

    row->item = new QTreeWidgetItem(screen_item);
    process_tree_->setItemWidget(row->item, 0, row->row_widget);
    connect(row->com, qOverload<VICom*, int>(&VICom::SetProcess), this, &VClusterSend::OnProcess);
    connect(row->com, &VICom::OnSendStatus, this, &VClusterSend::OnSendStatus);
    connect(row->cancel_button, &QPushButton::clicked, this, &VClusterSend::OnCancel);
    return row;
}

void VClusterSend::NodeChecked() {
    auto* box = qobject_cast<QCheckBox*>(sender());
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

void VClusterSend::Relevance() {
    for (int i = 0; i < screen_boxes.size(); ++i) {
        if (screen_boxes[i]->isChecked()) {
            screen_items[i]->setHidden(false);
            screen_items[i]->setExpanded(true);
        }
    }
}

void VClusterSend::SetBeginSendUI() {
    qDebug() << "VClusterSend::SetBeginSendUI";
    for (QPushButton* b : {select_all_button_, invert_button_, clear_button_, bind_button_, send_button_})
        b->setEnabled(false);
    for (QCheckBox* box : screen_boxes)
        box->setEnabled(false);
}

void VClusterSend::SetEndSendUI() {
    qDebug() << "VClusterSend::SetEndSendUI";
    for (QPushButton* b : {select_all_button_, invert_button_, clear_button_, bind_button_, send_button_})
        b->setEnabled(true);
    for (QCheckBox* box : screen_boxes)
        box->setEnabled(true);
    emit SendIdle();
}

void VClusterSend::Send() {
    if (!nodes || nodes->isEmpty())
        return;
    SetBeginSendUI();
    for (VScreenState& state : screen_states)
        state.ready = 0;
    QList<Vl::VNode*> asked;
    for (int i = 0; i < screen_boxes.size(); ++i) {
        if (screen_boxes[i]->isChecked()) {
            asked.append(nodes->at(i));
            ++pending;
        }
    }
    if (!asked.isEmpty()) {
        g_file_locks.Init();
        emit AskSendReady(asked);
    } else if (running == 0) {
        SetEndSendUI();
    }
}

void VClusterSend::NodeReady(Vl::VNode* node) {
    if (!nodes)
        return;
    const int index = nodes->indexOf(node);
    if (index < 0)
        return;
    screen_states[index].ready = 1;
    NodeInsertToReadySend(index);
}

QString VClusterSend::SizeText(quint64 size) {
    double k = size / 1024.0;
    if (k < 1)
        return QString::number(size) + QStringLiteral("Byte");
    int n = 0;
    while (k >= 1) {
        k /= 1024;
        ++n;
    }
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

void VClusterSend::NodeInsertToReadySend(int screen) {
    if (screen < 0 || screen >= nodes->size())
        return;
    --pending;
    Vl::VNode* node = nodes->at(screen);
    const QString local_path = node->GetShadowAttribute(QStringLiteral("local_path"));
    const QString remote_path = node->GetShadowAttribute(QStringLiteral("remote_path"));
    const QString model = node->GetAttribute(QStringLiteral("DeviceModel"));
    const unsigned size = GetFileSize(local_path);
    screen_sizes[screen] = size / 1024;
    const QString size_text = SizeText(size);
    g_file_locks.PushName(local_path);
    screen_states[screen].size_text = size_text;

    for (VSendItem* row : rows) {
        if (row->screen != screen)
            continue;
        qDebug() << "device type: " << row->id.left(2) << "node type: " << model;
        if (row->id.left(2) == model) {
            row->size_label->setText(size_text);
            FitRow(row);
            // A row sent before is sent again: the folder was made anew.
            if (row->state != 1) {
                row->state = 0;
                row->local_path = local_path;
                row->remote_path = remote_path;
                row->size_kb = size / 1024;
                qDebug() << row->id << " file size: " << row->size_kb;
                InsertToReadySend(row);
            }
        } else {
            row->state = -2;
            row->message = T("Screen Models and Device Models do not Match!");
            SendFail(row);
        }
    }
    if (pending == 0 && running == 0)
        SetEndSendUI();
}

unsigned VClusterSend::GetFileSize(const QString& folder) {
    // Past 4 GiB the size shows as the largest count, which no card takes.
    return unsigned(std::min<quint64>(SendFolderSize(folder), 0xFFFFFFFFu));
}

bool VClusterSend::FolderInUse(const QString& folder) { return FolderSends().contains(folder); }

void VClusterSend::InsertToReadySend(VSendItem* row) {
    if (!row || row->local_path.isEmpty() || row->state != 0)
        return;
    row->message.clear();
    row->message_label->clear();
    row->name_label->setStyleSheet(QStringLiteral("color:black"));
    row->id_label->setStyleSheet(QStringLiteral("color:black"));
    row->progress_bar->setStyleSheet(QStringLiteral(
        "QProgressBar::chunk{background-color: rgb(40,200,80);} QProgressBar{text-align: center;}"));
    row->size_label->setStyleSheet(QStringLiteral("color:black"));
    row->cancel_button->setStyleSheet(QStringLiteral("color:black"));
    StartQueued(row);
}

bool VClusterSend::StartQueued(VSendItem* row) {
    if (running >= kMaxRunning)
        return false;
    for (VSendItem* other : running_rows)
        if (other->id == row->id)
            return false;
    row->cancel_button->show();
    row->finish_mark->hide();
    row->cancel_button->setEnabled(true);
    row->progress_bar->setValue(0);

    quint32 usb_size = 0;
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    for (const VDeviceInfo* info : *pools->GetDeviceTable()) {
        if (info->id == row->id) {
            usb_size = info->usb_size;
            break;
        }
    }
    pools->UnLockDeviceTable();

    bool refused = false;
    if (usb_size != 0) {
        if (usb_size < row->size_kb) {
            qDebug() << "u disk size: " << usb_size << "file size: " << row->size_kb;
            row->message = T("The Program Content is too Large, U Disk Space is Insufficient");
            refused = true;
        }
    } else if (row->size_kb > kMaxProgramKb) {
        qDebug() << "file size: " << row->size_kb << row->id << rows.size();
        row->message = T("The Program Content is too Large(More Than 300M), Import U Disk to Player");
        refused = true;
    }
    if (refused) {
        SendFail(row);
        if (pending == 0 && running == 0)
            SetEndSendUI();
        return false;
    }
    ++running;
    running_rows.append(row);
    row->state = 1;
    ++FolderSends()[row->local_path];
    row->com->set_id(row->id);
    row->com->SendFile(row->local_path, row->remote_path);
    return true;
}

VSendItem* VClusterSend::RunningRow(VICom* com) const {
    for (VSendItem* row : running_rows)
        if (row->com == com)
            return row;
    return nullptr;
}

void VClusterSend::OnSendStatus(VICom* send_session, int status) {
    VSendItem* row = RunningRow(send_session);
    if (!row)
        return;
    running_rows.removeOne(row);
    --running;
    FolderSendEnded(row->local_path);
    row->com->Reset();
    const char* text = VICom::ResultText(status);
    row->message = text ? T(text) : QString::number(status);
    if (status == 10)
        SendFinish(row);
    else
        SendFail(row);
    if (row->unbound)
        DestroyRow(row);
    // Rows already queued keep their look; only free slots are filled.
    for (int i = 0; i < rows.size() && running < kMaxRunning; ++i)
        if (rows[i]->state == 0)
            StartQueued(rows[i]);
    if (running == 0)
        SetEndSendUI();
}

void VClusterSend::OnProcess(VICom* send_session, int progress) {
    if (progress > 100 || progress < 0)
        return;
    VSendItem* row = RunningRow(send_session);
    if (row && row->state == 1)
        row->progress_bar->setValue(progress);
}

void VClusterSend::SendFail(VSendItem* row) {
    for (QWidget* w : {static_cast<QWidget*>(row->name_label), static_cast<QWidget*>(row->id_label),
                       static_cast<QWidget*>(row->size_label), static_cast<QWidget*>(row->cancel_button),
                       static_cast<QWidget*>(row->message_label)})
        w->setStyleSheet(QStringLiteral("color:red"));
    row->message_label->setText(row->message);
    FitRow(row);
    row->progress_bar->setStyleSheet(
        QStringLiteral("QProgressBar::chunk{background-color: red;} QProgressBar{text-align: center;}"));
    row->progress_bar->setValue(0);
    row->state = 3;
}

void VClusterSend::SendFinish(VSendItem* row) {
    for (QWidget* w : {static_cast<QWidget*>(row->name_label), static_cast<QWidget*>(row->id_label),
                       static_cast<QWidget*>(row->size_label), static_cast<QWidget*>(row->cancel_button),
                       static_cast<QWidget*>(row->message_label)})
        w->setStyleSheet(QStringLiteral("color:gray"));
    row->message_label->setText(row->message);
    FitRow(row);
    row->progress_bar->setStyleSheet(
        QStringLiteral("QProgressBar::chunk{background-color: gray;} QProgressBar{text-align: center;}"));
    row->cancel_button->hide();
    row->finish_mark->show();
    row->state = 2;
}

void VClusterSend::FitRow(VSendItem* row) {
    // Names, ids and sizes line up from row to row, each column as wide as
    // its widest text.
    for (QLabel* VSendItem::*column :
         {&VSendItem::name_label, &VSendItem::id_label, &VSendItem::size_label}) {
        int widest = (row->*column)->minimumWidth();
        for (const VSendItem* r : rows)
            widest = qMax(widest, (r->*column)->sizeHint().width());
        for (VSendItem* r : rows)
            (r->*column)->setMinimumWidth(widest);
    }
    // The rows sit one level in, under their screen's entry.
    const int needed = row->row_widget->sizeHint().width() + 2 * process_tree_->indentation();
    if (process_tree_->columnWidth(0) >= needed)
        return;
    process_tree_->setColumnWidth(0, needed);
    process_tree_->setMinimumWidth(needed + 2 * process_tree_->frameWidth() +
                                   style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, process_tree_));
    Vl::GrowToContents(this, QSize(800, 502));
}

void VClusterSend::OnCancel() {
    // The row whose button was pressed; the keyboard focus may be elsewhere.
    auto* button = qobject_cast<QPushButton*>(sender());
    for (VSendItem* row : running_rows) {
        if (row->cancel_button == button) {
            if (row->state == 1)
                row->com->Stop();
            return;
        }
    }
}

void VClusterSend::OnNodeTreeClicked(QTreeWidgetItem* item, int) {
    if (running != 0)
        return;
    for (VSendItem* row : rows) {
        if (row->item != item)
            continue;
        send_info_->setText(row->message);
        if (row->state == 3)
            send_info_->setStyleSheet(QStringLiteral("color:red"));
        else if (row->state == 2)
            send_info_->setStyleSheet(QStringLiteral("color:gray"));
        return;
    }
}

void VClusterSend::mousePressEvent(QMouseEvent* event) {
    if (send_info_->geometry().contains(event->pos())) {
        send_info_->setText(T(kHint));
        send_info_->setStyleSheet(QStringLiteral("color:black"));
    }
    QDialog::mousePressEvent(event);
}

void VClusterSend::closeEvent(QCloseEvent* event) {
    for (VSendItem* row : rows)
        if (row->state == 1)
            row->com->Stop();
    QDialog::closeEvent(event);
}

void VClusterSend::NodeHasFocus(Vl::VNode* node) {
    if (!nodes || !node)
        return;
    const int i = nodes->indexOf(node);
    if (i >= 0) {
        screen_boxes[i]->setChecked(true);
        screen_items[i]->setHidden(false);
        screen_items[i]->setExpanded(true);
        int count = 0;
        for (VSendItem* row : rows)
            if (row->screen == i)
                ++count;
        if (count == 1) {
            Send();
        } else if (count == 0 && !bind_opened) {
            bind_opened = true;
            OpenRelevance(node);
            return;
        }
    }
    Relevance();
}

void VClusterSend::OpenBindingDialog() {
    if (!nodes || nodes->isEmpty())
        return;
    OpenRelevance(nodes->first());
}

void VClusterSend::OpenRelevance(Vl::VNode* current) {
    relevance_ = new VRelevance(this);
    connect(relevance_, &QObject::destroyed, this, &VClusterSend::OnRelevanceClose);
    relevance_->set_node(*nodes);
    relevance_->SetCurrentNode(current);
    relevance_->show();
}

void VClusterSend::OnRelevanceClose() {
    if (!nodes)
        return;
    QSet<VSendItem*> kept;
    for (int s = 0; s < nodes->size(); ++s) {
        Vl::VList* list = nodes->at(s)->GetList(QStringLiteral("communication"));
        if (!list)
            continue;
        for (const Vl::VList::Item* item : *list->items()) {
            const QString id = item->value("id");
            if (id.isEmpty())
                continue;
            VSendItem* found = nullptr;
            for (VSendItem* row : rows)
                if (row->screen == s && row->id == id && !row->unbound)
                    found = row;
            if (!found) {
                found = NewRow(s, id, item->value("name"));
                found->size_kb = screen_sizes[s];
                screen_items[s]->setHidden(true);
            }
            kept.insert(found);
        }
    }
    for (VSendItem* row : QList<VSendItem*>(rows)) {
        if (kept.contains(row))
            continue;
        if (row->state == 1) {
            // Its transfer still reports here; the row goes when it ends.
            row->unbound = true;
            continue;
        }
        DestroyRow(row);
    }
    Relevance();
}

void VClusterSend::DestroyRow(VSendItem* row) {
    rows.removeOne(row);
    delete row->row_widget;
    delete row->item;
    // May run inside the transfer object's own result signal.
    row->com->deleteLater();
    delete row;
}

QList<VSendRowStatus> VClusterSend::RowStatus() const {
    QList<VSendRowStatus> out;
    for (const VSendItem* row : rows)
        out.append({row->screen, row->id, row->name_label->text(), row->state, row->progress_bar->value(),
                    row->message});
    return out;
}

QWidget* VClusterSend::row_widget(int row) const {
    return row >= 0 && row < rows.size() ? rows[row]->row_widget : nullptr;
}

QPushButton* VClusterSend::row_cancel_button(int row) const {
    return row >= 0 && row < rows.size() ? rows[row]->cancel_button : nullptr;
}
