#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "about.h"
#include "canvasview.h"
#include "ctiming.h"
#include "thirdgeneration.h"
#include "nodetransfer.h"
#include "panelwheel.h"
#include "project.h"
#include "serversetting.h"
#include "setfixedip.h"
#include "smartsetting.h"
#include "vbootlogo.h"
#include "vbrightsetting.h"
#include "vappconfig.h"
#include "vclustersend.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vnotify.h"
#include "vrebootplan.h"
#include "vwidgetframe.h"
#include "vrelevance.h"
#include "vscreensetting.h"
#include "remoteservices.h"
#include "vdevicedirectory.h"
#include "vsendqueue.h"
#include "vsyssetting.h"
#include "vtestcard.h"
#include "vupdateui.h"
#include "vl/file/vwholefile.h"

namespace {

// What killed editors left (the whole-file writer's temporary files, a USB
// export's folder), as their records name them; another editor's work in
// progress and the user's files stay.
void RemoveLeftovers() {
    for (const QString& path : Vl::VWholeFile::RemoveLeftovers())
        qInfo("removed %s, left by an editor that was stopped while writing", qUtf8Printable(path));
}

}  // namespace

VMainWindow::VMainWindow(VPluginRegistry* plugins, VDeviceDirectory* directory, QWidget* parent)
    : QMainWindow(parent), plugins_(plugins), directory_(directory), preparer_(plugins, &screens_) {
    Vl::VAppConfig::KeepWriteRecord();
    RemoveLeftovers();
    resize(1100, 700);
    title_timer_ = new QTimer(this);
    title_timer_->setSingleShot(true);
    title_timer_->setInterval(0);
    connect(title_timer_, &QTimer::timeout, this, &VMainWindow::UpdateTitle);

    tree_ = new QTreeWidget;
    tree_->setHeaderLabel(tr("Project"));
    tree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &VMainWindow::SelectionChanged);
    connect(tree_, &QTreeWidget::itemChanged, this, &VMainWindow::ItemRenamed);
    auto* tree_dock = new QDockWidget(tr("Project"), this);
    tree_dock->setObjectName(QStringLiteral("project_dock"));
    tree_dock->setWidget(tree_);
    addDockWidget(Qt::LeftDockWidgetArea, tree_dock);

    panel_host_ = new QWidget;
    panel_layout_ = new QVBoxLayout(panel_host_);
    // Panels are wide rows of controls: below the canvas, scrolled rather
    // than squeezing the canvas.
    auto* panel_scroll = new QScrollArea;
    panel_scroll->setObjectName(QStringLiteral("panel_scroll"));
    panel_scroll->setWidgetResizable(true);
    panel_scroll->setWidget(panel_host_);
    auto* panel_dock = new QDockWidget(tr("Properties"), this);
    panel_dock->setObjectName(QStringLiteral("panel_dock"));
    panel_dock->setWidget(panel_scroll);
    addDockWidget(Qt::BottomDockWidgetArea, panel_dock);
    wheel_ = new VPanelWheel(panel_scroll);

    frame_selector_ = new QWidget(panel_host_);
    frame_selector_->hide();
    frame_control_ = new Vl::VControFrameWidget(frame_selector_);
    frame_selector_->setObjectName(QStringLiteral("frame_selector"));
    wheel_->Calm(frame_selector_);
    // The selector stores the choice first (it connected first).
    connect(frame_control_->effects(), QOverload<int>::of(&QComboBox::activated), this,
            &VMainWindow::ApplyFrame);
    connect(frame_control_->frames(), QOverload<int>::of(&QComboBox::activated), this,
            &VMainWindow::ApplyFrame);
    frame_timer_ = new QTimer(this);
    // 10 pixels a step: a running border goes round at 100 pixels a second.
    frame_timer_->setInterval(100);
    connect(frame_timer_, &QTimer::timeout, this, &VMainWindow::PaintFrame);

    canvas_ = new VCanvasView(plugins_);
    canvas_->setObjectName(QStringLiteral("canvas_area"));
    connect(canvas_, &VCanvasView::NodeClicked, this, &VMainWindow::Select);
    connect(canvas_, &VCanvasView::ZoomChanged, this,
            [this](double zoom) { statusBar()->showMessage(tr("Zoom %1%").arg(qRound(zoom * 100)), 3000); });
    setCentralWidget(canvas_);
    BuildMenus();
    const QStringList refused = plugins_->errors();
    if (refused.isEmpty()) {
        statusBar()->showMessage(tr("%1 plug-ins loaded").arg(plugins_->All().size()));
    } else {
        // A plug-in left out leaves its kind of area unmade: the user is
        // told which and why, not only the log.
        statusBar()->showMessage(
            tr("%1 plug-ins loaded, %2 refused").arg(plugins_->All().size()).arg(refused.size()));
        for (const QString& line : refused)
            refused_ << QDir::toNativeSeparators(line);
    }
    connect(directory_, &VDeviceDirectory::DeviceStatusInfo, this, &VMainWindow::DeviceStatus);
    // From the relay client's thread.
    connect(RemoteServices::GetInstance(), &RemoteServices::ConnectBack, this,
            [this](RemoteServices::ErrorCode code) { statusBar()->showMessage(RelayStatusText(code)); });
    // A document an area's editor could not write: said where the user
    // looks, and gathered for the Save that is running, if one is.
    connect(Vl::VNotify::instance(), &Vl::VNotify::WriteFailed, this,
            [this](const QString& path, const QString& reason) {
                const QString text =
                    tr("%1: cannot be written: %2").arg(QDir::toNativeSeparators(path), reason);
                if (!write_failures_.contains(text))
                    write_failures_.append(text);
                statusBar()->showMessage(text);
            });
    // Files an area stopped using go as a deleted area's do.
    connect(Vl::VNotify::instance(), &Vl::VNotify::FilesUnused, &deleted_files_, &VDeletedFiles::Unused);
    connect(&deleted_files_, &VDeletedFiles::HeldBack, this,
            [this](const QString& why) { statusBar()->showMessage(why); });
    UpdateTitle();
}

