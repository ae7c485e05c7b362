/*
 * Plays a card for tests: it answers search datagrams over UDP and takes program transfers over
 * TCP, misbehaving in the one way its settings choose. Each accepted connection gets its own
 * Session, which gathers bytes, passes the log-in, cuts out whole packets and answers them by
 * command. Sessions reach back into the card for the settings, the log lines and the shared list
 * of parked handshakes. While the card holds, handshakes wait in that list until release() hands
 * them back to their sessions.
 */
#include "standincard.h"

#include <sys/socket.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "vl/wire/bytes.h"
#include "vl/wire/search.h"
#include "vl/wire/session.h"
#include "vl/wire/transfer.h"

using namespace Vl::Wire;

namespace VlTest {

namespace {

// Encoders give vectors or fixed arrays of bytes.
template <class Container>
QByteArray Bytes(const Container& v) {
    // The bytes are copied, so a temporary container may be passed.
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

const struct {
    const char* name;
    StandInFault fault;
} kFaultNames[] = {
    {"refuse-login", StandInFault::RefuseLogin},
    {"not-ready", StandInFault::NotReady},
    {"wrong-answer", StandInFault::WrongAnswer},
    {"short-answer", StandInFault::ShortAnswer},
    {"no-answer", StandInFault::NoAnswer},
    {"incomplete", StandInFault::Incomplete},
    {"bad-video-answer", StandInFault::BadVideoAnswer},
    {"vanish", StandInFault::Vanish},
    {"stall", StandInFault::Stall},
    {"slow-flush", StandInFault::SlowFlush},
};

}  // namespace

// The match is exact and case-sensitive. For an unknown name *fault keeps its old value, so the
// caller has to look at the result.
bool StandInFaultFromName(const QString& name, StandInFault* fault) {
    for (const auto& f : kFaultNames)
        if (name == QLatin1String(f.name)) {
            *fault = f.fault;
            return true;
        }
    return false;
}

// One PC connection: log-in, then packets, each answered as a card would.
class StandInCard::Session : public QObject {
public:
    // In direct mode the session starts out logged in, because packets then come without a log-in
    // or session frames. The socket is moved from the server to the session and is destroyed with
    // it.
    Session(StandInCard* card, QTcpSocket* socket)
        : QObject(card), card_(card), s_(socket), logged_in_(card->settings_.direct) {
        s_->setParent(this);
        connect(s_, &QTcpSocket::readyRead, this, &Session::read);
        connect(s_, &QTcpSocket::disconnected, this, [this] {
            card_->said(QStringLiteral("closed"));
            auto& held = card_->held_;
            // Parked handshakes of this session leave the list with it, so release() does not
            // answer on a closed connection.
            held.erase(
                std::remove_if(held.begin(), held.end(), [this](const auto& h) { return h.first == this; }),
                held.end());
            // Deletion waits for the event loop: abort() can emit disconnected while read() or
            // takeData() of this same object is still running.
            deleteLater();
        });
    }

    // Handles one packet (a parked handshake comes back through here).
    void handle(const QByteArray& packet);

private:
    StandInFault fault() const { return card_->settings_.fault; }
    template <class Container>
    void answer(const Container& a) {
        s_->write(Bytes(a));
    }
    void read();
    // The next whole packet of buf_, without its session frame.
    bool nextPacket(QByteArray* packet);
    // A length shorter than its own header: nothing after it can be read.
    bool badFrame() {
        card_->said(QStringLiteral("bad frame"));
        // Ends the packet loop in read(), which tests this flag before it asks for another packet.
        gone_ = true;
        s_->abort();
        return false;
    }
    void takeData(const VDataPacketView& v);

