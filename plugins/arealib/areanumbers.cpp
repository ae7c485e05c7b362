#include "areanumbers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QVector>

#include "areageometry.h"
#include "areakind.h"
#include "vlist.h"
#include "vnode.h"

namespace Vl {
namespace Area {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("Vl::Area", text); }

struct Range {
    const char* key;
    qint64 low;
    qint64 high;
};

// What a kind's panel lets the user choose, beside the place and size.
struct KindNumbers {
    int kind;
    QVector<Range> keys;
    // The list whose items carry numbers of their own, and the word that
    // names an item of it.
    const char* list;
    const char* item;
    QVector<Range> item_keys;
};

// The effects of a page: the display effect is one of the effect engine's
// numbers 0..45 where the kind plays the continuous ones too, else one of
// the 41 of the display list; the clear effect indexes the 42 names of the
// clear list; times are tenths of a second.
QVector<Range> PageEffects(qint64 last_display, qint64 shortest_hold, qint64 longest_hold) {
    return {{"DisplayEffects", 0, last_display},
            {"ClearSreenEffects", 0, 41},
            {"DisplayInterval", 1, 1000},
            {"ClearInterval", 1, 1000},
            {"RemainInterval", shortest_hold, longest_hold}};
}

const QVector<KindNumbers>& Kinds() {
    static const QVector<Range> sensor = {
        {"transparency", 0, 100}, {"tempSize", 7, 100}, {"textSize", 7, 100},
        {"adjust", -50, 99},      {"space", 0, 99},
    };
    static const QVector<Range> clock = {
        {"transparency", 0, 100},      {"ClockType", 0, 2},        {"PixmapIndex", 0, 4},
        {"hourScaleType", 0, 4},       {"minuteScaleType", 0, 2},  {"analogDateType", 0, 6},
        {"digitalDateType", 0, 6},     {"digitalTimeType", 0, 3},  {"digitalTimeStyle", 0, 1},
        {"digitalDisplayType", 0, 1},  {"analogSpace", 0, 99},     {"digitalSpace", 0, 99},
        {"timeZoneIndex", 0, 94},      {"hourScaleSize", 2, 72},   {"analogToptextSize", 2, 72},
        {"analogDateSize", 2, 72},     {"analogWeekSize", 2, 72},  {"analogLurnSize", 2, 72},
        {"digitalToptextSize", 2, 72}, {"digitalDateSize", 2, 72}, {"digitalTimeSize", 2, 72},
        {"digitalWeekSize", 2, 72},    {"digitalLurnSize", 2, 72},
    };
    static const QVector<KindNumbers> kinds = {
        {kText, QVector<Range>{{"Alpha", 0, 100}} + PageEffects(45, 1, 999999999), nullptr, nullptr, {}},
        {kPicture,
         {{"Alpha", 0, 100}},
         "EffectsList",
         QT_TRANSLATE_NOOP("Vl::Area", "picture"),
         PageEffects(40, 0, 999999999)},
        {kSheet, QVector<Range>{{"transparency", 0, 100}} + PageEffects(45, 0, 6000), nullptr, nullptr, {}},
        {kTemperature, sensor, nullptr, nullptr, {}},
        {kHumidity, sensor, nullptr, nullptr, {}},
        {kClock, clock, nullptr, nullptr, {}},
        {kVideo, {}, "tempList", QT_TRANSLATE_NOOP("Vl::Area", "video"), {{"volume", 0, 100}}},
    };
    return kinds;
}

// Why text is no value of key: not a whole number, or outside low..high
// (then context follows); empty when it is one, which goes to *value.
QString ValueFault(const QString& key, const QString& text, qint64 low, qint64 high,
                   const QString& context = QString(), qint64* value = nullptr) {
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return Tr("%1 \"%2\" is not a whole number").arg(key, text);
    if (number < low || number > high)
        return Tr("%1 %2 is not allowed; it must be from %3 to %4").arg(key).arg(number).arg(low).arg(high) +
               context;
    if (value)
        *value = number;
    return QString();
}

// The faults of the keys of ranges that has() finds.
template <class Has, class Value>
QStringList RangeFaults(const QVector<Range>& ranges, Has has, Value value_of) {
    QStringList faults;
    for (const Range& range : ranges) {
        const QString key = QLatin1String(range.key);
        if (!has(key))
            continue;
        const QString fault = ValueFault(key, value_of(key), range.low, range.high);
        if (!fault.isEmpty())
            faults << fault;
    }
    return faults;
}

// The place and size: at least the smallest size an area is given, and
// within the largest screen a card drives. An area that only passes its own
// screen's edge is one the editor writes too (a program imported from a
// larger screen keeps its places until a panel fits them).
QStringList GeometryFaults(const Vl::VNode* area, const QSize& largest) {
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
                               Tr(" (no card drives a screen over %1 %2)").arg(axis.extent).arg(side), &size);
        if (!fault.isEmpty())
            faults << fault;
        if (!area->HaveAttribute(axis.start))
            continue;
        fault = ValueFault(axis.start, area->GetAttribute(axis.start), 0, qMax<qint64>(0, axis.extent - size),
                           Tr(" (the area is %1 %2; no card drives a screen over %3 %2)")
                               .arg(size)
                               .arg(side)
                               .arg(axis.extent));
        if (!fault.isEmpty())
            faults << fault;
    }
    return faults;
}

}  // namespace

QStringList NumberFaults(const Vl::VNode* area, const QSize& largest) {
    QStringList faults = GeometryFaults(area, largest);
    for (const KindNumbers& kind : Kinds()) {
        if (kind.kind != area->type())
            continue;
        faults += RangeFaults(
            kind.keys, [area](const QString& key) { return area->HaveAttribute(key); },
            [area](const QString& key) { return area->GetAttribute(key); });
        const Vl::VList* list = kind.list ? area->GetList(QLatin1String(kind.list)) : nullptr;
        if (!list)
            continue;
        for (int i = 0; i < list->items()->size(); ++i) {
            const Vl::VList::Item* item = list->items()->at(i);
            const QString which = QStringLiteral("%1 %2 (%3): ")
                                      .arg(Tr(kind.item))
                                      .arg(i + 1)
                                      .arg(QFileInfo(item->value(QStringLiteral("FileName"))).fileName());
            for (const QString& fault : RangeFaults(
                     kind.item_keys, [item](const QString& key) { return item->contains(key); },
                     [item](const QString& key) { return item->value(key); }))
                faults << which + fault;
        }
    }
    return faults;
}

}  // namespace Area
}  // namespace Vl
