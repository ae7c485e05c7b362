// The reboot plan "reboot_ploy", its countdown and device restarts.
#pragma once

#include <cstdint>

#include "vl/wire/setting.h"

class VServerContext;
namespace Vl {
namespace Card {
class VCommandRunner;
}
}  // namespace Vl

// The plan as the card reads it: values out of range replaced.
Vl::Wire::VRebootSession CorrectedRebootPlan(Vl::Wire::VRebootSession plan);

// The plan zone's local time: weekday 1 (Monday) to 7 (Sunday).
struct PlanClock {
    int weekday = 1;
    int hour = 0, minute = 0, second = 0, ms = 0;
};
// card clock (ms since the epoch) in the process's local time, shifted by
// the plan's zone offset.
PlanClock PlanClockAt(int64_t cardMs, int zoneOffsetMinutes);

struct RebootDelay {
    bool planned = false;  // false: no restart is due (countdown stops)
    int days = 0;
    int64_t seconds = 0;
};
// Seconds from now to the next planned restart of a corrected, enabled plan.
RebootDelay ComputeRebootDelay(const Vl::Wire::VRebootSession& plan, const PlanClock& now);

// Reads the plan file again; arms the countdown anew, or ends it.
void ReloadRebootPloy(VServerContext& ctx);
// One-second tick callback while a restart is planned.
void RebootTimer(VServerContext& ctx);
// Restarts the card once the countdown's deadline has passed. The loop
// asks on every display tick: a tick-second can take 1.2 s at low frame
// rates, a single tick no more than a frame.
void RebootIfDue(VServerContext& ctx);
// Marks the boot copy of the settings, flushes and restarts the card.
void Reboot(Vl::Card::VCommandRunner& commands);

// Seconds left of the running countdown, -1 when none runs.
int64_t RebootSecondsLeft(const VServerContext& ctx);
// The monotonic clock the countdown's deadline is kept on (ms); tests
// replace it, nullptr puts back the steady clock.
void SetRebootMonotonicClock(VServerContext& ctx, int64_t (*now)());
