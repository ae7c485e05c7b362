/*
 * Keeps one owned entry per key, in the order first added; lookups scan the list and the
 * destructor frees the entries.
 */
#include "vcommandtable.h"

VCommandTable::~VCommandTable() { qDeleteAll(entries_); }

void VCommandTable::Add(quint32 key, quint32 value, quint32 offset) {
    if (CommandData* entry = Find(key)) {
        entry->value = value;
        entry->offset = offset;
        return;
    }
    // Each entry is allocated singly, so pointers from Find stay valid when the list grows.
    entries_.append(new CommandData{VCommand(key), value, offset});
}

CommandData* VCommandTable::Find(quint32 key) const {
    for (CommandData* entry : entries_)
        if (entry->key == key)
            return entry;
    return nullptr;
}

quint32 VCommandTable::Value(quint32 key, quint32 fallback) const {
    const CommandData* entry = Find(key);
    // A stored 0 comes back as 0; fallback serves only a missing key.
    return entry ? entry->value : fallback;
}

bool VCommandTable::Record(quint32 key, quint32 value) {
    CommandData* entry = Find(key);
    if (!entry)
        return false;
    entry->value = value;
    return true;
}
