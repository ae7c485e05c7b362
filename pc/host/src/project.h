// Screen files of a project: one XML node file per screen.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class VPluginRegistry;

namespace Vl {
class VNode;
class VXmlDataAccess;
}  // namespace Vl

namespace VProjectFile {

// Reads a screen file; null (and *error set) when it holds no screen, or
// one whose size no card shows or with a value NumberFaults names.
Vl::VNode* Open(const QString& path, const VPluginRegistry& plugins, QString* error);
// One line for each value of node (not below it) that no card could show:
// an area's place or size past largest, the largest screen a card drives
// (the same rule for every kind, its plug-in loaded or not), then what the
// plug-in of node's kind among plugins does not allow of its own keys.
QStringList NumberFaults(const Vl::VNode* node, const VPluginRegistry& plugins, const QSize& largest);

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
