// The firmware upgrade session (sub-type 2).
#pragma once

#include "server.h"

class VVersionThread {
public:
    // status.upgradeFlag tells the session service that an upgrade is on.
    explicit VVersionThread(ServerStatus& status) : status_(status) {}
    void LogIn();
    SessionResult DisposePacket(SocketSession& session);
    void LogOut();

private:
    ServerStatus& status_;
};
