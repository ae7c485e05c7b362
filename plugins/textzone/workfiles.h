// Files a text area names come from project files, which anyone can edit:
// only files inside the editor's own work folders may be deleted for it.
#pragma once

#include <QString>

namespace Vl {
class VNode;
namespace VNodeSubtitle {

// The folder of the project file node belongs to (the shadow attribute
// "file" of the nearest node up its tree that has one), ending in "/";
// empty when the project was never saved.
QString ProjectFolder(Vl::VNode* node);

// Where a text area's document lies. A relative "FileName" is taken from
// the project's folder, so that a project carried to another folder or PC
// with its documents beside it finds them; without a project file, from
// the working folder.
QString DocumentPath(Vl::VNode* node);

// True when `path` resolves (symbolic links followed) to a file inside
// WorkDir() or SubPreviewDir().
bool IsWorkFile(const QString& path);

}  // namespace VNodeSubtitle
}  // namespace Vl
