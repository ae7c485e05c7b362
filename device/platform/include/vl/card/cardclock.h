// The card's wall clock.
//
// On a real card it is the system clock, set with "date -s" and "hwclock -w"
// through the command runner. A simulated card must not move this machine's
// clock (the runner only records those commands there), so its keeper (given
// by the platform object) holds the difference to the system clock in
// "<root>/var/lib/vlcard/clock_offset" (decimal milliseconds); every card
// process reads the file, so a clock set through the server is the clock the
// player sees.
#pragma once

#include <cstdint>
#include <string>

namespace Vl {
namespace Card {

// What the card's clock is beside the system clock.
class VClockKeeper {
public:
    virtual ~VClockKeeper() = default;
    virtual int64_t OffsetMs() = 0;
    // The card's clock was set to ms (after "date -s" and "hwclock -w").
    // False when it was not.
    virtual bool Follow(int64_t ms) = 0;
};

class VCardClock {
public:
    // The keeper the platform object chose; none (the default) is the system
    // clock itself.
    static void SetKeeper(VClockKeeper* keeper);

    // Milliseconds since 1970-01-01 UTC on the card's clock.
    static int64_t NowMs();
    // What the card's clock is ahead of the system clock; 0 on a real card
    // and while no offset was set.
    static int64_t OffsetMs();
    // Sets the card's clock to ms. Instants before 1970 or after 2099 are
    // refused. False when the clock was not set, and why (when asked).
    static bool Set(int64_t ms, std::string* why = nullptr);
    // Sets the clock from a date text, handed to "date -s" as one argument
    // whatever it holds. A simulated card's clock follows texts of the form
    // "yyyy-MM-dd hh:mm[:ss]" (local time).
    static bool SetText(const std::string& text);

    // "yyyy-MM-dd hh:mm:ss" of ms in the process's local time zone.
    static std::string LocalText(int64_t ms);
    // The instant of a local "yyyy-MM-dd hh:mm[:ss]" text; false for any
    // other text.
    static bool ParseLocalText(const std::string& text, int64_t* ms);
    // Milliseconds since 1970 on this machine's own clock.
    static int64_t SystemMs();

    static constexpr int64_t kEarliestMs = 0;              // 1970-01-01 00:00:00 UTC
    static constexpr int64_t kLatestMs = 4102444799999LL;  // 2099-12-31 23:59:59.999 UTC
    static const char kOffsetFile[];
};

}  // namespace Card
}  // namespace Vl
