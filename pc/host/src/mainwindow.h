// The editor's main window: the project tree (screen > program > area), the
// canvas with the area previews, the node's panel, and the device dialogs.
//
// What a node plug-in gets from the window:
// - Canvas (VCanvasView): selecting a node shows its program on a canvas of
//   the screen's size, each preview placing itself from its own node's keys;
//   the selected area's preview is wrapped by the selection frame. A press
//   on a preview selects its node.
// - Properties dock ("panel_dock", below the canvas, scrolling): the widget
//   ControlWidget(node) returns for the selected node is put into the dock
//   (a vertical layout) and taken out again, never deleted, at the next
//   selection: panels stay their plug-in's.
// - Border frame of a selected area: the frame selector sits under the
//   area's panel, and a painter over the area's preview draws the chosen
//   border ("SetEffects" + 1, "SetFrame" + 1), one step per timer tick.
//
// The title names the current screen's file and marks it while it holds
// unsaved changes. Closing with unsaved screens asks first when the setting
// "SavePrompt" is on, and always while work could not be written; deleting
// a node asks first when "DeletePrompt" is on.
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QKeySequence>
#include <QPointer>
#include <QStringList>

#include <functional>

#include "deletedfiles.h"
#include "pluginregistry.h"
#include "savedstate.h"
#include "sendprep.h"
#include "vscreensetting.h"

class QTreeWidget;
class QTreeWidgetItem;
class QScrollArea;
class VCanvasView;
class VDeviceDirectory;
class VLeftoverSweep;
class VPanelWheel;
class QVBoxLayout;
class QAction;
class QMenu;
class QTimer;
namespace Vl {
class VNode;
class IPcNodePlugin;
class VControFrameWidget;
class VWidgetFrame;
}  // namespace Vl

class VMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Finds cards through directory, which it hands to its device dialogs
    // and which outlives it.
    VMainWindow(VPluginRegistry* plugins, VDeviceDirectory* directory, QWidget* parent = nullptr);
    ~VMainWindow() override;

    // Adds an opened or new screen (the window owns it).
    void AddScreen(Vl::VNode* screen);
    // Opens a screen file; a file already open selects its screen.
    bool OpenFile(const QString& path);
    const QList<Vl::VNode*>& screens() const { return screens_; }
    // What decides, as deletions are saved, which freed files go.
    const VDeletedFiles& deleted_files() const { return deleted_files_; }
    QTreeWidget* tree() const { return tree_; }
    VCanvasView* canvas() const { return canvas_; }
    void Select(Vl::VNode* node);
    // The node selected in the tree, null for none.
    Vl::VNode* CurrentNode() const;
    // Gives the screen a new size and lets every plug-in fit its nodes.
    void ResizeScreen(Vl::VNode* screen, const QSize& size);

