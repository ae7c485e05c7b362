// The instant the clocks of this build show. In the editor it is the PC's
// clock. On the card it is the card's clock, the one the player's schedule
// and a PC's time correction use: on a simulated card it runs ahead of this
// machine's clock by the offset kept under the card root.
#pragma once

#include <QDateTime>

#include "clocktime.h"

namespace Vl {
namespace Clockzone {

// Universal time now on that clock (CurrentUtc() moved by the card's offset
// on the card).
QDateTime ShownUtc();

// The wall time now of a clock area whose zone and correction add offset.
inline QDateTime ClockNow(const ZoneOffset& offset) { return ZoneTime(ShownUtc(), offset); }

}  // namespace Clockzone
}  // namespace Vl
