/*
 * Shows one screen node's data in a panel and writes the user's changes to its time switches back
 * to it. SetNode() fills the controls from the node's attributes; after that, clicks and finished
 * edits go to the node, and the node's change notices go to the labels, the card table and the
 * project file's name. Times are stored in UTC but shown and compared in local time. The shared
 * flag listening_ is off while the panel itself changes things, so that its own writes do not come
 * back as new input. A timer from a replaceable clock keeps the "off now" notice current.
 */
#include "vcontrolwidget.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "vl/pc/editorhost.h"
#include "vl/time/vclock.h"

#include "vappconfig.h"
#include "vcorefunctions.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeScreen {

namespace {

// Translation context for the table headers and the conflict message; the other captions are
// looked up under "NodeScreen".
const char kContext[] = "Vl::VNodeScreen::VControlWidget";
// Format of the times stored in the node, used for both reading and writing, so the two must stay
// the same.
const char kTimeFormat[] = "hh:mm:ss";
const char* const kOrdinals[4] = {"first", "second", "third", "fourth"};

// Turns a group index from 0 to 3 into a name numbered from 1: "ts_en_" and 0 give "ts_en_1".
// Controls and attributes share these names.
QString Key(const char* stem, int group) {
    return QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(group + 1);
}

// Milliseconds since midnight; -1 for "no end" (below every time of day).
int Ms(QTime time) { return time.isValid() ? time.msecsSinceStartOfDay() : -1; }

// The off time a group is compared with: a group that does not run forward
// is taken as running 12 hours past its off time, or not at all once that
// would pass midnight.
int ComparedOff(QTime on, QTime off) {
    // A group that runs forward keeps its real off time: 08:00 to 10:00 ends at 10:00.
    if (Ms(on) < Ms(off))
        return Ms(off);
    // 22:00 to 02:00 is compared as ending at 14:00. 23:00 to 13:00 gives -1, and as no on time is
    // below that, the group conflicts with nothing.
    return off.hour() < 12 ? Ms(off) + 12 * 3600 * 1000 : -1;
}

}  // namespace

// The model has to exist before BuildControls() hands it to the table, and the controls before
// Translate() sets their texts.
VControlWidget::VControlWidget(Vl::IEditorHost* host) : host_(host) {
    setObjectName(QStringLiteral("NodeScreen"));
    model_ = new QStandardItemModel(this);
    BuildControls();
    SetClock(nullptr);
    Translate();
}

VControlWidget::~VControlWidget() = default;

// Null selects the system clock. The clock is not owned and is read on each timer tick, so it has
// to stay alive while the panel uses it.
void VControlWidget::SetClock(Vl::VClock* clock) {
    clock_ = clock ? clock : Vl::VClock::System();
    // The old timer belongs to the previous clock; left in place, it would go on triggering the
    // notice check beside the new one.
    delete tips_timer_;
    tips_timer_ = clock_->NewTimer(this);
    connect(tips_timer_, &Vl::VClockTimer::Timeout, this, &VControlWidget::UpdateTimeSwichtTipe);
    tips_timer_->Start(1000);
}

