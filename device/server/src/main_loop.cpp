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
#include "disk_worker.h"
#include "modem.h"
#include "heartbeat.h"
#include "kernel_monitor.h"
#include "reboot_plan.h"
#include "relay_client.h"
#include "serial_link.h"
#include "server.h"
#include "session.h"
#include "system_env.h"
#include "transfer.h"
#include "upgrade.h"
#include "vl/card/backends.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "vl/wire/session.h"

using Vl::Card::VCardConfig;
using Vl::Card::VCardRoot;

namespace {

// Both paths are as the card sees them. They go through VCardRoot::Path before use, so a simulated
// card works on its own copies below its root.
const char kServerConfig[] = "/home/root/dravo_data/server_config";
const char kRemoteServerFile[] = "/home/root/dravo_data/remote_server";

}  // namespace

// ---- the context ----

VServerContext::VServerContext(Vl::Card::VCardBackends& b, Vl::Card::VCommandRunner& c)
    : backends(b), commands(c) {
    // An entry's type equals its index, the same number that the kEntry constants and ServeEntry
    // use.
    for (int i = 0; i < kSocketTableSize; ++i)
        table[size_t(i)].type = i;
}

// The sessions close in the destructor's body, while the services among the members still exist.
// CloseClient has to take the session off the list, because the loop ends only when the list is
// empty.
VServerContext::~VServerContext() {
    while (!sessions.empty())
        CloseClient(*this, sessions.front(), "the server stopped");
}

// The order matters for the first two: the serial thread is handed the disk worker's bare pointer,
// so the worker has to exist by then. The services that take the whole context follow.
void VServerContext::CreateServices() {
    disk.reset(new VDiskWorker);
    serial.reset(new VSerialThread(backends.serialPort(), device, disk.get(), commands));
    transfer.reset(new VWorkThread(*this));
    upgrade.reset(new VVersionThread(*this));
    modem.reset(new VThirdGeneration(backends, commands));
    relay = NewDeviceContext(*this);
    heartbeat = std::make_shared<HeartbeatLink>();
}

// Values other than 0 and 1 are ignored and leave the earlier status in place.
void VServerContext::SetFixedStatus(int s) {
    if (s == 0 || s == 1)
        fixedStatus_ = s;
}

// 0 means no custom port, and InitListener then leaves both custom entries closed. A port such as
// 80 or 70000 is ignored and the earlier one stays.
void VServerContext::SetCustomPort(int port) {
    if (port == 0 || (port >= 10000 && port <= 65535))
        customPort_ = port;
}

void VServerContext::InsertToTick(TickFunction fn) {
    // A callback runs once a second however often it is asked for.
    if (fn && std::find(ticks_.begin(), ticks_.end(), fn) == ticks_.end())
        ticks_.push_back(fn);
}

// Removing a callback that is not in the list changes nothing.
void VServerContext::RemoveFromTick(TickFunction fn) {
    ticks_.erase(std::remove(ticks_.begin(), ticks_.end(), fn), ticks_.end());
}

void VServerContext::RunTickCallbacks() {
    // Callbacks add and remove callbacks: one removed by an earlier one in
    // this second is not called, one added starts with the next second.
    const std::vector<TickFunction> due = ticks_;
    // Walking the copy keeps the iteration valid while a callback grows or shrinks ticks_. The
    // search in the live list is what skips a callback removed a moment ago.
    for (TickFunction fn : due)
        if (std::find(ticks_.begin(), ticks_.end(), fn) != ticks_.end())
            fn(*this);
}

std::string NetInterface() { return VCardConfig::Get("net_interface", "eth0"); }

// Takes dotted IPv4 text, not host names, and stores the port in network byte order.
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
    // Without this a restarted server could not bind while connections of its previous run linger
    // in TIME_WAIT.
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
    // The kernel refuses to send to a broadcast address from a socket that lacks this option.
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

