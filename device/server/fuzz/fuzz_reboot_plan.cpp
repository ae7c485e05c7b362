// The reboot plan's delay over any record and any card clock: a day plan
// waits at most 62 days, a week plan less than a week, never below zero.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reboot_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Vl::Wire::kRebootSessionLength + 8)
        return 0;
    Vl::Wire::VRebootSession plan;
    if (!Vl::Wire::VRebootSession::Decode(data, Vl::Wire::kRebootSessionLength, &plan))
        return 0;
    int64_t cardMs;
    std::memcpy(&cardMs, data + Vl::Wire::kRebootSessionLength, sizeof cardMs);
    // The card's clock stays between 1970 and 2099.
    cardMs = int64_t(uint64_t(cardMs) % 4102444800000ULL);
    plan = CorrectedRebootPlan(plan);
    const RebootDelay d = ComputeRebootDelay(plan, PlanClockAt(cardMs, plan.zone_offset));
    if (!d.planned)
        return 0;
    const int64_t limit = plan.plan_type == 0 ? 62LL * 86400 : 7LL * 86400 - 1;
    if (d.seconds < 0 || d.seconds > limit)
        std::abort();
    return 0;
}
