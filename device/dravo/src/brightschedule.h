// How bright the screen should be: the brightness file's mode and time
// table, the light sensor's mapping and the remote's steps. The file's node
// and the local time of day come in as arguments and the percent to send
// comes out, so the whole schedule is tested without a player, a clock or
// a server; the window does the reading, writing and sending.
#pragma once

#include <QTime>

#include <array>
#include <optional>

namespace Vl {

class VNode;

// One switching time of the custom table, in the screen's local time.
struct ST_BrightSetting {
    QTime time;
    int brightness = 0;
    bool enabled = false;
    bool applied = false;  // fired since the clock last stood before it
};

class VBrightSchedule {
public:
    enum Mode { kDefault = 0, kCustom = 1, kAutomatic = 2 };
    static constexpr int kEntries = 3;
    using Table = std::array<ST_BrightSetting, kEntries>;

    // Takes the mode and table of a brightness file; its times move by
    // time_zone seconds. Returns the percent to send at local time now, if
    // any (the light sensor's mode sends nothing until it is read). Without
    // a node only the current entry is forgotten.
    std::optional<int> Load(const VNode* file, int time_zone, const QTime& now);

    // Applies the table at local time now. Each switching time fires once
    // as the clock passes it; force, when nothing fired, puts in force the
    // last enabled entry (before the day's first time, yesterday's last).
    std::optional<int> Check(const QTime& now, bool force);

    // Puts percent into the file as the mode keeps it: the default
    // brightness, or the custom entry now in force (found again by its time
    // in the file).
    void Store(VNode* file, int percent, int time_zone) const;
    // A new file holding percent as its default brightness; the caller owns it.
    static VNode* NewFile(int percent);

    // A light-sensor reading (the level in its upper 16 bits) as a percent.
    static int FromSensor(quint32 reading);
    // The remote's steps: to the next multiple of ten, within 30..100.
    static int StepUp(int percent);
    static int StepDown(int percent);
    // The level picture for percent, 0..7 (30, 40, .. 100); outside that, none.
    static int LevelIndex(int percent) { return percent / 10 - 3; }

    Mode mode() const { return mode_; }
    int current() const { return current_; }
    const Table& table() const { return table_; }

private:
    Mode mode_ = kDefault;
    Table table_;
    int current_ = -1;
};

}  // namespace Vl
