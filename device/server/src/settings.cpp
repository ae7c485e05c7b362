// The settings session (sub-type 1). A settings client is logged in and
// kept alive, but nothing it sends is acted on: its messages are read and
// dropped.
#include "serial_link.h"

void VSerialThread::LogIn() {}
SessionResult VSerialThread::DisposePacket(SocketSession&) { return SessionResult::kKeep; }
void VSerialThread::LogOut() {}
