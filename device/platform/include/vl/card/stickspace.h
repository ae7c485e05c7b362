// Whether the mounted USB stick takes received programs. The server asks
// it once, when a transfer begins, and tells the player at the end where
// the program went: asked again then, the rule could answer otherwise, the
// new files having taken the stick's room.
#pragma once

namespace Vl {
namespace Card {

class VCardBackends;

// Usable space in KiB of the stick at "/home/root/usb_dev", 0 when there is
// none, it is under 700 MiB, or its free space together with its program
// folder (which a transfer replaces) is not above 300 MiB.
int UsableStickKiB(VCardBackends& backends);

}  // namespace Card
}  // namespace Vl
