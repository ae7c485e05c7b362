#pragma once

// The node plug-in interface of the PC editor. A plug-in's root object
// derives from QObject first and from Vl::INodePlugin second and declares
//   Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0")
//   Q_INTERFACES(Vl::INodePlugin)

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

    // Level and type of the nodes this plug-in serves.
    virtual VLevel level() = 0;
    virtual int type() = 0;
    // A new preview widget for `node`; the caller owns it.
    virtual QWidget* ShowWidget(VNode* node) = 0;
    // Translated display name and icon of the node kind.
    virtual QString name() = 0;
    virtual QIcon icon() = 0;
    // A new node of this kind with every attribute the plug-in uses set to
    // its default; the caller owns it.
    virtual VNode* Create() = 0;
    // The plug-in's one shared properties panel, bound to `node`; the
    // plug-in keeps it.
    virtual QWidget* ControlWidget(VNode* node) = 0;
    // Writes the node's device files into `dir` and appends the entries of
    // files the host is to copy there.
    virtual void Generator(VNode* node, QString dir, QList<QHash<QString, QString>*>* files) = 0;
    // Rescales the node's content after the screen size changed.
    virtual void ResizeNodeContent(QSize old_size, QSize new_size, VNode* node) {
        Q_UNUSED(old_size);
        Q_UNUSED(new_size);
        Q_UNUSED(node);
    }
    // Gives a node that was just duplicated its own copies of its files.
    virtual void Copy(VNode* node) { Q_UNUSED(node); }
    // Points the node's file references into `dir` after an import.
    virtual void Import(VNode* node, QString dir) {
        Q_UNUSED(node);
        Q_UNUSED(dir);
    }
    // Puts the node's files into `dir` for an export.
    virtual void Export(VNode* node, QString dir) {
        Q_UNUSED(node);
        Q_UNUSED(dir);
    }
};

}  // namespace Vl

#define VL_INODEPLUGIN_IID "Vl.interface.INodePlugin/1.0"
Q_DECLARE_INTERFACE(Vl::INodePlugin, "Vl.interface.INodePlugin/1.0")
