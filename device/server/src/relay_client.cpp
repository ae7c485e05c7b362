/*
 * Keeps one TCP link to the relay server: ConnectThread dials and logs in, and the main thread
 * does the rest. ConnectToServer saves the address and wakes the thread, which publishes its
 * socket in privateFD; received bytes then pass through RelayDisposePacket and ServeReceived to
 * HandleMessage, and answers leave through RelaySend and the outbox. The mutex guards what both
 * threads touch, such as the address, the socket and the generation, while buffer, outbox and
 * heartbeat belong to the main thread. A link error ends in Reconnect, which drops the link and
 * dials again if an address is known.
 */
#include "relay_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "disk_worker.h"
#include "remote_files.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "vl/wire/relay.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;

namespace {

const char kRemoteServerFile[] = "/home/root/dravo_data/remote_server";
constexpr int kHeartbeatCycle = 7;  // seconds between heartbeats

std::string ConfigPath() { return VCardRoot::Path(kRemoteServerFile); }

// The address file replaced by text, or removed when remove is set, on the
// disk worker in order with the card's other writes; then on the loop.
void SaveAddressFile(DeviceContext* c, const std::string& text, bool remove, std::function<void()> then) {
    // The job holds its own reference to the counter, so it can count down even if the
    // DeviceContext is gone by then.
    std::shared_ptr<std::atomic<int>> writes = c->addressWrites;
    ++*writes;
    const std::string path = ConfigPath();
    RunOnDisk(
        c->server.disk.get(),
        [writes, path, text, remove] {
            bool ok = true;
            if (remove)
                unlink(path.c_str());
            else if (!(ok = Vl::Card::WriteFileAtomic(path, text)))
                VL_LOG("create remote server file fail!");
            // Counted down only after the file has changed, so 0 tells Reconnect that the file is
            // up to date.
            --*writes;
            return ok;
        },
        [then](bool) {
            if (then)
                then();
        });
}

std::chrono::seconds RetryDelay() {
    return std::chrono::seconds(Vl::Card::VCardConfig::GetInt("relay_retry_seconds", 6));
}

// Meant for the blocking socket of the log-in: a send that times out counts as a failure.
// MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const uint8_t* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = send(fd, data + done, len - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// One attempt: a socket connected to the relay and logged in, or -1.
int ConnectOnce(const VSetRemoteAddr& a, const std::string& id) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(a.port));
    const std::string host = a.AddrText();
    // With domainFlag 1 the text is looked up as a host name, otherwise it must be a dotted IPv4
    // address. The lookup can block and the send timeout does not bound it, which is why this runs
    // without the mutex.
    if (a.domainFlag == 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
        if (rc != 0 || !found) {
            VL_LOG("getaddrinfo fail: %s.\n", gai_strerror(rc));
            return -1;
        }
        // Only the first address found is tried; it is copied out before the list is freed.
        to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    } else if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) {
        VL_LOG("bad relay address: %s\n", host.c_str());
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        VL_LOG("create socket fail: %s, %d.\n", strerror(errno), errno);
        return -1;
    }
    // Bounds connect() and the log-in on the connect thread; the main
    // thread's sends never wait (the socket is handed over non-blocking).
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    VL_LOG("connect to remote server is success.");
    const uint8_t mark = kRelayMarkCard;
    const std::vector<uint8_t> login = EncodeDeviceLogIn(a.UserText(), id);
    if (!SendAll(fd, &mark, 1) || !SendAll(fd, login.data(), login.size())) {
        VL_LOG("send login fail: %s, %d.\n", strerror(errno), errno);
        close(fd);
        return -1;
    }
    // Switched only after the log-in, because SendAll would take a full non-blocking socket for a
    // failure.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Holds the mutex except while waiting or inside ConnectOnce. A failed attempt leaves
