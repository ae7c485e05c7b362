#include "deletedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <memory>

#include "project.h"
#include "vappconfig.h"
#include "vnode.h"
#include "vnotify.h"
#include "vxmldataaccess.h"

namespace {

// Long enough for every project a user keeps at hand.
constexpr int kRecentMost = 100;
const char kRecentKey[] = "RecentFiles";

void AddNamed(Vl::VNode* node, QSet<QString>* named) {
    QStringList files;
    emit Vl::VNotify::instance()->NamingFiles(node, &files);
    for (const QString& file : qAsConst(files))
        named->insert(VProjectFile::FileKey(file));
}

QSettings* Settings() {
    Vl::VAppConfig::instance();
    return Vl::VAppConfig::s_setting;
}

}  // namespace

QStringList VDeletedFiles::RecentFiles() {
    QSettings* settings = Settings();
    return settings ? settings->value(QLatin1String(kRecentKey)).toStringList() : QStringList();
}

VDeletedFiles::VDeletedFiles(const QList<Vl::VNode*>* screens) : screens_(screens) {
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    connect(&settle_, &QTimer::timeout, this, &VDeletedFiles::Settle);
}

void VDeletedFiles::Known(const QString& project_file) {
    QSettings* settings = Settings();
    if (project_file.isEmpty() || !settings)
        return;
    const QString key = VProjectFile::FileKey(project_file);
    QStringList recent = RecentFiles();
    recent.removeAll(key);
    recent.prepend(key);
    while (recent.size() > kRecentMost)
        recent.removeLast();
    // Not stored (a full disk): this session still reads it from memory.
    settings->setValue(QLatin1String(kRecentKey), recent);
}

QStringList VDeletedFiles::Deleting(Vl::VNode* node) {
    QStringList freed;
    emit Vl::VNotify::instance()->DeletingNode(node, &freed);
    return freed;
}

bool VDeletedFiles::Named(QSet<QString>* named) const {
    QStringList projects = RecentFiles();
    for (Vl::VNode* screen : *screens_) {
        AddNamed(screen, named);
        // Its file may have moved with its name.
        const QString file = screen->GetShadowAttribute(QStringLiteral("file"));
        if (!file.isEmpty())
            projects << VProjectFile::FileKey(file);
    }
    // A copy of a project (cp -r, Save As, a copy beside it) sits beside
    // its original or beside a project file the editor saw.
    QStringList folders;
    for (const QString& project : qAsConst(projects)) {
        const QString folder = QFileInfo(project).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString& folder : qAsConst(folders)) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.qvx")}, QDir::Files | QDir::Hidden))
            projects << VProjectFile::FileKey(dir.filePath(name));
    }
    projects.removeDuplicates();
    bool sure = true;
    for (const QString& path : qAsConst(projects)) {
        if (!QFileInfo::exists(path))
            continue;
        // Not through VProjectFile::Open: a screen of a size no card shows
        // still names its files.
        Vl::VXmlDataAccess access;
        std::unique_ptr<Vl::VNode> saved(access.Read(path, nullptr));
        if (!saved || !access.ReadComplete() || !access.Dropped().isEmpty()) {
            qWarning("%s cannot be read, so no file it may name is deleted: %s", qUtf8Printable(path),
                     qUtf8Printable(access.ErrorString()));
            sure = false;
            continue;
        }
        // Names relative to the project file are taken from its folder.
        saved->SetShadowAttribute(QStringLiteral("file"), path);
        AddNamed(saved.get(), named);
    }
    return sure;
}

void VDeletedFiles::Free(Vl::VNode* screen, const QStringList& files, bool wait) {
    if (files.isEmpty())
        return;
    QSet<QString> named;
    const bool sure = Named(&named);
    Free(screen, files, wait, named, sure);
}

void VDeletedFiles::Free(Vl::VNode* screen, const QStringList& files, bool wait, const QSet<QString>& named,
                         bool sure) {
    for (const QString& file : files) {
        // A link goes itself, never the file it points to.
        if (sure && !named.contains(VProjectFile::FileKey(file)))
            QFile::remove(file);
        else if (screen && wait)
            waiting_[screen].insert(file);
    }
}

void VDeletedFiles::Deleted(Vl::VNode* node, Vl::VNode* screen, const QStringList& freed) {
    Settle();
    // The screen's own file still names what waited for its save.
    if (node == screen)
        waiting_.remove(screen);
    if (screen)
        Known(screen->GetShadowAttribute(QStringLiteral("file")));
    Free(screen, freed, screen && node != screen);
}

void VDeletedFiles::Unused(const Vl::VNode* area, const QStringList& files) {
    const Vl::VNode* root = area;
    while (root && root->parent())
        root = root->parent();
    Vl::VNode* screen = nullptr;
    for (Vl::VNode* open : *screens_)
        if (open == root)
            screen = open;
    pending_.append({screen, files});
    settle_.start();
}

void VDeletedFiles::Settle() {
    settle_.stop();
    const QList<Pending> pending = pending_;
    pending_.clear();
    if (std::all_of(pending.cbegin(), pending.cend(),
                    [](const Pending& change) { return change.files.isEmpty(); }))
        return;
    // The project files are read once for all the changes.
    QSet<QString> named;
    const bool sure = Named(&named);
    for (const Pending& change : pending)
        Free(change.screen, change.files, !change.screen.isNull(), named, sure);
}

void VDeletedFiles::Saved(Vl::VNode* screen) {
    Settle();
    Known(screen->GetShadowAttribute(QStringLiteral("file")));
    const QStringList waiting = waiting_.take(screen).values();
    Free(screen, waiting, true);
}
