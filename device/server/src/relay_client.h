// The client of the relay server.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "server.h"
#include "vl/wire/search.h"

// The relay client's state; its own thread will share it, hence the lock.
struct DeviceContext {
    std::mutex mutex;
    MonitorSession* monitor = nullptr;
    Vl::Wire::VSetRemoteAddr addr;
};

std::unique_ptr<DeviceContext> NewDeviceContext();
void InitDeviceContext(DeviceContext* ctx);
void LoadConfigFile(DeviceContext* ctx, const std::string& path);
void SetMonitor(DeviceContext* ctx, MonitorSession* entry);
// The relay entry of the socket table, read under the client's lock.
void GetMonitorState(DeviceContext* ctx, int* fd, int* valid);
void RelayDisposePacket(DeviceContext* ctx);
int GetSocketFD(DeviceContext* ctx);
void DisconnectFromServer(DeviceContext* ctx);
void ConnectToServer(DeviceContext* ctx);
void GetAddrParam(DeviceContext* ctx, Vl::Wire::VSetRemoteAddr* out);
void SetAddrParam(DeviceContext* ctx, const char* addr, int domainFlag, int port, const char* username);
