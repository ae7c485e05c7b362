#include "heartbeat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "vl/card/cardconfig.h"

std::atomic<int> g_heartbeat_fd{-1};

namespace {

sockaddr_in s_destination;
std::atomic<bool> s_stopped{false};

int NewSocket() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return fd;
}

bool Connect(int fd) {
    return connect(fd, reinterpret_cast<const sockaddr*>(&s_destination), sizeof s_destination) == 0;
}

// Sleeps in short steps so that a stop is noticed within a fraction of a second.
bool SleepUnlessStopped(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (s_stopped)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !s_stopped;
}

void work_thread(int fd) {
    static const char kName[] = "server";
    g_heartbeat_fd = fd;
    bool connected = Connect(fd);
    for (;;) {
        while (connected) {
            if (send(fd, kName, sizeof kName - 1, MSG_NOSIGNAL) != ssize_t(sizeof kName - 1)) {
                fprintf(stderr, "send heartbeat fail. errno: %d.\n", errno);
                break;
            }
            if (!SleepUnlessStopped(1))
                return;
        }
        // A socket that was connected once cannot connect again: every
        // attempt gets a fresh one.
        for (;;) {
            if (s_stopped)
                return;
            int old = g_heartbeat_fd.exchange(-1);
            if (old >= 0)
                close(old);
            fd = NewSocket();
            if (fd < 0) {
                fprintf(stderr, "create one socket fail. errno: %d.\n", errno);
            } else {
                g_heartbeat_fd = fd;
                if (Connect(fd)) {
                    connected = true;
                    break;
                }
            }
            if (!SleepUnlessStopped(2))
                return;
        }
    }
}

}  // namespace

int heartbeat_init(const char* ip, int port, int no) {
    if (!ip || port <= 0)
        return -1;
    int fd = NewSocket();
    if (fd < 0) {
        fprintf(stderr, "create one socket fail. errno: %d.\n", errno);
        return -1;
    }
    std::memset(&s_destination, 0, sizeof s_destination);
    s_destination.sin_family = AF_INET;
    s_destination.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip, &s_destination.sin_addr);
    return fd;
}

int heartbeat_start(int socket) {
    if (socket < 0)
        return socket;
    // Signals are for the main loop: the thread starts with all of them
    // blocked, so a SIGUSR1 always interrupts the loop's wait.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        std::thread(work_thread, socket).detach();
    } catch (const std::exception&) {
        fprintf(stderr, "create heartbeat thread fail. errno: %d.\n", errno);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return socket;
}

void StartHeartbeat() {
    // Writes to a closed connection report an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    const std::string address = Vl::Card::VCardConfig::WatchdogAddress();
    int fd = heartbeat_init(address.c_str(), Vl::Card::VCardConfig::WatchdogPort(), 0);
    if (fd < 0)
        fprintf(stderr, "heart beat init fail. %s: %d.\n", strerror(errno), errno);
    else
        heartbeat_start(fd);
}

void StopHeartbeat() {
    s_stopped = true;
    int fd = g_heartbeat_fd.exchange(-1);
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}
