// A 3G session is logged in and kept, but there is no modem service behind
// it yet: its requests are read and dropped.
#include "modem.h"

SessionResult VThirdGeneration::DisposePacket(SocketSession&) { return SessionResult::kKeep; }
void VThirdGeneration::SessionClosed(SocketSession&) {}
