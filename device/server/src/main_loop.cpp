// Start-up of the loop, the socket table, the tick table and the one loop
// that serves every socket of the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "address_takeover.h"
#include "discovery.h"
#include "heartbeat.h"
#include "kernel_monitor.h"
#include "reboot_plan.h"
#include "relay_client.h"
#include "serial_link.h"
#include "server.h"
#include "session.h"
#include "system_env.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"

using Vl::Card::VCardConfig;
using Vl::Card::VCardRoot;

ServerStatus g_serverStatus;
MonitorSession* g_sessions = nullptr;
std::vector<SocketSession*>* g_llist = nullptr;

namespace {

constexpr int kTickSlots = 5;
TickFunction tickArray[kTickSlots] = {};

int s_fixedStatus = 0;
int s_customPort = 0;

const char kServerConfig[] = "/home/root/dravo_data/server_config";
const char kRemoteServerFile[] = "/home/root/dravo_data/remote_server";

}  // namespace

std::string NetInterface() { return VCardConfig::Get("net_interface", "eth0"); }

int GetFixedStatus() { return s_fixedStatus; }
void SetFixedStatus(int status) {
    if (status == 0 || status == 1)
        s_fixedStatus = status;
}
int GetCustomPort() { return s_customPort; }
void SetCustomPort(int port) {
    if (port == 0 || (port >= 10000 && port <= 65535))
        s_customPort = port;
}

long SendAll(int fd, const void* data, size_t len) { return long(send(fd, data, len, MSG_NOSIGNAL)); }

void InsertToTick(TickFunction fn) {
    if (!fn)
        return;
    for (TickFunction& slot : tickArray) {
        if (!slot) {
            slot = fn;
            return;
        }
    }
}

void RemoveFromTick(TickFunction fn) {
    for (TickFunction& slot : tickArray) {
        if (slot == fn) {
            slot = nullptr;
            return;
        }
    }
}

void RunTickCallbacks() {
    for (TickFunction fn : tickArray)
        if (fn)
            fn();
}

static bool FillAddress(const char* ip, int port, sockaddr_in* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_port = htons(uint16_t(port));
    return inet_pton(AF_INET, ip, &addr->sin_addr) == 1;
}

int InitTcpSocket(const char* ip, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VL_LOG("create tcp socket fail: %s, %d.\n", strerror(errno), errno);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr;
    FillAddress(ip, port, &addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        VL_LOG("tcp port %d bind fail: %s, %d.\n", port, strerror(errno), errno);
        close(fd);
        return -1;
    }
    if (listen(fd, 1) != 0) {
        VL_LOG("tcp port %d listenning fail: %s, %d.\n", port, strerror(errno), errno);
        close(fd);
        return -1;
    }
    printf("[---init tcp %d port success.---]\n", port);
    fflush(stdout);
    return fd;
}

int InitUdpSocket(const char* ip, int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VL_LOG("create udp socket fail: %s, %d.\n", strerror(errno), errno);
        return -1;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in addr;
    FillAddress(ip, port, &addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        VL_LOG("udp port %d bind fail: %s, %d.\n", port, strerror(errno), errno);
        close(fd);
        return -1;
    }
    printf("[---init udp %d port success.---]\n", port);
    fflush(stdout);
    return fd;
}

// ---- set-up ----