static bool GetSystemEnvInfo(VServerContext& ctx) {
    if (CheckIsFixedIPAddress() == 1) {
        VL_LOG("is fixed ip address.");
        ctx.SetFixedStatus(1);
    } else {
        VL_LOG("is dynamic ip address.");
        ctx.SetFixedStatus(0);
    }
    ctx.status.uDiskSize = CheckIsUDiskCard(ctx.backends);
    ctx.device.setUDiskSize(ctx.status.uDiskSize);
    ctx.status.uDiskConnectFlag = ctx.status.uDiskSize != 0;

    const std::string ifname = NetInterface();
    int ip = GetLocalIPAddress(ctx.backends, ifname.c_str());
    // 0 stands for an interface without an address. The loopback set-up runs then, and start-up
    // goes on, since an address may still come later.
    if (ip == 0)
        SetLOAddress(ctx.commands);
    ctx.device.setIp(uint32_t(ip));
    ctx.device.setMask(GetLocalMask(ctx.backends, ifname.c_str()));
    ctx.device.setGateway(GetGateway(ctx.backends, ifname.c_str()));

    unsigned char mac[6];
    // A card without a readable MAC does not start: StartLoop gives up before a socket is opened.
    if (!GetLocalMac(ctx.backends, ifname.c_str(), mac)) {
        VL_LOG("get local mac error and exit work loop!!!");
        VL_LOG("Get System ENV Info Failed In Work Loop and Work Loop be Quit!");
        return false;
    }
    char text[19];
    // Each byte takes two digits and a colon, so six bytes make 18 characters and the terminator
    // fills text[19]. Index 17 is the last colon, and cutting there leaves 17 characters.
    snprintf(text, sizeof text, "%2x:%2x:%2x:%2x:%2x:%2x:", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    text[17] = 0;
    ctx.device.setMac(text);
    return true;
}

// A missing file is not an error: it is created with port=0, and the custom port stays as it was.
// A file that exists but cannot be opened, or one that cannot be created, ends start-up.
static bool GetUserConfigInfo(VServerContext& ctx) {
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
        // The range is tested on the long, before the cast to int. "port=12000" sets 12000,
        // "port=0" turns the custom port off, and "port=80" is passed over. With several valid
        // lines the last one counts.
        if (port == 0 || (port >= 10000 && port <= 65535))
            ctx.SetCustomPort(int(port));
    }
    fclose(f);
    return true;
}

// Can run on a half-opened table, because entries with a negative descriptor are skipped and
// closed ones are set to -1. A second call therefore closes nothing twice.
static void CloseTable(VServerContext& ctx) {
    for (int i = 0; i < kSocketTableSize; ++i) {
        MonitorSession& e = ctx.table[size_t(i)];
        if (e.fd >= 0) {
            if (i == kEntryRelay)
                continue;  // the relay client owns its socket
            // The link socket is given back through the kernel event backend instead of a plain
            // close.
            if (i == kEntryRouteNetlink)
                ctx.backends.kernelEvents().Close(e.fd);
            else
                close(e.fd);
            e.fd = -1;
        }
    }
    // ServeReady tests this flag before each entry, so closing the table in the middle of a pass
    // also ends its walk over the table.
    ctx.listening = false;
}

// The descriptor is stored even when opening failed. The false result stops the chain in
// InitListener, and the negative value keeps the entry out of polling and closing.
static bool OpenEntry(VServerContext& ctx, int index, int fd, int port) {
    MonitorSession& e = ctx.table[size_t(index)];
    e.fd = fd;
    e.valid = 1;
    e.localPort = port;
    return fd >= 0;
}

