// What the card runs on: its own hardware, or a simulation of it under a card
// root on a PC. Each main builds one platform object first thing, once the
// card root is known, and hands it (or the seams it gives out) to whatever
// drives hardware. Nothing else tells a real card from a simulated one.
//
// Building it also sets the process-wide services that code still reaches
// without it: what the command runner may run (VCommandRunner::SetReach),
// how the card's clock relates to the system clock (VCardClock::SetKeeper),
// where display ticks come from (VTickSource::Use) and what the screen test
// may do to the terminals (VConsole). A process that builds none records
// every command and runs none of them.
//
// The real platform is NewRealCardPlatform() here; the simulated one lives in
// the library cardsimplatform (vl/card/simplatform.h), which the card's
// programs and the tests link, and which is never needed on a card.
#pragma once

#include <memory>

#include "vl/card/backends.h"

namespace Vl {
namespace Card {

class VCommandRunner;
class VConsole;
class VFpgaLoader;
class VFrameSink;
class VMuteDevice;
class VTickSource;
class VUsbStick;

class VCardPlatform : public VCardBackends {
public:
    // The server's seams are those of VCardBackends.

    // The player's devices: a new object each time, owned by the caller.
    virtual std::unique_ptr<VFpgaLoader> NewFpgaLoader() = 0;
    virtual std::unique_ptr<VFrameSink> NewFrameSink() = 0;
    virtual std::unique_ptr<VUsbStick> NewUsbStick() = 0;
    virtual std::unique_ptr<VMuteDevice> NewMuteDevice() = 0;

    // Display ticks and the test key, for both programs.
    virtual VTickSource& tickSource() = 0;
    // The virtual terminals the screen test takes over.
    virtual VConsole& console() = 0;
    // The process's command runner, with the reach this platform gave it.
    VCommandRunner& commandRunner();
};

// The card's own hardware. Only for a card whose root is "/": commands run
// for real from then on.
std::unique_ptr<VCardPlatform> NewRealCardPlatform();

}  // namespace Card
}  // namespace Vl
