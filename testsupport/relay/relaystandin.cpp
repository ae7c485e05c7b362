/*
 * Accepts cards and PCs on one TCP port and passes tunnel messages between those logged in under
 * the same user. Each connection gets a Client; Read cuts its byte stream into messages, Handle
 * acts on them, and Send writes them at once or queues them for Flush when a delay is set. A
 * link's end reaches Drop, which deletes the Client synchronously, so code that aborts a socket
 * must not touch its Client afterwards. The cut functions break card links on purpose, at once or
 * after a chosen message.
 */
#include "relaystandin.h"

#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "vl/wire/bytes.h"
#include "vl/wire/relay.h"

using namespace Vl::Wire;

namespace VlTest {

namespace {
// Borrows b's memory: the pointer is good only until b changes or goes away.
const uint8_t* u8(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }
QByteArray bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}
}  // namespace

// State of one connection, owned through clients_ and deleted by Drop or by the relay's
// destructor.
struct RelayStandIn::Client {
    QTcpSocket* socket = nullptr;
    int kind = 0;  // kRelayMarkCard, kRelayMarkPc, 0 before the mark
    bool loggedIn = false;
    // Set for a PC even when its log-in is refused, so a match on user counts only together with
    // loggedIn.
    QString user;
    QString id;  // a card's
    QByteArray buffer;
    // Messages held back by the delay: when each may go.
    QList<QPair<qint64, QByteArray>> queue;
    QTimer* timer = nullptr;
    // Turns null by itself once that PC's socket is deleted; the card's messages then go to all
    // PCs of its user.
    QPointer<QTcpSocket> lastPc;  // for a card: the PC its answers go to
};

RelayStandIn::RelayStandIn(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
    clock_.start();
    connect(server_, &QTcpServer::newConnection, this, &RelayStandIn::Accept);
}

RelayStandIn::~RelayStandIn() {
    for (Client* c : clients_) {
        // Deleting a connected socket emits disconnected, which would run Drop, change clients_
        // during this loop and delete c twice.
        c->socket->disconnect(this);
        delete c->socket;
        delete c;
    }
}

bool RelayStandIn::listen(const QHostAddress& address, quint16 port) {
    return server_->listen(address, port);
}
quint16 RelayStandIn::port() const { return server_->serverPort(); }
QString RelayStandIn::errorString() const { return server_->errorString(); }

bool RelayStandIn::loadUsers(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    while (!f.atEnd()) {
        const QList<QByteArray> parts = f.readLine().simplified().split(' ');
        // 32 hex digits make the 16 raw bytes that a PC's digest is compared with. Other lines are
        // skipped without failing the load.
        if (parts.size() == 2 && parts[1].size() == 32)
            users_.insert(QString::fromUtf8(parts[0]), QByteArray::fromHex(parts[1]));
    }
    return true;
}

int RelayStandIn::cardCount() const {
    int n = 0;
    for (const Client* c : clients_)
        n += c->kind == kRelayMarkCard && c->loggedIn;
    return n;
}

void RelayStandIn::Log(const QString& line) {
    log_.append(line);
    emit logged(line);
}

void RelayStandIn::Accept() {
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        auto* c = new Client;
        c->socket = s;
        // A child of the socket, so it needs no delete of its own.
        c->timer = new QTimer(s);
        c->timer->setSingleShot(true);
        clients_.append(c);
        connect(c->timer, &QTimer::timeout, this, [this, c] { Flush(c, false); });
        connect(s, &QTcpSocket::readyRead, this, [this, c] { Read(c); });
        connect(s, &QTcpSocket::disconnected, this, [this, c] { Drop(c); });
    }
}

// An id counts only within its user: two users may each have a card with the same id.
RelayStandIn::Client* RelayStandIn::CardOf(const QString& user, const QString& id) const {
    for (Client* c : clients_)
        if (c->kind == kRelayMarkCard && c->loggedIn && c->user == user && c->id == id)
            return c;
    return nullptr;
}

