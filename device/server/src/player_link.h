// The player link on the server's side: DravoMessages on the player's
// session (sub-type 3).
#pragma once

#include <cstdint>
#include <vector>

#include "server.h"

// Handles the message at the start of the session's buffer; 0 only when
// the session has no buffer.
int DisposeDravoMessage(SocketSession* session);

void SendMessageToDravo(const void* data, int length);
inline void SendMessageToDravo(const std::vector<uint8_t>& msg) {
    SendMessageToDravo(msg.data(), int(msg.size()));
}
void SmartSettingFlag(unsigned flag);
void NetworkError();
void PaintSlantLine(unsigned flag);