VMainWindow::~VMainWindow() {
    // A name still being typed is committed as the tree goes: not into a
    // node deleted below.
    disconnect(tree_, nullptr, this, nullptr);
    // The panels belong to their plug-ins, not to this window.
    if (panel_)
        panel_->setParent(nullptr);
    // Previews before their nodes.
    canvas_->ShowProgram(nullptr, nullptr);
    for (const QPointer<QWidget>& w : qAsConst(screen_windows_))
        delete w.data();
    qDeleteAll(screens_);
}

QAction* VMainWindow::AddAction(QMenu* menu, const QString& text, const std::function<void()>& run,
                                const QKeySequence& key, const char* name) {
    QAction* action = menu->addAction(text);
    action->setShortcut(key);
    if (name)
        action->setObjectName(QLatin1String(name));
    // Whatever triggers it (menu, shortcut, tool bar), an edit still held
    // by an area's editor is written first: a shortcut leaves the pointer
    // where it was, and the action would read the document as last saved.
    connect(action, &QAction::triggered, this, [run] {
        emit Vl::VNotify::instance()->SaveEdits();
        run();
    });
    return action;
}

void VMainWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    AddAction(
        file, tr("&New Screen..."), [this] { NewScreen(); }, QKeySequence::New);
    AddAction(
        file, tr("&Open..."), [this] { Open(); }, QKeySequence::Open, "open_action");
    AddAction(
        file, tr("&Save"), [this] { Save(); }, QKeySequence::Save, "save_action");
    AddAction(
        file, tr("Save &As..."), [this] { SaveAs(); }, {}, "save_as_action");
    file->addSeparator();
    AddAction(
        file, tr("&Import..."), [this] { Import(); }, {}, "import_action");
    AddAction(
        file, tr("&Export..."), [this] { Export(); }, {}, "export_action");
    AddAction(
        file, tr("Export to &USB Stick..."), [this] { ExportUsb(); }, {}, "export_usb_action");
    file->addSeparator();
    AddAction(
        file, tr("&Quit"), [this] { close(); }, QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QAction* program = AddAction(edit, tr("Add &Program"), [this] { AddProgram(); });
    program->setEnabled(plugins_->Find(Vl::EN_Program, 0) != nullptr);
    QMenu* areas = edit->addMenu(tr("Add &Area"));
    for (Vl::IPcNodePlugin* plugin : plugins_->Areas())
        AddAction(areas, plugin->name(), [this, plugin] { AddArea(plugin); })->setIcon(plugin->icon());
    AddAction(edit, tr("Screen &Size..."), [this] { ScreenSize(); });
    edit->addSeparator();
    AddAction(
        edit, tr("D&uplicate"), [this] { Duplicate(); }, QKeySequence(tr("Ctrl+D")), "duplicate_action");
    QAction* remove = AddAction(
        edit, tr("&Delete"), [this] { DeleteNode(); }, QKeySequence::Delete, "delete_action");
    // The key deletes the node only where the node is what is selected: in
    // the tree and on the canvas. In a panel it is the focused widget's (a
    // list's item, a digit), never the whole area.
    remove->setShortcutContext(Qt::WidgetShortcut);
    tree_->addAction(remove);
    canvas_->addAction(remove);

    QMenu* device = menuBar()->addMenu(tr("&Device"));
    AddAction(device, tr("Device &Bind..."), [this] { Bind(); });
    AddAction(
        device, tr("&Send..."), [this] { Send(); }, {}, "send_action");
    device->addSeparator();
    AddAction(
        device, tr("B&rightness..."), [this] { Brightness(); }, {}, "brightness_action");
    AddAction(
        device, tr("&Time Correction..."), [this] { TimeCorrection(); }, {}, "time_correction_action");
    AddAction(
        device, tr("3G &Information..."), [this] { ThirdGenerationInfo(); }, {}, "third_generation_action");
    AddAction(
        device, tr("Boot &Logo..."), [this] { BootLogo(); }, {}, "boot_logo_action");
    AddAction(
        device, tr("Screen T&est..."), [this] { (new Vl::VTestcard(directory_, this))->show(); }, {},
        "screen_test_action");
    AddAction(
        device, tr("&Network Information..."), [this] { NetworkInformation(); }, {},
        "network_information_action");
    AddAction(
        device, tr("Remote Ser&ver..."), [this] { RemoteServer(); }, {}, "remote_server_action");
    AddAction(
        device, tr("Reboot &Plan..."), [this] { RebootPlan(); }, {}, "reboot_plan_action");
    AddAction(
        device, tr("&Firmware Upgrade..."), [this] { (new VUpdateUI(directory_, this))->show(); }, {},
        "firmware_action");
    AddAction(
        device, tr("S&mart Setting..."), [this] { SmartSetting(); }, {}, "smart_setting_action");

    QMenu* settings = menuBar()->addMenu(tr("Se&ttings"));
    AddAction(
        settings, tr("&System Settings..."), [this] { SystemSettings(); }, {}, "system_settings_action");

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    AddAction(
        help, tr("&About"), [this] { ShowAbout(); }, {}, "about_action");
}