public slots:
    void NewScreen();
    void Open();
    void Save();
    void SaveAs();
    void AddProgram();
    void AddArea(Vl::IPcNodePlugin* plugin);
    void DeleteNode();
    // A copy of the selected area or program, with files of its own.
    void Duplicate();
    // The selected screen, or the selected node's program, into a folder
    // with the files it names; Import adds what such a folder holds.
    void Export();
    void Import();
    // The selected screen's files onto a USB stick, for the card to copy.
    void ExportUsb();
    void ScreenSize();
    void Bind();
    void Send();
    // The settings dialogs for a card (not for the project).
    void Brightness();
    void TimeCorrection();
    void ThirdGenerationInfo();
    void RebootPlan();
    // The receiving-card wizard on a card picked from the device table.
    void SmartSetting();
    void BootLogo();
    void NetworkInformation();
    void RemoteServer();
    // The editor's own settings and the About window.
    void SystemSettings();
    void ShowAbout();
    // A new screen from the screen-parameters dialog's result.
    void CreateScreen(const Vl::ScreenSettingInfo& info);
    // Removes what editors stopped while writing left, as the window
    // starts and after each save, beside the window.
    VLeftoverSweep* leftovers() const { return leftovers_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // The first show names the plug-ins the registry refused, and says once
    // which of the editor's folders it cannot write, and why.
    void showEvent(QShowEvent* event) override;

private slots:
    void SelectionChanged();
    void UpdateTitle();
    // A name typed into the tree.
    void ItemRenamed(QTreeWidgetItem* item, int column);
    // Passes the selected area's stored frame choice to its painter.
    void ApplyFrame();
    // One step of the selected area's border, at the preview's size.
    void PaintFrame();
    void DeviceStatus(const QString& id, const QString& name, int status);

private:
    // Whether the editor's setting key ("SavePrompt", "DeletePrompt") asks
    // first; off when unset.
    static bool PromptSetting(const char* key);
    Vl::VNode* CurrentScreen() const;
    // A bind or send window, closed before the screens go.
    void KeepScreenWindow(QWidget* window);
    QTreeWidgetItem* ItemOf(Vl::VNode* node) const;
    QTreeWidgetItem* InsertItem(Vl::VNode* node, QTreeWidgetItem* parent);
    // Rebuilds the canvas with the previews of program (see above).
    void ShowCanvas(Vl::VNode* program);
    // Puts node's panel into the properties dock (see above).
    void ShowPanel(Vl::VNode* node);
    // Puts the frame selector under the panel and a painter over preview
    // when node is an area; hides them otherwise.
    void ShowFrame(Vl::VNode* node, QWidget* preview);
    void BuildMenus();
    // An action of the window in menu; see its definition for what runs
    // before `run`.
    QAction* AddAction(QMenu* menu, const QString& text, const std::function<void()>& run,
                       const QKeySequence& key = QKeySequence(), const char* name = nullptr);
    // Tells what the card will not show of screens, if anything, and asks
    // whether to go on (over parent, else this window); true to go on.
    bool ConfirmUnshown(const QList<Vl::VNode*>& screens, const QString& question, QWidget* parent = nullptr);
    // Writes screen to its file, or to one the user picks (always with
    // choose, else only when it has none); false when not written.
    bool SaveScreen(Vl::VNode* screen, bool choose);
    // The open screen tied to the file at path, however it is spelled.
    Vl::VNode* ScreenOfFile(const QString& path) const;
    // True when the window may close: nothing unsaved, no question asked,
    // or the user saved or discarded the changes. Work that could not be
    // written is asked about whatever "SavePrompt" says.
    bool MaySaveAll();
    // Has the editors write what they hold; false, after saying why, when
    // some of it cannot be written.
    bool WriteEdits();
    // The screen's file name, else its own name.
    QString DisplayName(Vl::VNode* screen) const;

    VPluginRegistry* plugins_;
    VDeviceDirectory* directory_;
    QList<Vl::VNode*> screens_;
    // Bind and send windows: they work on screens_ and go before it.
    QList<QPointer<QWidget>> screen_windows_;
    VSendPreparer preparer_;
    QTreeWidget* tree_ = nullptr;
    VCanvasView* canvas_ = nullptr;
    QWidget* panel_host_ = nullptr;
    QVBoxLayout* panel_layout_ = nullptr;
    QPointer<QWidget> panel_;
    QWidget* frame_selector_ = nullptr;
    Vl::VControFrameWidget* frame_control_ = nullptr;
    // Made for each selected area, it dies with the preview it lies on.
    QPointer<Vl::VWidgetFrame> frame_;
    Vl::VNode* frame_node_ = nullptr;
    QTimer* frame_timer_ = nullptr;
    QHash<QTreeWidgetItem*, Vl::VNode*> nodes_;
    VPanelWheel* wheel_ = nullptr;
    VSavedState saved_;
    VDeletedFiles deleted_files_{&screens_};
    // Documents the plug-ins could not write since the last Save began.
    QStringList write_failures_;
    // The registry's refusals, "file: reason", until the window first shows.
    QStringList refused_;
    // Why the last save of a screen could not write its file, until one
    // does; documents are tried again on their own.
    QHash<Vl::VNode*, QStringList> failed_saves_;
    bool folders_checked_ = false;
    // Why the record of what the editor writes cannot be kept, if so.
    QString record_fault_;
    VLeftoverSweep* leftovers_ = nullptr;
    // Coalesces the title's updates after each change of a node.
    QTimer* title_timer_ = nullptr;
};