// Creates the controls and then connects them. The object names of the switches and time edits are
// also the node's attribute names, so renaming a control here would change which attribute it
// reads or writes.
void VControlWidget::BuildControls() {
    auto* row = new QHBoxLayout(this);

    info_group_ = new QGroupBox;
    info_group_->setObjectName(QStringLiteral("groupBox"));
    auto* info = new QGridLayout(info_group_);
    device_caption_ = new QLabel;
    device_ = new QLabel;
    device_->setObjectName(QStringLiteral("device"));
    size_caption_ = new QLabel;
    screen_size_ = new QLabel;
    screen_size_->setObjectName(QStringLiteral("screen_size"));
    // These texts come from the node, so any markup in them is shown literally.
    for (QLabel* label : {device_, screen_size_})
        label->setTextFormat(Qt::PlainText);
    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("tableView"));
    table_->setModel(model_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table_->horizontalHeader()->setSortIndicatorShown(false);
    info->addWidget(device_caption_, 0, 0);
    info->addWidget(device_, 0, 1);
    info->addWidget(size_caption_, 1, 0);
    info->addWidget(screen_size_, 1, 1);
    info->addWidget(table_, 2, 0, 1, 2);
    row->addWidget(info_group_);

    switch_group_ = new QGroupBox;
    switch_group_->setObjectName(QStringLiteral("bs_default_group_box_2"));
    auto* column = new QVBoxLayout(switch_group_);
    master_ = new QCheckBox;
    master_->setObjectName(QStringLiteral("en_time_swicht"));
    column->addWidget(master_);
    auto* groups = new QGridLayout;
    on_caption_ = new QLabel;
    on_caption_->setObjectName(QStringLiteral("bs_automatic_tips_2"));
    off_caption_ = new QLabel;
    off_caption_->setObjectName(QStringLiteral("bs_automatic_tips_3"));
    for (QLabel* label : {on_caption_, off_caption_})
        label->setWordWrap(true);
    groups->addWidget(on_caption_, 0, 1);
    groups->addWidget(off_caption_, 0, 2);
    for (int g = 0; g < 4; ++g) {
        use_[g] = new QCheckBox;
        use_[g]->setObjectName(Key("ts_en_", g));
        on_[g] = new QTimeEdit;
        on_[g]->setObjectName(Key("ts_on_", g));
        off_[g] = new QTimeEdit;
        off_[g]->setObjectName(Key("ts_off_", g));
        for (QTimeEdit* edit : {on_[g], off_[g]})
            edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        groups->addWidget(use_[g], g + 1, 0);
        groups->addWidget(on_[g], g + 1, 1);
        groups->addWidget(off_[g], g + 1, 2);
    }
    column->addLayout(groups);
    conflict_tips_ = new QLabel;
    conflict_tips_->setObjectName(QStringLiteral("SwitchWarnTips"));
    off_now_tips_ = new QLabel;
    off_now_tips_->setObjectName(QStringLiteral("time_swicht_tips"));
    // Both notices can carry translated text, which is kept plain too. They are red, and grey when
    // disabled.
    for (QLabel* label : {conflict_tips_, off_now_tips_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAutoFillBackground(true);
        QPalette palette = label->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::WindowText, QColor(255, 0, 0));
        palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(106, 104, 100));
        label->setPalette(palette);
        column->addWidget(label);
    }
    column->addStretch(1);
    row->addWidget(switch_group_);
    row->addStretch(1);

    // clicked is emitted for a user's click but not for setChecked(), so filling the panel or
    // clearing a box in code does not run the handler.
    connect(master_, &QCheckBox::clicked, this, [this] { OnButtuClick(master_); });
    for (int g = 0; g < 4; ++g) {
        QCheckBox* box = use_[g];
        connect(box, &QCheckBox::clicked, this, [this, box] { OnButtuClick(box); });
        // editingFinished comes when the user leaves the field or presses Enter, not from
        // setTime(), so SetNode() can fill the edits without writing to the node.
        for (QTimeEdit* edit : {on_[g], off_[g]})
            connect(edit, &QTimeEdit::editingFinished, this, [this, edit] { OnTimeChange(edit); });
    }
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VControlWidget::Translate);
}

// Runs at construction and on each language change. It empties both notices because their text is
// in the old language; the "off now" notice is worked out again on the next timer tick.
void VControlWidget::Translate() {
    Vl::VTranslation* t = Vl::VTranslation::instance();
    info_group_->setTitle(t->translate("NodeScreen", "Screen Information"));
    device_caption_->setText(t->translate("NodeScreen", "Device Type"));
    size_caption_->setText(t->translate("NodeScreen", "Screen Size"));
    switch_group_->setTitle(t->translate("NodeScreen", "Time Switch"));
    master_->setText(t->translate("NodeScreen", "Use Time Switch"));
    on_caption_->setText(t->translate("NodeScreen", "Power On"));
    off_caption_->setText(t->translate("NodeScreen", "Power Off"));
    for (QCheckBox* box : use_)
        box->setText(t->translate("NodeScreen", "Use"));
    device_->clear();
    screen_size_->clear();
    conflict_tips_->clear();
    off_now_tips_->clear();
    model_->setColumnCount(2);
    model_->setHorizontalHeaderLabels({t->translate(kContext, "Device Name"), t->translate(kContext, "ID")});
    table_->resizeColumnsToContents();
    // The labels were cleared above, so the bound node's values have to be put back.
    if (node_) {
        device_->setText(node_->GetAttribute(QStringLiteral("DeviceModel")));
        ShowSize();
    }
}

// Needs a bound node; callers check node_ first.
void VControlWidget::ShowSize() {
    screen_size_->setText(QStringLiteral("%1 * %2")
                              .arg(node_->GetAttributeToInt(QStringLiteral("width")))
                              .arg(node_->GetAttributeToInt(QStringLiteral("height"))));
}

