/*
 * Works out the percent to send from a brightness file's node, the time zone and the local time.
 * Load sets mode_ and, for the custom mode, fills and sorts table_ and ends in a forced Check.
 * Later Check calls mark entries as applied and move current_, which Store needs to find the entry
 * to change. An empty result means there is nothing to send. The sensor mapping and the steps use
 * none of this state.
 */
#include "brightschedule.h"

#include "vnode.h"

#include <QDebug>

#include <algorithm>

namespace Vl {

namespace {

constexpr int kSecondsPerDay = 24 * 60 * 60;
constexpr int kLowest = 30;
constexpr int kHighest = 100;

QString Key(const char* prefix, int n) { return QLatin1String(prefix) + QString::number(n); }

// Switching time n (1..3) of a file in local time; invalid when its text
// is not "hh:mm:ss".
QTime EntryTime(const VNode& file, int n, int time_zone) {
    const QTime utc =
        QTime::fromString(file.GetAttribute(Key("bs_custom_time_", n)), QStringLiteral("hh:mm:ss"));
    // addSecs wraps at midnight: 20:00:00 with a zone of 28800 gives 04:00:00. Whole days taken
    // off the zone do not change the time of day, and an invalid time stays invalid.
    return utc.addSecs(time_zone % kSecondsPerDay);
}

}  // namespace

std::optional<int> VBrightSchedule::Load(const VNode* file, int time_zone, const QTime& now) {
    // An index into the old table means nothing once the table is refilled and sorted.
    current_ = -1;
    if (!file)
        return std::nullopt;
    const QString setting = file->GetAttribute(QStringLiteral("bs_setting"));
    qDebug() << "bs_setting" << setting;
    if (setting == QLatin1String("bs_custom")) {
        mode_ = kCustom;
        for (int n = 1; n <= kEntries; ++n) {
            ST_BrightSetting& e = table_[n - 1];
            e.time = EntryTime(*file, n, time_zone);
            e.brightness = file->GetAttributeToInt(Key("bs_custom_brightness_", n));
            // A time that cannot be read has no place in the day: the entry
            // never fires.
            e.enabled = file->GetAttributeToInt(Key("bs_en_", n)) != 0 && e.time.isValid();
            e.applied = false;
        }
        // Equal times keep their file order, so the later one wins the pass
        // that crosses them.
        std::stable_sort(
            table_.begin(), table_.end(),
            [](const ST_BrightSetting& a, const ST_BrightSetting& b) { return a.time < b.time; });
        bool any = false;
        for (int i = 0; i < kEntries; ++i) {
            const ST_BrightSetting& e = table_[i];
            qDebug() << i << "custom_brightness time" << e.time << e.brightness
                     << (e.enabled ? "true" : "false");
            any = any || e.enabled;
        }
        if (any)
            return Check(now, true);
        // A custom table with no usable entry falls back to the default brightness, and a later
        // Store then changes that value too.
        mode_ = kDefault;
        return file->GetAttributeToInt(QStringLiteral("bs_default_brightness"));
    }
    if (setting == QLatin1String("bs_automatic")) {
        mode_ = kAutomatic;
        return std::nullopt;
    }
    mode_ = kDefault;
    // Check does not look at mode_, so entries left enabled would still fire.
    for (ST_BrightSetting& e : table_)
        e.enabled = false;
    const int percent = file->GetAttributeToInt(QStringLiteral("bs_default_brightness"));
    qDebug() << "bs_default_brightness=" << percent;
    return percent;
}

// Take entries 08:00 with 80 and 18:00 with 50, loaded at 19:00: both fire in one pass, and the
// later gives 50. A pass at 02:00 clears both marks, and the first pass from 08:00 on gives 80.
std::optional<int> VBrightSchedule::Check(const QTime& now, bool force) {
    std::optional<int> chosen;
    for (int i = 0; i < kEntries; ++i) {
        ST_BrightSetting& e = table_[i];
        if (!e.enabled)
            continue;
        if (now < e.time) {
            e.applied = false;
        } else if (!e.applied) {
            e.applied = true;
            current_ = i;
            chosen = e.brightness;
        }
    }
    if (chosen || !force)
        return chosen;
    // Load clears the marks first, so nothing fired there means that now is before every enabled
    // time. With the entries above, 06:00 gives 50 from 18:00. The next pass clears the marks
    // again, so 08:00 still fires.
    for (int i = 0; i < kEntries; ++i) {
        ST_BrightSetting& e = table_[i];
        if (!e.enabled)
            continue;
        e.applied = true;
        current_ = i;
        chosen = e.brightness;
    }
    return chosen;
}

void VBrightSchedule::Store(VNode* file, int percent, int time_zone) const {
    if (mode_ == kDefault) {
        file->SetAttribute(QStringLiteral("bs_default_brightness"), percent);
        return;
    }
    // The light sensor's mode, or a custom table with no entry in force, leaves the file as it is.
    if (mode_ != kCustom || current_ < 0)
        return;
    for (int n = 1; n <= kEntries; ++n) {
        // The sorted table does not keep the file's numbers, so the entry is matched by local
        // time; time_zone must be the one given to Load.
        const QTime t = EntryTime(*file, n, time_zone);
        if (t.isValid() && t == table_[current_].time) {
            qDebug() << "time_str = " << file->GetAttribute(Key("bs_custom_time_", n)) << "time" << t;
            file->SetAttribute(Key("bs_custom_brightness_", n), percent);
            return;
        }
    }
}

VNode* VBrightSchedule::NewFile(int percent) {
    auto* file = new VNode(EN_Screen, 1);
    file->SetAttribute(QStringLiteral("bs_setting"), QStringLiteral("bs_default"));
    file->SetAttribute(QStringLiteral("bs_default_brightness"), percent);
    return file;
}

int VBrightSchedule::FromSensor(quint32 reading) {
    const int level = int(reading >> 16);
    if (level <= 200)
        return kLowest;
    // Level 500 gives 30 + 300 / 10 = 60, and from 900 on the result stays at 100.
    return std::min(kHighest, kLowest + (level - 200) / 10);
}

// Both steps clamp first, so a percent read from a file near the ends of
// int cannot overflow.
int VBrightSchedule::StepUp(int percent) {
    if (percent >= kHighest)
        return kHighest;
    const int r = percent % 10;
    // 45 goes up to 50, and 50 to 60.
    return std::min(kHighest, r != 0 ? percent + 10 - r : percent + 10);
}

int VBrightSchedule::StepDown(int percent) {
    if (percent <= kLowest)
        return kLowest;
    const int r = percent % 10;
    // 45 goes down to 40, and 40 to 30.
    return std::max(kLowest, r != 0 ? percent - r : percent - 10);
}

}  // namespace Vl
