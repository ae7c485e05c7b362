/*
 * Holds the fixed table of time zone entries and converts between an entry, its offset text and
 * its row. TimeZoneList() builds the list to show, in table order and translated if a translator
 * is given. TimeZoneOffsetText() cuts the offset out of one such entry by character position, and
 * FindTimeZoneIndex() leads from an offset or a name back to a row. The functions share no
 * changing state and can be called in any order, but they depend on the table's form: an entry
 * begins with "(UTC", followed by sign, hours, colon and minutes, or by the closing bracket alone.
 */
#include "timezonetable.h"

#include <QtGlobal>

namespace Vl {
namespace Clockzone {

// The context under which TimeZoneList() asks for translations. It must stay equal, letter for
// letter, to the context written in the QT_TRANSLATE_NOOP marks of the table. Those marks only
// make the texts known to Qt's translation tools and leave the plain source text in the array;
// with a different context here, the lookup would not find the translations filed under the marked
// one.
const char kTimeZoneContext[] = "Vl::Clockzone::vcontrolclockwidget";

namespace {

// Shown exactly as listed, spelling and punctuation included: translations
// keep the first eleven characters, which the offset is read from.
const char* const kZones[kTimeZoneCount] = {
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-12:00)International Date Line"),       // 0
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-11:00)Samoa"),                         // 1
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-11:00)Coordinated Universal Time"),    // 2
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-10:00)Hawaii"),                        // 3
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-09:00)Alaska"),                        // 4
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-08:00)Pacific Time (U.S. & Canada)"),  // 5
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-08:00)Baja California"),               // 6
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-07:00)Chihuahua,La Paz ,Mazatlan"),    // 7
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC-07:00)Mountain Time (U.S. and Canada)"),                // 8
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-07:00)Arizona"),  // 9
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC-06:00)Guadalajara,Mexico City,Monterrey"),                                   // 10
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-06:00)Saskatchewan"),                  // 11
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-06:00)Central Time (U.S. & Canada)"),  // 12
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-06:00)Central America"),               // 13
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-05:00)Bogota,Lima,Quito"),             // 14
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC-05:00)Eastern Time (U.S. and Canada)"),                                // 15
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-05:00)Indiana State (East)"),    // 16
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-04:30)Caracas"),                 // 17
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-04:00)Atlantic Time (Canada)"),  // 18
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-04:00)Cuiaba"),                  // 19
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC-04:00)Georgetown,La Paz,Manaus,San Juan "),                                  // 20
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-04:00)San Diego"),                     // 21
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-04:00)Asuncion"),                      // 22
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-03:30)Newfoundland"),                  // 23
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-03:00)Brasilia"),                      // 24
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-03:00)The Ruo Buenos Aires, Buenos"),  // 25
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-03:00)Greenland"),                     // 26
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-03:00)Cayenne,Fota Alvarez"),          // 27
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-03:00)Montevideo"),                    // 28
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-02:00)Coordinated Universal Time"),    // 29
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-02:00)Mid-Atlantic"),                  // 30
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-01:00)Cape Verde Islands"),            // 31
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-01:00)Azores"),                        // 32
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC-00:00)Dublin,Edinburgh,Lisbon,London"),                              // 33
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC-00:00)Monrovia,Reykjavik"),    // 34
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC)Coordinated Universal Time"),  // 35
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+01:00)Amsterdam ,Berlin , Bern, Rome ,Stockholm , Vienna"),  // 36
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+01:00)Belgrade, Bratislava, Budapest, Ljubljana,Brad"),  // 37
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+01:00)Brussels,Copenhagen,Madrid,Paris"),  // 38
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+01:00)Sarajevo,Skopje,Warsaw,Zagreb"),                              // 39
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+01:00)Central Africa west"),  // 40
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Amman"),                // 41
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Beirut"),               // 42
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Damascus"),             // 43
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Harare,Pretoria"),      // 44
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+02:00)Helsinki,Kip,Riga,Sofia,Tallinn,Vilnius"),                          // 45
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Cairo"),                      // 46
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Mins"),                       // 47
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Windhoek"),                   // 48
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Athens,Bucharest,Istanbul"),  // 49
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+02:00)Jerusalem"),                  // 50
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+03:00)Baghdad"),                    // 51
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+03:00)Kuwait,Riyadh"),              // 52
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+03:00)Moscow,St. Petersburg,Volgograd"),                          // 53
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+03:00)Nairobi"),            // 54
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+03:30)Tehran"),             // 55
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+04:00)Abu Dhabi,Muscat"),   // 56
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+04:00)Yerevan"),            // 57
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+04:00)Baku"),               // 58
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+04:00)Tbilisi"),            // 59
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+04:00)Port Louis"),         // 60
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+04:30)Kabul"),              // 61
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+05:00)Tashkent)"),          // 62
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+05:00)Yekaterinburg"),      // 63
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+05:00)Islamabad,Karachi"),  // 64
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+05:30)Chennai,Calcutta,Mumbai,New Delhi"),                                 // 65
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+05:30)Sri Lanka Standard Time"),     // 66
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+05:45)Kathmandu"),                   // 67
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+06:00)Astana"),                      // 68
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+06:00)Dhaka"),                       // 69
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+06:00)Novosibirsk"),                 // 70
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+06:30)Yangon"),                      // 71
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+07:00)The Claes if Yar Intrinsic"),  // 72
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+07:00)Bangkok,Hanoi,Jakarta"),       // 73
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+08:00)Beijing,Chongqing,HongKong,Urumchi"),                               // 74
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+08:00)Kuala Lumpur,Singapore"),     // 75
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+08:00)Perth"),                      // 76
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+08:00)Taipei"),                     // 77
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+08:00)Ulan Bator"),                 // 78
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+08:00)Irkutsk"),                    // 79
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+09:00)Osaka,Sapporo,Tokyo"),        // 80
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+09:00)Seoul"),                      // 81
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+09:00)Yakutsk"),                    // 82
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+09:30)Adelaide"),                   // 83
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+09:30)Darwin"),                     // 84
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+10:00)Brisbane"),                   // 85
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+10:00)Vladivostok"),                // 86
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+10:00)Guam,Port Moresby"),          // 87
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+10:00)Hobart"),                     // 88
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+10:00)Canberra,Melbourne,Sydney"),  // 89
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget",
                      "(UTC+11:00)Magadan,Solomon Islands,New Caledonia"),                             // 90
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+12:00)Auckland,Wellington"),         // 91
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+12:00)Fiji"),                        // 92
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+12:00)Coordinated Universal Time"),  // 93
    QT_TRANSLATE_NOOP("Vl::Clockzone::vcontrolclockwidget", "(UTC+13:00)Nukualofa"),                   // 94
};

}  // namespace

