// The planned restarts are not part of this server yet; a restart asked for
// by the player syncs and reboots the card.
#include "reboot_plan.h"

#include "vl/card/commandrunner.h"
#include "vl/card/log.h"

void ReloadRebootPloy() {}

void Reboot() {
    VL_LOG("reboot.");
    Vl::Card::VCommandRunner::instance().Run({"sync"});
    Vl::Card::VCommandRunner::instance().Run({"reboot"});
}