void VMainWindow::Brightness() { (new Vl::VBrightSetting(directory_, false, this))->show(); }

void VMainWindow::TimeCorrection() { (new CTiming(directory_, this))->show(); }

void VMainWindow::ThirdGenerationInfo() { (new Vl::ThirdGeneration(directory_, this))->show(); }

void VMainWindow::RebootPlan() { (new VRebootplan(directory_, this))->show(); }

void VMainWindow::SmartSetting() { (new VSmartSettingOpener(directory_, this))->show(); }

void VMainWindow::BootLogo() { (new Vl::VBootLogo(directory_, CurrentScreen(), this))->show(); }

void VMainWindow::NetworkInformation() {
    auto* dialog = new Vl::SetFixedIP(directory_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void VMainWindow::RemoteServer() { (new ServerSetting(directory_, this))->show(); }

void VMainWindow::SystemSettings() {
    auto* dialog = new Vl::VSysSetting(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &Vl::VSysSetting::reconnectServer, this, [this] {
        statusBar()->showMessage(tr("Logging in to the relay server again"), 5000);
        StartRelayFromSettings();
    });
    connect(dialog, &Vl::VSysSetting::disconnectServer, this, [this] {
        statusBar()->showMessage(tr("Automatic relay log-in is off"), 5000);
        RemoteServices::GetInstance()->DisconnectFromServer();
    });
    dialog->show();
}

void VMainWindow::ShowAbout() {
    auto* about = new Vl::About(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->show();
}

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
    if (!screen->GetShadowAttribute(QStringLiteral("file")).isEmpty()) {
        saved_.Remember(screen);
        deleted_files_.Known(screen->GetShadowAttribute(QStringLiteral("file")));
    }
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

QString VMainWindow::DisplayName(Vl::VNode* screen) const {
    const QString file = screen->GetShadowAttribute(QStringLiteral("file"));
    if (!file.isEmpty())
        return QFileInfo(file).fileName();
    const QString name = screen->GetAttribute(QStringLiteral("name"));
    return name.isEmpty() ? tr("Untitled") : name;
}

void VMainWindow::UpdateTitle() {
    const QString editor = tr("LED Program Editor");
    Vl::VNode* screen = CurrentScreen();
    if (!screen) {
        setWindowTitle(editor);
        setWindowModified(false);
        return;
    }
    // "[*]" is where Qt puts the modified mark.
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(DisplayName(screen), editor));
    setWindowModified(saved_.Modified(screen));
}

namespace {

bool PromptSetting(const char* key) {
    Vl::VAppConfig::instance();
    return Vl::VAppConfig::s_setting && Vl::VAppConfig::s_setting->value(QLatin1String(key), false).toBool();
}

}  // namespace

bool VMainWindow::MaySaveAll() {
    QList<Vl::VNode*> changed;
    QStringList names;
    // Work that could not be written is asked about whatever the setting:
    // closing would lose it.
    QStringList failed = write_failures_;
    for (Vl::VNode* screen : screens_)
        if (saved_.Modified(screen)) {
            changed << screen;
            names << DisplayName(screen);
            failed += failed_saves_.value(screen);
        }
    failed.removeDuplicates();
    if (failed.isEmpty() && (changed.isEmpty() || !PromptSetting("SavePrompt")))
        return true;
    QString text =
        changed.isEmpty() ? tr("Edits could not be saved. Save them again before closing?")
        : changed.size() == 1
            ? tr("The screen %1 has changes that are not saved. Save them before closing?").arg(names.first())
            : tr("The screens %1 have changes that are not saved. Save them before closing?")
                  .arg(names.join(QStringLiteral(", ")));
    if (!failed.isEmpty())
        text += QStringLiteral("\n\n") + tr("These files could not be written:") + QLatin1Char('\n') +
                failed.join(QLatin1Char('\n'));
    switch (Vl::VDialogs::Message(this, failed.isEmpty() ? QMessageBox::Question : QMessageBox::Warning,
                                  tr("Save"), text,
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
    case QMessageBox::Discard:
        return true;
    case QMessageBox::Save:
        for (Vl::VNode* screen : changed)
            if (!SaveScreen(screen, false))
                return false;
        return !changed.isEmpty() || WriteEdits();
    default:
        return false;
    }
}

void VMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!refused_.isEmpty()) {
        // Over the window, once it is there: a file opened before it shows
        // may hold a box of its own.
        const QString text =
            tr("These plug-ins were not loaded; areas of their kinds can be neither shown nor sent:") +
            QStringLiteral("\n\n") + refused_.join(QLatin1Char('\n'));
        refused_.clear();
        QTimer::singleShot(
            0, this, [this, text] { Vl::VDialogs::Notice(this, QMessageBox::Warning, tr("Warning"), text); });
    }
    if (folders_checked_)
        return;
    folders_checked_ = true;
    // Once the window is there to stand over the message.
    QTimer::singleShot(0, this, [this] {
        const QStringList faults = Vl::VAppConfig::FolderFaults();
        if (faults.isEmpty())
            return;
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"),
                              tr("The editor cannot write to its folders, so the documents, pictures and "
                                 "settings it makes there cannot be kept:\n%1")
                                  .arg(faults.join(QLatin1Char('\n'))));
    });
}

