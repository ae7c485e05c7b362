// Screen files of a project: one XML node file per screen.
#pragma once

#include <QString>

namespace Vl {
class VNode;
}

namespace VProjectFile {

// Reads a screen file; null (and *error set) when it holds no screen.
Vl::VNode* Open(const QString& path, QString* error);
// Writes the screen's tree to path and remembers path as its "file".
bool Save(Vl::VNode* screen, const QString& path, QString* error);

}  // namespace VProjectFile
