#include "sendprep.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <memory>

#include "pluginregistry.h"
#include "vclustersend.h"
#include "vappconfig.h"
#include "vnode.h"
#include "vnotify.h"
#include "vxmldataaccess.h"

VSendPreparer::VSendPreparer(const VPluginRegistry* plugins, const QList<Vl::VNode*>* screens,
                             QObject* parent)
    : QObject(parent), plugins_(plugins), screens_(screens), in_use_(&VClusterSend::FolderInUse) {}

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

void CollectVideoAreas(Vl::VNode* node, QList<Vl::VNode*>* areas) {
    for (Vl::VNode* child : node->children()) {
        if (child->level() == Vl::EN_Area && child->type() == 0 && child->children().isEmpty())
            areas->append(child);
        else
            CollectVideoAreas(child, areas);
    }
}

}  // namespace

bool VSendPreparer::WaitForVideos(Vl::VNode* screen) {
    QList<Vl::VNode*> areas;
    CollectVideoAreas(screen, &areas);
    QElapsedTimer clock;
    clock.start();
    bool asked_again = false;
    QString shown;
    for (;;) {
        QStringList waiting;
        bool converting = false;
        for (Vl::VNode* area : areas) {
            // Areas the plug-in has not looked at yet count as waiting.
            if (area->GetShadowAttribute(QStringLiteral("already")) != QLatin1String("1"))
                waiting << area->GetAttribute(QStringLiteral("name"));
            if (area->GetAttributeToInt(QStringLiteral("transcoding")) == 1)
                converting = true;
        }
        if (waiting.isEmpty())
            return true;
        if (!converting) {
            // The converter works through one area at a time: once it is
            // idle the notice starts the next area. Idle right after the
            // notice means nothing more can be converted.
            if (asked_again) {
                error_ = tr("Screen %1 is not sent: the video of %2 could not be converted")
                             .arg(screen->GetAttribute(QStringLiteral("name")),
                                  waiting.join(QStringLiteral(", ")));
                return false;
            }
            asked_again = true;
            emit Vl::VNotify::instance()->SendScreen(screen);
            continue;
        }
        asked_again = false;
        const qint64 left = video_wait_ms_ - clock.elapsed();
        if (left <= 0) {
            error_ =
                tr("Screen %1 is not sent: the conversion of %2 took too long")
                    .arg(screen->GetAttribute(QStringLiteral("name")), waiting.join(QStringLiteral(", ")));
            return false;
        }
        const QString text =
            tr("Waiting for the video conversion of %1").arg(waiting.join(QStringLiteral(", ")));
        if (text != shown)
            emit Status(shown = text);
        // Every run's start and end changes an attribute of its area.
        QEventLoop loop;
        QList<QMetaObject::Connection> wake;
        for (Vl::VNode* area : areas)
            wake << connect(area, &Vl::VData::AttributeChanged, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        loop.exec();
        for (const QMetaObject::Connection& c : wake)
            disconnect(c);
    }
}

void VSendPreparer::GenerateTree(Vl::VNode* node, const QString& folder,
                                 QList<QHash<QString, QString>*>* files) {
    if (Vl::INodePlugin* plugin = plugins_->Find(node->level(), node->type()))
        plugin->Generator(node, folder, files);
    else
        qDebug("[%s::%s::%d] no plug-in for node level %d type %d", "sendprep", __func__, __LINE__,
               int(node->level()), node->type());
    for (Vl::VNode* child : node->children())
        GenerateTree(child, folder, files);
}

bool VSendPreparer::Prepare(Vl::VNode* screen) {
    error_.clear();
    // Plug-ins that render live data (clocks, sensors, sheets) refresh their
    // files on this notice, before anything is copied.
    emit Vl::VNotify::instance()->SendScreen(screen);

    const QString folder = SendFolder(screen);
    // Files of earlier sends (pages, backgrounds, the old screen file) must
    // not travel again: every send starts from an empty folder.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder + QStringLiteral("/sub"))) {
        error_ = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    if (!Generate(screen, folder))
        return false;
    screen->SetShadowAttribute(QStringLiteral("local_path"), folder);
    screen->SetShadowAttribute(QStringLiteral("remote_path"), folder);
    return true;
}

bool VSendPreparer::Generate(Vl::VNode* screen, const QString& folder, bool usb) {
    error_.clear();
    if (!WaitForVideos(screen))
        return false;

    // The generators rewrite file names into send-folder names; they work on
    // a copy so the user's project keeps its own paths.
    Vl::VXmlDataAccess access;
    QByteArray bytes;
    access.WriteNode(screen, bytes);
    std::unique_ptr<Vl::VNode> copy(access.ReadNode(bytes, nullptr));
    if (!copy) {
        error_ = QStringLiteral("cannot copy screen %1").arg(screen->GetAttribute(QStringLiteral("name")));
        return false;
    }
    if (usb)
        copy->SetAttribute(QStringLiteral("ExportUsb"), 1, false);
    QList<QHash<QString, QString>*> files;
    GenerateTree(copy.get(), folder + QLatin1Char('/'), &files);
    qDeleteAll(files);

    if (!access.Write(copy.get(), folder + QStringLiteral("/config.qvx"))) {
        error_ = QStringLiteral("cannot write %1/config.qvx").arg(folder);
        return false;
    }
    return true;
}

void VSendPreparer::PrepareScreens(QList<Vl::VNode*>& screens) {
    // The dialog counts one answer per asked screen; a screen that failed is
    // still answered, and its rows then fail on the missing screen file.
    for (Vl::VNode* screen : QList<Vl::VNode*>(screens)) {
        if (!Prepare(screen)) {
            qWarning("%s", qUtf8Printable(error_));
            emit Status(error_);
        }
        emit ScreenReady(screen);
    }
}
