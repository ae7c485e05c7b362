/*
 * Keeps a TCP connection to the watchdog and sends a short name over it from a detached thread,
 * connecting again when a send fails. StartHeartbeat fills in the destination and opens the first
 * socket before the thread exists, so the thread can read the address without a lock. After that
 * the two sides share the atomic fd and the stopped flag, through which StopHeartbeat ends the
 * thread.
 */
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

namespace {

int NewSocket() {
    // SOCK_CLOEXEC closes the socket when the process is replaced by exec.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return fd;
}

bool Connect(const HeartbeatLink& link, int fd) {
    return connect(fd, reinterpret_cast<const sockaddr*>(&link.destination), sizeof link.destination) == 0;
}

// Sleeps in short steps so that a stop is noticed within a fraction of a second.
bool SleepUnlessStopped(const HeartbeatLink& link, int seconds) {
    // Two seconds make 20 steps of 100 ms, with the flag tested before each step and once more
    // after the last.
    for (int i = 0; i < seconds * 10; ++i) {
        if (link.stopped)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !link.stopped;
}

// Holds its own shared_ptr, because the detached thread may outlive the caller's. If the first
// connect fails, it goes straight to the loop that makes new sockets.
void work_thread(std::shared_ptr<HeartbeatLink> link, int fd) {
    static const char kName[] = "server";
    link->fd = fd;
    bool connected = Connect(*link, fd);
    for (;;) {
        while (connected) {
            // The - 1 leaves out the terminating zero, so six bytes are sent. A short count is
            // treated like an error and leads to a new connection.
            if (send(fd, kName, sizeof kName - 1, MSG_NOSIGNAL) != ssize_t(sizeof kName - 1)) {
                fprintf(stderr, "send heartbeat fail. errno: %d.\n", errno);
                break;
            }
            if (!SleepUnlessStopped(*link, 1))
                return;
        }
        // A socket that was connected once cannot connect again: every
        // attempt gets a fresh one.
        for (;;) {
            if (link->stopped)
                return;
            // The exchange lets just one side have the descriptor: if StopHeartbeat took it first,
            // this gets -1 and closes nothing.
            int old = link->fd.exchange(-1);
            if (old >= 0)
                close(old);
            fd = NewSocket();
            if (fd < 0) {
                fprintf(stderr, "create one socket fail. errno: %d.\n", errno);
            } else {
                link->fd = fd;
                if (Connect(*link, fd)) {
                    connected = true;
                    break;
                }
            }
            if (!SleepUnlessStopped(*link, 2))
                return;
        }
    }
}

}  // namespace

int heartbeat_init(HeartbeatLink& link, const char* ip, int port, int no) {
    if (!ip || port <= 0)
        return -1;
    int fd = NewSocket();
    if (fd < 0) {
        fprintf(stderr, "create one socket fail. errno: %d.\n", errno);
        return -1;
    }
    std::memset(&link.destination, 0, sizeof link.destination);
    link.destination.sin_family = AF_INET;
    link.destination.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip, &link.destination.sin_addr);
    return fd;
}

int heartbeat_start(const std::shared_ptr<HeartbeatLink>& link, int socket) {
    if (socket < 0)
        return socket;
    // Signals are for the main loop: the thread starts with all of them
    // blocked, so a SIGUSR1 always interrupts the loop's wait.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    try {
        std::thread(work_thread, link, socket).detach();
    } catch (const std::exception&) {
        fprintf(stderr, "create heartbeat thread fail. errno: %d.\n", errno);
    }
    // Reached after a failed thread start as well, so the caller gets its own signal mask back in
    // both cases.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return socket;
}

void StartHeartbeat(const std::shared_ptr<HeartbeatLink>& link) {
    // Writes to a closed connection report an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    const std::string address = Vl::Card::VCardConfig::WatchdogAddress();
    int fd = heartbeat_init(*link, address.c_str(), Vl::Card::VCardConfig::WatchdogPort(), 0);
    if (fd < 0)
        fprintf(stderr, "heart beat init fail. %s: %d.\n", strerror(errno), errno);
    else
        heartbeat_start(link, fd);
}

void StopHeartbeat(HeartbeatLink& link) {
    link.stopped = true;
    int fd = link.fd.exchange(-1);
    // shutdown ends a send the thread may be blocked in, while the descriptor's number stays taken
    // and cannot be reused under it.
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}