static bool GetSystemEnvInfo() {
    if (CheckIsFixedIPAddress() == 1) {
        VL_LOG("is fixed ip address.");
        s_fixedStatus = 1;
    } else {
        VL_LOG("is dynamic ip address.");
        s_fixedStatus = 0;
    }
    g_serverStatus.uDiskSize = CheckIsUDiskCard();
    g_device.setUDiskSize(g_serverStatus.uDiskSize);
    g_serverStatus.uDiskConnectFlag = g_serverStatus.uDiskSize != 0;

    const std::string ifname = NetInterface();
    int ip = GetLocalIPAddress(ifname.c_str());
    if (ip == 0)
        SetLOAddress();
    g_device.setIp(uint32_t(ip));
    g_device.setMask(GetLocalMask(ifname.c_str()));
    g_device.setGateway(GetGateway(ifname.c_str()));

    unsigned char mac[6];
    if (!GetLocalMac(ifname.c_str(), mac)) {
        VL_LOG("get local mac error and exit work loop!!!");
        VL_LOG("Get System ENV Info Failed In Work Loop and Work Loop be Quit!");
        return false;
    }
    char text[19];
    snprintf(text, sizeof text, "%2x:%2x:%2x:%2x:%2x:%2x:", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    text[17] = 0;
    g_device.setMac(text);
    return true;
}

// The custom port from server_config: the last valid "port=" line wins.
static bool GetUserConfigInfo() {
    const std::string path = VCardRoot::Path(kServerConfig);
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        bool created = false;
        if (errno == ENOENT) {
            const std::string dir = VCardRoot::Path("/home/root/dravo_data");
            struct stat st;
            if (stat(dir.c_str(), &st) != 0 && mkdir(dir.c_str(), 0700) != 0)
                VL_LOG("make /home/root/dravo_data dir fail!");
            else
                created = Vl::Card::WriteFileAtomic(path, "port=0\n");
        }
        if (!created) {
            VL_LOG("Get User Config Info Failed In Work Loop and Work Loop be Quit!");
            return false;
        }
        return true;
    }
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "port=", 5) != 0)
            continue;
        line[strcspn(line, "\n")] = 0;
        char* end = nullptr;
        long port = strtol(line + 5, &end, 10);
        if (port == 0 || (port >= 10000 && port <= 65535))
            s_customPort = int(port);
    }
    fclose(f);
    return true;
}

static void CloseTable(MonitorSession* table) {
    for (int i = 0; i < kSocketTableSize; ++i) {
        if (table[i].fd >= 0) {
            if (i == kEntryRelay)
                continue;  // the relay client owns its socket
            close(table[i].fd);
            table[i].fd = -1;
        }
    }
}

static bool OpenEntry(MonitorSession* table, int index, int fd, int port) {
    table[index].fd = fd;
    table[index].valid = 1;
    table[index].localPort = port;
    return fd >= 0;
}

static MonitorSession* InitListener() {
    MonitorSession* table = new MonitorSession[kSocketTableSize];
    for (int i = 0; i < kSocketTableSize; ++i)
        table[i].type = i;
    const std::string bind = VCardConfig::BindAddress();
    const int udpPort = VCardConfig::UdpPort();
    const int tcpPort = VCardConfig::TcpPort();
    bool ok = OpenEntry(table, kEntryUdp, InitUdpSocket(bind.c_str(), udpPort), udpPort) &&
              OpenEntry(table, kEntryTcp, InitTcpSocket(bind.c_str(), tcpPort), tcpPort) &&
              OpenEntry(table, kEntryRouteNetlink, BuildNetlinkSocket(), 0) &&
              OpenEntry(table, kEntryTick, InitTick(), 0);
    if (ok && s_fixedStatus == 0 && g_device.ipaddr == 0) {
        // The take-over socket is opened only where address take-over is
        // available; without it the entry stays unwatched.
        int fd = BuildSnicker();
        if (fd >= 0)
            OpenEntry(table, kEntrySnicker, fd, 0);
    }
    if (ok && s_customPort != 0 && s_fixedStatus == 1) {
        ok = OpenEntry(table, kEntryCustomTcp, InitTcpSocket(bind.c_str(), s_customPort), s_customPort) &&
             OpenEntry(table, kEntryCustomUdp, InitUdpSocket(bind.c_str(), s_customPort), s_customPort);
    }
    if (!ok) {
        CloseTable(table);
        delete[] table;
        VL_LOG("Init Listener Failed In Work Loop and Work Loop be Quit!");
        return nullptr;
    }
    return table;
}

// ---- the loop ----

static void ServeEntry(int index, short revents) {
    MonitorSession& e = g_sessions[index];
    switch (index) {
    case kEntryUdp:
        DisposeUdpPacket(e.fd);
        break;
    case kEntryTcp:
    case kEntryCustomTcp:
        AcceptClient(e.fd, g_llist);
        break;
    case kEntryRouteNetlink:
        ReactToNetlinkEvent(ParseNetlinkEvent(e.fd));
        break;
    case kEntryTick:
        if (ReadTick(e.fd) == 1)
            RunTickCallbacks();
        break;
    case kEntrySnicker:
        if (DisposeSnickerPacket(e.fd) == 0) {
            e.valid = 0;
            close(e.fd);
            e.fd = -1;
        }
        break;
    case kEntryCustomUdp:
        DisposeUdpPacketInFixed(e.fd);
        break;
    case kEntryRelay:
        RelayDisposePacket(g_deviceContext);
        break;
    default:
        break;
    }
}

