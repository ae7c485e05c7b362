/*
 * Receives text datagrams on a Unix socket under the card root and turns the valid ones into Qt
 * signals. The constructor binds the socket and sets a notifier on it; the event loop then wakes
 * ReadSensor, which passes what it receives to Handle. SendSensorDatagram finds the socket through
 * the same SocketPath, so both ends need the same card root. If the set-up fails, the object still
 * exists but emits nothing and its luminance stays 0.
 */
#include "sensorinterface.h"

#include "vl/card/cardroot.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Vl {

namespace {

// The path must leave room for a closing zero, which the memset supplies: a sun_path of 108 bytes
// takes at most 107.
bool FillAddress(const QString& path, sockaddr_un* addr) {
    const QByteArray p = path.toLocal8Bit();
    if (p.size() >= int(sizeof(addr->sun_path)))
        return false;
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, p.constData(), size_t(p.size()));
    return true;
}

}  // namespace

QString SensorInterface::SocketPath() {
    return QString::fromStdString(Card::VCardRoot::Path("/run/sensorlink/sensor.sock"));
}

// Built on the first call and kept until the process ends. The socket path is fixed then, so the
// card root must be set before.
SensorInterface* SensorInterface::GetInstance() {
    static SensorInterface* instance = new SensorInterface;
    return instance;
}

SensorInterface::SensorInterface() {
    const QString path = SocketPath();
    Card::MakePath(Card::VCardRoot::Path("/run/sensorlink"));
    sockaddr_un addr;
    if (!FillAddress(path, &addr)) {
        qDebug() << "sensorlink: socket path too long" << path;
        return;
    }
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        qDebug() << "sensorlink: socket:" << std::strerror(errno);
        return;
    }
    ::unlink(addr.sun_path);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        qDebug() << "sensorlink: bind" << path << std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SensorInterface::ReadSensor);
}

void SensorInterface::ReadSensor() {
    char buf[64];
    // Drains the queue until recv fails, which relies on SOCK_NONBLOCK: a blocking socket would
    // hang here once empty. A datagram longer than buf is cut to 64 bytes.
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0)
            return;
        Handle(QByteArray(buf, int(n)));
    }
}

void SensorInterface::Handle(const QByteArray& datagram) {
    const QList<QByteArray> words = datagram.simplified().split(' ');
    if (words.size() != 2)
        return;
    bool ok = false;
    if (words[0] == "key") {
        const int value = words[1].toInt(&ok);
        if (ok)
            emit RecvKeyPress(value);
    } else if (words[0] == "lum") {
        // The level has 16 bits of the reading.
        const uint level = words[1].toUInt(&ok);
        if (ok && level <= 0xffff) {
            // "lum 300" is stored as 300 << 16 = 19660800, while the signal carries 300. Storing
            // first lets a slot that calls GetLuminance see the new level.
            luminance_ = quint32(level) << 16;
            emit RecvLuminance(int(level));
        }
    }
}

bool SendSensorDatagram(const QByteArray& datagram) {
    sockaddr_un addr;
    if (!FillAddress(SensorInterface::SocketPath(), &addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t n = ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
                               reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::close(fd);
    return n == datagram.size();
}

}  // namespace Vl
