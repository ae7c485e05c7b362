// An upgrade session is logged in (one at a time) and kept, but the
// upgrade itself does not happen: its messages are read and dropped.
#include "upgrade.h"

void VVersionThread::LogIn() { status_.upgradeFlag = 1; }
SessionResult VVersionThread::DisposePacket(SocketSession&) { return SessionResult::kKeep; }
void VVersionThread::LogOut() { status_.upgradeFlag = 0; }
