// The heartbeat to the device watchdog: the name "server" once a second.
#pragma once

#include <atomic>

extern std::atomic<int> g_heartbeat_fd;

void StartHeartbeat();
int heartbeat_init(const char* ip, int port, int no);
int heartbeat_start(int socket);
// Ends the heartbeat thread (before the process is replaced).
void StopHeartbeat();