bool VMainWindow::WriteEdits() {
    write_failures_.clear();
    emit Vl::VNotify::instance()->SaveEdits();
    if (write_failures_.isEmpty())
        return true;
    Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), write_failures_.join(QLatin1Char('\n')));
    return false;
}

void VMainWindow::closeEvent(QCloseEvent* event) {
    // The close button, too, takes what an editor still holds; what it
    // cannot write is asked about.
    write_failures_.clear();
    emit Vl::VNotify::instance()->SaveEdits();
    if (MaySaveAll())
        event->accept();
    else
        event->ignore();
}

Vl::VNode* VMainWindow::ScreenOfFile(const QString& path) const {
    const QString key = VProjectFile::FileKey(path);
    for (Vl::VNode* screen : screens_) {
        const QString file = screen->GetShadowAttribute(QStringLiteral("file"));
        if (!file.isEmpty() && VProjectFile::FileKey(file) == key)
            return screen;
    }
    return nullptr;
}

bool VMainWindow::OpenFile(const QString& path) {
    // A second screen of an open file would overwrite the first one's
    // edits when saved: the screen already open is shown instead.
    if (Vl::VNode* open = ScreenOfFile(path)) {
        Select(open);
        statusBar()->showMessage(
            tr("%1 is open already.")
                .arg(QDir::toNativeSeparators(open->GetShadowAttribute(QStringLiteral("file")))),
            5000);
        return true;
    }
    QString error;
    Vl::VNode* screen = VProjectFile::Open(path, *plugins_, &error);
    if (!screen) {
        QMessageBox::warning(this, tr("Warning"), error);
        return false;
    }
    AddScreen(screen);
    Select(screen);
    return true;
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

void VMainWindow::NewScreen() {
    if (!plugins_->Find(Vl::EN_Screen, 0)) {
        QMessageBox::warning(this, tr("Warning"), tr("The screen plug-in is not loaded."));
        return;
    }
    auto* dialog = new Vl::VScreenSetting(directory_, this);
    connect(dialog, &Vl::VScreenSetting::CreateScreen, this, &VMainWindow::CreateScreen);
    dialog->show();
}

void VMainWindow::CreateScreen(const Vl::ScreenSettingInfo& info) {
    Vl::IPcNodePlugin* plugin = plugins_->Find(Vl::EN_Screen, 0);
    if (!plugin)
        return;
    Vl::VNode* screen = plugin->Create();
    screen->SetAttribute(QStringLiteral("DeviceModel"), info.model, false);
    screen->SetAttribute(QStringLiteral("width"), info.width, false);
    screen->SetAttribute(QStringLiteral("height"), info.height, false);
    screen->SetAttribute(QStringLiteral("boot_logo"), info.boot_logo, false);
    AddScreen(screen);
    Select(screen);
}

void VMainWindow::Open() {
    const QStringList paths =
        Vl::VDialogs::OpenFileNames(this, tr("Open Screen"), QString(), tr("Screen files (*.qvx)"));
    for (const QString& path : paths)
        OpenFile(path);
}

void VMainWindow::Save() {
    if (Vl::VNode* screen = CurrentScreen())
        SaveScreen(screen, false);
}

void VMainWindow::SaveAs() {
    if (Vl::VNode* screen = CurrentScreen())
        SaveScreen(screen, true);
}

bool VMainWindow::SaveScreen(Vl::VNode* screen, bool choose) {
    QString path = screen->GetShadowAttribute(QStringLiteral("file"));
    if (choose || path.isEmpty()) {
        path = Vl::VDialogs::SaveFileName(
            this, tr("Save Screen"),
            path.isEmpty() ? screen->GetAttribute(QStringLiteral("name")) + ".qvx" : path,
            tr("Screen files (*.qvx)"));
        if (path.isEmpty())
            return false;
        // Two screens tied to one file would overwrite each other's edits.
        Vl::VNode* other = ScreenOfFile(path);
        if (other && other != screen) {
            Vl::VDialogs::Message(
                this, QMessageBox::Warning, tr("Warning"),
                tr("%1 is the file of the open screen \"%2\": saving there would overwrite that "
                   "screen's file. Save under another name.")
                    .arg(QDir::toNativeSeparators(path), other->GetAttribute(QStringLiteral("name"))));
            return false;
        }
    }
    const QString old_path = screen->GetShadowAttribute(QStringLiteral("file"));
    const QString from =
        (old_path.isEmpty() ? QDir::currentPath() : QFileInfo(old_path).absolutePath()) + QLatin1Char('/');
    write_failures_.clear();
    const VNodeTransfer::Carried carried =
        VNodeTransfer(plugins_).CarryFiles(screen, from, QFileInfo(path).absolutePath() + QLatin1Char('/'));
    QString error;
    QStringList failures;
    if (!carried.error.isEmpty())
        failures.append(carried.error);
    else if (!VProjectFile::Save(screen, path, &error))
        failures.append(error);
    // A Save As that failed leaves the project as it was: its names, its
    // files, its title; the copies it made go again.
    if (!failures.isEmpty()) {
        VNodeTransfer::Uncarry(carried);
        failed_saves_.insert(screen, failures);
    } else {
        failed_saves_.remove(screen);
    }
    // The documents as the editors show them, beside the file as it now is:
    // after a Save As into another folder, into the copies made there.
    emit Vl::VNotify::instance()->SaveEdits();
    failures += write_failures_;
    if (!failures.isEmpty()) {
        // Nothing counts as saved: the title keeps its mark.
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), failures.join(QLatin1Char('\n')));
        UpdateTitle();
        return false;
    }
    saved_.Remember(screen);
    deleted_files_.Saved(screen);
    RemoveLeftovers();
    screen->SetShadowAttribute(QStringLiteral("dirty"), QString());
    UpdateTitle();
    return true;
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
    const QStringList freed = deleted_files_.Deleting(node);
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

