/*
 * Asks one card over UDP for the server address, user and port it holds, and sends it new ones.
 * Init comes first, as it sets the card's address and id and binds the socket that both requests
 * use. A query is repeated on a timer until OnReadyRead accepts an answer or the tries run out;
 * either way GotServerInfo ends it, with 1 as its last argument for an answer and 0 for none. The
 * running timer marks a query as open.
 */
#include "serversettingsocket.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <cstring>

#include "vl/wire/search.h"

namespace {

constexpr int kQueryTries = 3;
constexpr int kQueryIntervalMs = 1000;

// The editor's --card-port reaches the device link as VL_LINK_CARD_PORT;
// the settings dialogs ask the same cards, so they follow it too.
quint16 CardUdpPort() {
    // The first name with a usable port wins; text that is no number, 0 or 70000 falls through to
    // the next name, then to the default.
    for (const char* name : {"VL_UDP_PORT", "VL_LINK_CARD_PORT"}) {
        bool ok = false;
        const int port = qEnvironmentVariableIntValue(name, &ok);
        if (ok && port > 0 && port < 65536)
            return quint16(port);
    }
    return 8878;
}

// Copies text into a fixed NUL-padded field, keeping a terminator.
void PutText(char* field, size_t size, const QByteArray& text) {
    std::memset(field, 0, size);
    // Counts bytes, not characters: text longer than size - 1 bytes is cut so the last byte stays
    // NUL.
    std::memcpy(field, text.constData(), std::min(size - 1, size_t(text.size())));
}

QString GetText(const char* field, size_t size) {
    // strnlen stops at the field's end, so a field filled without a NUL is still read within its
    // bounds.
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

}  // namespace

ServerSettingSocket::ServerSettingSocket(QObject* parent)
    : QObject(parent),
      socket_(new QUdpSocket(this)),
      timer_(new QTimer(this)),
      port_(CardUdpPort()),
      tries_left_(0) {
    timer_->setInterval(kQueryIntervalMs);
    connect(timer_, &QTimer::timeout, this, &ServerSettingSocket::OnTimeout);
    connect(socket_, &QUdpSocket::readyRead, this, &ServerSettingSocket::OnReadyRead);
}

ServerSettingSocket::~ServerSettingSocket() {}

void ServerSettingSocket::Init(const QString& device_ip, const QString& device_id, const QString& local_ip) {
    device_ip_ = QHostAddress(device_ip);
    // The cut bounds the later copies into the requests' id fields.
    device_id_ = device_id.toLatin1().left(int(Vl::Wire::kDeviceIdLength));
    const QHostAddress local(local_ip);
    socket_->bind(local.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : local, 0);
}

void ServerSettingSocket::GetServerInfo() {
    tries_left_ = kQueryTries;
    // Sent from the event loop, so the answer can never come inside this call.
    QTimer::singleShot(0, this, &ServerSettingSocket::SendQuery);
}

void ServerSettingSocket::SendQuery() {
    // A queued call finds 0 here when an answer to an earlier query has just ended the asking.
    if (tries_left_ <= 0)
        return;
    --tries_left_;
    Vl::Wire::VGetDeviceStatus request;
    request.cmd = Vl::Wire::kGetRemoteAddr;
    std::memcpy(request.id, device_id_.constData(), size_t(device_id_.size()));
    const std::vector<uint8_t> bytes = request.Encode();
    socket_->writeDatagram(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()), device_ip_,
                           port_);
    timer_->start();
}

// With 3 tries at 1000 ms, queries go out at about 0, 1 and 2 seconds, and the empty result
// follows at about 3.
void ServerSettingSocket::OnTimeout() {
    if (tries_left_ > 0) {
        SendQuery();
        return;
    }
    timer_->stop();
    emit GotServerInfo(QString(), QString(), 0, 0);
}

bool ServerSettingSocket::ReadAnswer(const QByteArray& datagram, const QByteArray& device_id, QString* user,
                                     QString* server, int* port) {
    Vl::Wire::VSetRemoteAddr answer;
    if (!Vl::Wire::VSetRemoteAddr::Decode(reinterpret_cast<const uint8_t*>(datagram.constData()),
                                          size_t(datagram.size()), &answer))
        return false;
    if (answer.cmd != Vl::Wire::kGetRemoteAddr)
        return false;
    if (GetText(answer.id, sizeof(answer.id)).toLatin1() != device_id)
        return false;  // another card's answer
    *user = GetText(answer.username, sizeof(answer.username));
    *server = GetText(answer.addr, sizeof(answer.addr));
    // The card keeps the port in 16 bits: ports above 32767 come back negative.
    *port = answer.port;
    // Port 40000 arrives as -25536, and adding 65536 gives 40000 again.
    if (*port < 0 && *port >= -32768)
        *port += 65536;
    return true;
}

void ServerSettingSocket::OnReadyRead() {
    while (socket_->hasPendingDatagrams()) {
        QString user, server;
        int port = 0;
        // The datagram is taken off the socket before the timer is checked, so late or repeated
        // answers are drained without a second signal.
        if (!ReadAnswer(socket_->receiveDatagram().data(), device_id_, &user, &server, &port) ||
            !timer_->isActive())
            continue;
        timer_->stop();
        tries_left_ = 0;
        emit GotServerInfo(user, server, port, 1);
    }
}

// Sent once, with no timer started: the caller gets no signal about whether the card took it.
void ServerSettingSocket::SetServerInfo(const QString& user, const QString& server, int port, bool is_ip) {
    Vl::Wire::VSetRemoteAddr request;
    request.cmd = Vl::Wire::kSetRemoteAddrStatus;
    std::memcpy(request.id, device_id_.constData(), size_t(device_id_.size()));
    request.domainFlag = is_ip ? 0 : 1;
    PutText(request.addr, sizeof(request.addr), server.toUtf8());
    request.port = port;
    PutText(request.username, sizeof(request.username), user.toUtf8());
    const std::vector<uint8_t> bytes =
        request.Encode(Vl::Wire::SearchHeader(uint16_t(Vl::Wire::kSetRemoteAddrLength)));
    socket_->writeDatagram(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()), device_ip_,
                           port_);
}
