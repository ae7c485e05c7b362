// The 3G information service (sub-type 4).
#pragma once

#include "server.h"

class VThirdGeneration {
public:
    SessionResult DisposePacket(SocketSession& session);
    // The session is closing: its socket must not be used any more.
    void SessionClosed(SocketSession& session);
};