// Binds a node, or unbinds with null, which leaves the controls as they were and the panel deaf
// until the next binding. Binding can write to the node: the master switch's handler stores the
// switch state, clears the groups if it is off, and FillDeviceTable() may update card names or add
// a missing list.
void VControlWidget::SetNode(Vl::VNode* node) {
    // Off while the controls are filled, so notices caused on the way are not treated as changes.
    listening_ = false;
    node_ = node;
    if (!node)
        return;
    // Binding the same node again adds no second connection. Nodes bound earlier are not
    // disconnected, which is why the handlers compare sender() with node_.
    connect(node, &Vl::VData::AttributeChanged, this, &VControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    connect(node, &Vl::VData::ListChanged, this, &VControlWidget::OnListChanged, Qt::UniqueConnection);
    // The last accepted name; RenameProjectFile() gives it back when a new one is refused.
    name_ = node->GetAttribute(QStringLiteral("name"));
    ShowSize();
    device_->setText(node->GetAttribute(QStringLiteral("DeviceModel")));
    for (int g = 0; g < 4; ++g) {
        const bool used = node->GetAttributeToInt(Key("ts_en_", g)) != 0;
        use_[g]->setChecked(used);
        on_[g]->setEnabled(!used);
        off_[g]->setEnabled(!used);
    }
    master_->setChecked(node->GetAttributeToInt(QStringLiteral("en_time_swicht")) != 0);
    for (int g = 0; g < 4; ++g) {
        for (QTimeEdit* edit : {on_[g], off_[g]}) {
            // The edit's object name is the attribute to read, for example "ts_on_1".
            const QTime utc =
                QTime::fromString(node->GetAttribute(edit->objectName()), QLatin1String(kTimeFormat));
            // A missing or unreadable time shows as midnight UTC.
            edit->setTime(Vl::UTC2Local(utc.isValid() ? utc : QTime(0, 0)));
        }
    }
    FillDeviceTable(true);
    // Must come before the next call, because OnButtuClick() returns at once while listening_ is
    // off.
    listening_ = true;
    // Brings the enabled state of groups and times in line with the master switch. If the switch
    // is off but ts_en_1 was stored as 1, that group is cleared here, in the box and in the node.
    OnButtuClick(master_);
    UpdateTimeSwichtTipe();
}

// Rebuilds the whole table from the node's "communication" list. With refresh_names it also asks
// the host for current card names, stores them in the list and creates a missing list; without it
// the node is only read. Needs a bound node.
void VControlWidget::FillDeviceTable(bool refresh_names) {
    table_->setUpdatesEnabled(false);
    // clear() also drops columns and headers, so both are set again right after it.
    model_->clear();
    model_->setColumnCount(2);
    model_->setHorizontalHeaderLabels({tr("Device Name"), tr("ID")});
    const QHash<QString, QString> names =
        refresh_names && host_ ? host_->CardNames() : QHash<QString, QString>();
    if (Vl::VList* list = node_->GetList(QStringLiteral("communication"))) {
        int row = 0;
        for (Vl::VList::Item* item : *list->items()) {
            const QString id = item->value(QStringLiteral("id"));
            // Empty for a card the host does not know, which then keeps its stored name.
            const QString name = names.value(id);
            // The card's current name, as the search heard it.
            if (!name.isEmpty())
                item->insert(QStringLiteral("name"), name);
            // The model takes ownership of the items.
            model_->setItem(row, 0, new QStandardItem(item->value(QStringLiteral("name"))));
            model_->setItem(row, 1, new QStandardItem(id));
            ++row;
        }
    } else if (refresh_names) {
        node_->SetList(QStringLiteral("communication"), new Vl::VList(QStringLiteral("communication")));
    }
    table_->resizeColumnsToContents();
    table_->resizeRowsToContents();
    table_->setUpdatesEnabled(true);
}

// Stores a click on the master switch or on a group. Turning the master off also clears all four
// groups; turning it on only makes them available.
void VControlWidget::OnButtuClick(QCheckBox* box) {
    if (!listening_ || !node_)
        return;
    listening_ = false;
    if (box == master_) {
        const bool on = master_->isChecked();
        node_->SetAttribute(QStringLiteral("en_time_swicht"), on ? 1 : 0, false);
        for (QCheckBox* use : use_)
            use->setEnabled(on);
        if (!on) {
            for (int g = 0; g < 4; ++g) {
                use_[g]->setChecked(false);
                node_->SetAttribute(Key("ts_en_", g), 0, false);
            }
        }
        // A time can be edited only if its group is available and not in use, so with the master
        // off all eight edits are locked.
        for (QTimeEdit** edits : {on_, off_})
            for (int g = 0; g < 4; ++g)
                edits[g]->setEnabled(!use_[g]->isChecked() && use_[g]->isEnabled());
    } else {
        for (int g = 0; g < 4; ++g) {
            if (use_[g] != box)
                continue;
            // Comes first because it may uncheck the box; the lines after it then lock the times
            // and store the switch from the final state, so a group refused for a conflict is
            // stored as 0.
            CheckGroupConflict(g);
            // Times can change only while their group is not in use.
            on_[g]->setEnabled(!box->isChecked());
            off_[g]->setEnabled(!box->isChecked());
            node_->SetAttribute(Key("ts_en_", g), box->isChecked() ? 1 : 0, false);
        }
    }
    listening_ = true;
}

void VControlWidget::OnTimeChange(QTimeEdit* edit) {
    if (!listening_ || !node_)
        return;
    listening_ = false;
    // The object name picks the attribute. At UTC+8 a local 07:30 is stored as "23:30:00"; the
    // change of day is not kept.
    node_->SetAttribute(edit->objectName(), Vl::Local2UTC(edit->time()).toString(QLatin1String(kTimeFormat)),
                        false);
    listening_ = true;
}

// Two spans overlap if each starts before the other ends. For 22:00 to 02:00 and 13:00 to 23:00
// the first end counts as 14:00: 22:00 < 23:00 and 13:00 < 14:00, so they conflict. Spans that
// only touch do not, and swapping the groups gives the same answer.
bool VControlWidget::GroupsConflict(QTime on1, QTime off1, QTime on2, QTime off2) {
    return Ms(on1) < ComparedOff(on2, off2) && Ms(on2) < ComparedOff(on1, off1);
}

// Both ends count as inside: for 08:00 to 18:00, exactly 18:00:00 is not outside. A group that
// does not run forward is never outside.
bool VControlWidget::IsOutsideGroup(QTime on, QTime off, QTime now) {
    if (!(on < off))
        return false;
    return now < on || now > off;
}

// Compares the clicked group with every other group in use, by the times shown. At the first
// conflict it names both groups and unchecks the clicked one; the other stays in use. Without a
// conflict it hides the message.
void VControlWidget::CheckGroupConflict(int group) {
    for (int other = 0; other < 4; ++other) {
        if (other == group || !use_[other]->isChecked())
            continue;
        if (GroupsConflict(on_[group]->time(), off_[group]->time(), on_[other]->time(),
                           off_[other]->time())) {
            // The finished sentence is the translation key, so each ordered pair of groups needs
            // its own entry, such as "The third group and first group conflict".
            const QString text = QStringLiteral("The %1 group and %2 group conflict")
                                     .arg(QLatin1String(kOrdinals[group]), QLatin1String(kOrdinals[other]));
            conflict_tips_->setText(Vl::VTranslation::instance()->translate(kContext, text));
            conflict_tips_->setVisible(true);
            use_[group]->setChecked(false);
            return;
        }
    }
    conflict_tips_->setVisible(false);
}

// Runs every second and after each binding. The notice appears only if the master switch is on, at
// least one group is in use and the time lies outside every group in use; one group that is not
// outside is enough to leave it empty.
void VControlWidget::UpdateTimeSwichtTipe() {
    off_now_tips_->clear();
    if (!master_->isChecked())
        return;
    const QTime now = clock_->Now().time();
    bool any = false;
    for (int g = 0; g < 4; ++g) {
        if (!use_[g]->isChecked())
            continue;
        any = true;
        if (!IsOutsideGroup(on_[g]->time(), off_[g]->time(), now))
            return;
    }
    if (any)
        off_now_tips_->setText(tr("Attention! Current time the LED screen is set to OFF."));
}

void VControlWidget::OnAttributeChanged(const QString& attribute) {
    // Screens bound earlier stay connected; only the bound one counts.
    if (!listening_ || !node_ || (sender() && sender() != node_.data()))
        return;
    if (attribute == QLatin1String("width") || attribute == QLatin1String("height"))
        ShowSize();
    else if (attribute == QLatin1String("DeviceModel"))
        device_->setText(node_->GetAttribute(attribute));
    else if (attribute == QLatin1String("name"))
        RenameProjectFile();
}

// Makes the project file follow the screen's new name within its own folder. The attribute already
// holds the new name on entry, so each way out either accepts it into name_ or puts the old one
// back.
void VControlWidget::RenameProjectFile() {
    const QString old_path = node_->GetShadowAttribute(QStringLiteral("file"));
    if (old_path.isEmpty()) {
        name_ = node_->GetAttribute(QStringLiteral("name"));
        return;  // never saved: there is no file to follow the name
    }
    // Off because the steps below change "name" themselves, which would start another rename.
    // Every return from here on has to turn it on again.
    listening_ = false;
    const QString folder = QFileInfo(old_path).absolutePath();
    // A refused name gives back the screen's own name, which need not be
    // its file's ("Demo screen" in demo.qvx).
    const QString kept = name_;
    // The name becomes a file name in the project's folder and nothing else.
    const QString typed = node_->GetAttribute(QStringLiteral("name"));
    QString name = typed;
    // Separators become underscores, so "a/b" leads to a_b.qvx and not to a subfolder.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    QString new_path = folder + QLatin1Char('/') + name + QStringLiteral(".qvx");
    qDebug("[%s::%s::%d]filename = [%s]\n", "vcontrolwidget",
           "Vl::VNodeScreen::VControlWidget::OnAttributeChanged", __LINE__, qUtf8Printable(new_path));
    const QString warning = tr("Warning");
    // The screen's name is later cut at the first dot, so something other than spaces must stand
    // before it: "...." fails here. "a_.._b" fails on the "..", and the last test requires the
    // path to resolve to the same folder.
    if (name.section(QLatin1Char('.'), 0, 0).trimmed().isEmpty() || name.contains(QStringLiteral("..")) ||
        QFileInfo(new_path).absolutePath() != folder) {
        node_->SetAttribute(QStringLiteral("name"), kept, false);
        // Both names go into one arg() call, so a "%2" typed by the user is not replaced in turn.
        Vl::VDialogs::Message(
            nullptr, QMessageBox::Warning, warning,
            tr("A screen cannot be named \"%1\"; it keeps the name \"%2\".").arg(typed, kept));
        listening_ = true;
        return;
    }
    // The file already has this name, for example when "Demo screen" in demo.qvx is renamed to
    // "demo". Without this check the file would be found to exist and be moved to a numbered name.
    if (QFileInfo(new_path).absoluteFilePath() == QFileInfo(old_path).absoluteFilePath()) {
        name_ = node_->GetAttribute(QStringLiteral("name"));
        listening_ = true;
        return;
    }
    if (QFileInfo::exists(new_path)) {
        // For a taken c.qvx this gives a free name such as c_1.qvx.
        const QString free_path = Vl::VAppConfig::GetUniqueName(QFileInfo(new_path).absolutePath(),
                                                                QFileInfo(new_path).fileName(), 1);
        Vl::VDialogs::Message(nullptr, QMessageBox::Warning, warning,
                              tr("File") + new_path + tr("exists. Rename to ") + free_path);
        new_path = free_path;
    }
    // QFile::rename() does not overwrite, so if the target has been taken in the meantime it fails
    // and the other branch keeps the old state.
    if (QFile::rename(old_path, new_path)) {
        // The name is taken from the final file name up to its first dot: c_1.qvx gives "c_1" and
        // d.e.qvx gives "d".
        node_->set_name(QFileInfo(new_path).fileName().section(QLatin1Char('.'), 0, 0));
        node_->SetShadowAttribute(QStringLiteral("file"), new_path);
        name_ = node_->GetAttribute(QStringLiteral("name"));
    } else {
        // The file keeps its place and name, "file" keeps naming it, and
        // the screen its name.
        node_->SetAttribute(QStringLiteral("name"), kept, false);
        Vl::VDialogs::Message(nullptr, QMessageBox::Warning, warning,
                              tr("The project file %1 could not be renamed to %2.").arg(old_path, new_path));
    }
    listening_ = true;
}

// Rebuilds the table when the bound node's card list changes. Notices for other lists, from other
// nodes, or for a list the node no longer has are ignored.
void VControlWidget::OnListChanged(const QString& list, int) {
    if (list != QLatin1String("communication") || !node_ || (sender() && sender() != node_.data()) ||
        !node_->HaveList(list))
        return;
    // False, so the rebuild neither writes names into the list nor creates one, and cannot set off
    // a further change notice.
    FillDeviceTable(false);
}

}  // namespace VNodeScreen
}  // namespace Vl
