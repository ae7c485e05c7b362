// The 3G information service (sub-type 4): a modem thread that keeps pppd
// alive, writes the AT commands of queued requests and turns the modem's
// replies into answer records for the session that asked last.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server.h"

// Requests that may wait for the modem at once; the 3G page asks a few.
constexpr size_t kModemQueueLimit = 16;

class VThirdGeneration {
public:
    // Opens the modem's port; with a modem, starts pppd and the modem thread.
    VThirdGeneration(Vl::Card::VCardBackends& backends, Vl::Card::VCommandRunner& commands);
    ~VThirdGeneration();
    VThirdGeneration(const VThirdGeneration&) = delete;
    VThirdGeneration& operator=(const VThirdGeneration&) = delete;

    // Main thread: queues one request of the session; dropped while
    // kModemQueueLimit others wait.
    SessionResult DisposePacket(SocketSession& session);
    // Main thread: the session is closing; no answer reaches it from now on.
    void SessionClosed(SocketSession& session);

    bool hasModem() const { return port_ >= 0; }
    // Main thread: kModemQueueLimit requests wait, the next is dropped.
    bool QueueFull();

private:
    // One session's socket as the modem thread may use it: a duplicate that
    // the main thread closes, under the lock, when the session ends.
    struct AnswerLink {
        std::mutex lock;
        int fd = -1;
    };

    void Run();
    void KeepPppAlive();
    void ReadMessage();
    void SendTtyCMD(int kind, const std::string& request);
    void SendMessage(int kind, const std::string& request);
    void Refuse(int kind, const std::string& request);
    bool TtyWrite(const std::string& text);
    void SendBackBuffer(uint32_t kind, const std::string& text);

    Vl::Card::VCardBackends& backends_;
    Vl::Card::VCommandRunner& commands_;  // thread-safe: the modem thread starts pppd
    int port_ = -1;
    int wake_[2] = {-1, -1};  // the main thread's nudge when a request is queued
    std::atomic<bool> stop_{false};
    bool stopPpp_ = true;  // modem thread only: stop pppd at the next route switch

    std::mutex queueLock_;  // guards requests_, dropping_ and answer_
    std::deque<std::string> requests_;
    bool dropping_ = false;
    std::shared_ptr<AnswerLink> answer_;                                 // the session of the latest request
    std::map<const SocketSession*, std::shared_ptr<AnswerLink>> links_;  // main thread only

    std::thread thread_;
};