// Gives the untranslated entry of a row, the text that also serves as the key for its translation.
// Row 35, for example, gives "(UTC)Coordinated Universal Time". A negative index, or one equal to
// kTimeZoneCount or above, gives a null pointer, so a caller with an unchecked index, such as the
// -1 of FindTimeZoneIndex(), has to test the result. The text is a string literal: it lasts as
// long as the program and must not be freed.
const char* TimeZoneSourceText(int index) {
    return index >= 0 && index < kTimeZoneCount ? kZones[index] : nullptr;
}

// Builds the list in the order of the table, one string for each element, so row i of the result
// belongs to TimeZoneSourceText(i). Sorting or filtering the result would break that link. With a
// null translate the source texts are used as they are; otherwise whatever the function returns is
// put in unchecked, and TimeZoneOffsetText() later relies on the characters at the start of it.
QStringList TimeZoneList(TranslateFn translate) {
    QStringList list;
    list.reserve(kTimeZoneCount);
    // Runs over the full declared size of the array, not over the entries written down. The table
    // and kTimeZoneCount must therefore change together: too many entries do not compile, while
    // too few leave null pointers at the end, which would be passed on from here.
    for (const char* text : kZones)
        list.append(translate ? translate(kTimeZoneContext, text) : QString::fromUtf8(text));
    return list;
}

// Reads the offset from fixed positions: the sign at 4, the hours at 5 and 6, the minutes at 8 and
// 9. "(UTC+05:45)Kathmandu" gives "+05:45" and "(UTC-04:30)Caracas" gives "-04:30". Only the sign
// is checked, the digits are taken over as they stand. The place name after the bracket plays no
// part, so a translated entry works as well as a source text.
QString TimeZoneOffsetText(const QString& entry) {
    // Anything but a plus counts as a minus at this point; the next check sorts out the entries
    // that have neither.
    const QString sign = entry.mid(4, 1) == QLatin1String("+") ? QStringLiteral("+") : QStringLiteral("-");
    // Reached by "(UTC)Coordinated Universal Time", where position 4 holds the closing bracket,
    // and by an empty or very short entry, for which mid() returns an empty string. They get the
    // same text as the entries written with "(UTC-00:00)", minus sign included.
    if (entry.mid(4, 1) != QLatin1String("+") && entry.mid(4, 1) != QLatin1String("-"))
        return QStringLiteral("-00:00");
    // The colon is written anew instead of being copied from position 7, so a translation with
    // another separator of one character still gives the plain form. A separator of a different
    // length would shift the minutes.
    return sign + entry.mid(5, 2) + QLatin1Char(':') + entry.mid(8, 2);
}

// Finds the first row whose text contains zone, ignoring case. Many rows share an offset, so the
// result stands for the offset and not for a particular place: in the untranslated list "+08:00"
// gives 74, though rows 75 to 79 contain it too. The "-00:00" made from row 35 likewise leads to
// row 33. A place name is found only in the language of the list passed in, while an offset is
// found in any list that keeps the leading part.
int FindTimeZoneIndex(const QStringList& shown, const QString& zone) {
    for (int i = 0; i < shown.size(); ++i) {
        // The match may lie anywhere in the entry, so the sign matters: "08:00" without one stops
        // at row 5, which is "(UTC-08:00)". An empty zone is contained in any string and gives row
        // 0 of a list that is not empty.
        if (shown.at(i).contains(zone, Qt::CaseInsensitive))
            return i;
    }
    // Also the answer for an empty list. It is no valid row, so callers have to check for it
    // before they use it as an index.
    return -1;
}

}  // namespace Clockzone
}  // namespace Vl
