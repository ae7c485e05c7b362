/*
 * Writes the player's name to the watchdog on each timer tick while the TCP link is up, and dials
 * again when it is not. Nothing here blocks: connectToHost() returns at once, and a failure
 * arrives later in displayError(), which resets the socket for the next beat. retrying_ and
 * last_error_ keep a long outage from filling the log.
 */
#include "heartbeat.h"

#include "vl/card/cardconfig.h"
#include "vl/time/vclock.h"

#include <QDebug>
#include <QTcpSocket>

#include <cstdio>

namespace Vl {

VHeartbeat::VHeartbeat(const QByteArray& name, VClock* clock, QObject* parent)
    : QObject(parent), name_(name), socket_(new QTcpSocket(this)), timer_(clock->NewTimer(this)) {
    connect(socket_, &QAbstractSocket::errorOccurred, this, &VHeartbeat::displayError);
    connect(timer_, &VClockTimer::Timeout, this, &VHeartbeat::Beat);
    ConnectToUpgrade();
    timer_->Start(kIntervalMs);
}

void VHeartbeat::ConnectToUpgrade() {
    if (!retrying_)
        qDebug() << "connect to upgrade";
    retrying_ = true;
    // Qt refuses connectToHost() on a socket that is still connecting, so an attempt not finished
    // by the next beat is dropped first.
    socket_->abort();
    socket_->connectToHost(QString::fromStdString(Card::VCardConfig::WatchdogAddress()),
                           quint16(Card::VCardConfig::WatchdogPort()), QIODevice::ReadWrite);
}

bool VHeartbeat::linked() const { return socket_->state() == QAbstractSocket::ConnectedState; }

void VHeartbeat::Beat() {
    if (socket_->state() == QAbstractSocket::ConnectedState && socket_->isWritable()) {
        socket_->write(name_);
        retrying_ = false;
        last_error_.clear();
    } else
        ConnectToUpgrade();
}

void VHeartbeat::displayError(QAbstractSocket::SocketError) {
    const QString why = socket_->errorString();
    if (why != last_error_) {
        std::printf("VDravo heartbeat_socket_ error [%s]\n", why.toUtf8().constData());
        std::fflush(stdout);
    }
    last_error_ = why;
    socket_->abort();
}

}  // namespace Vl
