/*
 * Plays several cards on one address, driven by socket signals in the Qt event loop. A search
 * request is answered once per added card; a transfer then connects over TCP, logs in and sends
 * length-prefixed packets, which OnData cuts out of the stream and hands to Answer. The state of a
 * transfer is keyed by its socket and dropped on disconnect. In hold mode handshakes are parked
 * instead of answered, which stops those transfers until Release.
 */
#include "fakecards.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include "vl/wire/bytes.h"
#include "vl/wire/search.h"
#include "vl/wire/session.h"
#include "vl/wire/transfer.h"

using namespace Vl::Wire;

namespace {

QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

}  // namespace

FakeCards::FakeCards(const QHostAddress& address, quint16 search_port, quint16 session_port)
    : udp_(new QUdpSocket(this)), tcp_(new QTcpServer(this)) {
    // When the UDP bind fails, listen() is not tried. Callers learn of either failure only through
    // isValid().
    valid_ = udp_->bind(address, search_port) && tcp_->listen(address, session_port);
    connect(udp_, &QUdpSocket::readyRead, this, &FakeCards::OnSearch);
    connect(tcp_, &QTcpServer::newConnection, this, &FakeCards::OnConnection);
}

void FakeCards::OnSearch() {
    while (udp_->hasPendingDatagrams()) {
        QByteArray request(int(udp_->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        udp_->readDatagram(request.data(), request.size(), &from, &port);
        VProtocolHeader header;
        if (request.size() != int(kSearchRequestLength) ||
            !VProtocolHeader::Decode(reinterpret_cast<const uint8_t*>(request.constData()), request.size(),
                                     &header))
            continue;
        // All cards answer from the same address and repeat the request's header, so the id is
        // what tells them apart.
        for (const FakeCard& card : cards_) {
            VAnswerIpAddress answer;
            answer.header = header;
            answer.address = udp_->localAddress().toIPv4Address();
            answer.device.setID(card.id.toLatin1().constData());
            answer.device.setMac("02:00:00:00:00:01");
            answer.device.setIp(answer.address);
            answer.device.setMask(0xFF000000);
            answer.device.setVersionNO(0x01000310, 1);
            answer.device.setScreenSize(card.width, card.height);
            answer.device.setUDiskSize(int32_t(card.usb_size));
            answer.device.setDeviceName(card.name.toUtf8().constData());
            udp_->writeDatagram(Bytes(answer.Encode()), from, port);
        }
    }
}

void FakeCards::OnConnection() {
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            logged_in_.remove(socket);
            tags_.remove(socket);
            // Parked handshakes of this socket must go before it is deleted, or Release would
            // write to a dead pointer. The i-- makes the loop look again at the index into which
            // the next entry has moved.
            for (int i = 0; i < held_.size(); ++i)
                if (held_[i].first == socket)
                    held_.removeAt(i--);
            socket->deleteLater();
        });
    }
}

void FakeCards::OnData(QTcpSocket* socket) {
    // TCP keeps no packet boundaries, so incomplete data stays in this buffer until the next
    // readyRead.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!logged_in_.contains(socket)) {
        if (buffer.size() < int(kSessionLogInLength))
            return;
        buffer.remove(0, int(kSessionLogInLength));
        const auto back = EncodeSessionLogInBack(1);
        socket->write(reinterpret_cast<const char*>(back.data()), int(back.size()));
        logged_in_.insert(socket);
    }
    while (buffer.size() >= int(kSessionPrefixLength)) {
        const quint32 length = GetU32(reinterpret_cast<const uint8_t*>(buffer.constData()));
        // The length counts the prefix itself. Without the lower bound, a length of 0 would remove
        // nothing from the buffer and the loop would never end.
        if (length < kSessionPrefixLength || buffer.size() < int(length))
            return;
        const QByteArray inner = buffer.mid(int(kSessionPrefixLength), int(length - kSessionPrefixLength));
        buffer.remove(0, int(length));
        // The size test comes first because byte 15 holds the command. Only handshakes are parked;
        // packets of transfers already past theirs are still answered.
        if (hold_ && inner.size() > 15 && inner[6] == char(kPacketCommand) &&
            uint8_t(inner[15]) == kCmdHandshake) {
            held_.append({socket, inner});
            continue;
        }
        Answer(socket, inner);
    }
}

void FakeCards::Answer(QTcpSocket* socket, const QByteArray& inner) {
    if (inner.size() < 16 || inner[6] != char(kPacketCommand))
        return;  // file data: no answer
    const auto* p = reinterpret_cast<const uint8_t*>(inner.constData());
    switch (p[15]) {
    case kCmdHandshake:
        // Padded to full length because the retransmit answer reads the tag through a bare
        // pointer, without a size.
        tags_[socket] = inner.mid(16, int(kSessionTagLength)).leftJustified(int(kSessionTagLength), '\0');
        socket->write(Bytes(EncodeStatusAnswer(kCmdHandshakeBack, 1)));
        break;
    case kCmdAskReady:
        socket->write(Bytes(EncodeStatusAnswer(kCmdReadyBack, 1)));
        break;
    case kCmdAskComplete:
        socket->write(Bytes(EncodeStatusAnswer(kCmdCompleteBack, 1)));
        ++completed_;
        break;
    // The temporary array from value() lives until the whole statement ends, so its pointer stays
    // valid during the encoding.
    case kCmdAskRetransmit:
        socket->write(Bytes(EncodeRetransmitAnswer(reinterpret_cast<const uint8_t*>(
            tags_.value(socket, QByteArray(int(kSessionTagLength), '\0')).constData()))));
        break;
    case kCmdVideoCheckQuery:
        socket->write(Bytes(EncodeVideoCheckAnswer({})));
        break;
    case kCmdEndSession:
        socket->write(Bytes(EncodeStatusAnswer(kCmdEndSessionBack, 1)));
        break;
    default:
        break;
    }
}

void FakeCards::Release() {
    hold_ = false;
    // Works on a copy with held_ already emptied, so a disconnect during the answers cannot
    // disturb the loop.
    const auto held = held_;
    held_.clear();
    for (const auto& h : held)
        Answer(h.first, h.second);
}
