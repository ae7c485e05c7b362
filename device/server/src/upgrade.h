// The firmware upgrade session (sub-type 2).
#pragma once

#include "server.h"

class VVersionThread {
public:
    void LogIn();
    int DisposePacket(SocketSession* session);
    void LogOut();
};

extern VVersionThread* g_version;
