/*
 * Builds the file names of a clock's glyph set. GlyphFiles checks the number with IsValidImageNo,
 * joins directory, prefix and number, and appends each entry of GlyphSuffixes. The functions keep
 * no state beyond the constant weekday list, so they can also be called on their own and in any
 * order.
 */
#include "glyphset.h"

namespace Vl {
namespace Clockzone {

const QStringList& WeekNames() {
    static const QStringList weeks{
        QStringLiteral("Monday"),   QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
        QStringLiteral("Thursday"), QStringLiteral("Friday"),  QStringLiteral("Saturday"),
        QStringLiteral("Sunday"),
    };
    return weeks;
}

QString GlyphPrefix(int clock_type) {
    switch (clock_type) {
    case kAnalogClock:
        return QStringLiteral("analog_");
    case kDigitalClock:
        return QStringLiteral("digital_");
    default:
        return QString();
    }
}

// A digital set has 5 + 1 + 7 + 4 + 12 = 29 files, an analog one 1 + 1 + 7 + 4 + 12 = 25.
QStringList GlyphSuffixes(int clock_type) {
    QStringList suffixes;
    if (clock_type == kDigitalClock) {
        suffixes << QStringLiteral("_timeCh.png") << QStringLiteral("_timeChar.png")
                 << QStringLiteral("_timeNumber.png") << QStringLiteral("_timeAM.png")
                 << QStringLiteral("_timePM.png");
    } else if (clock_type == kAnalogClock) {
        suffixes << QStringLiteral("_hourhandNumber.png");
    } else {
        return suffixes;
    }
    suffixes << QStringLiteral("_toptext.png");
    // Weekday files have no underscore before the name, as in digital_1234Monday.png.
    for (const QString& day : WeekNames())
        suffixes << day + QStringLiteral(".png");
    suffixes << QStringLiteral("_lunar.png") << QStringLiteral("_dateNumber.png")
             << QStringLiteral("_dateCh.png") << QStringLiteral("_dateChar.png");
    for (int m = 1; m <= 12; ++m)
        suffixes << QStringLiteral("_dateEnMonth_%1.png").arg(m);
    return suffixes;
}

bool IsValidImageNo(const QString& image_no) {
    // Nine digits always fit a 32-bit int.
    if (image_no.isEmpty() || image_no.size() > 9)
        return false;
    for (QChar c : image_no) {
        // The range test refuses slashes and dots, and also the digits of other scripts, which
        // QChar::isDigit would accept.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QStringList GlyphFiles(const QString& dir, int clock_type, const QString& image_no) {
    QStringList files;
    if (!IsValidImageNo(image_no))
        return files;
    const QString base = dir + GlyphPrefix(clock_type) + image_no;
    for (const QString& suffix : GlyphSuffixes(clock_type))
        files << base + suffix;
    return files;
}

}  // namespace Clockzone
}  // namespace Vl
