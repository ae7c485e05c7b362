// Shared state of the control server: the socket table, the session list,
// the tick table and the server status. Everything here is touched on the
// main thread only, except where a comment says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vl/wire/device.h"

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

// One accepted TCP connection.
struct SocketSession {
    int fd = -1;
    int type = 1;
    int subType = 0;
    int remain = 0;
    void* session = nullptr;  // owner object of the sub-type once logged in
    char* buff = nullptr;     // kSessionBufferSize bytes
    uint8_t connectFlag = 1;
    int ip = 0;       // network byte order
    int port = 0;     // network byte order
    int timeout = 0;  // seconds since the peer last searched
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

constexpr int kSessionBufferSize = 9216;

extern ServerStatus g_serverStatus;
extern MonitorSession* g_sessions;            // the socket table, null outside the loop
extern std::vector<SocketSession*>* g_llist;  // accepted sessions in accept order
extern Vl::Wire::VDevice g_device;

// One-second callbacks.
using TickFunction = void (*)();
void InsertToTick(TickFunction fn);
void RemoveFromTick(TickFunction fn);
// Calls the callbacks of the taken slots, in slot order.
void RunTickCallbacks();

int WorkLoop();
void FreeAllSocketResource();
int InitTcpSocket(const char* ip, int port);
int InitUdpSocket(const char* ip, int port);

// The card's network interface ("eth0"; a setting so that simulated cards
// can use another one).
std::string NetInterface();

// Addressing state.
int GetFixedStatus();
void SetFixedStatus(int status);
int GetCustomPort();
void SetCustomPort(int port);

// Sends on a socket without raising SIGPIPE; returns what send returns.
long SendAll(int fd, const void* data, size_t len);
