#pragma once

// The editor's form of the node plug-in interface: one plug-in per node
// kind (level, type) makes, edits, previews and exports those nodes.
//
// A plug-in library's root object inherits QObject, then Vl::INodePlugin,
// and declares Q_INTERFACES(Vl::INodePlugin) and
//   Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0" FILE "<name>.json")
// where the JSON gives {"form": "pc", "kind": {"level": L, "type": T}}.
// The card's form answers the same identifier; the loader tells them apart
// by that "form" before it runs any of the library's code.

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>
#include <QtPlugin>

#include "vdata.h"

class QWidget;

namespace Vl {

class VNode;

class INodePlugin {
public:
    virtual ~INodePlugin() {}

    virtual VLevel level() = 0;
    virtual int type() = 0;
    // A preview of node for the screen canvas; the caller owns it.
    virtual QWidget* ShowWidget(VNode* node) = 0;
    // How the kind is shown in menus and trees (name already translated).
    virtual QString name() = 0;
    virtual QIcon icon() = 0;
    // A fresh node of this kind; every attribute the plug-in reads is
    // present with its default. The caller owns it.
    virtual VNode* Create() = 0;
    // The plug-in keeps a single properties panel and rebinds it to node on
    // every call; it stays the plug-in's.
    virtual QWidget* ControlWidget(VNode* node) = 0;
    // Renders node for the card into dir and adds one entry per extra file
    // the host must copy alongside.
    virtual void Generator(VNode* node, QString dir, QList<QHash<QString, QString>*>* files) = 0;

    // The hooks below default to doing nothing.

    // Called when the screen got a new size, so the content can follow.
    virtual void ResizeNodeContent(QSize old_size, QSize new_size, VNode* node) {
        Q_UNUSED(old_size);
        Q_UNUSED(new_size);
        Q_UNUSED(node);
    }
    // Called on a freshly duplicated node so it stops sharing files with
    // its original.
    virtual void Copy(VNode* node) { Q_UNUSED(node); }
    // Called after an import: the node's files now live under dir.
    virtual void Import(VNode* node, QString dir) {
        Q_UNUSED(node);
        Q_UNUSED(dir);
    }
    // Called on export: the node's files are to be placed under dir.
    virtual void Export(VNode* node, QString dir) {
        Q_UNUSED(node);
        Q_UNUSED(dir);
    }
};

}  // namespace Vl

#define VL_INODEPLUGIN_IID "Vl.interface.INodePlugin/1.0"
Q_DECLARE_INTERFACE(Vl::INodePlugin, "Vl.interface.INodePlugin/1.0")
