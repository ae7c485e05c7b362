// The 3G modem service is not part of this server yet: a 3G session is
// logged in and its requests are dropped.
#include "modem.h"

VThirdGeneration* g_3GInfo = nullptr;

int VThirdGeneration::DisposePacket(SocketSession*) { return 0; }
void VThirdGeneration::SessionClosed(SocketSession*) {}
