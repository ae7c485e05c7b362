// The window's menus and the actions in them.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidget>

#include "canvasview.h"
#include "mainwindow.h"
#include "vnode.h"
#include "vnotify.h"
#include "vtestcard.h"
#include "vupdateui.h"

// Fills the menu bar and gives its commands one path from trigger to work: the handler made by
// AddAction emits SaveEdits, then runs the function it was given. Most entries call a slot of the
// window, while the screen test and the firmware upgrade open their dialogs directly. BuildMenus
// reads the plug-ins once and adds the delete action to the tree and the canvas, so the plug-ins
// must be loaded and both widgets made before it runs.
QAction* VMainWindow::AddAction(QMenu* menu, const QString& text, const std::function<void()>& run,
                                const QKeySequence& key, const char* name) {
    QAction* action = menu->addAction(text);
    // An empty sequence, the default and what {} passes, means no shortcut.
    action->setShortcut(key);
    // The object name stays the same in every language, so findChild can look the action up by it;
    // without a name it is left empty.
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
    // Standard keys such as QKeySequence::New take the platform's own binding.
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
    // close() goes through closeEvent, where MaySaveAll can still keep the window open.
    AddAction(
        file, tr("&Quit"), [this] { close(); }, QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QAction* program = AddAction(edit, tr("Add &Program"), [this] { AddProgram(); });
    // Without a program plug-in AddProgram would return without a word, so the entry is greyed out
    // instead.
    program->setEnabled(plugins_->Find(Vl::EN_Program, 0) != nullptr);
    QMenu* areas = edit->addMenu(tr("Add &Area"));
    // Each entry captures its own plug-in pointer, which must stay valid as long as the menu.
    // AddArea puts the new area into the selected node's program and warns when there is none.
    for (Vl::IPcNodePlugin* plugin : plugins_->Areas())
        AddAction(areas, plugin->name(), [this, plugin] { AddArea(plugin); })->setIcon(plugin->icon());
    AddAction(edit, tr("Screen &Size..."), [this] { ScreenSize(); });
    edit->addSeparator();
    // The key text goes through tr(), so a translation can choose another shortcut.
    AddAction(
        edit, tr("D&uplicate"), [this] { Duplicate(); }, QKeySequence(tr("Ctrl+D")), "duplicate_action");
    QAction* remove = AddAction(
        edit, tr("&Delete"), [this] { DeleteNode(); }, QKeySequence::Delete, "delete_action");
    // The key deletes the node only where the node is what is selected: in
    // the tree and on the canvas. In a panel it is the focused widget's (a
    // list's item, a digit), never the whole area.
    remove->setShortcutContext(Qt::WidgetShortcut);
    // A widget shortcut fires only while a widget holding the action has the focus, so both must
    // be given it; the menu entry alone would leave the key dead there.
    tree_->addAction(remove);
    canvas_->addAction(remove);

    QMenu* device = menuBar()->addMenu(tr("&Device"));
    // Bind and Send return at once when no screen is open, though their entries stay enabled.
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
    // Even entries that touch no screen go through AddAction, so opening them also has held edits
    // written.
    AddAction(
        help, tr("&About"), [this] { ShowAbout(); }, {}, "about_action");
}
