// Shared state of the control server. One VServerContext holds all of it:
// the socket table, the session list, the tick table, the server status, the
// device record and the service objects. The loop and every handler get the
// context passed; everything in it is touched on the main thread only,
// except where a comment says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vl/wire/device.h"
#include "vl/wire/search.h"

namespace Vl {
namespace Card {
class VCardBackends;
class VCommandRunner;
}  // namespace Card
}  // namespace Vl

// One entry of the loop's socket table.
struct MonitorSession {
    int fd = -1;
    int type = 0;   // equal to the entry's index
    int valid = 0;  // 1 = watched by the loop
    int localIP = 0;
    int localPort = 0;
};

enum SocketTableEntry {
    kEntryUdp = 0,
    kEntryTcp = 1,
    kEntryUsbEvent = 2,  // reserved, never opened
    kEntryRouteNetlink = 3,
    kEntryTick = 4,
    kEntrySnicker = 5,  // address take-over
    kEntryCustomTcp = 6,
    kEntryCustomUdp = 7,
    kEntryRelay = 8,
    kSocketTableSize = 9,
};

// What every session handler answers: go on, or end the session.
enum class SessionResult {
    kKeep,
    kClose,
};

struct SessionHandler;

constexpr int kSessionBufferSize = 9216;
// Answers a peer has not taken yet, in bytes; a session whose peer lets more
// pile up is closed, so that a PC that stops reading costs only itself.
constexpr size_t kSendQueueLimit = 64 * 1024;

// Sends what box holds as far as the non-blocking socket fd takes it now;
// the rest stays queued. False on a send error.
bool FlushOutbox(int fd, std::string* box);

// One accepted TCP connection.
struct SocketSession {
    int fd = -1;
    int type = 1;
    int subType = 0;
    int remain = 0;  // bytes held from data() on
    int start = 0;   // where data() begins in buff: messages are consumed by moving it
    const SessionHandler* handler = nullptr;  // set once a log-in binds the session
    std::vector<char> buff = std::vector<char>(kSessionBufferSize);
    uint8_t connectFlag = 1;
    int ip = 0;                         // network byte order
    int port = 0;                       // network byte order
    int timeout = 0;                    // seconds since the peer last searched
    int unbound = 0;                    // seconds since accepted or last logged in
    std::string outbox;                 // queued answers, oldest first
    const char* closeReason = nullptr;  // why it is closing, for the log; null while healthy
    bool held = false;                  // its service waits on the disk: its next messages wait too

    bool bound() const { return handler != nullptr; }
    char* data() { return buff.data() + start; }
    const char* data() const { return buff.data() + start; }
};

struct ServerStatus {
    uint8_t ipSetFlag = 0;
    uint8_t tcpConnectFlag = 0;
    uint8_t uDiskConnectFlag = 0;
    uint8_t netlinkFlag = 0;
    uint8_t upgradeFlag = 0;
    int32_t uDiskSize = 0;
    int32_t ipAddress = 0;
};

class VServerContext;
class VDiskWorker;
class VWorkThread;
class VSerialThread;
class VVersionThread;
class VThirdGeneration;
struct DeviceContext;
struct HeartbeatLink;

// One-second callbacks.
using TickFunction = void (*)(VServerContext&);

// The reboot plan's countdown (reboot_plan.h).
struct RebootCountdown {
    int64_t seconds = -1;              // left of the running countdown, -1 when none runs
    int64_t deadlineMs = 0;            // on the monotonic clock
    int64_t (*monotonic)() = nullptr;  // null: the steady clock
};

class VServerContext {
public:
    // The backends are the card's hardware or their simulation, and commands
    // the runner of the card's shell commands, both picked by main; the
    // context owns neither.
    VServerContext(Vl::Card::VCardBackends& backends, Vl::Card::VCommandRunner& commands);
    ~VServerContext();
    VServerContext(const VServerContext&) = delete;
    VServerContext& operator=(const VServerContext&) = delete;

    Vl::Card::VCardBackends& backends;
    Vl::Card::VCommandRunner& commands;  // thread-safe: the disk worker runs commands too
    ServerStatus status;
    Vl::Wire::VDevice device;
    std::array<MonitorSession, kSocketTableSize> table;
    bool listening = false;                // the table is open (the loop runs)
    bool handedOver = false;               // the upgrade script has the card now: the loop ends
    std::vector<SocketSession*> sessions;  // accepted sessions in accept order; owned

    // Service objects, kept for the life of the context.
    std::unique_ptr<VDiskWorker> disk;  // first made, last gone: the others post to it
    std::unique_ptr<VSerialThread> serial;
    std::unique_ptr<VWorkThread> transfer;
    std::unique_ptr<VVersionThread> upgrade;
    std::unique_ptr<VThirdGeneration> modem;
    std::unique_ptr<DeviceContext> relay;
    std::shared_ptr<HeartbeatLink> heartbeat;  // shared with the heartbeat thread

    // Addressing state.
    int GetFixedStatus() const { return fixedStatus_; }
    void SetFixedStatus(int status);
    int GetCustomPort() const { return customPort_; }
    void SetCustomPort(int port);

    // The tick table, called in the order the callbacks came. It has room
    // for every callback: one asked for twice is there once.
    void InsertToTick(TickFunction fn);
    void RemoveFromTick(TickFunction fn);
    void RunTickCallbacks();

    // Display ticks counted towards the next second, in milliseconds.
    int tickAccumulator = 0;
    // The link monitor stops pppd at every other switch of the default
    // route to ppp0, beginning with the first.
    bool linkStopsPpp = true;
    // Calls of the address refresh and of the take-over delay so far.
    int addressRefreshCount = 0;
    int snickerDelayCount = 0;
    // The last address change applied (its body), or all zero, and why it
    // was not taken once its work is done (0: taken; set on the disk worker,
    // read on the loop after it).
    std::array<uint8_t, Vl::Wire::kUpdateLocalIPBodyLength> localIP{};
    std::shared_ptr<uint32_t> localIPFault;
    RebootCountdown reboot;

    // Creates the service objects.
    void CreateServices();

private:
    int fixedStatus_ = 0;
    int customPort_ = 0;
    std::vector<TickFunction> ticks_;
};

int WorkLoop(VServerContext& ctx);
void FreeAllSocketResource(VServerContext& ctx);
int InitTcpSocket(const char* ip, int port);
int InitUdpSocket(const char* ip, int port);

// The card's network interface ("eth0"; a setting so that simulated cards
// can use another one).
std::string NetInterface();
