/*
 * Listens on TCP for the screen test and hands each complete block on as a RecvData signal. It
 * serves one connection at a time, and a newer one replaces the older. Bytes pass from the socket
 * into framer_, which cuts them into blocks. A connection error drops the socket and emits
 * Result(false), while a plain close first delivers what is left.
 */
#include "vl/testcard/vpanelprobe.h"

#include "vl/card/cardconfig.h"
#include "vl/card/log.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace Vl {
namespace Card {

VPanelprobe::VPanelprobe() : server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &VPanelprobe::Accept);
}

VPanelprobe::~VPanelprobe() = default;

QString VPanelprobe::SettingAddress() {
    return QString::fromStdString(
        Card::VCardConfig::Get("screen_test_address", Card::VCardConfig::BindAddress()));
}

quint16 VPanelprobe::SettingPort() { return quint16(Card::VCardConfig::GetInt("screen_test_port", 8875)); }

bool VPanelprobe::Init(const QString& address, unsigned short port) {
    // Init may be called again: a server that is already listening refuses a second listen().
    server_->close();
    QHostAddress host;
    if (!host.setAddress(address) || !server_->listen(host, port)) {
        VL_LOG("screen test cannot listen on %s:%u: %s", qPrintable(address), unsigned(port),
               qPrintable(server_->errorString()));
        return false;
    }
    VL_LOG("screen test listens on %s:%u", qPrintable(address), unsigned(server_->serverPort()));
    return true;
}

bool VPanelprobe::isListening() const { return server_->isListening(); }

quint16 VPanelprobe::serverPort() const { return server_->serverPort(); }

void VPanelprobe::Accept() {
    while (QTcpSocket* next = server_->nextPendingConnection()) {
        if (socket_) {
            VL_LOG("screen test connection from %s replaces the one before",
                   qPrintable(next->peerAddress().toString()));
            Drop();
        }
        socket_ = next;
        // A fresh framer keeps a half-received block of the former connection from running into
        // this one.
        framer_ = Wire::ScreenTestFramer();
        connect(next, &QTcpSocket::readyRead, this, &VPanelprobe::Read);
        connect(next, &QTcpSocket::disconnected, this, &VPanelprobe::Closed);
        connect(next, &QAbstractSocket::errorOccurred, this, &VPanelprobe::Failed);
    }
}

void VPanelprobe::Read() {
    if (!socket_)
        return;
    const QByteArray bytes = socket_->readAll();
    framer_.Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    std::vector<uint8_t> block;
    // One read may bring several blocks or only part of one; a part waits in the framer for the
    // next read.
    while (framer_.Next(&block))
        emit RecvData(QByteArray(reinterpret_cast<const char*>(block.data()), int(block.size())));
}

void VPanelprobe::Closed() {
    if (!socket_ || sender() != socket_)
        return;
    // Bytes that came in just before the close may still sit in the socket, so they are framed
    // before the rest is taken.
    Read();
    // A block cut by the end of the stream still counts, its missing fields
    // as 0; one cut inside its type is no block at all (read as 0, it
    // would blank the screen).
    const std::vector<uint8_t> rest = framer_.TakeRest();
    Drop();
    if (rest.size() >= Wire::kScreenTestTypeOnly)
        emit RecvData(QByteArray(reinterpret_cast<const char*>(rest.data()), int(rest.size())));
    else if (!rest.empty())
        VL_LOG("screen test block cut inside its type: %zu bytes dropped", rest.size());
}

void VPanelprobe::Failed() {
    if (!socket_ || sender() != socket_)
        return;
    if (socket_->error() == QAbstractSocket::RemoteHostClosedError)
        return;  // a plain close; disconnected() follows
    VL_LOG("screen test connection failed: %s", qPrintable(socket_->errorString()));
    framer_ = Wire::ScreenTestFramer();
    Drop();
    emit Result(false);
}

void VPanelprobe::Drop() {
    QTcpSocket* old = socket_;
    // Cleared and disconnected before abort(), which can itself signal a disconnect. deleteLater()
    // is needed because this may run inside one of the socket's own signals.
    socket_ = nullptr;
    if (!old)
        return;
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

}  // namespace Card
}  // namespace Vl
