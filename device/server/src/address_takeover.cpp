// Address take-over is not part of this server yet. Until it is, a card
// without an address only gets the loopback address on its interface and
// never opens the take-over socket.
#include "address_takeover.h"

#include "vl/card/commandrunner.h"
#include "vl/card/log.h"

void SetLOAddress() {
    VL_LOG("set 127.0.0.1 on eth0.");
    Vl::Card::VCommandRunner::instance().Run({"ifconfig", "eth0", "127.0.0.1", "netmask", "255.255.255.0"});
    Vl::Card::VCommandRunner::instance().Run({"killall", "-9", "udhcpc"});
}

void SetUDPPacketAddress() {}
void DelaySnicker() {}
int BuildSnicker() { return -1; }
int DisposeSnickerPacket(int fd) { return 0; }