void VMainWindow::ScreenSize() {
    Vl::VNode* screen = CurrentScreen();
    if (!screen)
        return;
    Vl::ScreenSettingInfo info;
    info.model = screen->GetAttribute(QStringLiteral("DeviceModel"));
    info.width = screen->GetAttributeToInt(QStringLiteral("width"));
    info.height = screen->GetAttributeToInt(QStringLiteral("height"));
    info.boot_logo = screen->GetAttribute(QStringLiteral("boot_logo"));
    auto* dialog = new Vl::VScreenSetting(directory_, this);
    dialog->SetScreenInfo(info);
    const QPointer<Vl::VNode> target = screen;
    connect(dialog, &Vl::VScreenSetting::CreateScreen, this,
            [this, target](const Vl::ScreenSettingInfo& result) {
                // The screen may have been deleted while the dialog was open.
                if (!target || !screens_.contains(target.data()))
                    return;
                target->SetAttribute(QStringLiteral("DeviceModel"), result.model, false);
                target->SetAttribute(QStringLiteral("boot_logo"), result.boot_logo, false);
                ResizeScreen(target, QSize(result.width, result.height));
            });
    dialog->show();
}

void VMainWindow::ResizeScreen(Vl::VNode* screen, const QSize& size) {
    const QSize old_size(screen->GetAttributeToInt(QStringLiteral("width")),
                         screen->GetAttributeToInt(QStringLiteral("height")));
    if (old_size == size)
        return;
    screen->SetAttribute(QStringLiteral("width"), size.width(), false);
    screen->SetAttribute(QStringLiteral("height"), size.height(), false);
    for (Vl::IPcNodePlugin* plugin : plugins_->All())
        plugin->ResizeNodeContent(old_size, size, screen);
    SelectionChanged();
}

