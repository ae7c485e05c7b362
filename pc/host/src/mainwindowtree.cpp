// The project tree: its items, the selection and what it shows (canvas,
// panel, area frame), adding and deleting nodes.
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "canvasview.h"
#include "mainwindow.h"
#include "panelwheel.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vwidgetframe.h"

QTreeWidgetItem* VMainWindow::InsertItem(Vl::VNode* node, QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, node->GetAttribute(QStringLiteral("name")));
    if (Vl::IPcNodePlugin* plugin = plugins_->Find(node->level(), node->type()))
        item->setIcon(0, plugin->icon());
    // Renamed in place (F2, double click) where the node has a name.
    if (node->HaveAttribute(QStringLiteral("name")))
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    nodes_.insert(item, node);
    connect(node, &Vl::VData::AttributeChanged, item->treeWidget(), [item, node](const QString& key) {
        if (key == QLatin1String("name"))
            item->setText(0, node->GetAttribute(key));
    });
    const auto changed = [this] { title_timer_->start(); };
    connect(node, &Vl::VData::AttributeChanged, this, changed);
    connect(node, &Vl::VData::ListChanged, this, changed);
    title_timer_->start();
    for (Vl::VNode* child : node->children())
        InsertItem(child, item);
    item->setExpanded(true);
    return item;
}

QTreeWidgetItem* VMainWindow::ItemOf(Vl::VNode* node) const { return nodes_.key(node, nullptr); }

void VMainWindow::AddScreen(Vl::VNode* screen) {
    screens_.append(screen);
    InsertItem(screen, nullptr);
    // A screen without a file (new, imported) is saved nowhere yet.
    if (!screen->GetShadowAttribute(QStringLiteral("file")).isEmpty())
        saved_.Remember(screen);
    deleted_files_.Added(screen);
}

void VMainWindow::ItemRenamed(QTreeWidgetItem* item, int column) {
    Vl::VNode* node = nodes_.value(item, nullptr);
    if (!node || column != 0)
        return;
    const QString name = node->GetAttribute(QStringLiteral("name"));
    const QString typed = item->text(0).trimmed();
    if (typed.isEmpty() || typed == name) {
        // No name at all is no name: the old one stays.
        if (item->text(0) != name)
            item->setText(0, name);
        return;
    }
    const QString file = node->GetShadowAttribute(QStringLiteral("file"));
    node->SetAttribute(QStringLiteral("name"), typed, false);
    // The screen's panel may give it another name (its file's, when the
    // typed one is taken) and another file, without a notice.
    item->setText(0, node->GetAttribute(QStringLiteral("name")));
    title_timer_->start();
    // A screen's project file follows its name on disk: the user is told.
    const QString moved = node->GetShadowAttribute(QStringLiteral("file"));
    if (moved != file && !file.isEmpty())
        statusBar()->showMessage(tr("The project file %1 was renamed to %2.")
                                     .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(moved)));
}

void VMainWindow::Select(Vl::VNode* node) {
    if (QTreeWidgetItem* item = ItemOf(node))
        tree_->setCurrentItem(item);
}

Vl::VNode* VMainWindow::CurrentNode() const { return nodes_.value(tree_->currentItem(), nullptr); }

Vl::VNode* VMainWindow::CurrentScreen() const {
    Vl::VNode* node = CurrentNode();
    return node ? node->GetRelationNode(Vl::EN_Screen) : (screens_.isEmpty() ? nullptr : screens_.first());
}

void VMainWindow::AddProgram() {
    Vl::VNode* screen = CurrentScreen();
    Vl::IPcNodePlugin* plugin = plugins_->Find(Vl::EN_Program, 0);
    if (!screen || !plugin)
        return;
    Vl::VNode* program = plugin->Create();
    screen->AddChild(program);
    InsertItem(program, ItemOf(screen));
    Select(program);
}

void VMainWindow::AddArea(Vl::IPcNodePlugin* plugin) {
    Vl::VNode* node = CurrentNode();
    Vl::VNode* program = node ? node->GetRelationNode(Vl::EN_Program) : nullptr;
    if (!program) {
        QMessageBox::warning(this, tr("Warning"), tr("Select a program first."));
        return;
    }
    Vl::VNode* area = plugin->Create();
    program->AddChild(area);
    InsertItem(area, ItemOf(program));
    Select(area);
}

