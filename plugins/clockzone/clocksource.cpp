/*
 * Moves CurrentUtc() by the card clock's offset in the VL_CLOCK_DEVICE build, so a pinned time is
 * moved as well.
 */
#include "clocksource.h"

#ifdef VL_CLOCK_DEVICE
#include "vl/card/cardclock.h"
#endif

namespace Vl {
namespace Clockzone {

QDateTime ShownUtc() {
#ifdef VL_CLOCK_DEVICE
    return CurrentUtc().addMSecs(qint64(Vl::Card::VCardClock::OffsetMs()));
#else
    return CurrentUtc();
#endif
}

}  // namespace Clockzone
}  // namespace Vl
