// The session service behind the TCP listeners.
#include "session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "player_link.h"
#include "serial_link.h"
#include "modem.h"
#include "upgrade.h"
#include "vl/card/log.h"
#include "vl/wire/bytes.h"
#include "vl/wire/session.h"
#include "transfer.h"

using namespace Vl::Wire;

char g_playerMarker = 0;

namespace {

// The idle rule's view of the sessions (the same sessions as the loop's list).
std::vector<SocketSession*> s_list;

// Connections that have not logged in yet hold a buffer each and count
// against the session limit; beyond this many, new connections are turned
// away at once so that a flood cannot exhaust descriptors or memory.
constexpr int kMaxUnboundSessions = 8;

constexpr int kSessionLimit = 2;

void RegisterClientConnect(SocketSession* s) { s_list.push_back(s); }

void UnregisterClientConnect(SocketSession* s) {
    auto it = std::find(s_list.begin(), s_list.end(), s);
    if (it != s_list.end())
        s_list.erase(it);
}

void FreeSession(SocketSession* s) {
    UnregisterClientConnect(s);
    if (s->session) {
        switch (s->subType) {
        case kSubTypeTransfer:
            g_recvProgram->LogOut(s);
            break;
        case kSubTypeSettings:
            g_serial->LogOut();
            break;
        case kSubTypeUpgrade:
            g_version->LogOut();
            break;
        case kSubType3G:
            g_3GInfo->SessionClosed(s);
            break;
        default:
            break;
        }
    }
    if (s->fd != -1) {
        close(s->fd);
        s->fd = -1;
    }
    delete[] s->buff;
    delete s;
}

int CloseInService(SocketSession* s, long lastRead) {
    VL_LOG("reads: %ld \n", lastRead);
    VL_LOG("connecting error, one client quit!");
    FreeSession(s);
    return 0;
}

int CountUnbound(const SessionList* list) {
    return int(
        std::count_if(list->begin(), list->end(), [](SocketSession* s) { return s->session == nullptr; }));
}

// Log-in: the first 8 bytes of an unbound session. Returns 1 when the
// session stays, 0 when it has been closed and freed.
int ManagerConnecting(SocketSession* s, SessionList* list) {
    s->type = 1;
    s->subType = int(GetU32(reinterpret_cast<uint8_t*>(s->buff) + 4));
    s->remain = 0;
    std::memset(s->buff, 0, kSessionBufferSize);

    uint8_t status = kLogInAccepted;
    bool bind = true;
    if (int(list->size()) > kSessionLimit) {
        status = kLogInRefused;
        bind = false;
    }
    if (s->subType == kSubTypeUpgrade && g_serverStatus.upgradeFlag == 1) {
        status = kLogInUpgradeBusy;
        bind = false;
    } else if (s->subType == kSubTypeTransfer && bind && g_recvProgram->Busy()) {
        // One transfer at a time: a second one would share the target file.
        status = kLogInRefused;
        bind = false;
    } else if (s->subType == kSubTypePlayer) {
        // The player link can switch the screen off and reboot the card:
        // only the player on this card may have it.
        bind = s->ip == int(htonl(INADDR_LOOPBACK));
        status = bind ? kLogInAccepted : kLogInRefused;
    } else if (s->subType == kSubType3G) {
        status = kLogIn3G;
        bind = true;
    }
    auto answer = EncodeSessionLogInBack(status);
    VL_LOG("ManagerConnecting buff =[%d %d]", int(GetU32(answer.data())), int(answer[4]));
    if (SendAll(s->fd, answer.data(), answer.size()) < long(answer.size())) {
        VL_LOG("send log in back packet fail: %s, %d.", strerror(errno), errno);
        return CloseInService(s, 0);
    }
    if (!bind)
        return CloseInService(s, 0);
    switch (s->subType) {
    case kSubTypeTransfer:
        s->session = g_recvProgram;
        g_recvProgram->LogIn(s);
        break;
    case kSubTypeSettings:
        s->session = g_serial;
        g_serial->LogIn();
        break;
    case kSubTypeUpgrade:
        s->session = g_version;
        g_version->LogIn();
        break;
    case kSubTypePlayer:
        s->session = &g_playerMarker;
        break;
    case kSubType3G:
        VL_LOG("TcpServices [PT_GET3GINFO_CMD]");
        s->session = g_3GInfo;
        break;
    default:
        break;  // stays unbound: the next message is a log-in again
    }
    return 1;
}

// The handler of a bound session; false when the session must end.
bool DispatchMessage(SocketSession* s) {
    switch (s->subType) {
    case kSubTypeTransfer:
        return g_recvProgram->DisposePacket(s) != -1;
    case kSubTypeSettings:
        g_serial->DisposePacket(s);
        return true;
    case kSubTypeUpgrade:
        if (g_version->DisposePacket(s) == -1) {
            VL_LOG("dispose packet error!!!!!!!!!\n");
            return false;
        }
        return true;
    case kSubTypePlayer:
        return DisposeDravoMessage(s) != 0;
    case kSubType3G:
        VL_LOG("TcpServices [VThirdGenerationThread]");
        return g_3GInfo->DisposePacket(s) != -1;
    default:
        return true;
    }
}

}  // namespace

int AcceptClient(int listenFd, SessionList* list) {
    VL_LOG("accept one client connecting.");
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        VL_LOG("accept socket fail %s, %d.", strerror(errno), errno);
        return 0;
    }
    if (CountUnbound(list) >= kMaxUnboundSessions) {
        VL_LOG("too many connections waiting for log-in, one refused.");
        close(fd);
        return 0;
    }
    SocketSession* s = new SocketSession;
    s->fd = fd;
    s->buff = new char[kSessionBufferSize]();
    s->ip = int(peer.sin_addr.s_addr);
    s->port = int(peer.sin_port);
    list->push_back(s);
    RegisterClientConnect(s);
    return 0;
}

int TcpServices(SocketSession* s, SessionList* list) {
    if (!s->buff)
        return CloseInService(s, 0);
    long n = recv(s->fd, s->buff + s->remain, size_t(kSessionBufferSize - s->remain), 0);
    if (n <= 0)
        return CloseInService(s, n);
    s->remain += int(n);
    for (;;) {
        if (s->remain < 4)
            return 1;
        uint32_t length = GetU32(reinterpret_cast<uint8_t*>(s->buff));
        if (length > uint32_t(s->remain))
            return 1;
        if (!s->session) {
            if (length < kSessionLogInLength && s->remain < int(kSessionLogInLength))
                return 1;  // the sub-type word has not arrived yet
            return ManagerConnecting(s, list);
        }
        // A length word below 4 can never be consumed: the peer is broken.
        if (length < 4)
            return CloseInService(s, n);
        if (!DispatchMessage(s))
            return CloseInService(s, n);
        if (s->fd < 0 || s->connectFlag == 0)
            return 1;  // ended by its handler; the loop closes it
        if (uint32_t(s->remain) <= length) {
            s->remain = 0;
            return 1;
        }
        std::memmove(s->buff, s->buff + length, size_t(s->remain) - length);
        s->remain -= int(length);
    }
}

void CloseClient(SocketSession* s, SessionList* list) {
    if (!s)
        return;
    FreeSession(s);
}

void UpdateClientSession(int ip) {
    // Every session from that address is alive as long as its PC searches.
    for (SocketSession* s : s_list)
        if (s->ip == ip)
            s->timeout = 0;
}

void ClientSessionTick() {
    for (SocketSession* s : s_list) {
        ++s->timeout;
        if (s->subType != kSubTypePlayer && s->timeout > 41)
            s->connectFlag = 0;
    }
}
