// The numbers an area's keys may hold: its place and size on its screen,
// its opacity, its effects and times, and what each kind's panel offers.
// A value outside them comes from a file edited by hand or by another
// tool; the card would get it as it stands and show the area wrong or not
// at all. The place and size follow one rule for every kind, which the
// editor applies to every area it opens, its plug-in loaded or not; each
// kind's plug-in names its other keys. The checking lives here.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Vl {
class VNode;

namespace Area {

// The four geometry keys; text and picture areas store them capitalised.
struct GeometryKeys {
    QString x, y, width, height;
};
const GeometryKeys& KeysOf(int kind);

// The smallest width or height an area is rescaled to.
constexpr int kMinimumSize = 8;

// One line for each of area's place and size keys that holds no number
// within the largest screen a card drives ("Height 4294967360 is not
// allowed; it must be from 8 to 512 (no card drives a screen over 512
// high)"): a size from kMinimumSize, a start that keeps the area on that
// screen. An area that only passes its own screen's edge is one the editor
// writes too (a program imported from a larger screen keeps its places
// until a panel fits them). Keys the area does not hold are not checked.
QStringList PlaceFaults(const Vl::VNode* area, const QSize& largest);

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

// One line for each value of the keys of rules that area holds and that
// is not a number in its range, naming the key and the value
// ("DisplayEffects -2 is not allowed; it must be from 0 to 45"); a list
// item's line begins with the item ("picture 2 (sky.jpg): ..."). Keys the
// area does not hold are not checked: the plug-in reads its default for
// them. The place and size are not among them (PlaceFaults).
QStringList NumberFaults(const Vl::VNode* area, const NumberRules& rules);

}  // namespace Area
}  // namespace Vl
