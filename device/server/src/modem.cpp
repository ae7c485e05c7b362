/*
 * Passes requests from sessions to a 3G modem as AT commands and sends the modem's replies back.
 * DisposePacket queues a request and writes a byte into a pipe, which wakes the thread in Run;
 * that thread does the reading and writing on the port and also restarts pppd when it is gone. The
 * queue and the link for answers are shared under queueLock_, and each link has its own lock for
 * its descriptor. Replies carry no mark of their request, so they go to the session whose request
 * was queued last.
 */
#include "modem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "vl/card/backends.h"
#include "vl/card/cardconfig.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/card/netroute.h"
#include "vl/wire/modem.h"

using namespace Vl::Wire;
using Vl::Card::VCommandRunner;

namespace {

const char kModemPort[] = "/dev/ttyUSB3";
// Built at each call: a file-scope vector would be state set up at start.
Vl::Card::Argv StartPpp() { return {"pppd", "call", "sim-wcdma"}; }

// Waits until fd is ready for events, at most ms; false on time-out or error.
bool WaitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int n;
    // An interrupted wait starts over with the full time, so signals can stretch it beyond ms.
    do
        n = poll(&p, 1, ms);
    while (n < 0 && errno == EINTR);
    // A descriptor that reports only hang-up or error counts as not ready.
    return n > 0 && (p.revents & events);
}

// The whole buffer, waiting up to a second whenever the descriptor is full.
bool WriteAll(int fd, const char* data, size_t len, bool socket) {
    while (len > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a signal that would
        // end the process. MSG_DONTWAIT keeps a full socket from blocking, so the limit in WaitFor
        // applies. The port is no socket and takes a plain write.
        ssize_t n = socket ? send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(fd, POLLOUT, 1000))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        // A short write is normal: if 4 of 10 bytes are taken, the next round offers the other 6.
        data += n;
        len -= size_t(n);
    }
    return true;
}

std::string Trimmed(const char* data, size_t len) {
    size_t b = 0, e = len;
    // The cast matters: isspace is undefined for the negative values that bytes from 0x80 up have
    // where char is signed. Input of nothing but blanks gives an empty string.
    while (b < e && std::isspace(static_cast<unsigned char>(data[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(data[e - 1])))
        --e;
    return std::string(data + b, e - b);
}

int OpenModemPort(Vl::Card::VCardBackends& backends) {
    int fd = backends.modemLine().Open(kModemPort);
    if (fd < 0) {
        VL_LOG("device open error!\n %s", strerror(errno));
        return -1;
    }
    termios tio;
    if (tcgetattr(fd, &tio) == 0) {
        cfsetospeed(&tio, B115200);
        // Clears size, second stop bit and parity before setting CS8, which gives 8 data bits, no
        // parity and one stop bit.
        tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB);
        tio.c_cflag |= CS8;
        // Drops input that arrived before the port was set up.
        tcflush(fd, TCIFLUSH);
        if (tcsetattr(fd, TCSANOW, &tio) == 0)
            return fd;
    }
    VL_LOG("TTY setup error\n %s", strerror(errno));
    close(fd);
    return -1;
}

}  // namespace

VThirdGeneration::VThirdGeneration(Vl::Card::VCardBackends& backends, Vl::Card::VCommandRunner& commands)
    : backends_(backends), commands_(commands) {
    port_ = OpenModemPort(backends_);
    if (port_ < 0)
        return;  // no modem: requests are taken and dropped
    // Both ends are non-blocking: a full pipe cannot stall DisposePacket, and the drain loop in
    // Run ends once the pipe is empty.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(port_);
        port_ = -1;
        return;
    }
    commands_.Run(StartPpp());
    // Started last, since Run uses the port and the pipe at once.
    thread_ = std::thread(&VThirdGeneration::Run, this);
}

