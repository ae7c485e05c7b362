// The interface of the card's node plug-ins: one plug-in serves the nodes of
// one (level, type) and makes the widget that plays such a node.
//
// A plug-in library's root object derives first from QObject and second from
// Vl::INodePlugin, and declares Q_INTERFACES(Vl::INodePlugin) so that it
// answers the identifier "Vl.interface.INodePlugin/1.0".
#pragma once

#include "vdata.h"

#include <QtPlugin>

class QWidget;

namespace Vl {

class VNode;

class INodePlugin {
public:
    virtual ~INodePlugin() {}
    // The level of the nodes served.
    virtual VLevel level() const = 0;
    // The type within that level.
    virtual int type() const = 0;
    // A new widget without a parent that shows and plays node. It follows
    // Vl::VPlay's Start(), Stop() and Pause() and reports every finished
    // cycle of its content to Vl::VPlay::Complete(int) with the node's id.
    virtual QWidget* ShowWidget(VNode* node) = 0;
};

}  // namespace Vl

Q_DECLARE_INTERFACE(Vl::INodePlugin, "Vl.interface.INodePlugin/1.0")
