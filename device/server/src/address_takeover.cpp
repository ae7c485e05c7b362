// No address take-over yet: a card without an address gets the loopback
// address on its interface, and the take-over socket is never opened.
#include "address_takeover.h"

#include "vl/card/commandrunner.h"
#include "vl/card/log.h"

void SetLOAddress() {
    VL_LOG("set 127.0.0.1 on eth0.");
    Vl::Card::VCommandRunner::instance().Run({"ifconfig", "eth0", "127.0.0.1", "netmask", "255.255.255.0"});
    Vl::Card::VCommandRunner::instance().Run({"killall", "-9", "udhcpc"});
}

void SetUDPPacketAddress(VServerContext&) {}
void DelaySnicker(VServerContext&) {}
int BuildSnicker() { return -1; }
int DisposeSnickerPacket(int fd) { return 0; }
