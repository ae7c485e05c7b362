// Screen files of a project: one XML node file per screen.
#pragma once

#include <QString>

#include <memory>

class VPluginRegistry;

namespace Vl {
class VNode;
class VXmlDataAccess;
}  // namespace Vl

namespace VProjectFile {

// Reads a screen file; null (and *error set) when it holds no screen, or
// one whose size no card shows or with a value that its node's plug-in
// among plugins does not allow.
Vl::VNode* Open(const QString& path, const VPluginRegistry& plugins, QString* error);

// The node tree of the file at path through access, read only when it is
// a regular file: a FIFO picked in a dialog would hold the window for
// good. Null when the file cannot be read (*why says why, without the
// path) or holds no tree (access says why).
Vl::VNode* ReadTree(const QString& path, Vl::VXmlDataAccess* access, QString* why);
// Writes the screen's tree to path and remembers path as its "file".
bool Save(Vl::VNode* screen, const QString& path, QString* error);
// A detached copy of node and all below it, through the file form; its root
// keeps naming the project file, against which the plug-ins take relative
// file names. Null when the tree does not copy whole.
std::unique_ptr<Vl::VNode> CopyTree(Vl::VNode* node);
// One name per file, however its path is spelled (links, "..", "./").
QString FileKey(const QString& path);

}  // namespace VProjectFile