// connectWanted set, so the loop tries again after the retry delay; success clears it and the
// thread sleeps until WantConnection.
void ConnectThread(DeviceContext* c) {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(c->mutex);
    // Set one delay back, so the first attempt starts at once.
    Clock::time_point lastAttempt = Clock::now() - RetryDelay();
    for (;;) {
        c->wake.wait(lock, [c] { return c->stopping || c->connectWanted; });
        if (c->stopping)
            return;
        // Identifies the request being served. WantConnection and DropLink both raise the number,
        // which makes a wait or an attempt for an older request void.
        const unsigned generation = c->generation;
        // Attempts are at least the retry delay apart, whatever asked for them.
        if (c->wake.wait_until(lock, lastAttempt + RetryDelay(),
                               [c, generation] { return c->stopping || c->generation != generation; }))
            continue;
        lastAttempt = Clock::now();
        // Copies, because the main thread may change the address while the attempt runs unlocked.
        const VSetRemoteAddr a = c->addr;
        const std::string id = c->loginId;
        lock.unlock();
        int fd = ConnectOnce(a, id);
        lock.lock();
        // The request may have changed or been withdrawn during the attempt; its socket then
        // belongs to nobody else and is closed here.
        if (c->stopping || c->generation != generation || !c->connectWanted) {
            if (fd >= 0)
                close(fd);
            continue;
        }
        if (fd < 0)
            continue;
        c->connectWanted = false;
        // Without a monitor yet (the loop sets it up after asking for the
        // link) the socket waits here for SetMonitor.
        c->privateFD = fd;
        if (c->monitor) {
            c->monitor->fd = fd;
            c->monitor->valid = 1;
        }
        VL_LOG("login server success!");
    }
}

// Asks the connect thread for a link (under the mutex).
void WantConnection(DeviceContext* c) {
    // Raised even if a connection is already wanted, so that an attempt under way with the old
    // address is discarded.
    ++c->generation;
    c->connectWanted = true;
    if (!c->thread.joinable())
        c->thread = std::thread(ConnectThread, c);
    c->wake.notify_all();
}

// Drops the socket and everything that lived on it (main thread).
void DropLink(DeviceContext* c) {
    {
        // Only the fields shared with ConnectThread need the lock; the rest below is used on the
        // main thread alone.
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->privateFD >= 0)
            close(c->privateFD);
        c->privateFD = -1;
        if (c->monitor) {
            c->monitor->valid = 0;
            c->monitor->fd = -1;
        }
        ++c->generation;
        c->connectWanted = false;
    }
    // Lets ServeReceived notice a drop even if a new socket has been given the same descriptor
    // number.
    ++c->drops;
    c->bufferIndex = 0;
    // A partly sent message is discarded too, as its remainder would make no sense on a new
    // connection.
    c->outbox.clear();
    if (c->heartbeatOn)
        c->server.RemoveFromTick(RelayHeartbeat);
    c->heartbeatOn = false;
    c->files->LinkLost();
}

void Reconnect(DeviceContext* c) {
    DropLink(c);
    // While the address file is being written, the address held here is
    // what it will hold: the file may still have the one before.
    if (*c->addressWrites > 0) {
        bool known;
        {
            std::lock_guard<std::mutex> lock(c->mutex);
            // DisconnectFromServer clears the address, so an empty one means the link was given up
            // and nothing is dialled. The lock ends with this block because ConnectToServer takes
            // the same mutex, which is not recursive.
            known = c->addr.addr[0] != 0;
        }
        if (known)
            ConnectToServer(c);
        return;
    }
    LoadConfigFile(c, ConfigPath());
}

// Sends what is queued; a send error ends the link.
bool FlushRelay(DeviceContext* c, int fd, const char* who) {
    // After a false result the old socket is closed and the outbox cleared, so callers must stop
    // using the descriptor they hold.
    if (FlushOutbox(fd, &c->outbox))
        return true;
    Vl::Card::LogLine(__FILE__, who, __LINE__, "send device param fail: %s, %d.\n", strerror(errno), errno);
    Reconnect(c);
    return false;
}

