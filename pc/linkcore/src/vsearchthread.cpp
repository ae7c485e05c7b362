/*
 * Keeps one search packet going out and passes on the answers. Nothing runs until address, mask
 * and both ports are known; the setter that completes them starts the sockets and the timer and
 * builds the packet once, so the MAC must be set before. Timer ticks then send the same bytes to
 * the broadcast address and to the specified addresses, fast at first and slow later. Both sockets
 * feed one reader, which drops what is not a search answer and emits the rest with the local
 * address.
 */
#include "vsearchthread.h"

#include "vlinksettings.h"
#include "vsearchpools.h"

#include <vappconfig.h>

#include <vl/time/vclock.h>
#include <vl/wire/search.h>

#include <QDebug>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

constexpr int kAnswerBufferBytes = 1 << 20;

}  // namespace

VSearchThread::VSearchThread(Vl::VClock* clock) : clock_(clock ? clock : Vl::VClock::System()) {}

VSearchThread::~VSearchThread() {
    if (timer_)
        timer_->Stop();
    delete timer_;
    for (QUdpSocket* s : {socket_, broadcast_socket_}) {
        if (s) {
            s->abort();
            delete s;
        }
    }
    qDeleteAll(specified_);
}

void VSearchThread::SetMac(const unsigned char mac[6]) { memcpy(mac_, mac, 6); }

void VSearchThread::SetPorts(quint16 local, quint16 remote) {
    local_port_ = local;
    remote_port_ = remote;
    Start();
}

void VSearchThread::SetAddress(const QString& ip, const QString& mask) {
    auto unusable = [](const QString& s) {
        return s.isEmpty() || s == QLatin1String("127.0.0.1") || s == QLatin1String("0.0.0.0");
    };
    if (unusable(ip) || unusable(mask))
        return;
    ip_ = ip;
    mask_ = mask;
    Start();
}

void VSearchThread::Pace(int ms) {
    period_ = ms;
    timer_->Start(ms);
}

// Called by Start and, while the socket is unbound, again by the timer. Only an address already in
// use sets port_held_; other failures clear it.
bool VSearchThread::Bind() {
    if (!socket_->bind(QHostAddress(ip_), local_port_)) {
        port_held_ = socket_->error() == QAbstractSocket::AddressInUseError;
        qDebug() << "search socket bind" << ip_ << local_port_ << socket_->errorString();
        return false;
    }
    port_held_ = false;
    // Hundreds of cards answer one search within a millisecond; the usual
    // buffer holds about 160 answers and drops the rest before they are read.
    socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kAnswerBufferBytes);
    return true;
}

void VSearchThread::Start() {
    if (ip_.isEmpty() || mask_.isEmpty() || local_port_ == 0 || remote_port_ == 0 || started_)
        return;
    socket_ = new QUdpSocket;
    const bool bound = Bind();
    // Set even when the bind failed: the timer still runs, at the slow period, and TimeoutOnSend
    // tries the bind again.
    started_ = true;
    connect(socket_, &QUdpSocket::readyRead, this, &VSearchThread::RecvUdpPacket);

    broadcast_socket_ = new QUdpSocket;
    // Sharing lets several searchers, one per local address, hold the broadcast address at the
    // same port.
    if (broadcast_socket_->bind(QHostAddress::Broadcast, local_port_,
                                QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        connect(broadcast_socket_, &QUdpSocket::readyRead, this,
                [this] { ReadFrom(broadcast_socket_, true); });
    else
        qDebug() << "broadcast answers not received:" << broadcast_socket_->errorString();

    timer_ = clock_->NewTimer(this);
    connect(timer_, &Vl::VClockTimer::Timeout, this, &VSearchThread::TimeoutOnSend);

    Vl::Wire::VAskIpAddress ask;
    ask.ip = QHostAddress(ip_).toIPv4Address();
    ask.mask = QHostAddress(mask_).toIPv4Address();
    memcpy(ask.mac, mac_, 6);
    const std::vector<uint8_t> bytes = ask.Encode();
    packet_ = QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));

    const VLinkSettings& s = VLinkSettings::Get();
    Pace(bound ? s.fast_ms : s.slow_ms);
}

