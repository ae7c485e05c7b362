// The card's form of the node plug-in interface: a plug-in plays the areas
// of one (level, type) in the player's window.
//
// A plug-in library's root object inherits QObject, then Vl::INodePlugin,
// and declares Q_INTERFACES(Vl::INodePlugin) and
//   Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0" FILE "<name>.json")
// where the JSON gives {"form": "card", "kind": {"level": L, "type": T}}.
// The PC form has the same identifier; the loader tells them apart by that
// "form" before it runs any of the library's code.
#pragma once

#include "vdata.h"

#include <QtPlugin>

class QWidget;

namespace Vl {

class VNode;

class INodePlugin {
public:
    virtual ~INodePlugin() {}
    virtual VLevel level() const = 0;
    virtual int type() const = 0;
    // The caller gets a parentless widget for the area and owns it. The
    // widget obeys Vl::VPlay's start, stop and pause, and calls
    // Vl::VPlay::Complete(int) with the node's id each time its content has
    // run through once.
    virtual QWidget* ShowWidget(VNode* node) = 0;
};

}  // namespace Vl

Q_DECLARE_INTERFACE(Vl::INodePlugin, "Vl.interface.INodePlugin/1.0")