    StandInCard* card_;
    QTcpSocket* s_;
    bool logged_in_;
    bool gone_ = false;
    QByteArray buf_;
    int used_ = 0;  // bytes of buf_ taken; dropped once per read, not per packet
    // Stays closed when the card has no root; the data is then counted but not stored.
    QFile file_;
    qint64 received_ = 0;  // file data since the handshake
    // Kept at exactly kSessionTagLength bytes, since the retransmit answer is given only a pointer
    // to it. All zeros until a handshake sets it.
    QByteArray tag_ = QByteArray(int(kSessionTagLength), '\0');
};

// TCP may split or join messages, so bytes are collected in buf_ and only whole ones are taken. An
// incomplete rest stays there for the next call.
void StandInCard::Session::read() {
    buf_ += s_->readAll();
    if (!logged_in_) {
        if (buf_.size() < int(kSessionLogInLength))
            return;
        // The log-in is taken by length alone; its contents are not checked.
        buf_.remove(0, int(kSessionLogInLength));
        const bool ok = fault() != StandInFault::RefuseLogin;
        answer(EncodeSessionLogInBack(ok ? 1 : 0));
        card_->said(ok ? QStringLiteral("login") : QStringLiteral("login refused"));
        if (!ok) {
            s_->flush();
            s_->disconnectFromHost();
            return;
        }
        // No return here: packets sent right behind the log-in may already be in buf_ and might
        // bring no further readyRead.
        logged_in_ = true;
    }
    QByteArray packet;
    while (!gone_ && nextPacket(&packet)) {
        VDataPacketView v;
        // Only handshakes are parked; other commands and data are still handled at once. A packet
        // that does not decode goes to handle(), which reports it.
        if (card_->hold_ &&
            DecodeDataPacket(reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size()),
                             &v) &&
            v.header.ph_types == kPacketCommand && v.command == kCmdHandshake)
            card_->held_.append({this, packet});
        else
            handle(packet);
    }
    // With packets of 20 and 20 bytes and 5 bytes of a third, used_ is 40 here and the 5 bytes
    // move to the front. The offset must go back to 0 together with this removal.
    buf_.remove(0, used_);
    used_ = 0;
}

// False means that the packet is still incomplete or that the frame was bad; only the second case
// sets gone_. On success used_ moves past the packet, while buf_ itself is left unchanged.
bool StandInCard::Session::nextPacket(QByteArray* packet) {
    const int left = buf_.size() - used_;
    const auto* p = reinterpret_cast<const uint8_t*>(buf_.constData()) + used_;
    if (card_->settings_.direct) {
        if (left < int(kProtocolHeaderLength))
            return false;
        // This length counts the header too, so it is also the size of the whole packet.
        const int length = GetU16(p + 4);
        if (length < int(kProtocolHeaderLength))
            return badFrame();
        if (left < length)
            return false;
        *packet = buf_.mid(used_, length);
        used_ += length;
        return true;
    }
    if (left < int(kSessionPrefixLength))
        return false;
    // The length counts the prefix as well. With a prefix of 8 bytes, a packet of 17 comes with
    // length 25: 17 bytes are copied out and used_ grows by 25.
    const quint32 length = GetU32(p);
    if (length < kSessionPrefixLength)
        return badFrame();
    // left is an int, so a length that passes this check also fits the int casts below.
    if (quint32(left) < length)
        return false;
    *packet = buf_.mid(used_ + int(kSessionPrefixLength), int(length - kSessionPrefixLength));
    used_ += int(length);
    return true;
}

// Data packets get no answer. Their bytes are counted even when no file is open, and the Vanish
// and Stall faults strike at the first of them.
void StandInCard::Session::takeData(const VDataPacketView& v) {
    received_ += qint64(v.payload_length);
    if (file_.isOpen())
        file_.write(reinterpret_cast<const char*>(v.payload), qint64(v.payload_length));
    if (fault() == StandInFault::Vanish) {
        card_->said(QStringLiteral("vanish"));
        gone_ = true;
        s_->abort();
    } else if (fault() == StandInFault::Stall && !gone_) {
        // Stops reading: the PC's sends block once the buffers are full.
        card_->said(QStringLiteral("stall"));
        // Packets still in buf_ are no longer handled, and the stall is started only once.
        gone_ = true;
        disconnect(s_, &QTcpSocket::readyRead, this, &Session::read);
        // Without a limit QTcpSocket would go on emptying the kernel's buffer even with no slot
        // connected, and the PC's sends would not block.
        s_->setReadBufferSize(64 * 1024);
        // After a second the socket is read again, but the bytes are thrown away and nothing is
        // answered. The timer is tied to this session and does not fire once it is destroyed.
        QTimer::singleShot(1000, this, [this] {
            s_->setReadBufferSize(0);
            connect(s_, &QTcpSocket::readyRead, this, [this] { s_->readAll(); });
            // Data that arrived during the stall may bring no new readyRead, so it is drained
            // here.
            s_->readAll();
        });
    }
}

void StandInCard::Session::handle(const QByteArray& packet) {
    VDataPacketView v;
    if (!DecodeDataPacket(reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size()), &v)) {
        card_->said(QStringLiteral("bad packet"));
        // The packet is skipped without an answer and the connection stays open.
        return;
    }
    if (v.header.ph_types == kPacketData)
        return takeData(v);
    const QString& root = card_->settings_.root;
    card_->said(QStringLiteral("cmd %1").arg(v.command));
    switch (v.command) {
    case kCmdHandshake:
        // Each handshake starts a new count, so the total reported at kCmdAskComplete covers one
        // program even if a session carries several.
        received_ = 0;
        // A longer payload is cut and a shorter one filled up with zeros, which keeps the tag at
        // its fixed length.
        tag_ = QByteArray(reinterpret_cast<const char*>(v.payload),
                          int(std::min<size_t>(v.payload_length, kSessionTagLength)))
                   .leftJustified(int(kSessionTagLength), '\0');
        switch (fault()) {
        case StandInFault::NoAnswer:
            return;
        case StandInFault::ShortAnswer: {
            std::vector<uint8_t> a = EncodeStatusAnswer(kCmdHandshakeBack, 1);
            // The length field and the real size are both 15, so the PC receives a complete packet
            // that is too short instead of waiting for missing bytes.
            PutU16(a.data() + 4, 15);
            a.resize(15);
            return answer(a);
        }
        case StandInFault::WrongAnswer:
            // A well-formed answer, but to a different command.
            return answer(EncodeStatusAnswer(kCmdReadyBack, 1));
        default:
            return answer(EncodeStatusAnswer(kCmdHandshakeBack, 1));
        }
    case kCmdAskReady:
        return answer(EncodeStatusAnswer(kCmdReadyBack, fault() == StandInFault::NotReady ? 0 : 1));
    case kCmdAskRetransmit:
        return answer(EncodeRetransmitAnswer(reinterpret_cast<const uint8_t*>(tag_.constData())));
    case kCmdAskComplete:
        // Lets a harness that keeps no files check that the whole program came.
        card_->said(QStringLiteral("complete %1 bytes").arg(received_));
        if (fault() == StandInFault::SlowFlush) {
            // The good answer comes 1.5 seconds late; the event loop keeps serving other
            // connections meanwhile.
            QTimer::singleShot(1500, this, [this] { answer(EncodeStatusAnswer(kCmdCompleteBack, 1)); });
            return;
        }
        return answer(EncodeStatusAnswer(kCmdCompleteBack, fault() == StandInFault::Incomplete ? 0 : 1));
    case kCmdEndSession:
        return answer(EncodeStatusAnswer(kCmdEndSessionBack, 0));
    case kCmdFileBegin: {
        // The smaller of the two lengths keeps the read inside a payload shorter than the name
        // field.
        const std::string name = GetText(v.payload, std::min<size_t>(v.payload_length, kFileNameField));
        // Ends a file whose kCmdFileEnd never came; a QFile must be closed before it gets a new
        // name.
        file_.close();
        if (!root.isEmpty()) {
            const QString path = root + QLatin1Char('/') + QString::fromUtf8(name.c_str());
            // The name may contain folders, and opening a file does not create them.
            QDir().mkpath(QFileInfo(path).path());
            file_.setFileName(path);
            file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
        }
        card_->said(QStringLiteral("file %1").arg(QString::fromUtf8(name.c_str())));
        return;
    }
    case kCmdFileEnd:
        file_.close();
        return;
    case kCmdVideoCheckQuery: {
        // This fixed packet replaces the encoded list; the queried names are neither parsed nor
        // logged.
        if (fault() == StandInFault::BadVideoAnswer)
            return answer(std::vector<uint8_t>{0x66, 0x74, 0, 2, 17, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 26, 0});
        // Without a root no name is added, so the answer is encoded from an empty list.
        std::vector<std::string> held;
        for (const std::string& n : ParseNameList(v.payload, v.payload_length)) {
            card_->said(QStringLiteral("query %1").arg(QString::fromStdString(n)));
            if (!root.isEmpty() && QFile::exists(root + QLatin1Char('/') + QString::fromStdString(n)))
                held.push_back(n);
        }
        return answer(EncodeVideoCheckAnswer(held));
    }
    default:
        // Other commands are logged above but get no answer.
        return;
    }
}

