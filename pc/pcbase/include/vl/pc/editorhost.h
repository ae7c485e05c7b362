#pragma once

// What the editor host offers its node plug-ins, handed to each at Start.
// Plug-ins reach the device link and each other only through it.

#include <QHash>
#include <QString>

namespace Vl {

class VNode;

class IEditorHost {
public:
    virtual ~IEditorHost() {}

    // The names of the cards the device search knows now, by card id.
    virtual QHash<QString, QString> CardNames() = 0;
    // True when the plug-in of node's kind says the node plays sound of its
    // own (a program's background music would play over it).
    virtual bool PlaysSound(VNode* node) = 0;
};

}  // namespace Vl
