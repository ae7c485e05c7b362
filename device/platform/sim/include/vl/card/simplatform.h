// A card simulated on a PC: its devices are files, pseudo-terminals and
// datagram channels under the card root, its clock an offset to this
// machine's, and its commands are recorded (only its own file operations
// inside the root run). Nothing here is part of the card's software.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "vl/card/platform.h"

namespace Vl {
namespace Card {

// The platform of the card whose root is in use (VCardRoot). Building one
// makes this process a simulated card's: see platform.h.
std::unique_ptr<VCardPlatform> NewSimulatedCardPlatform();

// What each of the card's programs builds at start, once the card root is
// known: the card's own platform when the root is "/", a simulated card's
// otherwise.
std::unique_ptr<VCardPlatform> NewPlatformForCardRoot();

// The tools that play a simulated card's surroundings:
// a link notification to every link reader of the card (vl-linksim); the
// number of readers reached.
int SendLinkNotification(const void* data, size_t len);
// The simulated card's tick channel ("<root>/run/vltick/").
class VTickSource;
VTickSource& SimulatedTickSource();

}  // namespace Card
}  // namespace Vl