// Hands one message to the link: sent as far as the socket takes it, the
// rest queued for the loop. A relay that lets the queue grow beyond its
// bound (it asks and does not read) loses the link, never the loop's time.
bool RelaySend(DeviceContext* c, const std::vector<uint8_t>& msg, const char* who) {
    const int fd = GetSocketFD(c);
    // Without a link the message is dropped and a new connection is asked for.
    if (fd < 0) {
        Reconnect(c);
        return false;
    }
    // Appended even when the socket could take it directly, so that it cannot overtake bytes still
    // queued.
    c->outbox.append(reinterpret_cast<const char*>(msg.data()), msg.size());
    if (!FlushRelay(c, fd, who))
        return false;
    // Tested after the flush, so only bytes the socket did not take count towards the bound.
    if (c->outbox.size() > kSendQueueLimit) {
        VL_LOG("relay server does not read: %zu bytes queued, link closed.", c->outbox.size());
        Reconnect(c);
        return false;
    }
    return true;
}

std::vector<uint8_t> DeviceRecord(const VServerContext& s) {
    std::vector<uint8_t> out(kDeviceRecordLength);
    s.device.Encode(out.data());
    return out;
}

bool SendDeviceParam(DeviceContext* c) {
    VAnswerIpAddress a;
    a.address = c->server.device.ipaddr;
    a.device = c->server.device;
    // A header of zeros apart from its length, which the encoding sets.
    a.header.ph_descrite = 0;
    a.header.ph_version = 0;
    a.header.ph_types = 0;
    std::vector<uint8_t> answer = a.Encode();
    // Remembered for RelayHeartbeat to compare with. It may be set before the send, because a
    // failed send drops the link and the next accepted log-in sends the parameters again.
    c->sentParam = DeviceRecord(c->server);
    return RelaySend(c, EncodeDeviceParam(c->server.device.IdText(), answer), __func__);
}

void HandleMessage(DeviceContext* c, const uint8_t* msg, uint32_t len) {
    switch (RelayType(msg)) {
    case kRelayDeviceLogInBack: {
        uint32_t status = 1;
        // A refused log-in leaves the link open, but neither parameters nor heartbeats are sent on
        // it.
        if (!DecodeLogInBack(msg, len, &status) || status != 0)
            return;
        // The flag keeps a repeated log-in answer from putting the heartbeat on the tick again. If
        // the send fails, the link is gone and no heartbeat may start.
        if (SendDeviceParam(c) && !c->heartbeatOn) {
            c->heartbeatOn = true;
            c->heartbeatCycle = 0;
            c->server.InsertToTick(RelayHeartbeat);
        }
        return;
    }
    case kRelayTunnel: {
        VTunnelView view;
        if (!DecodeTunnel(msg, len, &view))
            return;
        const std::vector<uint8_t> answer = c->files->Dispatch(view);
        // An empty answer sends nothing now; RelayAnswer can deliver one later.
        if (!answer.empty())
            RelaySend(c, answer, "DisposeTunnelPacket");
        return;
    }
    default:
        return;
    }
}

}  // namespace

// The buffer has room for one message of the largest size, so an incomplete message can be
// completed in place.
DeviceContext::DeviceContext(VServerContext& s)
    : server(s), buffer(kRelayMaxMessage), files(new VRemoteFiles(s)) {}

DeviceContext::~DeviceContext() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep. The join may have to wait for an attempt in progress, whose socket the
        // thread then closes itself.
        stopping = true;
        if (privateFD >= 0)
            close(privateFD);
        privateFD = -1;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

std::unique_ptr<DeviceContext> NewDeviceContext(VServerContext& server) {
    std::unique_ptr<DeviceContext> ctx(new DeviceContext(server));
    InitDeviceContext(ctx.get());
    return ctx;
}

// For a new context only: an open socket would be forgotten, not closed.
void InitDeviceContext(DeviceContext* ctx) {
    ctx->bufferIndex = 0;
    ctx->privateFD = -1;
}

// Reads key=value lines in any order and stops at the first line with another start, even a blank
// one. Overlong values are cut, and "ip=" wins over "domain=" when both are filled. Without a file
// no connection is asked for.
void LoadConfigFile(DeviceContext* ctx, const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        VL_LOG("can't open remote config file!");
        return;
    }
    std::string ip, domain, port, user;
    char line[301];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        auto value = [&line](const char* key, size_t keep, std::string* out) {
            const size_t n = std::strlen(key);
            if (std::strncmp(line, key, n) != 0)
                return false;
            *out = std::string(line + n).substr(0, keep);
            return true;
        };
        if (!value("ip=", 20, &ip) && !value("domain=", 255, &domain) && !value("port=", 10, &port) &&
            !value("username=", kRelayUserField, &user))
            break;
    }
    fclose(f);
    // A missing or unreadable number gives 0. Ports above 32767 are saved as negative numbers:
    // 50000 is written as -15536, and ConnectOnce turns that back into 50000 with its cast to
    // uint16_t.
    const int portValue = int(strtol(port.c_str(), nullptr, 10));
    if (!ip.empty())
        SetAddrParam(ctx, ip.c_str(), 0, portValue, user.c_str());
    else
        SetAddrParam(ctx, domain.c_str(), 1, portValue, user.c_str());
    ConnectToServer(ctx);
}

