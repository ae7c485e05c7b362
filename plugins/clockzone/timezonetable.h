// The fixed list of 95 time zones a clock area can show, and the rules that
// turn a shown entry into the offset text kept in the node ("+08:00").
#pragma once

#include <QString>
#include <QStringList>

namespace Vl {
namespace Clockzone {

// Translation context of the zone texts (the clock panel's class name).
extern const char kTimeZoneContext[];

// Number of entries; 74 is the fallback "(UTC+08:00)Beijing,...".
constexpr int kTimeZoneCount = 95;
constexpr int kDefaultTimeZoneIndex = 74;

// The untranslated entry text of index 0..94, null outside.
const char* TimeZoneSourceText(int index);

// The 95 entries passed through translate(context, text), in index order.
using TranslateFn = QString (*)(const char* context, const char* text);
QStringList TimeZoneList(TranslateFn translate);

// "(UTC+05:45)Kathmandu" -> "+05:45". A text without a signed offset
// ("(UTC)Coordinated Universal Time") gives "-00:00".
QString TimeZoneOffsetText(const QString& entry);

// Position of the first entry of shown that contains zone, ignoring case;
// -1 when none does.
int FindTimeZoneIndex(const QStringList& shown, const QString& zone);

}  // namespace Clockzone
}  // namespace Vl
