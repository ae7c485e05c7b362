// The reboot plan. The display tick drives the countdown, but its rate is
// not to be trusted as a clock (a week-long plan would drift by hours), so
// the countdown also holds a deadline on the monotonic clock and only that
// deadline decides when the card restarts.
#include "reboot_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "disk_worker.h"
#include "serial_link.h"
#include "server.h"
#include "vl/card/cardclock.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"

using Vl::Card::VCardRoot;
using Vl::Wire::VRebootSession;

namespace {

const char kRebootPlanFile[] = "/home/root/dravo_data/reboot_ploy";
const char kBootSettingFile[] = "/boot/setting.ss";
// Where Reboot overwrites one encoded record in the boot copy; it must match the layout of that
// file.
constexpr long kRecordNineOffset = 40;
constexpr int kDaySeconds = 86400;
constexpr int kWeekSeconds = 7 * kDaySeconds;

int64_t MonotonicMs(const RebootCountdown& c) {
    if (c.monotonic)
        return c.monotonic();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rounds up, so 0 appears only once the deadline is reached: 1 ms left gives 1, 1000 ms give 1,
// 1001 ms give 2.
int64_t SecondsUntil(const RebootCountdown& c) {
    const int64_t left = c.deadlineMs - MonotonicMs(c);
    return left <= 0 ? 0 : (left + 999) / 1000;
}

// Seconds at -1 is the mark for "no countdown"; the old deadline stays in place and must not be
// used while it is set.
void StopCountdown(VServerContext& ctx) {
    ctx.RemoveFromTick(RebootTimer);
    ctx.reboot.seconds = -1;
}

}  // namespace

// A value out of range falls back to a default instead of the nearest limit: a day_interval of 90
// becomes 1, not 62. A week_mask above 255 becomes 0, which plans nothing. The time of day is left
// to ComputeRebootDelay.
VRebootSession CorrectedRebootPlan(VRebootSession plan) {
    if (plan.zone_offset < -1440 || plan.zone_offset > 1440)
        plan.zone_offset = 0;
    if (plan.plan_type > 1)
        plan.plan_type = 0;
    if (plan.day_interval == 0 || plan.day_interval > 62)
        plan.day_interval = 1;
    if (plan.week_mask > 255)
        plan.week_mask = 0;
    return plan;
}

PlanClock PlanClockAt(int64_t cardMs, int zoneOffsetMinutes) {
    int64_t ms = cardMs + int64_t(zoneOffsetMinutes) * 60000;
    int64_t secs = ms / 1000;
    int rest = int(ms % 1000);
    // Division rounds towards zero, so times before the epoch need a step down: -1 ms gives second
    // 0 and rest -1, corrected to second -1 and 999 ms.
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    const time_t t = time_t(secs);
    struct tm tm {};
    localtime_r(&t, &tm);
    PlanClock c;
    c.weekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    c.ms = rest;
    return c;
}

RebootDelay ComputeRebootDelay(const VRebootSession& plan, const PlanClock& now) {
    RebootDelay d;
    // A time of day that cannot be counts as midnight.
    const bool validTime = plan.hour <= 23 && plan.minute <= 59 && plan.second <= 59;
    const int64_t planMs = validTime ? (plan.hour * 3600 + plan.minute * 60 + plan.second) * 1000LL : 0;
    const int64_t curMs = (now.hour * 3600 + now.minute * 60 + now.second) * 1000LL + now.ms;
    const bool planLater = planMs > curMs;
    const int diff = int(planMs / 1000) - (now.hour * 3600 + now.minute * 60 + now.second);

    if (plan.plan_type == 0) {
        // The interval counts today when the time is still to come. With day_interval 1 and a plan
        // for 03:00, at 01:00 days is 0 and the delay 7200 s; at 05:00 days is 1 and the delay
        // 86400 - 7200 = 79200 s.
        d.days = int(plan.day_interval) - (planLater ? 1 : 0);
        d.seconds = int64_t(d.days) * kDaySeconds + diff;
    } else {
        // Bit 0 names no weekday: a mask with nothing else plans nothing.
        if ((plan.week_mask & 0xFE) == 0)
            return d;
        const int today = now.weekday;
        int start = curMs <= planMs ? today : today + 1;
        if (start > 7)
            start = 1;
        int found = -1;
        // Bits 1 to 7 stand for Monday to Sunday, and i may run past 7 into next week. On
        // Wednesday at 05:00, with 03:00 planned for Wednesday and Friday, the scan starts at 4
        // and finds 5, so q is 2 and the delay 172800 - 7200 = 165600 s. The mask test above
        // ensures that a day is found.
        for (int i = start; i < start + 7; ++i) {
            const int day = i > 7 ? i - 7 : i;
            if (plan.week_mask & (1u << day)) {
                found = i;
                break;
            }
        }
        int q = found - today;
        // On a Sunday whose time has passed, start wrapped to 1, so a Monday found gives 1 - 7 =
        // -6, which becomes 1 day.
        if (q < 0)
            q = (q + 7) % 7;
        if (q == 0 && planMs < curMs)
            q = 7;
        d.days = q;
        d.seconds = (int64_t(q) * kDaySeconds + diff + kWeekSeconds) % kWeekSeconds;
    }
    // A corrected plan does not go below 0 here; an uncorrected day_interval of 0 can.
    if (d.seconds < 0)
        d.seconds = 0;
    d.planned = true;
    return d;
}

// A missing, unopenable or short plan file leaves a running countdown as it is; a decoded plan
// replaces or stops it.
void ReloadRebootPloy(VServerContext& ctx) {
    if (ctx.serial)
        ctx.serial->CopyToBoot(false);
    else
        CopySettingToBoot(ctx.commands, -1);

    const std::string path = VCardRoot::Path(kRebootPlanFile);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        VL_LOG("%s not found!\n", kRebootPlanFile);
        return;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        VL_LOG("%s: open fail!\n", kRebootPlanFile);
        return;
    }
    uint8_t bytes[Vl::Wire::kRebootSessionLength];
    const size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    VRebootSession plan;
    if (got < sizeof bytes || !VRebootSession::Decode(bytes, got, &plan)) {
        VL_LOG("reboot ploy file size is error.\n");
        return;
    }
    if (plan.enable == 0) {
        VL_LOG("reboot flag is false, stop reboot timer\n");
        StopCountdown(ctx);
        return;
    }
    plan = CorrectedRebootPlan(plan);
    // The wall clock is read once, so the delay and the log line describe the same instant. Later
    // changes of that clock do not move the deadline until the plan is loaded again.
    const int64_t cardMs = Vl::Card::VCardClock::NowMs();
    const PlanClock now = PlanClockAt(cardMs, plan.zone_offset);
    const RebootDelay delay = ComputeRebootDelay(plan, now);
    if (!delay.planned) {
        VL_LOG("anyone week been checked, stop reboot timer!\n");
        StopCountdown(ctx);
        return;
    }
    // With 7200 s to go and the clock 250 ms into its second, seconds is 7200 and the deadline
    // lies 7199750 ms ahead.
    ctx.reboot.seconds = delay.seconds;
    // The delay counts whole seconds from the start of the current one; the
    // deadline is the planned instant itself.
    ctx.reboot.deadlineMs = MonotonicMs(ctx.reboot) + std::max<int64_t>(0, delay.seconds * 1000 - now.ms);
    const std::string dateTime = Vl::Card::VCardClock::LocalText(cardMs + int64_t(plan.zone_offset) * 60000);
    VL_LOG(
        "\ndateTime: %s, ployTime: %02d:%02d:%02d, curTime: %02d:%02d:%02d.%03d, days: %d\n"
        "start reboot timer, s_rebootSeconds: %lld seconds.\n",
        dateTime.c_str(), plan.hour, plan.minute, plan.second, now.hour, now.minute, now.second, now.ms,
        delay.days, static_cast<long long>(delay.seconds));
    // Removed first, so a reload during a countdown does not depend on how the tick treats a
    // second entry.
    ctx.RemoveFromTick(RebootTimer);
    ctx.InsertToTick(RebootTimer);
}

