/*
 * Resolves a text area's document against its project's folder, and tells by canonical path
 * whether a file lies in the editor's work folders.
 */
#include "workfiles.h"

#include <QDir>
#include <QFileInfo>

#include "vappconfig.h"
#include "vnode.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

bool Inside(const QString& file, const QString& folder) {
    // `file` must be canonical already. The added slash keeps "/work" from matching "/workshop/a".
    // A missing folder gives an empty path, which would otherwise match every absolute file.
    const QString dir = QFileInfo(folder).canonicalFilePath();
    return !dir.isEmpty() && file.startsWith(dir + QLatin1Char('/'));
}

}  // namespace

QString ProjectFolder(Vl::VNode* node) {
    for (Vl::VNode* n = node; n; n = n->parent()) {
        const QString file = n->GetShadowAttribute(QStringLiteral("file"));
        if (!file.isEmpty())
            return QFileInfo(file).absolutePath() + QLatin1Char('/');
    }
    return QString();
}

QString DocumentPath(Vl::VNode* node) {
    const QString name = node ? node->GetAttribute(QStringLiteral("FileName")) : QString();
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    const QString folder = ProjectFolder(node);
    return QDir::cleanPath(folder.isEmpty() ? QFileInfo(name).absoluteFilePath() : folder + name);
}

bool IsWorkFile(const QString& path) {
    if (path.isEmpty())
        return false;
    const QString file = QFileInfo(path).canonicalFilePath();
    // A file that does not exist has no canonical path and so never counts as a work file.
    if (file.isEmpty())
        return false;
    return Inside(file, Vl::VAppConfig::WorkDir()) || Inside(file, Vl::VAppConfig::SubPreviewDir());
}

}  // namespace VNodeSubtitle
}  // namespace Vl
