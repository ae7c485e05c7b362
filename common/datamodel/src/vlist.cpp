/*
 * Holds heap-allocated records and the selected index, and signals when the selection is set or
 * the selected record is edited.
 */
#include "vlist.h"

namespace Vl {

VList::VList(const QString& name) : name_(name), index_(-1) {}

VList::~VList() { qDeleteAll(items_); }

int VList::index() const { return index_; }

QList<VList::Item*>* VList::items() { return &items_; }

const QList<VList::Item*>* VList::items() const { return &items_; }

void VList::set_index(int index) {
    // With three items, 2 stays 2, while 3 and -1 both become 0.
    if (items_.isEmpty())
        index_ = -1;
    else if (index >= 0 && index < items_.size())
        index_ = index;
    else
        index_ = 0;
    emit ListChanged(name_, index_);
}

VList::Item* VList::AddItem() {
    Item* item = new Item;
    items_.append(item);
    return item;
}

bool VList::SetItemAttribute(int index, const QString& key, const QString& value) {
    if (index < 0 || index >= items_.size() || key.isEmpty())
        return false;
    items_.at(index)->insert(key, value);
    // With record 0 selected, an edit of record 1 is stored and returns true but emits nothing.
    if (index == index_)
        emit ListChanged(name_, index_);
    return true;
}

bool VList::SetItemAttribute(int index, const QString& key, int value) {
    return SetItemAttribute(index, key, QString::number(value));
}

}  // namespace Vl
