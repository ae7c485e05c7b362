// The wizard's answers as display-hardware keys with their values, and the
// byte position each one has in the setting file.
#pragma once

#include <QList>

#include "cardsetup_global.h"

// Keys of the display hardware; a frame carries the low byte, the setting
// file the whole word. Most keys are known by their numbers only.
enum VCommand : quint32 {
    kScreenSize = 3,
    kVitrualPixels = 38,
    kLuminance = 254,
};

struct CommandData {
    VCommand key;
    quint32 value;
    quint32 offset;  // 0 where the writer fixes the position itself
};

class CARDSETUP_EXPORT VCommandTable {
public:
    VCommandTable() = default;
    VCommandTable(const VCommandTable&) = delete;
    VCommandTable& operator=(const VCommandTable&) = delete;
    ~VCommandTable();

    // Replaces value and offset of the entry with this key, or appends one.
    void Add(quint32 key, quint32 value, quint32 offset);
    // The entry of key; null when the table has none.
    CommandData* Find(quint32 key) const;
    quint32 Value(quint32 key, quint32 fallback = 0) const;
    // Sets the value of an existing entry; false when there is none.
    bool Record(quint32 key, quint32 value);
    const QList<CommandData*>& entries() const { return entries_; }

private:
    QList<CommandData*> entries_;
};