// Must be off the tick when no countdown runs: it would overwrite the -1 with a value from the old
// deadline, and RebootIfDue would then act on it.
void RebootTimer(VServerContext& ctx) {
    ctx.reboot.seconds = SecondsUntil(ctx.reboot);
    RebootIfDue(ctx);
}

void RebootIfDue(VServerContext& ctx) {
    if (ctx.reboot.seconds < 0 || MonotonicMs(ctx.reboot) < ctx.reboot.deadlineMs)
        return;
    // Stopped before the restart is queued, or the next display tick would queue another.
    StopCountdown(ctx);
    VL_LOG("%s::%d reboot now.\n", "RebootTimer", __LINE__);
    // After the boot copies on their way to the disk, which would undo its mark.
    RunAfterDisk(ctx.disk.get(), [&commands = ctx.commands] { Reboot(commands); });
}

void Reboot(Vl::Card::VCommandRunner& commands) {
    const std::string path = VCardRoot::Path(kBootSettingFile);
    // "r+b" changes the existing file in place, keeping the other records, and does not create a
    // missing one. Without the file the card still restarts, only without the mark.
    FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) {
        VL_LOG("%s\n", std::strerror(errno));
    } else {
        // Record 9 at 0 keeps the display dark until the server has started
        // again and rewritten the boot copy.
        const std::vector<uint8_t> record = Vl::Wire::EncodeSettingUnits({{Vl::Wire::kKeyLuminance, 0}});
        if (std::fseek(f, kRecordNineOffset, SEEK_SET) != 0)
            VL_LOG("%s\n", std::strerror(errno));
        else
            std::fwrite(record.data(), 1, record.size(), f);
        // The record may sit in the stream's buffer until fclose, so sync has to come after it.
        std::fclose(f);
        commands.Run({"sync"});
    }
    VL_LOG("%s::%d exec: %s.\n", "Reboot", __LINE__, "reboot");
    commands.Run({"reboot"});
}

// The value of the last tick, not a fresh reading of the clock.
int64_t RebootSecondsLeft(const VServerContext& ctx) { return ctx.reboot.seconds; }

// Switch clocks before the plan is loaded, since a deadline already set was measured on the former
// one.
void SetRebootMonotonicClock(VServerContext& ctx, int64_t (*now)()) { ctx.reboot.monotonic = now; }
