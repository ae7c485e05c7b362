/*
 * Two fixed tables of English effect names are turned into lists in the current language. A row
 * number, not a text, identifies an effect, so the order of the tables is the contract: display
 * rows run from 0 to 40, clear rows from 0 to 41. Both public methods hand their own table and
 * their own static list to Refill, which empties the list and translates each entry afresh. The
 * tables hold untranslated literals, since QT_TRANSLATE_NOOP only marks a text for extraction and
 * the lookup happens at run time.
 */
#include "veffectnames.h"

#include "vtranslation.h"

namespace Vl {

namespace {

// The catalogues know these texts under the engine's name.
const char* const kDispNames[] = {
    QT_TRANSLATE_NOOP("VDynamicImage", "Random"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Immediately"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Move Left"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Move Right"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Move Up"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Move Down"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Cover Left"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Cover Right"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Cover Up"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Cover Down"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Close From Middle"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Open From Middle"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Up Down Close"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Up Down Open"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Top Left Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Top Right Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Bottom Right Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Bottom Left Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Vertical Blinds"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Horizontal Blinds"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Fan Shaped Open"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Fan Shaped Close"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Round Open"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Clockwise Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Anticlockwise cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Horizontal Interweave"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Roll Down"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Roll Up"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Roll Right"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Roll Left"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Horizonal Checkerboard"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Vertical Checkerboard"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Flicker"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Gradual Change"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Pulling Upward"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Pulling Downward"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Pulling Right"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Pulling Left"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Movie Up"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Focus Left Top"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Overturn"),
};

// A clear effect is its display effect played backwards, so most names are
// the mirror of the display name of the same row.
const char* const kClearNames[] = {
    QT_TRANSLATE_NOOP("VDynamicImage", "Random"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Immediately Clear"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Move Right"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Move Left"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Move Down"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Move Up"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Cover Right"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Cover Left"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Cover Down"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Cover Up"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Open From Middle"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Close From Middle"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Up Down Open"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Up Down Close"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Bottom Right Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Bottom Left Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Top Left Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Top Right Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Vertical Blinds"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Horizontal Blinds"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Fan Shaped Open"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Fan Shaped Close"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Round Open"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Clockwise Cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Anticlockwise cover"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Horizontal Interweave"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Roll Up"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Roll Down"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Roll Left"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Roll Right"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Horizonal Checkerboard"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Vertical Checkerboard"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Flicker"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Gradual Change"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Pulling Downward"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Pulling Upward"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Pulling Left"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Pulling Right"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Movie Down"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Focus Left Top"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Overturn"),
    QT_TRANSLATE_NOOP("VDynamicImage", "Don't Clear Screen"),
};

// N is deduced from the table, so a row added there needs no count changed here. Filling the given
// list in place, rather than returning a new one, keeps its address: a reference kept from an
// earlier call shows the new texts. Iterators and references to single entries do not outlive the
// clear, and a copy of the list keeps the old language.
template <size_t N>
QStringList& Refill(QStringList& list, const char* const (&texts)[N]) {
    // Rebuilt on every call, so the names follow the current language.
    list.clear();
    // Appending in table order makes the list index the effect's row: kDispNames[2], "Move Left",
    // lands at index 2. The context passed here must match the one in the QT_TRANSLATE_NOOP lines,
    // because a Qt catalogue files a text under both.
    for (const char* text : texts)
        list << VTranslation::instance()->translate("VDynamicImage", text);
    return list;
}

}  // namespace

// The reference is not const, yet a change made through it lasts only until the next call, which
// rebuilds the list from the table.
QStringList& VEffectNames::DisplayList() {
    // Static, so the returned reference stays valid after the method ends. Its callers share this
    // one list: a call made while other code loops over it pulls the entries from under that loop.
    static QStringList list;
    return Refill(list, kDispNames);
}

// Gives 42 rows, one more than the display list: row 41, "Don't Clear Screen", has no display
// counterpart, so code that walks both lists with one index has to stop at 40.
QStringList& VEffectNames::ClearList() {
    // Kept apart from the display list: refilling one leaves the other in the language it was last
    // filled in.
    static QStringList list;
    return Refill(list, kClearNames);
}

}  // namespace Vl
