/*
 * Stores a node's attributes as text and its lists as owned pointers, and announces changes
 * through signals. The integer overloads convert to and from text, so both kinds share one map.
 */
#include "vdata.h"

#include "vlist.h"

namespace Vl {

VData::VData(VLevel level, int type) : level_(level), type_(type) {}

VData::~VData() {
    qDeleteAll(lists_);
    lists_.clear();
}

bool VData::SetAttribute(const QString& name, const QString& value, bool always) {
    if (name.isEmpty())
        return false;
    auto it = attributes_.find(name);
    bool changed = true;
    if (it == attributes_.end()) {
        attributes_.insert(name, value);
    } else {
        // Must be compared before the assignment below, which overwrites the old value.
        changed = it.value() != value;
        it.value() = value;
    }
    if (changed || always)
        emit AttributeChanged(name);
    return true;
}

bool VData::SetAttribute(const QString& name, int value, bool always) {
    return SetAttribute(name, QString::number(value), always);
}

QString VData::GetAttribute(const QString& name) const {
    if (name.isEmpty())
        return QString();
    return attributes_.value(name);
}

int VData::GetAttributeToInt(const QString& name) const {
    bool ok = false;
    const int value = GetAttribute(name).toInt(&ok, 10);
    // An absent attribute gives an empty string, which fails to convert and so also reads as 0.
    return ok ? value : 0;
}

bool VData::HaveAttribute(const QString& name) const { return attributes_.contains(name); }

void VData::set_name(const QString& name) { attributes_.insert(QStringLiteral("name"), name); }

bool VData::SetList(const QString& name, VList* list) {
    if (name.isEmpty())
        return false;
    lists_.insert(name, list);
    // A null list may be stored: HaveList then returns true while GetList returns null.
    if (list)
        connect(list, &VList::ListChanged, this, &VData::ListChanged);
    return true;
}

VList* VData::GetList(const QString& name) const { return lists_.value(name, nullptr); }

bool VData::HaveList(const QString& name) const { return lists_.contains(name); }

}  // namespace Vl
