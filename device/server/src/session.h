// The session service: accept, log-in by sub-type, message framing, the
// session limit, the send queues and the idle rule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server.h"

// The status a log-in gets, and whether the session is then bound to its
// handler (without binding it is closed once the answer is out).
struct LogInVerdict {
    uint8_t status;
    bool bind;
};

// One service behind the session port. The session service calls admit at
// log-in (withinLimit: the session limit allows this one), logIn once it is
// bound, message for every complete message at the start of its buffer, and
// logOut when a bound session closes. Any entry may be empty.
struct SessionHandler {
    LogInVerdict (*admit)(VServerContext& ctx, const SocketSession& s, bool withinLimit);
    void (*logIn)(VServerContext& ctx, SocketSession& s);
    SessionResult (*message)(VServerContext& ctx, SocketSession& s);
    void (*logOut)(VServerContext& ctx, SocketSession& s);
};

// The handler of a sub-type; null for sub-types no service takes.
const SessionHandler* HandlerFor(int subType);

// Messages of one session served in one pass of the loop; the rest wait in
// its buffer for the next pass, so that a peer sending many small messages
// cannot make the pass long for everyone else.
constexpr int kMessagesPerPass = 64;
// Bytes one session may have read in a pass before its share is used up;
// below it a busy sender gets several reads in one pass.
constexpr long kBytesPerPass = 64 * 1024;
// True when the session holds a whole message it has not been served yet.
bool HasWholeMessage(const SocketSession& s);

int AcceptClient(VServerContext& ctx, int listenFd);
// 1 while the session lives; 0 once it has been closed, freed and taken off
// the context's list.
int TcpServices(VServerContext& ctx, SocketSession* session);
// Takes a session off the list, tells its service and frees it; the log
// line says why (the reason marked before, else reason).
void CloseClient(VServerContext& ctx, SocketSession* session, const char* reason = "closed by the server");
// Asks the loop to close the session; the first reason given is the one
// logged.
void MarkClosing(SocketSession& s, const char* reason);
void UpdateClientSession(VServerContext& ctx, int ip);
void ClientSessionTick(VServerContext& ctx);

// Hands bytes to the peer: sent at once as far as the socket takes them,
// the rest queued. False when the session can take no more (a send error,
// or its queue beyond kSendQueueLimit): it is then marked for closing.
bool QueueSend(SocketSession& s, const void* data, size_t len);
// Sends what is queued; false on a send error (the session is marked).
bool FlushSend(SocketSession& s);
