// The firmware upgrade itself is not part of this server yet: an upgrade
// session is logged in (one at a time) and its messages are dropped.
#include "upgrade.h"

VVersionThread* g_version = nullptr;

void VVersionThread::LogIn() { g_serverStatus.upgradeFlag = 1; }
int VVersionThread::DisposePacket(SocketSession*) { return 0; }
void VVersionThread::LogOut() { g_serverStatus.upgradeFlag = 0; }
