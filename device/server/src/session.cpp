// The session service behind the TCP listeners.
#include "session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "modem.h"
#include "relay_client.h"
#include "player_link.h"
#include "serial_link.h"
#include "transfer.h"
#include "upgrade.h"
#include "vl/card/log.h"
#include "vl/wire/session.h"

using namespace Vl::Wire;

namespace {

// Connections that have not logged in yet hold a buffer each and count
// against the session limit; beyond this many, new connections are turned
// away at once so that a flood cannot exhaust descriptors or memory.
constexpr int kMaxUnboundSessions = 8;

constexpr int kSessionLimit = 2;

// A connection counts against the session limit from its accept on. One
// that has not logged in this long is closed, searches from its address or
// not: a peer that connects and stays silent would hold a slot for good.
constexpr int kLogInSeconds = 10;

// ---- the handler table ----

LogInVerdict ByLimit(VServerContext&, const SocketSession&, bool withinLimit) {
    return {withinLimit ? kLogInAccepted : kLogInRefused, withinLimit};
}

LogInVerdict AdmitTransfer(VServerContext& ctx, const SocketSession&, bool withinLimit) {
    // One transfer at a time, direct or relayed: they share the staging folder.
    bool bind = withinLimit && !ctx.transfer->Busy() && !RelayTransferLocked(ctx.relay.get());
    return {bind ? kLogInAccepted : kLogInRefused, bind};
}

LogInVerdict AdmitUpgrade(VServerContext& ctx, const SocketSession& s, bool withinLimit) {
    if (ctx.status.upgradeFlag == 1)
        return {kLogInUpgradeBusy, false};
    return ByLimit(ctx, s, withinLimit);
}

// The player link can switch the screen off and reboot the card: only the
// player on this card may have it, whatever the limit says.
LogInVerdict AdmitPlayer(VServerContext&, const SocketSession& s, bool) {
    bool local = s.ip == int(htonl(INADDR_LOOPBACK));
    return {local ? kLogInAccepted : kLogInRefused, local};
}

LogInVerdict Admit3G(VServerContext&, const SocketSession&, bool) { return {kLogIn3G, true}; }

const SessionHandler kTransfer = {
    AdmitTransfer,
    [](VServerContext& ctx, SocketSession& s) { ctx.transfer->LogIn(s); },
    [](VServerContext& ctx, SocketSession& s) { return ctx.transfer->DisposePacket(s); },
    [](VServerContext& ctx, SocketSession& s) { ctx.transfer->LogOut(s); },
};

const SessionHandler kSettings = {
    ByLimit,
    [](VServerContext& ctx, SocketSession&) { ctx.serial->LogIn(); },
    [](VServerContext& ctx, SocketSession& s) { return ctx.serial->DisposePacket(ctx, s); },
    [](VServerContext& ctx, SocketSession& s) { ctx.serial->LogOut(s); },
};

const SessionHandler kUpgrade = {
    AdmitUpgrade,
    [](VServerContext& ctx, SocketSession&) { ctx.upgrade->LogIn(); },
    [](VServerContext& ctx, SocketSession& s) {
        SessionResult r = ctx.upgrade->DisposePacket(s);
        if (r == SessionResult::kClose)
            VL_LOG("dispose packet error!!!!!!!!!\n");
        return r;
    },
    [](VServerContext& ctx, SocketSession&) { ctx.upgrade->LogOut(); },
};

const SessionHandler kPlayer = {
    AdmitPlayer,
    nullptr,
    DisposeDravoMessage,
    nullptr,
};

const SessionHandler kModem = {
    Admit3G,
    [](VServerContext&, SocketSession&) { VL_LOG("TcpServices [PT_GET3GINFO_CMD]"); },
    [](VServerContext& ctx, SocketSession& s) {
        // Requests the full queue drops go unlogged: a peer's flood must not
        // become a flood of log lines.
        if (!ctx.modem->QueueFull())
            VL_LOG("TcpServices [VThirdGenerationThread]");
        return ctx.modem->DisposePacket(s);
    },
    // Tell the 3G service at once, so that it lets go of the descriptor.
    [](VServerContext& ctx, SocketSession& s) { ctx.modem->SessionClosed(s); },
};

// Sub-types that no service takes: log-in by the limit, never bound.
const SessionHandler kUnbound = {ByLimit, nullptr, nullptr, nullptr};

const SessionHandler* const kHandlers[] = {&kTransfer, &kSettings, &kUpgrade, &kPlayer, &kModem};

std::string PeerText(const SocketSession& s) {
    char addr[INET_ADDRSTRLEN] = "?";
    in_addr a{};
    a.s_addr = uint32_t(s.ip);
    inet_ntop(AF_INET, &a, addr, sizeof addr);
    return std::string(addr) + ":" + std::to_string(ntohs(uint16_t(s.port)));
}

void FreeSession(VServerContext& ctx, SocketSession* s, const char* reason) {
    VL_LOG("session fd %d, sub-type %d%s, from %s closed: %s.", s->fd, s->subType,
           s->bound() ? "" : " (no log-in)", PeerText(*s).c_str(), s->closeReason ? s->closeReason : reason);
    auto it = std::find(ctx.sessions.begin(), ctx.sessions.end(), s);
    if (it != ctx.sessions.end())
        ctx.sessions.erase(it);
    if (s->handler && s->handler->logOut)
        s->handler->logOut(ctx, *s);
    if (s->fd != -1) {
        close(s->fd);
        s->fd = -1;
    }
    delete s;
}

int CloseInService(VServerContext& ctx, SocketSession* s, long lastRead, const char* reason) {
    VL_LOG("reads: %ld \n", lastRead);
    VL_LOG("connecting error, one client quit!");
    FreeSession(ctx, s, reason);
    return 0;
}

int CountUnbound(const VServerContext& ctx) {
    return int(std::count_if(ctx.sessions.begin(), ctx.sessions.end(),
                             [](const SocketSession* s) { return !s->bound(); }));
}

// Log-in: the first 8 bytes of an unbound session; bytes behind them are
// dropped. Returns 1 when the session stays, 0 when it has been closed.
int ManagerConnecting(VServerContext& ctx, SocketSession* s) {
    s->type = 1;
    uint32_t length = 0, subType = 0;
    DecodeSessionPrefix(reinterpret_cast<const uint8_t*>(s->data()), kSessionLogInLength, &length, &subType);
    s->subType = int(subType);
    s->remain = 0;
    s->start = 0;
    std::fill(s->buff.begin(), s->buff.end(), 0);

    const SessionHandler* h = HandlerFor(s->subType);
    const SessionHandler& rule = h ? *h : kUnbound;
    const LogInVerdict v = rule.admit(ctx, *s, int(ctx.sessions.size()) <= kSessionLimit);
    auto answer = EncodeSessionLogInBack(v.status);
    VL_LOG("ManagerConnecting buff =[%d %d]", int(answer.size()), int(answer[4]));
    if (!QueueSend(*s, answer.data(), answer.size())) {
        VL_LOG("send log in back packet fail: %s, %d.", strerror(errno), errno);
        return CloseInService(ctx, s, 0, "log-in answer not sent");
    }
    if (!v.bind)
        return CloseInService(ctx, s, 0, "log-in refused");
    // Without a handler the session stays unbound: its next message is a
    // log-in again.
    s->handler = h;
    s->unbound = 0;
    if (h && h->logIn)
        h->logIn(ctx, *s);
    return 1;
}

SessionResult Dispatch(VServerContext& ctx, SocketSession* s) {
    return s->handler->message ? s->handler->message(ctx, *s) : SessionResult::kKeep;
}

}  // namespace

