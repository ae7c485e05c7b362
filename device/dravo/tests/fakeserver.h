// Stands in for the control server's session port in the player's tests.
#pragma once

#include "vl/wire/bytes.h"
#include "vl/wire/dravo.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace DravoTest {

inline QByteArray Msg(uint32_t code) {
    const auto bytes = Vl::Wire::DravoMessage::Short(code).Encode();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

inline QByteArray Msg(uint32_t code, uint32_t value) {
    const auto bytes = Vl::Wire::DravoMessage::WithValue(code, value).Encode();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// Stands in for the control server's session port: answers the log-in and
// records what the player sends after it.
class FakeServer : public QObject {
public:
    bool listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }
    QTcpSocket* player() const { return player_; }
    int logins() const { return logins_; }
    QByteArray received() const { return received_; }
    void clearReceived() { received_.clear(); }
    // The values of the messages of code received so far, in order.
    QList<uint32_t> values(uint32_t code) const {
        QList<uint32_t> out;
        const auto* p = reinterpret_cast<const uint8_t*>(received_.constData());
        size_t at = 0;
        Vl::Wire::DravoMessage m;
        while (Vl::Wire::DravoMessage::Decode(p + at, size_t(received_.size()) - at, &m)) {
            if (m.length < Vl::Wire::kDravoShortLength || m.length > size_t(received_.size()) - at)
                break;
            if (m.code == code)
                out << m.value;
            at += m.length;
        }
        return out;
    }

    FakeServer() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { OnRead(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    void OnRead(QTcpSocket* s) {
        QByteArray data = s->readAll();
        if (s != player_) {
            // The log-in: {8, 3}, answered with {8, 1, 0, 0, 0}.
            if (data.size() < 8 ||
                Vl::Wire::GetU32(reinterpret_cast<const uint8_t*>(data.constData()) + 4) != 3)
                return;
            ++logins_;
            player_ = s;
            s->write(QByteArray::fromHex("0800000001000000"));
            data.remove(0, 8);
        }
        received_ += data;
    }

    QTcpServer server_;
    QPointer<QTcpSocket> player_;
    int logins_ = 0;
    QByteArray received_;
};

}  // namespace DravoTest