void VMainWindow::DeviceStatus(const QString& id, const QString& name, int status) {
    if (status == 1)
        statusBar()->showMessage(tr("Card %1 (%2) found").arg(id, name), 5000);
    else if (status == 2)
        statusBar()->showMessage(tr("Card %1 (%2) gone").arg(id, name), 5000);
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

void VMainWindow::KeepScreenWindow(QWidget* window) {
    screen_windows_.removeAll(nullptr);
    screen_windows_ << window;
}

void VMainWindow::Bind() {
    if (screens_.isEmpty())
        return;
    auto* dialog = new VRelevance(directory_, this);
    dialog->set_node(screens_);
    dialog->SetCurrentNode(CurrentScreen());
    KeepScreenWindow(dialog);
    dialog->show();
}

void VMainWindow::Send() {
    if (screens_.isEmpty())
        return;
    auto* dialog = new VClusterSend(directory_, this);
    dialog->set_nodes(&screens_);
    VSendQueue* queue = dialog->queue();
    // The warning is about the screens the user picked, once picked. A
    // screen not agreed to is answered without a folder, and its rows say
    // that the user stopped it, not that its files failed.
    connect(dialog, &VClusterSend::AskSendReady, this, [this, dialog, queue](QList<Vl::VNode*>& asked) {
        if (ConfirmUnshown(asked, tr("Send anyway?"), dialog)) {
            preparer_.PrepareScreens(asked);
            return;
        }
        for (Vl::VNode* screen : QList<Vl::VNode*>(asked))
            queue->ScreenReady(int(screens_.indexOf(screen)), QString(),
                               screen->GetAttribute(QStringLiteral("DeviceModel")),
                               tr("Not sent: you answered No to the warning."));
    });
    // The prepared folder goes straight to the dialog's queue.
    connect(&preparer_, &VSendPreparer::ScreenReady, queue,
            [this, queue](Vl::VNode* screen, const QString& folder, const QString& failure) {
                queue->ScreenReady(int(screens_.indexOf(screen)), folder,
                                   screen->GetAttribute(QStringLiteral("DeviceModel")), failure);
            });
    connect(&preparer_, &VSendPreparer::Status, dialog,
            [this](const QString& text) { statusBar()->showMessage(text); });
    KeepScreenWindow(dialog);
    dialog->show();
    dialog->NodeHasFocus(CurrentScreen());
}
