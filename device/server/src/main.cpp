// The card's control server.
#include <cstdio>

#include "discovery.h"
#include "heartbeat.h"
#include "relay_client.h"
#include "serial_link.h"
#include "server.h"
#include "modem.h"
#include "upgrade.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "transfer.h"

int main(int argc, char** argv) {
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);

    VSerialThread* serial = new VSerialThread;
    serial->set_serial_name("/dev/ttyO0");
    if (!serial->Init()) {
        VL_LOG("serial init fail.");
        delete serial;
        VL_LOG("init basic object fail.");
        return 0;
    }
    g_version = new VVersionThread;
    g_recvProgram = new VWorkThread;
    g_deviceContext = NewDeviceContext();
    g_3GInfo = new VThirdGeneration;
    g_serial = serial;

    InitDeviceContext(g_deviceContext);
    InitDeviceInfo();
    StartHeartbeat();
    WorkLoop();
    return 0;
}
