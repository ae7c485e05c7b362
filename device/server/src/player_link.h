// The player link on the server's side: DravoMessages on the player's
// session (sub-type 3).
#pragma once

#include <cstdint>
#include <vector>

#include "server.h"

// One message from the player (it sits first in session.buff). Messages
// that do not decode, or that are not for the server, are skipped: the
// player's link is never ended from here.
SessionResult DisposeDravoMessage(VServerContext& ctx, SocketSession& session);

// To the player's session, when the player is logged in.
void SendMessageToDravo(VServerContext& ctx, const void* data, int length);
inline void SendMessageToDravo(VServerContext& ctx, const std::vector<uint8_t>& msg) {
    SendMessageToDravo(ctx, msg.data(), int(msg.size()));
}
// A transfer has ended: SD_CMD_RECV_END with the folder it went to
// (stick: the stick's program folder, else flash's), which the player
// then plays from.
void TellPlayerReceiveEnd(VServerContext& ctx, bool stick);
void SmartSettingFlag(VServerContext& ctx, unsigned flag);
void NetworkError(VServerContext& ctx);
void PaintSlantLine(VServerContext& ctx, unsigned flag);