// The order is needed: the flag is set, the byte wakes the thread from poll, and join waits for
// its end. Only then are the descriptors closed, as the thread could otherwise work on a closed or
// reused number.
VThirdGeneration::~VThirdGeneration() {
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        (void)!write(wake_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int fd : {port_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
    for (auto& l : links_)
        if (l.second->fd >= 0)
            close(l.second->fd);
}

SessionResult VThirdGeneration::DisposePacket(SocketSession& session) {
    std::string text;
    if (!DecodeModemRequest(reinterpret_cast<const uint8_t*>(session.data()), size_t(session.remain),
                            &text) ||
        text.empty() || port_ < 0)
        return SessionResult::kKeep;
    std::shared_ptr<AnswerLink>& link = links_[&session];
    if (!link) {
        link = std::make_shared<AnswerLink>();
        // The thread answers on its own duplicate, so the session can close its descriptor without
        // pulling it away during a send. If duplicating fails, fd is -1 and answers to this
        // session are dropped.
        link->fd = fcntl(session.fd, F_DUPFD_CLOEXEC, 0);
    }
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        // A peer that asks faster than the modem answers must not make the
        // card hold its requests without end: beyond the limit they are
        // dropped, logged once for each run of drops.
        if (requests_.size() >= kModemQueueLimit) {
            if (!dropping_)
                VL_LOG("3G requests beyond %zu waiting are dropped.", kModemQueueLimit);
            dropping_ = true;
            return SessionResult::kKeep;
        }
        dropping_ = false;
        answer_ = link;
        requests_.push_back(text);
    }
    // Written after the lock is released. A failed write on a full pipe does no harm, because the
    // bytes already in it wake the thread.
    const char c = 1;
    (void)!write(wake_[1], &c, 1);
    return SessionResult::kKeep;
}

bool VThirdGeneration::QueueFull() {
    std::lock_guard<std::mutex> guard(queueLock_);
    return requests_.size() >= kModemQueueLimit;
}

void VThirdGeneration::SessionClosed(SocketSession& session) {
    auto it = links_.find(&session);
    if (it == links_.end())
        return;
    {
        // Waits for an answer that is being sent. The thread may still hold this link through
        // answer_, and the -1 tells it that nobody is there to write to.
        std::lock_guard<std::mutex> guard(it->second->lock);
        if (it->second->fd >= 0)
            close(it->second->fd);
        it->second->fd = -1;
    }
    links_.erase(it);
}

bool VThirdGeneration::TtyWrite(const std::string& text) {
    if (WriteAll(port_, text.data(), text.size(), false))
        return true;
    VL_LOG("send command fail");
    return false;
}

void VThirdGeneration::Run() {
    if (!Vl::Card::LinkDetected(NetInterface())) {
        VL_LOG("VThirdGeneration SetPppGatway ");
        if (Vl::Card::RouteOverPpp(backends_, stopPpp_))
            stopPpp_ = !stopPpp_;
    }
    if (!TtyWrite(kAtEchoOff) || !TtyWrite(kAtNewMessageMode))
        return;
    const int waitMs = Vl::Card::VCardConfig::GetInt("modem_wait_ms", 1000);
    // Set an hour back so that the first pass normally checks pppd at once instead of after a full
    // interval.
    auto lastCheck = std::chrono::steady_clock::now() - std::chrono::hours(1);
    bool pending = false;
    while (!stop_) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCheck >= std::chrono::milliseconds(waitMs)) {
            lastCheck = now;
            KeepPppAlive();
        }
        pollfd fds[2] = {{port_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Requests still queued have no wake-up byte left, as the pipe is drained in one go, so
        // poll must not wait while some are pending.
        const int n = poll(fds, 2, pending ? 0 : waitMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            VL_LOG("select error ---! select: %s", strerror(errno));
            return;
        }
        if (n == 0 && !pending)
            VL_LOG("\n no ------!");
        // Input is read before hang-up is considered, so the modem's last words are still passed
        // on.
        if (fds[0].revents & POLLIN) {
            ReadMessage();
        } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            VL_LOG("modem port closed, the modem thread ends.");
            return;
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        // One request is taken for each pass, which lets replies be read between two requests. The
        // lock is dropped before the port is written.
        std::string request;
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            if (!requests_.empty()) {
                request = requests_.front();
                requests_.pop_front();
            }
            pending = !requests_.empty();
        }
        if (!request.empty()) {
            // The first character is the kind: '3' gives 3, and anything but a digit gives 0.
            const char k = request[0];
            SendTtyCMD(k >= '0' && k <= '9' ? k - '0' : 0, request);
        }
    }
}

void VThirdGeneration::KeepPppAlive() {
    if (Vl::Card::ProcessCount("pppd") > 0)
        return;
    VL_LOG("need start pppd !");
    commands_.Run(StartPpp());
}

