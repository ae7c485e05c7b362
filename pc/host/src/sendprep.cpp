#include "sendprep.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <memory>

#include "pluginregistry.h"
#include "project.h"
#include "removetree.h"
#include "sendcheck.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vnode.h"
#include "vnotify.h"
#include "vsendfolder.h"
#include "vsendqueue.h"
#include "vl/file/vwholefile.h"
#include "vxmldataaccess.h"

VSendPreparer::VSendPreparer(const VPluginRegistry* plugins, const QList<Vl::VNode*>* screens,
                             QObject* parent)
    : QObject(parent), plugins_(plugins), screens_(screens), in_use_(&VSendQueue::FolderInUse) {}

QString VSendPreparer::SendFolder(Vl::VNode* screen) const {
    const int index = screens_ ? screens_->indexOf(screen) : -1;
    const QString leaf = index >= 0 ? QString::number(index) : QStringLiteral("node%1").arg(screen->id());
    const QString base = QDir::cleanPath(Vl::VAppConfig::OutputDir() + QStringLiteral("/send/") + leaf);
    // A folder that transfers still read is left alone: this send gets
    // another one.
    QString folder = base;
    for (int k = 1; in_use_(folder); ++k)
        folder = base + QStringLiteral("-%1").arg(k);
    return folder;
}

namespace {

void CollectNodes(Vl::VNode* node, QList<Vl::VNode*>* nodes) {
    nodes->append(node);
    for (Vl::VNode* child : node->children())
        CollectNodes(child, nodes);
}

// Removes folder and all in it beside the window: a long text's thousands
// of pages take seconds to delete. Cancel stops it at once; what is left
// goes with the next send's removal. False when the folder is not gone
// whole or the user cancelled; *why says why, empty for a Cancel.
bool RemoveFolder(const QString& folder, QString* why) {
    if (!QFileInfo::exists(folder))
        return true;
    bool removed = false;
    const auto outcome = Vl::VBackgroundJob::Run(
        nullptr, VSendPreparer::tr("Removing the files of the last send..."),
        [&](const Vl::VBackgroundJob::CancelFlag& cancel) { removed = RemoveTree(folder, why, cancel); });
    return removed && outcome == Vl::VBackgroundJob::Outcome::kDone;
}

}  // namespace

bool VSendPreparer::Notify(Vl::VNode* screen) {
    // The conversions the notice starts are one piece of work: a Cancel in
    // one of their progress dialogs stops the others and the send.
    const Vl::VBackgroundJob::Group conversions;
    emit Vl::VNotify::instance()->SendScreen(screen);
    if (!conversions.cancelled())
        return true;
    error_ =
        tr("Screen %1: the conversions were cancelled").arg(screen->GetAttribute(QStringLiteral("name")));
    return false;
}

void VSendPreparer::CancelWait() {
    wait_cancelled_ = true;
    if (waiting_)
        waiting_->quit();
}