void VSearchThread::TimeoutOnSend() {
    if (Vl::VAppConfig::instance()->AutoLogin())
        return;
    const VLinkSettings& s = VLinkSettings::Get();
    if (socket_->state() == QAbstractSocket::UnconnectedState) {
        if (!Bind())
            return;
        Pace(s.fast_ms);
    }
    ++counter_;
    // Sends 1 to 20 keep the fast period and the 21st changes to the slow one. The quint8 count
    // wraps from 255 to 0, yet the pace stays slow, for only a new bind or Refresh makes it fast.
    if (counter_ > 20)
        Pace(s.slow_ms);
    socket_->writeDatagram(packet_, QHostAddress(s.broadcast), remote_port_);
    for (const VSpecifiedAddress* a : qAsConst(specified_))
        socket_->writeDatagram(packet_, QHostAddress(a->ip), quint16(a->port.toUInt()));
    socket_->flush();
}

bool VSearchThread::IsSearchAnswer(const QByteArray& d) {
    // Checked first, so that the read of byte 15 below stays inside the datagram.
    if (d.size() < int(Vl::Wire::kSearchAnswerLength))
        return false;
    Vl::Wire::VProtocolHeader h;
    Vl::Wire::VProtocolHeader::Decode(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()), &h);
    return h.HasMagic() && (h.ph_types == 0 || h.ph_types == 1) && h.ph_length == d.size() &&
           quint8(d[15]) == Vl::Wire::kSearchAnswerCommand;
}

void VSearchThread::RecvUdpPacket() { ReadFrom(socket_, false); }

void VSearchThread::ReadFrom(QUdpSocket* socket, bool broadcast) {
    while (socket->hasPendingDatagrams()) {
        // A longer datagram is cut to 1024 bytes, so its length word no longer matches and
        // IsSearchAnswer refuses it.
        const QNetworkDatagram dg = socket->receiveDatagram(1024);
        if (!dg.isValid())
            break;
        // Sockets sharing the broadcast address can each get the same answer; without this, one
        // from another interface would be reported under ip_.
        if (broadcast && if_index_ != 0 && dg.interfaceIndex() != 0 && int(dg.interfaceIndex()) != if_index_)
            continue;
        const QByteArray data = dg.data();
        if (!IsSearchAnswer(data))
            continue;
        const QHostAddress from(dg.senderAddress().toIPv4Address());
        emit OnRecvPacket(data, ip_, from.toString(), QString::number(dg.senderPort()));
    }
}

// Works once per object: refreshed_ is not cleared again. A call before the start is ignored and
// does not use it up.
void VSearchThread::Refresh() {
    if (refreshed_ || !started_)
        return;
    refreshed_ = true;
    counter_ = 0;
    if (timer_)
        Pace(VLinkSettings::Get().fast_ms);
}

void VSearchThread::MergeSpecifiedAddresses(const QList<VSpecifiedAddress*>& list) {
    for (const VSpecifiedAddress* a : list)
        AddSpecifyAddress(a->ip, a->port);
}

void VSearchThread::AddSpecifyAddress(QString ip, QString port) {
    for (const VSpecifiedAddress* a : qAsConst(specified_))
        if (a->ip == ip && a->port == port)
            return;
    specified_.append(new VSpecifiedAddress{ip, port});
}

void VSearchThread::DeleteSpcifyAddress(QString ip, QString port) {
    // Backwards, so that takeAt does not shift entries still to be visited.
    for (int i = specified_.size() - 1; i >= 0; --i) {
        if (specified_[i]->ip == ip && specified_[i]->port == port)
            delete specified_.takeAt(i);
    }
}