void VMainWindow::DeleteNode() {
    Vl::VNode* node = CurrentNode();
    if (!node)
        return;
    if (PromptSetting("DeletePrompt")) {
        const QString name = node->GetAttribute(QStringLiteral("name"));
        const QString kind = node->level() == Vl::EN_Screen    ? tr("the screen")
                             : node->level() == Vl::EN_Program ? tr("the program")
                                                               : tr("the area");
        const QString text = node->children().isEmpty()
                                 ? tr("Delete %1 \"%2\"?").arg(kind, name)
                                 : tr("Delete %1 \"%2\" with everything in it?").arg(kind, name);
        if (Vl::VDialogs::Message(this, QMessageBox::Question, tr("Delete"), text,
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    // Area plug-ins give back what its areas hold on these notices, also
    // of areas never shown; their files go once the deletion is saved.
    Vl::VNode* screen = node->GetRelationNode(Vl::EN_Screen);
    const VDeletedFiles::Freed freed = deleted_files_.Deleting(node);
    std::function<void(Vl::VNode*)> notify = [&notify](Vl::VNode* n) {
        if (n->level() == Vl::EN_Area)
            emit n->AttributeChanged(QStringLiteral("DeleteNode"));
        for (Vl::VNode* child : n->children())
            notify(child);
    };
    notify(node);
    ShowPanel(nullptr);
    canvas_->ShowProgram(nullptr, nullptr);
    ShowFrame(nullptr, nullptr);
    // Out of the project before the tree item goes: the tree then selects
    // another node, and the canvas drawn for it must not hold this one.
    if (node->parent())
        node->parent()->RemoveChild(node);
    screens_.removeOne(node);
    QTreeWidgetItem* item = ItemOf(node);
    std::function<void(QTreeWidgetItem*)> forget = [&](QTreeWidgetItem* i) {
        nodes_.remove(i);
        for (int c = 0; c < i->childCount(); ++c)
            forget(i->child(c));
    };
    forget(item);
    delete item;
    saved_.Forget(node);
    failed_saves_.remove(node);
    deleted_files_.Deleted(node, screen, freed);
    delete node;
    title_timer_->start();
}

void VMainWindow::SelectionChanged() {
    Vl::VNode* node = CurrentNode();
    // Looking is no edit: panels and previews write the keys they miss
    // (a program's month page, a clock's image number) when first shown.
    Vl::VNode* screen = node ? node->GetRelationNode(Vl::EN_Screen) : nullptr;
    const bool unchanged = screen && !saved_.Modified(screen);
    ShowCanvas(node ? node->GetRelationNode(Vl::EN_Program) : nullptr);
    ShowPanel(node);
    if (unchanged)
        saved_.Remember(screen);
    title_timer_->start();
}

void VMainWindow::ShowCanvas(Vl::VNode* program) {
    canvas_->ShowProgram(program ? program->GetRelationNode(Vl::EN_Screen) : CurrentScreen(), program);
    ShowFrame(CurrentNode(), canvas_->Select(CurrentNode()));
}

void VMainWindow::ShowPanel(Vl::VNode* node) {
    if (panel_) {
        panel_layout_->removeWidget(panel_);
        panel_->hide();
        panel_->setParent(nullptr);
    }
    panel_ = nullptr;
    Vl::IPcNodePlugin* plugin = node ? plugins_->Find(node->level(), node->type()) : nullptr;
    QWidget* panel = plugin ? plugin->ControlWidget(node) : nullptr;
    if (panel) {
        panel_ = panel;
        panel_layout_->addWidget(panel);
        panel->show();
        wheel_->Calm(panel);
    }
    // Under the panel, as the last row of the dock.
    panel_layout_->removeWidget(frame_selector_);
    panel_layout_->addWidget(frame_selector_);
}

void VMainWindow::ShowFrame(Vl::VNode* node, QWidget* preview) {
    // Previews outlive a selection: the last area's painter goes.
    delete frame_;
    const bool area = node && node->level() == Vl::EN_Area && preview;
    frame_node_ = area ? node : nullptr;
    frame_selector_->setVisible(area);
    if (!area) {
        frame_timer_->stop();
        return;
    }
    frame_control_->Init(node);
    // The selector leaves its lists alone; the window shows the stored choice.
    frame_control_->effects()->setCurrentIndex(qBound(
        0, node->GetAttributeToInt(QStringLiteral("SetEffects")), frame_control_->effects()->count() - 1));
    frame_control_->frames()->setCurrentIndex(qBound(0, node->GetAttributeToInt(QStringLiteral("SetFrame")),
                                                     frame_control_->frames()->count() - 1));
    frame_ = new Vl::VWidgetFrame;
    frame_->setObjectName(QStringLiteral("area_frame"));
    frame_->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame_->setParent(preview);
    frame_->setGeometry(preview->rect());
    frame_->show();
    ApplyFrame();
    frame_timer_->start();
}

void VMainWindow::ApplyFrame() {
    if (!frame_ || !frame_node_)
        return;
    frame_->ModifyEffects(frame_node_->GetAttributeToInt(QStringLiteral("SetEffects")) + 1);
    frame_->LoadImage(frame_node_->GetAttributeToInt(QStringLiteral("SetFrame")) + 1);
    PaintFrame();
}

void VMainWindow::PaintFrame() {
    if (!frame_)
        return;
    QWidget* preview = frame_->parentWidget();
    frame_->setGeometry(preview->rect());
    frame_->raise();
    QPixmap border(preview->size());
    border.fill(Qt::transparent);
    frame_->paint(&border);
}