void VThirdGeneration::SendTtyCMD(int kind, const std::string& request) {
    switch (kind) {
    case k3GStatus:
        if (!WriteAll(port_, kAtSimStatus, std::strlen(kAtSimStatus), false)) {
            VL_LOG("Write AT_Q_SIMCARD_INSERTED error!");
            return;
        }
        if (!WriteAll(port_, kAtSignal, std::strlen(kAtSignal), false)) {
            VL_LOG("Write AT_Q_SIGNAL_STRENGTH error!");
            return;
        }
        TtyWrite(kAtRegistration);
        break;
    case k3GOperatorQuery:
    case k3GSendSms:
        SendMessage(kind, request);
        break;
    case k3GOwnNumber:
        TtyWrite(kAtOwnNumber);
        break;
    case k3GDeleteSms:
        TtyWrite(kAtDeleteAll);
        break;
    default:
        break;  // 4 and unknown kinds: nothing for the modem
    }
}

// Number and text go into the AT command line as they are, so anything that
// could end or extend the command is refused before the modem sees a byte.
void VThirdGeneration::SendMessage(int kind, const std::string& request) {
    std::string number, text;
    if (kind == k3GOperatorQuery) {
        // The request is exactly two characters, the second being the operator's index: '1' picks
        // entry 1. The check keeps ModemOperatorAt within its table.
        if (request.size() != 2 || request[1] < '0' || request[1] >= '0' + kModemOperatorCount)
            return Refuse(kind, request);
        const ModemOperator& op = ModemOperatorAt(request[1] - '0');
        number = op.number;
        text = op.query;
    } else if (!SplitSmsRequest(request, &number, &text)) {
        return Refuse(kind, request);
    }
    if (!IsSafeSmsNumber(number) || !IsSafeSmsText(text) || text.size() > kModemSmsTextLimit)
        return Refuse(kind, request);
    // The steps build on each other: text mode, recipient, text, then the end mark. If one of the
    // first two cannot be written, the rest is not sent.
    if (!TtyWrite(kAtTextMode))
        return;
    usleep(100);
    if (!TtyWrite(AtSendTo(number)))
        return;
    usleep(100);
    TtyWrite(text);
    TtyWrite(std::string(1, kAtEndOfMessage));
}

void VThirdGeneration::Refuse(int kind, const std::string& request) {
    VL_LOG("text message request refused: kind %d, %zu bytes.", kind, request.size());
    SendBackBuffer(k3GFailed, "ERROR");
}

void VThirdGeneration::ReadMessage() {
    char buf[1023];
    const ssize_t n = read(port_, buf, sizeof buf);
    if (n <= 0)
        return;
    const std::string text = Trimmed(buf, size_t(n));
    if (text.empty())
        return;
    // One read can hold several replies. A +CMTI notice is not passed to the session; it makes the
    // thread ask for the new message, whose text arrives through a later read.
    for (const std::string& reply : ModemReplies(text)) {
        if (reply.find("+CMTI") != std::string::npos) {
            const int index = NewMessageIndex(reply);
            if (index >= 0)
                TtyWrite(AtReadMessage(index));
            continue;
        }
        SendBackBuffer(ModemAnswerKind(reply), reply);
    }
}

// Message bodies stay out of the log: only their kind and size go there.
void VThirdGeneration::SendBackBuffer(uint32_t kind, const std::string& text) {
    VL_LOG("ttyRStr: kind %u, %zu bytes", kind, text.size());
    std::shared_ptr<AnswerLink> link;
    {
        // Only the pointer is copied under this lock, so a slow peer does not keep DisposePacket
        // waiting for the queue.
        std::lock_guard<std::mutex> guard(queueLock_);
        link = answer_;
    }
    if (!link)
        return;
    ModemAnswer answer;
    answer.kind = kind;
    answer.text = text;
    const auto record = answer.Encode();
    // Held during the whole send, so SessionClosed cannot close the descriptor halfway through a
    // record.
    std::lock_guard<std::mutex> guard(link->lock);
    if (link->fd < 0)
        return;
    if (!WriteAll(link->fd, reinterpret_cast<const char*>(record.data()), record.size(), true))
        VL_LOG("modem answer not sent: %s", strerror(errno));
}
