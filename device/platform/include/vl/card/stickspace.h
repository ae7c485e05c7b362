// Whether the mounted USB stick takes received programs. The server writes
// a program to the stick only when it does, and the player plays the
// stick's program after a transfer only then, so both ask this one rule.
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
