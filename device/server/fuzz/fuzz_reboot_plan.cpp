// The reboot plan as the card loads it: any file (the input after 8 bytes
// of card clock) at any clock. A day plan waits at most 62 days, a week plan
// less than a week, and a file too short leaves the countdown as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "reboot_plan.h"
#include "fuzzcontext.h"
#include "server.h"
#include "vl/card/backends.h"
#include "vl/card/simplatform.h"
#include "vl/card/cardclock.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"

namespace {

VServerContext* s_ctx = nullptr;
std::string s_planPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where it can be: setting the clock syncs its file every run.
    char dir[] = "/dev/shm/vl-fuzz-reboot-XXXXXX";
    char fallback[] = "/tmp/vl-fuzz-reboot-XXXXXX";
    const char* root = mkdtemp(dir);
    if (!root)
        root = mkdtemp(fallback);
    if (!root)
        abort();
    Vl::Card::VCardRoot::SetRoot(root);
    Vl::Card::MakePath(std::string(root) + "/home/root/dravo_data");
    Vl::Card::MakePath(std::string(root) + "/boot");
    s_planPath = Vl::Card::VCardRoot::Path("/home/root/dravo_data/reboot_ploy");
    freopen("/dev/null", "w", stdout);
    static std::unique_ptr<Vl::Card::VCardBackends> backends = Vl::Card::NewSimulatedCardPlatform();
    s_ctx = StartFuzzContext(*backends, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    uint64_t raw;
    std::memcpy(&raw, data, sizeof raw);
    // The card's clock stays between 1970 and 2099.
    const int64_t cardMs = int64_t(raw % uint64_t(Vl::Card::VCardClock::kLatestMs + 1));
    const uint8_t* file = data + 8;
    const size_t length = size - 8;
    FILE* f = std::fopen(s_planPath.c_str(), "wb");
    if (!f || std::fwrite(file, 1, length, f) != length)
        abort();
    std::fclose(f);
    if (!Vl::Card::VCardClock::Set(cardMs))
        abort();
    const int64_t before = RebootSecondsLeft(*s_ctx);
    ReloadRebootPloy(*s_ctx);
    const int64_t after = RebootSecondsLeft(*s_ctx);
    // The runner keeps what it recorded; without a clear-out every run
    // would look like a leak.
    Vl::Card::VCommandRunner::instance().ClearRecorded();

    Vl::Wire::VRebootSession plan;
    if (length < Vl::Wire::kRebootSessionLength) {
        if (after != before)
            abort();
        return 0;
    }
    if (!Vl::Wire::VRebootSession::Decode(file, Vl::Wire::kRebootSessionLength, &plan))
        abort();
    plan = CorrectedRebootPlan(plan);
    if (plan.enable == 0 || (plan.plan_type == 1 && (plan.week_mask & 0xFE) == 0)) {
        if (after != -1)
            abort();
        return 0;
    }
    const int64_t limit = plan.plan_type == 0 ? 62LL * 86400 : 7LL * 86400 - 1;
    if (after < 0 || after > limit)
        abort();
    return 0;
}