// Uses the address set by SetAddrParam. Expects the link to be down, since ConnectThread stores
// the new socket over privateFD, and the mutex to be free, since it is taken here.
void ConnectToServer(DeviceContext* ctx, std::function<void()> saved) {
    if (!ctx) {
        VL_LOG("param is null!");
        return;
    }
    std::lock_guard<std::mutex> lock(ctx->mutex);
    const VSetRemoteAddr& a = ctx->addr;
    const std::string host = a.AddrText();
    const std::string user = a.UserText();
    char text[400];
    snprintf(text, sizeof text, "%s=%s\nport=%d\nusername=%s\n", a.domainFlag == 0 ? "ip" : "domain",
             host.c_str(), int(int16_t(a.port)), user.c_str());
    SaveAddressFile(ctx, text, false, std::move(saved));
    // Copied here because the connect thread reads the id under the mutex and does not touch the
    // device record.
    ctx->loginId = ctx->server.device.IdText();
    WantConnection(ctx);
    VL_LOG("create ConnectThread Success.");
}

// The pointer is kept and written to from both threads, so the entry must live until another one
// or null is set. A link that came up earlier is passed on at once.
void SetMonitor(DeviceContext* ctx, MonitorSession* entry) {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    ctx->monitor = entry;
    if (entry && ctx->privateFD >= 0) {
        entry->fd = ctx->privateFD;
        entry->valid = 1;
    }
}

// Both values are taken under one lock, so they belong to the same state of the link.
void GetMonitorState(DeviceContext* ctx, int* fd, int* valid) {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    *fd = ctx->monitor ? ctx->monitor->fd : -1;
    *valid = ctx->monitor ? ctx->monitor->valid : 0;
}

// Gives -1 without a link. On the main thread the descriptor stays open after the lock is
// released, because only that thread closes a published socket.
int GetSocketFD(DeviceContext* ctx) {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    return ctx->privateFD;
}

namespace {

// Serves the whole messages received so far, until one has to wait on the
// disk; the rest stay for RelayResume.
void ServeReceived(DeviceContext* ctx, int fd) {
    size_t pos = 0;
    const unsigned drops = ctx->drops;
    while (pos < ctx->bufferIndex && !ctx->files->Waiting()) {
        uint32_t len = 0;
        const RelayFrame frame = PeekRelayMessage(ctx->buffer.data() + pos, ctx->bufferIndex - pos, &len);
        if (frame == RelayFrame::kIncomplete)
            break;
        if (frame == RelayFrame::kBad) {
            PeekRelayLength(ctx->buffer.data() + pos, ctx->bufferIndex - pos, &len);
            VL_LOG("bad relay message length %u\n", len);
            // Once the length is wrong the start of the next message is unknown, so the link has
            // to begin afresh.
            Reconnect(ctx);
            return;
        }
        HandleMessage(ctx, ctx->buffer.data() + pos, len);
        // DropLink has set bufferIndex to 0 by now, so going on would make bufferIndex - pos wrap
        // around in the move below.
        if (ctx->drops != drops || GetSocketFD(ctx) != fd)
            return;  // the link ended while serving it (its buffer is gone)
        pos += len;
    }
    // Moves the unserved rest to the front, where the next recv continues it: with 100 bytes
    // received and a 60-byte message served, 40 bytes move and bufferIndex becomes 40.
    std::memmove(ctx->buffer.data(), ctx->buffer.data() + pos, ctx->bufferIndex - pos);
    ctx->bufferIndex -= pos;
}

}  // namespace

