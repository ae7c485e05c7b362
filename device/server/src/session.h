// The session service: accept, log-in by sub-type, message framing, the
// session limit and the idle rule.
#pragma once

#include <vector>

#include "server.h"

using SessionList = std::vector<SocketSession*>;

int AcceptClient(int listenFd, SessionList* list);
// 1 while the session lives; 0 when it has been closed and freed (the caller
// then only removes it from list).
int TcpServices(SocketSession* session, SessionList* list);
// Closes and frees a session that the caller has already taken off its list.
void CloseClient(SocketSession* session, SessionList* list);
void UpdateClientSession(int ip);
void ClientSessionTick();
// Marker owner of player sessions (sub-type 3).
extern char g_playerMarker;
