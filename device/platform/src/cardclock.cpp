/*
 * Card time is the system clock plus an offset supplied by an optional keeper, which is shared by
 * the whole process through an atomic pointer. Setting the time runs date and then hwclock through
 * the command runner, and afterwards tells the keeper to follow. Text is read and written in the
 * local time zone, while numbers are milliseconds since 1970.
 */
#include "vl/card/cardclock.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>

#include "vl/card/commandrunner.h"

namespace Vl {
namespace Card {

const char VCardClock::kOffsetFile[] = "/var/lib/vlcard/clock_offset";

namespace {

std::atomic<VClockKeeper*> g_keeper{nullptr};

}  // namespace

// The keeper is not owned: nothing here deletes it, so it must outlive its time as the installed
// one. Null takes it away and makes the offset 0.
void VCardClock::SetKeeper(VClockKeeper* keeper) { g_keeper.store(keeper); }

int64_t VCardClock::SystemMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t VCardClock::OffsetMs() {
    VClockKeeper* keeper = g_keeper.load();
    return keeper ? keeper->OffsetMs() : 0;
}

int64_t VCardClock::NowMs() { return SystemMs() + OffsetMs(); }

std::string VCardClock::LocalText(int64_t ms) {
    // Rounded down, also before 1970; ms - 999 would overflow at the bottom
    // of the range.
    time_t secs = time_t(ms / 1000);
    // For ms = -1 the division gives 0 and the remainder -1, so secs becomes -1, the last second
    // before 1970.
    if (ms % 1000 < 0)
        --secs;
    struct tm local {};
    localtime_r(&secs, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool VCardClock::SetText(const std::string& text) {
    VCommandRunner& runner = VCommandRunner::instance();
    if (runner.Run({"date", "-s", text}) != 0)
        return false;
    // The result is ignored: a failing hardware clock does not undo a system clock already set.
    runner.Run({"hwclock", "-w"});
    // A keeper follows only texts it can read; the system clock took the
    // text itself.
    VClockKeeper* keeper = g_keeper.load();
    int64_t ms = 0;
    return !keeper || (ParseLocalText(text, &ms) && keeper->Follow(ms));
}

bool VCardClock::ParseLocalText(const std::string& text, int64_t* ms) {
    struct tm local {};
    const char* rest = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &local);
    if (!rest) {
        // The failed attempt may have filled some fields, so the second format, without seconds,
        // starts from zero.
        local = tm{};
        rest = strptime(text.c_str(), "%Y-%m-%d %H:%M", &local);
    }
    // Trailing blanks and line ends are fine; other leftovers refuse the text.
    if (!rest || std::string(rest).find_first_not_of(" \t\r\n") != std::string::npos)
        return false;
    // Lets mktime work out whether summer time applies on that date.
    local.tm_isdst = -1;
    *ms = int64_t(mktime(&local)) * 1000;
    return true;
}

// The date command gets whole seconds only, but the keeper gets the full ms. The reason given when
// the keeper fails is read from errno, so Follow has to leave it set.
bool VCardClock::Set(int64_t ms, std::string* why) {
    const auto fail = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    if (ms < kEarliestMs || ms > kLatestMs)
        return fail("the time is before 1970 or after 2099");
    VCommandRunner& runner = VCommandRunner::instance();
    if (runner.Run({"date", "-s", LocalText(ms)}) != 0)
        return fail("date -s failed");
    runner.Run({"hwclock", "-w"});
    VClockKeeper* keeper = g_keeper.load();
    if (keeper && !keeper->Follow(ms))
        return fail(std::string("the clock cannot be kept: ") + std::strerror(errno));
    return true;
}

}  // namespace Card
}  // namespace Vl
