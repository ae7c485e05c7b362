// The heartbeat to the device watchdog: the name "server" once a second,
// from a thread of its own.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <memory>

// What the loop and the heartbeat thread share.
struct HeartbeatLink {
    std::atomic<int> fd{-1};  // the socket towards the watchdog, -1 when none
    std::atomic<bool> stopped{false};
    sockaddr_in destination{};
};

void StartHeartbeat(const std::shared_ptr<HeartbeatLink>& link);
int heartbeat_init(HeartbeatLink& link, const char* ip, int port, int no);
int heartbeat_start(const std::shared_ptr<HeartbeatLink>& link, int socket);
// Ends the heartbeat thread (before the process is replaced).
void StopHeartbeat(HeartbeatLink& link);
