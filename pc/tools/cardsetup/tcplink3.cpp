#include "tcplink3.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

#include "vl/wire/session.h"
#include "vl/wire/settings.h"

using Vl::Wire::SettingsMessage;

Tcplink3::Tcplink3() = default;

Tcplink3::~Tcplink3() = default;

void Tcplink3::SetSocket(int socket, bool multiplex) {
    socket_ = socket;
    multiplex_ = multiplex;
}

bool Tcplink3::Send(const char* data, int length) {
    if (!data || length < 1) {
        emit SendFail();
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    bool sent;
    if (multiplex_) {
        if (size_t(length) + Vl::Wire::kSessionPrefixLength > Vl::Wire::kSessionMaxMessage) {
            emit SendFail();
            return false;
        }
        const std::vector<uint8_t> wrapped =
            Vl::Wire::WrapSessionMessage(Vl::Wire::kSubTypeSettings, bytes, size_t(length));
        sent = WriteAll(wrapped.data(), wrapped.size());
    } else {
        sent = WriteAll(bytes, size_t(length));
    }
    if (!sent)
        emit SendFail();
    return sent;
}

bool Tcplink3::Send(const std::vector<uint8_t>& message) {
    return Send(reinterpret_cast<const char*>(message.data()), int(message.size()));
}

bool Tcplink3::SendCommand(VCommand key, unsigned int value) {
    return Send(SettingsMessage::Frame(uint8_t(key & 0xFF), value).Encode());
}

bool Tcplink3::SendServerCommand(quint32 command) { return Send(SettingsMessage::Command(command).Encode()); }

bool Tcplink3::SendServerCommand(quint32 command, quint32 argument) {
    return Send(SettingsMessage::WithU32(command, argument).Encode());
}

// Never blocks for longer than kGiveUpMs, whether the host made the socket
// blocking or not: a card that stops reading must not hold the GUI thread.
// A half-written message would break the card's framing, so the rest of it
// is pushed out as long as the card takes bytes within the bound.
bool Tcplink3::WriteAll(const uint8_t* data, size_t length) {
    if (socket_ < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (length > 0) {
        const ssize_t n = ::send(socket_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            length -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            qDebug() << "Tcplink3: send failed:" << (n < 0 ? strerror(errno) : "nothing written");
            return false;
        }
        const qint64 left = kGiveUpMs - waited.elapsed();
        if (left <= 0) {
            qDebug() << "Tcplink3: the card took no bytes for" << kGiveUpMs << "ms";
            return false;
        }
        pollfd p{socket_, POLLOUT, 0};
        ::poll(&p, 1, int(std::min<qint64>(left, kRetryMs)));
    }
    return true;
}
