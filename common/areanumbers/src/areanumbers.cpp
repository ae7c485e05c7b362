/*
 * Checks the numbers stored in an area and returns the faults as translated lines of text; an
 * empty list means that none was found. ValueFault() judges a single value and both public checks
 * rest on it: PlaceFaults() works through the two axes with limits taken from the largest screen,
 * while NumberFaults() runs a table of rules over the area's own keys and then over the items of
 * its list. The area is only read, so the checks may run in either order.
 */
#include "areanumbers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVector>

#include <cmath>

#include "areakind.h"
#include "vlist.h"
#include "vnode.h"

namespace Vl {
namespace Area {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("Vl::Area", text); }

// Why text is no value of key: not a number as reading reads it, or outside
// low..high (then context follows); empty when it is one, which goes to
// *value.
QString ValueFault(const QString& key, const QString& text, qint64 low, qint64 high, Reading reading,
                   const QString& context = QString(), qint64* value = nullptr) {
    bool ok = false;
    const QString trimmed = text.trimmed();
    qint64 number = 0;
    QString shown;
    if (reading == Reading::kWhole) {
        // Digits too many for qint64 fail here as well, so such a value is reported as no whole
        // number and not as out of range.
        number = trimmed.toLongLong(&ok);
        if (!ok)
            return Tr("%1 \"%2\" is not a whole number").arg(key, text);
        shown = QString::number(number);
    } else {
        const double read = std::trunc(trimmed.toDouble(&ok));
        if (!ok || !std::isfinite(read))
            return Tr("%1 \"%2\" is not a number").arg(key, text);
        // Compared before the cast: past qint64 it is out of every range.
        number = read < double(low) ? low - 1 : read > double(high) ? high + 1 : qint64(read);
        // The stored text is shown, because number may be cut or replaced by a mere out-of-range
        // marker.
        shown = trimmed;
    }
    if (number < low || number > high)
        return Tr("%1 %2 is not allowed; it must be from %3 to %4").arg(key, shown).arg(low).arg(high) +
               context;
    // On a fault *value keeps what the caller put there, which PlaceFaults() uses for its fallback
    // size.
    if (value)
        *value = number;
    return QString();
}

// The faults of the keys of ranges that has() finds.
template <class Has, class Value>
QStringList RangeFaults(const QVector<NumberRule>& ranges, Has has, Value value_of) {
    // The two callables hide where the values live, so an area's attributes and a list item's
    // entries go through the same check. Faults come out in the order of the rules.
    QStringList faults;
    for (const NumberRule& range : ranges) {
        const QString key = QLatin1String(range.key);
        if (!has(key))
            continue;
        const QString fault = ValueFault(key, value_of(key), range.low, range.high, range.reading);
        if (!fault.isEmpty())
            faults << fault;
    }
    return faults;
}

}  // namespace

const GeometryKeys& KeysOf(int kind) {
    // Static, because a reference is returned and PlaceFaults() keeps further references to the
    // single strings.
    static const GeometryKeys capitalised{QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Width"),
                                          QStringLiteral("Height")};
    static const GeometryKeys lower{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
                                    QStringLiteral("height")};
    return kind == kText || kind == kPicture ? capitalised : lower;
}

QStringList PlaceFaults(const Vl::VNode* area, const QSize& largest) {
    const GeometryKeys& keys = KeysOf(area->type());
    QStringList faults;
    const struct {
        const QString& start;
        const QString& size;
        qint64 extent;
        const char* side;
    } axes[] = {{keys.x, keys.width, largest.width(), QT_TRANSLATE_NOOP("Vl::Area", "wide")},
                {keys.y, keys.height, largest.height(), QT_TRANSLATE_NOOP("Vl::Area", "high")}};
    for (const auto& axis : axes) {
        const QString side = Tr(axis.side);
        // A size that is not allowed leaves the start to fit the smallest one.
        qint64 size = kMinimumSize;
        QString fault;
        if (area->HaveAttribute(axis.size))
            fault = ValueFault(axis.size, area->GetAttribute(axis.size), kMinimumSize, axis.extent,
                               Reading::kWhole,
                               Tr(" (no card drives a screen over %1 %2)").arg(axis.extent).arg(side), &size);
        if (!fault.isEmpty())
            faults << fault;
        if (!area->HaveAttribute(axis.start))
            continue;
        // With a largest height of 512, a height of 32 allows a start from 0 to 480; a missing or
        // refused height counts as 8 and allows up to 504. qMax() keeps the upper limit from going
        // below 0 on a screen smaller than the size.
        fault = ValueFault(axis.start, area->GetAttribute(axis.start), 0, qMax<qint64>(0, axis.extent - size),
                           Reading::kWhole,
                           Tr(" (the area is %1 %2; no card drives a screen over %3 %2)")
                               .arg(size)
                               .arg(side)
                               .arg(axis.extent));
        if (!fault.isEmpty())
            faults << fault;
    }
    return faults;
}

QVector<NumberRule> PageEffectRules(qint64 last_display, qint64 shortest_hold, qint64 longest_hold,
                                    Reading hold_reading) {
    // Intervals from 1 to 1000 tenths are 0.1 to 100 seconds. Keys are looked up exactly as
    // spelled here, so a changed spelling would silently skip the check.
    return {{"DisplayEffects", 0, last_display},
            {"ClearSreenEffects", 0, 41},
            {"DisplayInterval", 1, 1000},
            {"ClearInterval", 1, 1000},
            {"RemainInterval", shortest_hold, longest_hold, hold_reading}};
}

QStringList NumberFaults(const Vl::VNode* area, const NumberRules& rules) {
    QStringList faults = RangeFaults(
        rules.keys, [area](const QString& key) { return area->HaveAttribute(key); },
        [area](const QString& key) { return area->GetAttribute(key); });
    // Without a list name in the rules, or without that list in the area, the faults of the area's
    // own keys are the whole result.
    const Vl::VList* list = rules.list ? area->GetList(QLatin1String(rules.list)) : nullptr;
    if (!list)
        return faults;
    for (int i = 0; i < list->items()->size(); ++i) {
        const Vl::VList::Item* item = list->items()->at(i);
        const QString which = QStringLiteral("%1 %2 (%3): ")
                                  .arg(Tr(rules.item))
                                  .arg(i + 1)
                                  .arg(QFileInfo(item->value(QStringLiteral("FileName"))).fileName());
        for (const QString& fault : RangeFaults(
                 rules.item_keys, [item](const QString& key) { return item->contains(key); },
                 [item](const QString& key) { return item->value(key); }))
            faults << which + fault;
    }
    return faults;
}

}  // namespace Area
}  // namespace Vl
