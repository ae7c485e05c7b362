// No relay connection is ever made yet. The context only keeps the address
// the PC sets, so that the UDP commands answer consistently.
#include "relay_client.h"

#include <cstring>

std::unique_ptr<DeviceContext> NewDeviceContext() {
    return std::unique_ptr<DeviceContext>(new DeviceContext);
}
void InitDeviceContext(DeviceContext*) {}
void LoadConfigFile(DeviceContext*, const std::string&) {}

void SetMonitor(DeviceContext* ctx, MonitorSession* entry) {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    ctx->monitor = entry;
}

void GetMonitorState(DeviceContext* ctx, int* fd, int* valid) {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    *fd = ctx->monitor ? ctx->monitor->fd : -1;
    *valid = ctx->monitor ? ctx->monitor->valid : 0;
}

void RelayDisposePacket(DeviceContext*) {}
int GetSocketFD(DeviceContext*) { return -1; }
void DisconnectFromServer(DeviceContext*) {}
void ConnectToServer(DeviceContext*) {}

void GetAddrParam(DeviceContext* ctx, Vl::Wire::VSetRemoteAddr* out) {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    std::memcpy(out->addr, ctx->addr.addr, sizeof out->addr);
    std::memcpy(out->username, ctx->addr.username, sizeof out->username);
    out->domainFlag = ctx->addr.domainFlag;
    out->port = ctx->addr.port;
}

void SetAddrParam(DeviceContext* ctx, const char* addr, int domainFlag, int port, const char* username) {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    std::strncpy(ctx->addr.addr, addr, sizeof ctx->addr.addr - 1);
    std::strncpy(ctx->addr.username, username, sizeof ctx->addr.username - 1);
    ctx->addr.domainFlag = int16_t(domainFlag);
    ctx->addr.port = port;
}
