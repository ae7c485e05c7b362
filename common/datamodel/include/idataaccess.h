#pragma once

#include <QByteArray>
#include <QString>

#include "datamodel_global.h"

namespace Vl {

class VNode;

// Reads and writes whole node trees. A tree returned with a null parent
// belongs to the caller; otherwise it is attached as the parent's last child.
class VL_DATAMODEL_EXPORT IDataAccess {
public:
    virtual ~IDataAccess() {}
    virtual VNode* Read(const QString& path, VNode* parent) = 0;
    virtual bool Write(VNode* node, const QString& path) = 0;
    virtual VNode* ReadNode(QByteArray& data, VNode* parent) = 0;
    virtual void WriteNode(VNode* node, QByteArray& data) = 0;
};

}  // namespace Vl
