// The numbers an area's keys may hold: its place and size on its screen,
// its opacity, its effects and times, and what each kind's panel offers.
// A value outside them comes from a file edited by hand or by another
// tool; the card would get it as it stands and show the area wrong or not
// at all. Each kind's plug-in names its own keys; the checking lives here.
#pragma once

#include <QSize>
#include <QStringList>
#include <QVector>

namespace Vl {
class VNode;

namespace Area {

// How a key's stored text is read: a whole number, or a decimal number cut
// toward zero ("50.0" is 50), where the kind's panel reads it so.
enum class Reading { kWhole, kCutToWhole };

struct NumberRule {
    const char* key;
    qint64 low;
    qint64 high;
    Reading reading = Reading::kWhole;
};

// The keys of one area kind beside its place and size; and the list whose
// items carry numbers of their own, with the word that names an item of it
// (translated in the context "Vl::Area").
struct NumberRules {
    QVector<NumberRule> keys;
    const char* list = nullptr;
    const char* item = nullptr;
    QVector<NumberRule> item_keys;
};

// The effects of a page: the display effect is one of the effect engine's
// numbers 0..last_display, the clear effect one of the 42 of the clear
// list; times are tenths of a second, the hold read as hold_reading.
QVector<NumberRule> PageEffectRules(qint64 last_display, qint64 shortest_hold, qint64 longest_hold,
                                    Reading hold_reading);

// One line for each value of area that is not a number in its range, naming
// the key and the value ("Height 4294967360 is not allowed; it must be from
// 8 to 512 (no card drives a screen over 512 high)"); a list item's line
// begins with the item ("picture 2 (sky.jpg): ..."). Keys the area does not
// hold are not checked: the plug-in reads its default for them. largest is
// the size of the largest screen a card drives.
QStringList NumberFaults(const Vl::VNode* area, const QSize& largest, const NumberRules& rules);

}  // namespace Area
}  // namespace Vl
