// Files a text area names come from project files, which anyone can edit:
// only files inside the editor's own work folders may be deleted for it.
#pragma once

#include <QString>

namespace Vl {
namespace VNodeSubtitle {

// True when `path` resolves (symbolic links followed) to a file inside
// WorkDir() or SubPreviewDir().
bool IsWorkFile(const QString& path);

// Deletes `path` when IsWorkFile holds; true when it was deleted.
bool RemoveWorkFile(const QString& path);

}  // namespace VNodeSubtitle
}  // namespace Vl