bool VSendPreparer::WaitUntilReady(Vl::VNode* screen) {
    wait_cancelled_ = false;
    QList<Vl::VNode*> nodes;
    CollectNodes(screen, &nodes);
    QElapsedTimer clock;
    clock.start();
    bool asked_again = false;
    QString shown;
    for (;;) {
        QList<Vl::VNode*> waiting;
        QStringList working, idle;
        for (Vl::VNode* node : nodes) {
            Vl::IPcNodePlugin* plugin = plugins_->Find(node->level(), node->type());
            const Vl::VSendReadiness readiness = plugin ? plugin->ReadyToSend(node) : Vl::VSendReadiness();
            if (readiness.state == Vl::VSendReadiness::kReady)
                continue;
            waiting << node;
            (readiness.state == Vl::VSendReadiness::kWorking ? working : idle) << readiness.waiting_for;
        }
        if (waiting.isEmpty()) {
            // The wait is over: the status bar no longer says it waits.
            if (!shown.isEmpty())
                emit Status(QString());
            return true;
        }
        const QString name = screen->GetAttribute(QStringLiteral("name"));
        if (working.isEmpty()) {
            // Work may wait for its turn: the notice starts what is next.
            // Nothing running right after the notice means nothing can.
            if (asked_again) {
                error_ = tr("Screen %1 is not sent: %2 failed").arg(name, idle.join(QStringLiteral(", ")));
                return false;
            }
            asked_again = true;
            if (!Notify(screen))
                return false;
            continue;
        }
        asked_again = false;
        const QStringList all = working + idle;
        const qint64 left = ready_wait_ms_ - clock.elapsed();
        if (left <= 0) {
            error_ = tr("Screen %1 is not sent: %2 took too long").arg(name, all.join(QStringLiteral(", ")));
            return false;
        }
        const QString text = tr("Waiting for %1").arg(all.join(QStringLiteral(", ")));
        if (text != shown)
            emit Status(shown = text);
        // Work that ends changes an attribute of its node.
        QEventLoop loop;
        QList<QMetaObject::Connection> wake;
        for (Vl::VNode* node : waiting)
            wake << connect(node, &Vl::VData::AttributeChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        waiting_ = &loop;
        if (!wait_cancelled_ && !Vl::VBackgroundJob::Stopped())
            loop.exec();
        waiting_ = nullptr;
        // The editor is ending: no loop waits any more.
        if (Vl::VBackgroundJob::Stopped())
            wait_cancelled_ = true;
        for (const QMetaObject::Connection& c : wake)
            disconnect(c);
        if (wait_cancelled_) {
            // Work that hangs would otherwise go on, and hold up the next try.
            for (Vl::VNode* node : waiting)
                if (Vl::IPcNodePlugin* plugin = plugins_->Find(node->level(), node->type()))
                    plugin->StopWork(node);
            error_ = tr("Screen %1: the wait for %2 was cancelled").arg(name, all.join(QStringLiteral(", ")));
            emit Status(QString());
            return false;
        }
    }
}

Vl::VGenerated VSendPreparer::GenerateTree(Vl::VNode* node, const QString& folder,
                                           QList<QHash<QString, QString>*>* files) {
    if (Vl::IPcNodePlugin* plugin = plugins_->Find(node->level(), node->type())) {
        const Vl::VGenerated made = plugin->Generator(node, folder, files);
        if (!made.ok())
            return made;
    } else {
        qDebug("[%s::%s::%d] no plug-in for node level %d type %d", "sendprep", __func__, __LINE__,
               int(node->level()), node->type());
    }
    for (Vl::VNode* child : node->children()) {
        const Vl::VGenerated made = GenerateTree(child, folder, files);
        if (!made.ok())
            return made;
    }
    return {};
}

bool VSendPreparer::AllMade(Vl::VNode* screen) {
    const QStringList unmade = VSendCheck::Unmade(plugins_, screen);
    if (unmade.isEmpty())
        return true;
    error_ = tr("Screen %1 is not sent: %2")
                 .arg(screen->GetAttribute(QStringLiteral("name")), unmade.join(QStringLiteral("; ")));
    return false;
}

bool VSendPreparer::Prepare(Vl::VNode* screen, QString* made) {
    error_.clear();
    if (!AllMade(screen))
        return false;
    // Plug-ins that render live data (clocks, sensors, sheets) refresh their
    // files on this notice, before anything is copied.
    const bool cancelled = !Notify(screen);

    const QString folder = SendFolder(screen);
    // Files of earlier sends (pages, backgrounds, the old screen file) must
    // not travel again: every send starts from an empty folder.
    QString why;
    if (!RemoveFolder(folder, &why) && !cancelled) {
        const QString name = screen->GetAttribute(QStringLiteral("name"));
        error_ = why.isEmpty() ? tr("Screen %1: the send was cancelled").arg(name)
                               : tr("Screen %1 is not sent: %2").arg(name, why);
        return false;
    }
    if (cancelled)
        return false;
    if (!QDir().mkpath(folder + QStringLiteral("/sub"))) {
        error_ = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // A send's files are made anew for every send: whole, but not synced;
    // the screen file too, when the send records its total in it.
    if (!send_area_)
        send_area_.reset(new Vl::VWholeFile::ScratchFolder(QFileInfo(folder).path()));
    if (!Make(screen, folder, false)) {
        // Nothing of a screen that is not sent stays for the next send to
        // find.
        RemoveFolder(folder, &why);
        return false;
    }
    if (made)
        *made = folder;
    return true;
}

bool VSendPreparer::Generate(Vl::VNode* screen, const QString& folder, bool usb) {
    error_.clear();
    return AllMade(screen) && Make(screen, folder, usb);
}

bool VSendPreparer::Make(Vl::VNode* screen, const QString& folder, bool usb) {
    if (!WaitUntilReady(screen))
        return false;

    // The generators rewrite file names into send-folder names; they work on
    // a copy so the user's project keeps its own paths.
    std::unique_ptr<Vl::VNode> copy = VProjectFile::CopyTree(screen);
    if (!copy) {
        error_ = QStringLiteral("cannot copy screen %1").arg(screen->GetAttribute(QStringLiteral("name")));
        return false;
    }
    if (usb)
        copy->SetAttribute(QStringLiteral("ExportUsb"), 1, false);
    QList<QHash<QString, QString>*> files;
    const Vl::VGenerated made = GenerateTree(copy.get(), folder + QLatin1Char('/'), &files);
    if (!made.ok()) {
        qDeleteAll(files);
        const QString name = screen->GetAttribute(QStringLiteral("name"));
        error_ = made.cancelled ? tr("Screen %1: the generation was cancelled").arg(name)
                 : usb          ? tr("Screen %1 is not exported: %2").arg(name, made.error)
                                : tr("Screen %1 is not sent: %2").arg(name, made.error);
        return false;
    }
    // Files a send carries from where they lie, for the device link; a stick
    // gets them copied into its folder by their generators instead.
    QList<VSendOutsideFile> outside;
    for (const QHash<QString, QString>* entry : files)
        if (!usb && entry->contains(QLatin1String(Vl::kSendFilePath)) &&
            entry->contains(QLatin1String(Vl::kSendFileName)))
            outside.append({entry->value(QLatin1String(Vl::kSendFilePath)),
                            entry->value(QLatin1String(Vl::kSendFileName))});
    qDeleteAll(files);
    QString why;
    if (!WriteSendOutsideFiles(folder, outside, &why)) {
        error_ = QStringLiteral("cannot write the list of outside files: %1").arg(why);
        return false;
    }

    Vl::VXmlDataAccess writer;
    const QString screen_file = folder + QStringLiteral("/config.qvx");
    if (!writer.Write(copy.get(), screen_file)) {
        error_ = QStringLiteral("cannot write %1/config.qvx: %2").arg(folder, writer.ErrorString());
        return false;
    }
    // The card would receive it all, then refuse it.
    const QString too_large = VSendCheck::TooLarge(copy.get(), QFileInfo(screen_file).size());
    if (!too_large.isEmpty()) {
        const QString name = screen->GetAttribute(QStringLiteral("name"));
        error_ = usb ? tr("Screen %1 is not exported: %2").arg(name, too_large)
                     : tr("Screen %1 is not sent: %2").arg(name, too_large);
        return false;
    }
    return true;
}

void VSendPreparer::PrepareScreens(QList<Vl::VNode*>& screens) {
    // Why the last send's screen failed no longer holds.
    emit Status(QString());
    // The dialog counts one answer per asked screen; a screen that failed is
    // still answered, with the reason its rows show.
    for (Vl::VNode* screen : QList<Vl::VNode*>(screens)) {
        QString folder;
        const bool made = Prepare(screen, &folder);
        if (!made) {
            qWarning("%s", qUtf8Printable(error_));
            emit Status(error_);
        }
        emit ScreenReady(screen, folder, made ? QString() : error_);
    }
}