const SessionHandler* HandlerFor(int subType) {
    if (subType < 0 || subType >= int(sizeof kHandlers / sizeof kHandlers[0]))
        return nullptr;
    return kHandlers[subType];
}

bool FlushOutbox(int fd, std::string* box) {
    while (!box->empty()) {
        ssize_t n = send(fd, box->data(), box->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        box->erase(0, size_t(n));
    }
    return true;
}

bool FlushSend(SocketSession& s) {
    if (FlushOutbox(s.fd, &s.outbox))
        return true;
    MarkClosing(s, "send error");
    return false;
}

bool QueueSend(SocketSession& s, const void* data, size_t len) {
    if (s.fd < 0 || s.connectFlag == 0)
        return false;
    s.outbox.append(static_cast<const char*>(data), len);
    if (!FlushSend(s))
        return false;
    if (s.outbox.size() > kSendQueueLimit) {
        VL_LOG("fd %d: %zu bytes its peer does not read, session closed.", s.fd, s.outbox.size());
        MarkClosing(s, "peer stopped reading (send queue full)");
        return false;
    }
    return true;
}

int AcceptClient(VServerContext& ctx, int listenFd) {
    VL_LOG("accept one client connecting.");
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        VL_LOG("accept socket fail %s, %d.", strerror(errno), errno);
        return 0;
    }
    if (CountUnbound(ctx) >= kMaxUnboundSessions) {
        VL_LOG("too many connections waiting for log-in, one refused.");
        close(fd);
        return 0;
    }
    SocketSession* s = new SocketSession;
    s->fd = fd;
    s->ip = int(peer.sin_addr.s_addr);
    s->port = int(peer.sin_port);
    ctx.sessions.push_back(s);
    return 0;
}