StandInCard::StandInCard(const QHostAddress& address, quint16 search_port, quint16 session_port,
                         QObject* parent)
    : StandInCard(
          [&] {
              Settings s;
              s.address = address;
              s.search_port = search_port;
              s.session_port = session_port;
              return s;
          }(),
          parent) {}

StandInCard::StandInCard(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings), udp_(new QUdpSocket(this)), tcp_(new QTcpServer(this)) {
    // Without a given subnet the card takes its own address and a mask over the first byte. A
    // listener on any address has no single address to use, so its settings stay as they are.
    if (settings_.subnet_ip == 0 && settings_.address != QHostAddress(QHostAddress::AnyIPv4)) {
        settings_.subnet_ip = settings_.address.toIPv4Address();
        settings_.subnet_mask = 0xFF000000u;
    }
    if (!settings_.root.isEmpty())
        QDir().mkpath(settings_.root);
    // ShareAddress lets other sockets bind the same address and port. If either bind or listen
    // fails, error_ tells why and the signals stay unconnected, so the card answers nothing.
    if (!udp_->bind(settings_.address, settings_.search_port, QUdpSocket::ShareAddress)) {
        error_ = QStringLiteral("udp bind: ") + udp_->errorString();
        return;
    }
    if (!tcp_->listen(settings_.address, settings_.session_port)) {
        error_ = QStringLiteral("tcp listen: ") + tcp_->errorString();
        return;
    }
    if (settings_.fault == StandInFault::Vanish || settings_.fault == StandInFault::Stall) {
        // A small fixed receive buffer: the PC cannot park the rest of the
        // program in the kernel and finds the card gone while it sends.
        const int size = 64 * 1024;
        // Set on the listening socket because accepted connections inherit it; a fixed size also
        // stops the kernel from growing the buffer by itself.
        setsockopt(int(tcp_->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    connect(udp_, &QUdpSocket::readyRead, this, &StandInCard::onSearch);
    connect(tcp_, &QTcpServer::newConnection, this, &StandInCard::onConnection);
}

StandInCard::~StandInCard() = default;

void StandInCard::onSearch() {
    while (udp_->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_->receiveDatagram();
        VProtocolHeader header;
        if (d.data().size() != int(kSearchRequestLength) ||
            !VProtocolHeader::Decode(reinterpret_cast<const uint8_t*>(d.data().constData()),
                                     size_t(d.data().size()), &header))
            continue;
        const quint32 from = d.senderAddress().toIPv4Address();
        // Only the bits under the mask count. With a mask over the first byte, senders starting
        // with 127 and a card starting with 127 give 0, which is inside; 10 against 127 gives 117,
        // which is outside.
        const bool outside = ((from ^ settings_.subnet_ip) & settings_.subnet_mask) != 0;
        for (const StandInIdentity& card : identities_) {
            VAnswerIpAddress answer;
            answer.header = header;
            answer.address = settings_.subnet_ip;
            answer.device.setID(card.id.toLatin1().constData());
            answer.device.setMac("02:00:00:00:00:01");
            answer.device.ipaddr = settings_.subnet_ip;
            answer.device.setMask(settings_.subnet_mask);
            answer.device.setVersionNO(VersionFromText(settings_.version.toStdString()), 0x030201);
            answer.device.setScreenSize(card.width, card.height);
            answer.device.setUDiskSize(int32_t(card.usb_size));
            answer.device.setDeviceName(card.name.toUtf8().constData());
            // A sender outside the subnet is answered through the broadcast address, but still on
            // the port it sent from.
            udp_->writeDatagram(Bytes(answer.Encode()), outside ? settings_.broadcast : d.senderAddress(),
                                quint16(d.senderPort()));
        }
        said(QStringLiteral("search from %1 answered%2")
                 .arg(d.senderAddress().toString(), outside ? QStringLiteral(" by broadcast") : QString()));
    }
}

void StandInCard::onConnection() {
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        said(QStringLiteral("connection"));
        // Not kept here: the card is its parent, and the session deletes itself when its socket
        // disconnects.
        new Session(this, socket);
    }
}

// Answers the parked handshakes in the order they came; later ones are no longer parked.
void StandInCard::release() {
    hold_ = false;
    // The loop runs over a copy because a session that disconnects erases its entries from held_.
    const auto held = held_;
    held_.clear();
    for (const auto& h : held)
        if (h.first)
            h.first->handle(h.second);
}

}  // namespace VlTest