// Needs the address status and the custom port, so GetSystemEnvInfo and GetUserConfigInfo come
// first. The && chains stop at the first failure, and what was opened until then is closed again.
static bool InitListener(VServerContext& ctx) {
    const std::string bind = VCardConfig::BindAddress();
    const int udpPort = VCardConfig::UdpPort();
    const int tcpPort = VCardConfig::TcpPort();
    const int customPort = ctx.GetCustomPort();
    ctx.listening = true;
    bool ok = OpenEntry(ctx, kEntryUdp, InitUdpSocket(bind.c_str(), udpPort), udpPort) &&
              OpenEntry(ctx, kEntryTcp, InitTcpSocket(bind.c_str(), tcpPort), tcpPort) &&
              OpenEntry(ctx, kEntryRouteNetlink, BuildNetlinkSocket(ctx), 0) &&
              OpenEntry(ctx, kEntryTick, InitTick(), 0);
    // Raw frames are watched only on a card with a dynamic address that has none yet.
    if (ok && ctx.GetFixedStatus() == 0 && ctx.device.ipaddr == 0) {
        // Where raw frames cannot be had the entry stays unwatched.
        int fd = BuildSnicker(ctx);
        if (fd >= 0)
            OpenEntry(ctx, kEntrySnicker, fd, 0);
    }
    // The custom pair belongs to a fixed address: with a dynamic one a configured port is left
    // unopened.
    if (ok && customPort != 0 && ctx.GetFixedStatus() == 1) {
        ok = OpenEntry(ctx, kEntryCustomTcp, InitTcpSocket(bind.c_str(), customPort), customPort) &&
             OpenEntry(ctx, kEntryCustomUdp, InitUdpSocket(bind.c_str(), customPort), customPort);
    }
    if (!ok) {
        CloseTable(ctx);
        VL_LOG("Init Listener Failed In Work Loop and Work Loop be Quit!");
    }
    return ok;
}

// ---- the loop ----

static void ServeEntry(VServerContext& ctx, int index) {
    MonitorSession& e = ctx.table[size_t(index)];
    switch (index) {
    case kEntryUdp:
        DisposeUdpPacket(ctx, e.fd);
        break;
    case kEntryTcp:
    case kEntryCustomTcp:
        AcceptClient(ctx, e.fd);
        break;
    case kEntryRouteNetlink:
        ReactToNetlinkEvent(ctx, ParseNetlinkEvent(ctx, e.fd));
        break;
    case kEntryTick:
        ServeTick(ctx, e.fd);
        break;
    case kEntrySnicker:
        // 0 ends the watch for raw frames. Clearing the entry keeps the next BuildPollSet from
        // polling a closed descriptor, whose number a new socket could take over.
        if (DisposeSnickerPacket(ctx, e.fd) == 0) {
            e.valid = 0;
            close(e.fd);
            e.fd = -1;
        }
        break;
    case kEntryCustomUdp:
        DisposeUdpPacketInFixed(ctx, e.fd);
        break;
    case kEntryRelay:
        RelayDisposePacket(ctx.relay.get());
        break;
    default:
        break;
    }
}

// The player's session outlives the loop; every other one ends with it.
static void EndLoop(VServerContext& ctx) {
    CloseTable(ctx);
    ctx.RemoveFromTick(SetUDPPacketAddress);
    ctx.RemoveFromTick(ClientSessionTick);
    // CloseClient takes sessions off ctx.sessions, so the walk goes over a copy.
    const std::vector<SocketSession*> all = ctx.sessions;
    for (SocketSession* s : all)
        if (s->subType != Vl::Wire::kSubTypePlayer)
            CloseClient(ctx, s, "the loop ended");
    VL_LOG("work loop end.");
}

// Compares pointers without looking into the session, so it can be asked about one that has been
// closed.
static bool IsListed(const VServerContext& ctx, SocketSession* s) {
    return std::find(ctx.sessions.begin(), ctx.sessions.end(), s) != ctx.sessions.end();
}