static void EndLoop() {
    CloseTable(g_sessions);
    delete[] g_sessions;
    g_sessions = nullptr;
    RemoveFromTick(SetUDPPacketAddress);
    RemoveFromTick(ClientSessionTick);
    std::vector<SocketSession*> keep;
    for (SocketSession* s : *g_llist) {
        if (s->subType != 3)
            CloseClient(s, g_llist);
        else
            keep.push_back(s);
    }
    *g_llist = keep;
    VL_LOG("work loop end.");
}

static bool IsListed(SocketSession* s) {
    return std::find(g_llist->begin(), g_llist->end(), s) != g_llist->end();
}

int WorkLoop() {
    if (!GetSystemEnvInfo() || !GetUserConfigInfo())
        return 0;
    g_sessions = InitListener();
    if (!g_sessions)
        return 0;
    ReloadRebootPloy();
    LoadConfigFile(g_deviceContext, VCardRoot::Path(kRemoteServerFile));
    SetMonitor(g_deviceContext, &g_sessions[kEntryRelay]);
    g_llist = new std::vector<SocketSession*>();
    InsertToTick(SetUDPPacketAddress);
    InsertToTick(ClientSessionTick);
    g_serverStatus.ipSetFlag = 1;
    g_serverStatus.tcpConnectFlag = 0;
    g_serverStatus.netlinkFlag = 1;
    g_serverStatus.upgradeFlag = 0;
    VL_LOG("Socket Init Success in Work Loop and Wait for Accept Client.");

    std::vector<pollfd> fds;
    std::vector<SocketSession*> polled;
    int entryIndex[kSocketTableSize];
    for (;;) {
        if (g_serial)
            g_serial->HandlePendingSignal();

        fds.clear();
        polled.clear();
        for (SocketSession* s : *g_llist) {
            fds.push_back({s->fd, POLLIN | POLLPRI, 0});
            polled.push_back(s);
        }
        for (int i = 0; i < kSocketTableSize; ++i) {
            entryIndex[i] = -1;
            int fd = -1, valid = 0;
            if (i == kEntryRelay)
                GetMonitorState(g_deviceContext, &fd, &valid);
            else {
                fd = g_sessions[i].fd;
                valid = g_sessions[i].valid;
            }
            if (valid == 1 && fd >= 0) {
                entryIndex[i] = int(fds.size());
                fds.push_back({fd, POLLIN, 0});
            }
        }

        int n = poll(fds.data(), fds.size(), 1000);
        if (n == 0)
            continue;
        if (n < 0) {
            if (errno == EINTR) {
                VL_LOG("select was interrupted.");
                continue;
            }
            VL_LOG("select fail: %s, %d.", strerror(errno), errno);
            EndLoop();
            return 0;
        }

        // a. exception conditions close their sessions.
        for (size_t i = 0; i < polled.size(); ++i)
            if (fds[i].revents & (POLLPRI | POLLNVAL))
                polled[i]->connectFlag = 0;
        // b. sessions marked bad (here or by the idle rule).
        for (auto it = g_llist->begin(); it != g_llist->end();) {
            SocketSession* s = *it;
            if (s->connectFlag == 0) {
                it = g_llist->erase(it);
                CloseClient(s, g_llist);
                VL_LOG("find one bad fd, remove from list and close!");
            } else {
                ++it;
            }
        }
        // c. readable sessions.
        for (size_t i = 0; i < polled.size(); ++i) {
            SocketSession* s = polled[i];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || !IsListed(s) || s->type != 1 ||
                s->connectFlag == 0)
                continue;
            if (TcpServices(s, g_llist) == 0)
                g_llist->erase(std::find(g_llist->begin(), g_llist->end(), s));
        }
        // d. the table, in index order.
        for (int i = 0; i < kSocketTableSize && g_sessions; ++i) {
            if (entryIndex[i] >= 0 && (fds[size_t(entryIndex[i])].revents & (POLLIN | POLLHUP | POLLERR)))
                ServeEntry(i, fds[size_t(entryIndex[i])].revents);
        }
    }
}

void FreeAllSocketResource() {
    if (g_sessions) {
        CloseTable(g_sessions);
        SetMonitor(g_deviceContext, nullptr);
        delete[] g_sessions;
        g_sessions = nullptr;
    }
    if (g_llist) {
        for (SocketSession* s : *g_llist) {
            if (s->fd >= 0)
                close(s->fd);
            s->fd = -1;
            s->connectFlag = 0;
        }
    }
    StopHeartbeat();
}