// TCP keeps no message borders, so one call may bring part of a message or several. The first byte
// of a link is its mark; an unfinished message stays in buffer for the next call.
void RelayStandIn::Read(Client* c) {
    c->buffer += c->socket->readAll();
    if (c->kind == 0 && !c->buffer.isEmpty()) {
        c->kind = uint8_t(c->buffer[0]);
        c->buffer.remove(0, 1);
        if (c->kind != kRelayMarkCard && c->kind != kRelayMarkPc) {
            Log(QStringLiteral("bad mark %1").arg(c->kind));
            // The abort runs Drop, which deletes c, so nothing may follow but the return.
            c->socket->abort();
            return;
        }
    }
    while (c->kind) {
        uint32_t len = 0;
        const RelayFrame f = PeekRelayMessage(u8(c->buffer), size_t(c->buffer.size()), &len);
        if (f == RelayFrame::kIncomplete)
            return;
        if (f == RelayFrame::kBad) {
            Log(QStringLiteral("bad length %1").arg(GetU32(u8(c->buffer))));
            c->socket->abort();
            return;
        }
        const QByteArray msg = c->buffer.left(int(len));
        c->buffer.remove(0, int(len));
        Handle(c, msg);
        // Handling a message can end links and delete their clients, so c is only compared by
        // address before the loop reads its buffer again.
        if (!clients_.contains(c))
            return;
    }
}

void RelayStandIn::Handle(Client* c, const QByteArray& msg) {
    const uint8_t* m = u8(msg);
    const size_t len = size_t(msg.size());
    const uint32_t type = RelayType(m);
    std::string user, text;
    if (c->kind == kRelayMarkCard && type == kRelayDeviceLogIn && DecodeDeviceLogIn(m, len, &user, &text)) {
        c->user = QString::fromStdString(user);
        c->id = QString::fromStdString(text);
        // On a fresh link c is not logged in yet, so this finds the older link of the same card.
        // Its Drop then tells the PCs that the card logged off and forgets its parameters before
        // the new link counts.
        if (Client* old = CardOf(c->user, c->id))
            old->socket->abort();
        c->loggedIn = true;
        Log(QStringLiteral("card %1 log-in user %2").arg(c->id, c->user));
        Send(c, bytes(EncodeLogInBack(kRelayDeviceLogInBack, 0)));
    } else if (c->kind == kRelayMarkCard && type == kRelayDeviceParam && c->loggedIn &&
               len >= kDeviceParamMinLength) {
        // Kept whole, so that a PC logging in later gets it too.
        params_.insert(c->id, msg);
        Log(QStringLiteral("card %1 param").arg(c->id));
        for (Client* pc : clients_)
            if (pc->kind == kRelayMarkPc && pc->loggedIn && pc->user == c->user)
                Send(pc, msg);
    } else if (c->kind == kRelayMarkPc && type == kRelayUserLogIn && DecodeUserLogIn(m, len, &user, &text)) {
        c->user = QString::fromStdString(user);
        uint32_t status = kUserLogInAccepted;
        if (!users_.contains(c->user))
            status = kUserLogInUnknownUser;
        else if (users_.value(c->user) != QByteArray::fromStdString(text))
            status = kUserLogInWrongDigest;
        // A refused PC keeps its link and may try again.
        c->loggedIn = status == kUserLogInAccepted;
        Log(QStringLiteral("pc log-in user %1 status %2").arg(c->user).arg(status));
        Send(c, bytes(EncodeLogInBack(kRelayUserLogInBack, status)));
        if (c->loggedIn)
            for (Client* card : clients_)
                if (card->kind == kRelayMarkCard && card->loggedIn && card->user == c->user &&
                    params_.contains(card->id))
                    Send(c, params_.value(card->id));
    } else if (type == kRelayTunnel && c->loggedIn && len >= kTunnelHeaderLength) {
        const QString id = QString::fromStdString(TunnelId(m));
        // The command is the second 32-bit word after the tunnel header. A shorter message counts
        // as command 0 and is still forwarded.
        const uint32_t command = len >= kTunnelHeaderLength + 8 ? GetU32(m + kTunnelHeaderLength + 4) : 0;
        if (c->kind == kRelayMarkPc) {
            Client* card = CardOf(c->user, id);
            QString line = QStringLiteral("tunnel to %1 command %2 length %3").arg(id).arg(command).arg(len);
            if (command == kTunFileData && len >= InTunnel(kTunData))
                line += QStringLiteral(" block %1").arg(GetU32(m + InTunnel(kTunBlockIndex)));
            Log(card ? line : line + QStringLiteral(" dropped"));
            if (!card)
                return;
            card->lastPc = c->socket;
            Send(card, msg);
            // Counts messages forwarded to any card; dropped ones returned above. With 2, the
            // first leaves 1 and the second reaches 0 and cuts its card; 0 from the start means no
            // cut.
            if (cut_after_ > 0 && --cut_after_ == 0) {
                Log(QStringLiteral("cut card %1").arg(id));
                // Sends what the delay still holds, so the card gets this last message before the
                // link closes.
                Flush(card, true);
                card->socket->disconnectFromHost();  // after what is written
            } else if (cut_on_data_ && command == kTunFileData) {
                // Cleared first, so it works once. cutCards aborts, which discards unsent bytes:
                // this block may not reach the card.
                cut_on_data_ = false;
                cutCards();
            }
        } else {
            Log(QStringLiteral("tunnel from %1 command %2 length %3").arg(id).arg(command).arg(len));
            for (Client* pc : clients_)
                if (pc->kind == kRelayMarkPc && pc->loggedIn && pc->user == c->user &&
                    (!c->lastPc || pc->socket == c->lastPc))
                    Send(pc, msg);
        }
    }
}

