/*
 * Keeps one TCP session with the control server inside the Qt event loop. ConnectToServer drops
 * the old session, connects within a bounded wait, sets a notifier on the socket and sends the
 * log-in. ReadFromServer then gathers bytes in stream_, where login_pending_ tells whether the
 * log-in answer still stands before the messages. When the server closes or the stream breaks, it
 * reconnects and emits SessionEnded; if that fails, sock_ stays -1 until Connected or
 * ConnectToServer is called again.
 */
#include "serverlink.h"

#include "vl/card/cardconfig.h"
#include "vl/wire/dravo.h"
#include "vl/wire/session.h"

#include <QDebug>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vl {

namespace {

// The longest the GUI thread waits for the connection; the window's
// one-second tick tries again after a failure.
constexpr int kConnectWaitMs = 2000;

// Waits until fd is ready for events or the time is up.
bool WaitFor(int fd, short events, int timeout_ms) {
    pollfd p = {fd, events, 0};
    int r;
    do {
        // An interrupting signal starts the full wait over. Errors and hang-ups also count as
        // ready, so the caller still has to ask how the connection went.
        r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

}  // namespace

VServerLink::VServerLink(QObject* parent) : QObject(parent) {}

VServerLink::~VServerLink() { Close(); }

void VServerLink::Close() {
    if (notifier_) {
        // Disabled before the descriptor is closed: deletion comes later, and the next socket may
        // be given the same number.
        notifier_->setEnabled(false);
        // The notifier may be the one whose signal is being handled.
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (sock_ >= 0)
        ::close(sock_);
    sock_ = -1;
    // Bytes left from the old session would otherwise be read as the start of the new log-in
    // answer.
    stream_.Clear();
    login_pending_ = false;
}

int VServerLink::ConnectToServer() {
    Close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        std::perror("ConnectToServer socket");
        return -1;
    }
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(Card::VCardConfig::TcpPort()));
    if (::inet_pton(AF_INET, Card::VCardConfig::ServerAddress().c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "ConnectToServer: bad server address\n");
        ::close(fd);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // On a non-blocking socket connect usually returns at once with EINPROGRESS, and SO_ERROR
    // holds the outcome once the socket is writable. err starts as ETIMEDOUT, so a wait that runs
    // out is reported as a timeout.
    if (rc != 0 && errno == EINPROGRESS) {
        int err = ETIMEDOUT;
        socklen_t len = sizeof err;
        if (WaitFor(fd, POLLOUT, kConnectWaitMs))
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        errno = err;
        rc = err == 0 ? 0 : -1;
    }
    if (rc != 0) {
        std::perror("ConnectToServer connect");
        ::close(fd);
        return -1;
    }
    sock_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    notifier_->setEnabled(true);
    connect(notifier_, &QSocketNotifier::activated, this,
            [this](QSocketDescriptor, QSocketNotifier::Type) { ReadFromServer(sock_); });

    const auto login = Wire::EncodeSessionLogIn(Wire::kSubTypePlayer);
    if (::send(fd, login.data(), login.size(), MSG_NOSIGNAL) != ssize_t(login.size()))
        std::perror("LoginServer send");
    // The 8-byte answer has no length word of a message: it is taken off the
    // front of the stream before the messages.
    login_pending_ = true;
    return 0;
}

// An open descriptor counts as connected without being probed. With none, the call may hold its
// caller for up to kConnectWaitMs.
bool VServerLink::Connected() { return sock_ >= 0 || ConnectToServer() == 0; }

bool VServerLink::Send(uint32_t code, const char* what) {
    return SendBytes(Wire::DravoMessage::Short(code).Encode(), what);
}

bool VServerLink::Send(uint32_t code, uint32_t value, const char* what) {
    return SendBytes(Wire::DravoMessage::WithValue(code, value).Encode(), what);
}

bool VServerLink::SendBytes(const std::vector<uint8_t>& bytes, const char* what) {
    if (sock_ < 0)
        return false;
    // MSG_NOSIGNAL makes a send to a closed connection fail with an error instead of raising
    // SIGPIPE, which would end the player. Anything but the full length counts as a failure.
    if (::send(sock_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) {
        std::perror(what);
        return false;
    }
    return true;
}

void VServerLink::ReadFromServer(int) {
    if (sock_ < 0)
        return;
    char buf[1024];
    const ssize_t len = ::recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
    // Having nothing to read yet is no end of the session; the notifier fires again. A length of
    // 0, the server's orderly close, and the other errors go on to the branch below.
    if (len < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (len <= 0) {
        // The new session is tried before the signal goes out, so a slot that sends in answer
        // already uses it.
        ConnectToServer();
        std::printf("ReadFromServer len = [%d]\n", int(len));
        emit SessionEnded();
        return;
    }
    // One read may bring part of a message or several at once. Whatever exceeds the buffer stays
    // in the socket and wakes the notifier again.
    stream_.Append(buf, int(len));
    if (login_pending_) {
        QByteArray answer;
        // Until the whole answer has come login_pending_ stays set, and the next read tries again.
        if (!stream_.Take(int(Wire::kSessionLogInLength), &answer))
            return;
        login_pending_ = false;
        uint8_t status = 0;
        const bool ok = Wire::DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(answer.constData()),
                                                     size_t(answer.size()), &status);
        std::printf(ok ? "Login server success\n" : "Login server error\n");
        emit LoggedIn();
    }
    QByteArray message;
    while (stream_.Next(&message)) {
        Wire::DravoMessage m;
        if (!Wire::DravoMessage::Decode(reinterpret_cast<const uint8_t*>(message.constData()),
                                        size_t(message.size()), &m))
            continue;
        std::printf("\n\nread from server cmd = [%d], len = [%d]\n\n", int(m.code), int(message.size()));
        // The length decides has_value, so a receiver can tell a value of 0 from a message that
        // carried none.
        emit MessageReceived(m.code, m.value, message.size() >= int(Wire::kDravoLongLength));
    }
    // Looked at after the loop, so messages cut before the bad length word are still handed on.
    if (stream_.broken()) {
        // A length word that no message of the link has: the stream cannot
        // be followed; a fresh session starts clean.
        std::printf("ReadFromServer: broken message stream, reconnecting\n");
        ConnectToServer();
        emit SessionEnded();
    }
}

}  // namespace Vl
