#include "mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMessageBox>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "canvasview.h"
#include "leftoversweep.h"
#include "panelwheel.h"
#include "remoteservices.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vnotify.h"
#include "vwidgetframe.h"
#include "vl/file/vwholefile.h"

bool VMainWindow::PromptSetting(const char* key) {
    Vl::VAppConfig::instance();
    return Vl::VAppConfig::s_setting && Vl::VAppConfig::s_setting->value(QLatin1String(key), false).toBool();
}

VMainWindow::VMainWindow(VPluginRegistry* plugins, VDeviceDirectory* directory, QWidget* parent)
    : QMainWindow(parent), plugins_(plugins), directory_(directory), preparer_(plugins, &screens_) {
    Vl::VAppConfig::KeepWriteRecord(&record_fault_);
    // What killed editors left (the whole-file writer's temporary files, a
    // USB export's folders), as their records name them; another editor's
    // work in progress and the user's files stay. Once the window's loop
    // runs: whoever waits for the sweep's end is listening by then.
    leftovers_ = new VLeftoverSweep(this);
    QTimer::singleShot(0, leftovers_, &VLeftoverSweep::Start);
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
        QString text;
        if (!faults.isEmpty())
            text = tr("The editor cannot write to its folders, so the documents, pictures and "
                      "settings it makes there cannot be kept:\n%1")
                       .arg(faults.join(QLatin1Char('\n')));
        // A folder it cannot write stands for the record's folder in it.
        else if (!record_fault_.isEmpty())
            text = tr("The editor cannot keep its record of the files it is writing, so what it leaves "
                      "behind if it is stopped while writing cannot be told from your own files and "
                      "stays:\n%1")
                       .arg(record_fault_);
        if (!text.isEmpty())
            Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), text);
    });
}

void VMainWindow::DeviceStatus(const QString& id, const QString& name, int status) {
    if (status == 1)
        statusBar()->showMessage(tr("Card %1 (%2) found").arg(id, name), 5000);
    else if (status == 2)
        statusBar()->showMessage(tr("Card %1 (%2) gone").arg(id, name), 5000);
}
