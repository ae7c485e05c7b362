#include "deletedfiles.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

#include "project.h"
#include "vnode.h"
#include "vnotify.h"

namespace {

void AddNamed(Vl::VNode* node, QSet<QString>* named) {
    QStringList files;
    emit Vl::VNotify::instance()->NamingFiles(node, &files);
    for (const QString& file : qAsConst(files))
        named->insert(VProjectFile::FileKey(file));
}

}  // namespace

void VDeletedFiles::Known(const QString& project_file) {
    const QString key = VProjectFile::FileKey(project_file);
    if (!project_file.isEmpty() && !projects_.contains(key))
        projects_ << key;
}

QStringList VDeletedFiles::Deleting(Vl::VNode* node) {
    QStringList freed;
    emit Vl::VNotify::instance()->DeletingNode(node, &freed);
    return freed;
}

QSet<QString> VDeletedFiles::Named() const {
    QSet<QString> named;
    QStringList projects = projects_;
    for (Vl::VNode* screen : *screens_) {
        AddNamed(screen, &named);
        // Its file may have moved with its name.
        const QString file = screen->GetShadowAttribute(QStringLiteral("file"));
        if (!file.isEmpty() && !projects.contains(VProjectFile::FileKey(file)))
            projects << VProjectFile::FileKey(file);
    }
    for (const QString& path : qAsConst(projects)) {
        if (!QFileInfo::exists(path))
            continue;
        // What a file names is kept for it, also when the editor would not
        // open it (a value edited by hand, a part that does not read).
        std::unique_ptr<Vl::VNode> saved(VProjectFile::ReadNamed(path));
        if (saved)
            AddNamed(saved.get(), &named);
    }
    return named;
}

void VDeletedFiles::Deleted(Vl::VNode* node, Vl::VNode* screen, const QStringList& freed) {
    // The screen's own file still names what waited for its save.
    if (node == screen)
        waiting_.remove(screen);
    if (freed.isEmpty())
        return;
    if (screen)
        Known(screen->GetShadowAttribute(QStringLiteral("file")));
    const QSet<QString> named = Named();
    for (const QString& file : freed) {
        // A link goes itself, never the file it points to.
        if (!named.contains(VProjectFile::FileKey(file)))
            QFile::remove(file);
        else if (screen && node != screen)
            waiting_[screen].insert(file);
    }
}

void VDeletedFiles::Saved(Vl::VNode* screen) {
    Known(screen->GetShadowAttribute(QStringLiteral("file")));
    const QSet<QString> waiting = waiting_.take(screen);
    if (waiting.isEmpty())
        return;
    const QSet<QString> named = Named();
    for (const QString& file : waiting)
        if (!named.contains(VProjectFile::FileKey(file)))
            QFile::remove(file);
}
