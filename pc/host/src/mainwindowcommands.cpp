// The window's commands on cards and screens: the device dialogs, the
// screen's size, Bind and Send.
#include <QPointer>
#include <QStatusBar>

#include "about.h"
#include "ctiming.h"
#include "mainwindow.h"
#include "remoteservices.h"
#include "serversetting.h"
#include "setfixedip.h"
#include "smartsetting.h"
#include "thirdgeneration.h"
#include "vbootlogo.h"
#include "vbrightsetting.h"
#include "vclustersend.h"
#include "vnode.h"
#include "vrebootplan.h"
#include "vrelevance.h"
#include "vscreensetting.h"
#include "vsendqueue.h"
#include "vsyssetting.h"

// Opens the device and settings dialogs with show(), which returns at once, so their results come
// back later through signals. The card dialogs find their cards through the shared directory_.
// ScreenSize writes its result to the current screen and leaves the refitting to ResizeScreen.
// Bind and Send work on screens_ and register their windows with KeepScreenWindow. In Send the
// dialog asks for screens, preparer_ makes their folders, and the dialog's queue gets each answer
// under the screen's index in screens_.
void VMainWindow::Brightness() { (new Vl::VBrightSetting(directory_, false, this))->show(); }

void VMainWindow::TimeCorrection() { (new CTiming(directory_, this))->show(); }

void VMainWindow::ThirdGenerationInfo() { (new Vl::ThirdGeneration(directory_, this))->show(); }

void VMainWindow::RebootPlan() { (new VRebootplan(directory_, this))->show(); }

void VMainWindow::SmartSetting() { (new VSmartSettingOpener(directory_, this))->show(); }

// CurrentScreen() is null when no screen is open, so the dialog can be handed null here.
void VMainWindow::BootLogo() { (new Vl::VBootLogo(directory_, CurrentScreen(), this))->show(); }

void VMainWindow::NetworkInformation() {
    auto* dialog = new Vl::SetFixedIP(directory_, this);
    // Frees the dialog on close; as a child of the window it would otherwise stay in memory,
    // hidden, until the window goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void VMainWindow::RemoteServer() { (new ServerSetting(directory_, this))->show(); }

void VMainWindow::SystemSettings() {
    auto* dialog = new Vl::VSysSetting(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog only signals; the relay connection itself is changed here, while the dialog may
    // still be open.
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

void VMainWindow::ScreenSize() {
    Vl::VNode* screen = CurrentScreen();
    if (!screen)
        return;
    // The dialog works on a copy of these four values: the screen keeps its own until CreateScreen
    // is emitted.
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
                // Written before ResizeScreen, which returns early for an unchanged size: a new
                // model or logo alone is still stored.
                target->SetAttribute(QStringLiteral("DeviceModel"), result.model, false);
                target->SetAttribute(QStringLiteral("boot_logo"), result.boot_logo, false);
                ResizeScreen(target, QSize(result.width, result.height));
            });
    dialog->show();
}

// The old size is read before the attributes are overwritten, because the plug-ins need both:
// going from 128x64 to 256x64 they get (128, 64) and (256, 64), and find the new size already on
// the screen.
void VMainWindow::ResizeScreen(Vl::VNode* screen, const QSize& size) {
    const QSize old_size(screen->GetAttributeToInt(QStringLiteral("width")),
                         screen->GetAttributeToInt(QStringLiteral("height")));
    if (old_size == size)
        return;
    screen->SetAttribute(QStringLiteral("width"), size.width(), false);
    screen->SetAttribute(QStringLiteral("height"), size.height(), false);
    for (Vl::IPcNodePlugin* plugin : plugins_->All())
        plugin->ResizeNodeContent(old_size, size, screen);
    // The selection is the same, but its canvas and panel must be rebuilt for the new size.
    SelectionChanged();
}

void VMainWindow::KeepScreenWindow(QWidget* window) {
    // A destroyed window leaves a null QPointer behind; dropping those here keeps the list from
    // growing with each opening.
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
    // The dialog gets the address of the live list, not a copy, so it must be gone before screens_
    // is.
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
        // asked refers to the sender's list; looping over a copy stays valid even if an answer
        // changes that list.
        for (Vl::VNode* screen : QList<Vl::VNode*>(asked))
            queue->ScreenReady(int(screens_.indexOf(screen)), QString(),
                               screen->GetAttribute(QStringLiteral("DeviceModel")),
                               tr("Not sent: you answered No to the warning."));
    });
    // The prepared folder goes straight to the dialog's queue.
    connect(&preparer_, &VSendPreparer::ScreenReady, queue,
            [this, queue](Vl::VNode* screen, const QString& folder, const QString& failure) {
                // The queue is this connection's context object: the connection ends with it,
                // while preparer_ lives on with the window. The first open screen is answered as
                // 0, one no longer in screens_ as -1.
                queue->ScreenReady(int(screens_.indexOf(screen)), folder,
                                   screen->GetAttribute(QStringLiteral("DeviceModel")), failure);
            });
    connect(&preparer_, &VSendPreparer::Status, dialog,
            [this](const QString& text) { statusBar()->showMessage(text); });
    KeepScreenWindow(dialog);
    dialog->show();
    dialog->NodeHasFocus(CurrentScreen());
}