bool HasWholeMessage(const SocketSession& s) {
    if (s.remain < 4)
        return false;
    uint32_t length = 0;
    PeekSessionLength(reinterpret_cast<const uint8_t*>(s.data()), size_t(s.remain), &length);
    if (length > uint32_t(s.remain))
        return false;
    // Before the log-in the sub-type word must have arrived too.
    return s.bound() || length >= kSessionLogInLength || s.remain >= int(kSessionLogInLength);
}

int TcpServices(VServerContext& ctx, SocketSession* s) {
    long n = 0, taken = 0;
    for (int served = 0; served < kMessagesPerPass && !s->held;) {
        // Messages left from the last pass come first; the socket is read
        // once they are served, as long as this pass's share lasts.
        if (!HasWholeMessage(*s)) {
            if (taken >= kBytesPerPass)
                return 1;
            // What is left of the last read goes to the front once, not
            // after every message: a read can hold some thousand messages.
            if (s->start > 0) {
                std::memmove(s->buff.data(), s->data(), size_t(s->remain));
                s->start = 0;
            }
            n = recv(s->fd, s->data() + s->remain, size_t(kSessionBufferSize - s->remain), 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return 1;
            if (n == 0)
                return CloseInService(ctx, s, n,
                                      s->remain >= kSessionBufferSize ? "message longer than the buffer"
                                                                      : "closed by the peer");
            if (n < 0)
                return CloseInService(ctx, s, n, "receive error");
            s->remain += int(n);
            taken += n;
        }
        for (; served < kMessagesPerPass && HasWholeMessage(*s); ++served) {
            if (!s->bound())
                return ManagerConnecting(ctx, s);
            uint32_t length = 0;
            PeekSessionLength(reinterpret_cast<const uint8_t*>(s->data()), size_t(s->remain), &length);
            // A length word below 4 can never be consumed: the peer is broken.
            if (length < 4)
                return CloseInService(ctx, s, n, "bad length word");
            if (Dispatch(ctx, s) == SessionResult::kClose)
                return CloseInService(ctx, s, n, "its service ended it");
            if (s->fd < 0 || s->connectFlag == 0)
                return 1;  // ended meanwhile; the loop closes it
            if (uint32_t(s->remain) <= length) {
                s->remain = 0;
                s->start = 0;
            } else {
                s->start += int(length);
                s->remain -= int(length);
            }
            if (s->held)
                return 1;  // the rest waits for the disk
        }
    }
    return 1;
}

void CloseClient(VServerContext& ctx, SocketSession* s, const char* reason) {
    if (s)
        FreeSession(ctx, s, reason);
}

void MarkClosing(SocketSession& s, const char* reason) {
    if (!s.closeReason)
        s.closeReason = reason;
    s.connectFlag = 0;
}

void UpdateClientSession(VServerContext& ctx, int ip) {
    // Every session from that address is alive as long as its PC searches.
    for (SocketSession* s : ctx.sessions)
        if (s->ip == ip)
            s->timeout = 0;
}

void ClientSessionTick(VServerContext& ctx) {
    for (SocketSession* s : ctx.sessions) {
        ++s->timeout;
        if (s->subType != kSubTypePlayer && s->timeout > 41)
            MarkClosing(*s, "idle: no search from its address for 42 s");
        if (!s->bound() && ++s->unbound > kLogInSeconds && s->connectFlag) {
            VL_LOG("fd %d: no log-in for %d s, closed.", s->fd, kLogInSeconds);
            MarkClosing(*s, "no log-in in time");
        }
    }
}