// Needs free space in the buffer, because recv with length 0 returns 0 and that is taken for a
// disconnect. So do not call it while RelayWaitsOnDisk holds messages back.
void RelayDisposePacket(DeviceContext* ctx) {
    const int fd = GetSocketFD(ctx);
    ssize_t n =
        fd < 0 ? -1 : recv(fd, ctx->buffer.data() + ctx->bufferIndex, kRelayMaxMessage - ctx->bufferIndex, 0);
    // On a non-blocking socket these only mean that nothing can be read yet.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        VL_LOG("disconnect from remote server: %s, %d.\n", strerror(errno), errno);
        Reconnect(ctx);
        return;
    }
    ctx->bufferIndex += size_t(n);
    ServeReceived(ctx, fd);
}

bool RelayWaitsOnDisk(DeviceContext* ctx) { return ctx && ctx->files->Waiting(); }

void RelayAnswer(DeviceContext* ctx, const std::vector<uint8_t>& answer) {
    RelaySend(ctx, answer, "DisposeTunnelPacket");
}

// Messages held back during a disk job are already in the buffer, so no further socket event would
// announce them.
void RelayResume(DeviceContext* ctx) {
    const int fd = GetSocketFD(ctx);
    if (fd >= 0)
        ServeReceived(ctx, fd);
}

bool RelayWantsToSend(DeviceContext* ctx) { return ctx && !ctx->outbox.empty(); }

void RelayFlush(DeviceContext* ctx) {
    const int fd = GetSocketFD(ctx);
    if (fd >= 0)
        FlushRelay(ctx, fd, __func__);
}

void RelayHeartbeat(VServerContext& server) {
    DeviceContext* c = server.relay.get();
    // Six calls return here and the seventh goes on, counted from the accepted log-in.
    if (!c || ++c->heartbeatCycle < kHeartbeatCycle)
        return;
    c->heartbeatCycle = 0;
    // Changed device parameters go out ahead of the heartbeat. If that fails, the link is already
    // being rebuilt and this heartbeat is dropped.
    if (c->sentParam != DeviceRecord(server) && !SendDeviceParam(c))
        return;
    RelaySend(c, EncodeRelayHeartbeat(kRelayDeviceHeartbeat), "Reconnect");
}

void DisconnectFromServer(DeviceContext* ctx, bool forget) {
    if (!ctx)
        return;
    // The removal counts as a pending write, so a Reconnect in the meantime does not read the old
    // file. Without forget the file stays and can be loaded again.
    if (forget)
        SaveAddressFile(ctx, std::string(), true, nullptr);
    // Comes before the lock because DropLink takes the mutex itself.
    DropLink(ctx);
    std::lock_guard<std::mutex> lock(ctx->mutex);
    ctx->addr = VSetRemoteAddr();
}

void GetAddrParam(DeviceContext* ctx, VSetRemoteAddr* out) {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    std::memcpy(out->addr, ctx->addr.addr, sizeof out->addr);
    std::memcpy(out->username, ctx->addr.username, sizeof out->username);
    out->domainFlag = ctx->addr.domainFlag;
    out->port = ctx->addr.port;
}

// Only stores the address; a running link keeps its old one until ConnectToServer is called.
void SetAddrParam(DeviceContext* ctx, const char* addr, int domainFlag, int port, const char* username) {
    if (!ctx || !addr || !username) {
        VL_LOG("param is error!");
        return;
    }
    std::lock_guard<std::mutex> lock(ctx->mutex);
    std::memset(ctx->addr.addr, 0, sizeof ctx->addr.addr);
    std::memset(ctx->addr.username, 0, sizeof ctx->addr.username);
    std::strncpy(ctx->addr.addr, addr, sizeof ctx->addr.addr - 1);
    // A name as long as the field fills it without a closing zero, so it must be read with a
    // length limit. The address always keeps its last byte at zero.
    std::memcpy(ctx->addr.username, username, strnlen(username, sizeof ctx->addr.username));
    ctx->addr.domainFlag = int16_t(domainFlag);
    ctx->addr.port = port;
}

bool RelayTransferLocked(DeviceContext* ctx) { return ctx && ctx->files->Locked(); }
