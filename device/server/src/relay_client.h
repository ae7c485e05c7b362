// The client of the relay server: one outgoing TCP link that lets PCs on
// other networks reach this card.
//
// One connect thread, started on first use, makes every connection: it
// resolves, connects and logs in, waits between attempts, and hands a
// logged-in socket to the main loop through socket-table entry 8. Every
// failure on the main thread ends in Reconnect, which drops the socket and
// asks the thread for a new one while the address file exists.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server.h"
#include "vl/wire/search.h"

class VRemoteFiles;

struct DeviceContext {
    explicit DeviceContext(VServerContext& server);
    ~DeviceContext();

    VServerContext& server;

    // Shared with the connect thread, under mutex.
    std::mutex mutex;
    std::condition_variable wake;
    MonitorSession* monitor = nullptr;
    Vl::Wire::VSetRemoteAddr addr;
    std::string loginId;  // the device id the log-in carries
    int privateFD = -1;
    bool connectWanted = false;
    unsigned generation = 0;  // changes whenever a pending attempt is void
    bool stopping = false;
    std::thread thread;

    // Main thread only.
    std::vector<uint8_t> buffer;
    size_t bufferIndex = 0;
    // Counts the links dropped; the connect thread may open the next one
    // on the same descriptor number while a message is still being served.
    unsigned drops = 0;
    bool heartbeatOn = false;
    int heartbeatCycle = 0;
    std::vector<uint8_t> sentParam;  // the record last announced
    std::string outbox;              // messages the relay has not taken yet, oldest first
    std::unique_ptr<VRemoteFiles> files;
    // Writes of the address file not yet on disk; the disk worker counts
    // them down, so it is shared with the jobs.
    std::shared_ptr<std::atomic<int>> addressWrites = std::make_shared<std::atomic<int>>(0);
};

std::unique_ptr<DeviceContext> NewDeviceContext(VServerContext& server);
void InitDeviceContext(DeviceContext* ctx);
// Reads the address file and connects; nothing happens without it.
void LoadConfigFile(DeviceContext* ctx, const std::string& path);
void SetMonitor(DeviceContext* ctx, MonitorSession* entry);
// The relay entry of the socket table, read under the client's lock.
void GetMonitorState(DeviceContext* ctx, int* fd, int* valid);
// The link is readable: receive and serve what came.
void RelayDisposePacket(DeviceContext* ctx);
// True while a request waits on the disk: the link is not read meanwhile.
bool RelayWaitsOnDisk(DeviceContext* ctx);
// Sends the answer of a request that waited on the disk.
void RelayAnswer(DeviceContext* ctx, const std::vector<uint8_t>& answer);
// Serves the requests received while one waited on the disk.
void RelayResume(DeviceContext* ctx);
// True while messages wait for the relay to take them.
bool RelayWantsToSend(DeviceContext* ctx);
// The link takes more: send what waits.
void RelayFlush(DeviceContext* ctx);
int GetSocketFD(DeviceContext* ctx);
// Drops the link and the address; forget also removes the address file.
// A new address keeps the file, which ConnectToServer then replaces in one
// step: a cut in between must not leave the card without any address.
void DisconnectFromServer(DeviceContext* ctx, bool forget = true);
// Asks for a connection and saves the address file on the disk worker;
// saved runs on the loop once the file is on disk.
void ConnectToServer(DeviceContext* ctx, std::function<void()> saved = nullptr);
void GetAddrParam(DeviceContext* ctx, Vl::Wire::VSetRemoteAddr* out);
void SetAddrParam(DeviceContext* ctx, const char* addr, int domainFlag, int port, const char* username);
// True while a PC holds the relay send lock.
bool RelayTransferLocked(DeviceContext* ctx);
// The one-second tick while logged in.
void RelayHeartbeat(VServerContext& server);