void RelayStandIn::Send(Client* c, const QByteArray& msg) {
    // A message also waits when the delay is now 0 but older ones are queued; otherwise it would
    // overtake them.
    if (delay_ms_ <= 0 && c->queue.isEmpty()) {
        c->socket->write(msg);
        return;
    }
    c->queue.append({clock_.elapsed() + delay_ms_, msg});
    // A running timer is already set for the head of the queue. With a 50 ms delay, messages sent
    // at 1000 and 1020 are due at 1050 and 1070: Flush writes the first and restarts the timer for
    // 20 ms.
    if (!c->timer->isActive())
        c->timer->start(int(qMax<qint64>(0, c->queue.first().first - clock_.elapsed())));
}

void RelayStandIn::Flush(Client* c, bool all) {
    while (!c->queue.isEmpty() && (all || c->queue.first().first <= clock_.elapsed()))
        c->socket->write(c->queue.takeFirst().second);
    if (!c->queue.isEmpty())
        c->timer->start(int(qMax<qint64>(0, c->queue.first().first - clock_.elapsed())));
}

void RelayStandIn::cutCards() {
    // An abort drops its client from the list at once.
    const QList<Client*> all = clients_;
    // Each abort deletes just its own client, so the pointers left in the copy stay valid.
    // Messages still queued for a card are lost.
    for (Client* c : all)
        if (c->kind == kRelayMarkCard) {
            Log(QStringLiteral("cut card %1").arg(c->id));
            c->socket->abort();
        }
}

void RelayStandIn::Drop(Client* c) {
    if (!clients_.removeOne(c))
        return;
    // The timer lives until the socket is deleted later, and its handler would use the deleted c.
    c->timer->stop();
    if (c->kind == kRelayMarkCard && c->loggedIn) {
        Log(QStringLiteral("card %1 gone").arg(c->id));
        params_.remove(c->id);
        // PCs hear of the log-off only if no other link of this card is logged in; c has already
        // left the list.
        if (!CardOf(c->user, c->id))
            for (Client* pc : clients_)
                if (pc->kind == kRelayMarkPc && pc->loggedIn && pc->user == c->user)
                    Send(pc, bytes(EncodeDeviceLogOff(c->id.toStdString())));
    }
    // Drop runs inside this socket's own signal, so the socket must outlive the call.
    c->socket->deleteLater();
    delete c;
}

}  // namespace VlTest