// Opens the table and readies the state the loop works on.
static bool StartLoop(VServerContext& ctx) {
    // Both must succeed before the listeners open, since InitListener chooses its sockets by what
    // they find.
    if (!GetSystemEnvInfo(ctx) || !GetUserConfigInfo(ctx))
        return false;
    if (!InitListener(ctx))
        return false;
    ReloadRebootPloy(ctx);
    LoadConfigFile(ctx.relay.get(), VCardRoot::Path(kRemoteServerFile));
    // Nothing is served yet: the boot copy and the address file are on disk
    // before the first answer, as the card has always started.
    if (ctx.disk)
        ctx.disk->Finish();
    // Gives the relay client its entry of the table; FreeAllSocketResource takes it back with a
    // null pointer.
    SetMonitor(ctx.relay.get(), &ctx.table[kEntryRelay]);
    ctx.InsertToTick(SetUDPPacketAddress);
    ctx.InsertToTick(ClientSessionTick);
    ctx.status.ipSetFlag = 1;
    ctx.status.tcpConnectFlag = 0;
    ctx.status.netlinkFlag = 1;
    ctx.status.upgradeFlag = 0;
    VL_LOG("Socket Init Success in Work Loop and Wait for Accept Client.");
    return true;
}

namespace {

// What one pass waits on: the sessions first, then the watched entries of
// the table.
struct PollSet {
    // The first polled.size() elements belong to the sessions, so fds[i] is the result for
    // polled[i]. Table entries and the disk worker come after them and are found through their
    // stored indexes.
    std::vector<pollfd> fds;
    std::vector<SocketSession*> polled;
    int entryIndex[kSocketTableSize];  // index into fds, -1 when not watched
    int diskIndex = -1;                // the disk worker's answers, -1 when not watched
    bool backlog = false;              // a session holds messages to serve: no waiting
};

// Built anew for each pass, because sessions, table entries and the events they wait for change
// while a pass is served.
void BuildPollSet(VServerContext& ctx, PollSet* set) {
    set->fds.clear();
    set->polled.clear();
    set->backlog = false;
    for (SocketSession* s : ctx.sessions) {
        // A held session is not read: what its peer sends waits in the
        // socket until the disk is done.
        set->backlog = set->backlog || (!s->held && HasWholeMessage(*s));
        // Without POLLIN a held session with unread data does not wake poll again and again.
        // Hang-up and error are still reported, as poll does so unasked.
        short events = s->held ? POLLPRI : POLLIN | POLLPRI;
        if (!s->outbox.empty())
            events |= POLLOUT;
        set->fds.push_back({s->fd, events, 0});
        set->polled.push_back(s);
    }
    for (int i = 0; i < kSocketTableSize; ++i) {
        set->entryIndex[i] = -1;
        int fd = -1, valid = 0;
        short events = POLLIN;
        if (i == kEntryRelay) {
            // The relay client owns its socket, so descriptor and state are asked from it instead
            // of read from the table.
            GetMonitorState(ctx.relay.get(), &fd, &valid);
            // Requests wait in the socket while one waits on the disk.
            if (RelayWaitsOnDisk(ctx.relay.get()))
                events = 0;
            if (RelayWantsToSend(ctx.relay.get()))
                events |= POLLOUT;
        } else {
            fd = ctx.table[size_t(i)].fd;
            valid = ctx.table[size_t(i)].valid;
        }
        // A table entry needs both the valid mark and an open descriptor; otherwise its index
        // stays -1 and ServeReady passes it over.
        if (valid == 1 && fd >= 0) {
            set->entryIndex[i] = int(set->fds.size());
            set->fds.push_back({fd, events, 0});
        }
    }
    set->diskIndex = -1;
    if (ctx.disk && ctx.disk->fd() >= 0) {
        set->diskIndex = int(set->fds.size());
        set->fds.push_back({ctx.disk->fd(), POLLIN, 0});
    }
}

// The results describe the descriptors as they were when poll returned. Serving one can close
// another, so later steps check again before they use a session or the relay's socket.
void ServeReady(VServerContext& ctx, const PollSet& set) {
    const std::vector<pollfd>& fds = set.fds;
    // a. exception conditions close their sessions; queued answers go out
    // where the peer has made room.
    for (size_t i = 0; i < set.polled.size(); ++i) {
        if (fds[i].revents & (POLLPRI | POLLNVAL))
            MarkClosing(*set.polled[i], "exception on its socket");
        else if (fds[i].revents & POLLOUT)
            FlushSend(*set.polled[i]);
    }
    // b. sessions marked bad (here, by the idle rule or by a full queue).
    const std::vector<SocketSession*> all = ctx.sessions;
    // The copy keeps this walk valid while CloseClient changes the list.
    for (SocketSession* s : all) {
        if (s->connectFlag == 0) {
            CloseClient(ctx, s);
            VL_LOG("find one bad fd, remove from list and close!");
        }
    }
    // c. readable sessions, and those with messages left from the last pass.
    for (size_t i = 0; i < set.polled.size(); ++i) {
        // The pointer may belong to a session closed in step b or while an earlier one was served.
        // IsListed therefore comes first in the test below, and short-circuiting keeps a stale
        // pointer from being followed.
        SocketSession* s = set.polled[i];
        if (!IsListed(ctx, s) || s->type != 1 || s->connectFlag == 0 || s->held ||
            !((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || HasWholeMessage(*s)))
            continue;
        TcpServices(ctx, s);
    }
    // Answers that waited on the disk go out before anything new is read.
    if (set.diskIndex >= 0 && (fds[size_t(set.diskIndex)].revents & POLLIN))
        ctx.disk->RunAnswers();
    // d. the table, in index order.
    for (int i = 0; i < kSocketTableSize && ctx.listening; ++i) {
        const int at = set.entryIndex[i];
        if (at < 0)
            continue;
        if (i == kEntryRelay && (fds[size_t(at)].revents & POLLOUT)) {
            RelayFlush(ctx.relay.get());
            // When the flush ended or replaced the link, the remaining results belong to the old
            // socket and must not be served on the new one.
            if (GetSocketFD(ctx.relay.get()) != fds[size_t(at)].fd)
                continue;  // the link ended
        }
        // Hang-up and error count as readable, so the handler's own read meets the end of the
        // connection.
        if (fds[size_t(at)].revents & (POLLIN | POLLHUP | POLLERR))
            ServeEntry(ctx, i);
    }
}

}  // namespace

// Returns 0 on each way out: failed start-up, hand-over, or a poll error. Only the poll error goes
// through EndLoop; a hand-over leaves without closing the table here.
int WorkLoop(VServerContext& ctx) {
    if (!StartLoop(ctx))
        return 0;
    PollSet set;
    for (;;) {
        if (ctx.handedOver)
            return 0;
        if (ctx.serial)
            ctx.serial->HandlePendingSignal();
        BuildPollSet(ctx, &set);
        // The wait lasts at most a second, so a hand-over or a pending serial signal is noticed on
        // a quiet card too. With a backlog poll only looks, since the messages already read would
        // not wake it.
        int n = poll(set.fds.data(), set.fds.size(), set.backlog ? 0 : 1000);
        // With a backlog the pass goes on although no descriptor is ready; skipping it would leave
        // the waiting messages unserved.
        if (n == 0 && !set.backlog)
            continue;
        if (n < 0) {
            // Going round again lets HandlePendingSignal run right after the signal that broke the
            // wait.
            if (errno == EINTR) {
                VL_LOG("select was interrupted.");
                continue;
            }
            VL_LOG("select fail: %s, %d.", strerror(errno), errno);
            EndLoop(ctx);
            return 0;
        }
        ServeReady(ctx, set);
    }
}

// Closes the descriptors but leaves the session objects listed, unlike CloseClient. The table is
// closed only if it was open, and the relay is detached from its entry along with it.
void FreeAllSocketResource(VServerContext& ctx) {
    if (ctx.listening) {
        CloseTable(ctx);
        SetMonitor(ctx.relay.get(), nullptr);
    }
    for (SocketSession* s : ctx.sessions) {
        if (s->fd >= 0)
            close(s->fd);
        // poll ignores a negative descriptor, and the cleared connectFlag makes step b of
        // ServeReady remove the session should the loop make another pass.
        s->fd = -1;
        s->connectFlag = 0;
    }
    if (ctx.heartbeat)
        StopHeartbeat(*ctx.heartbeat);
}
