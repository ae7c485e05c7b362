/*
 * Plays the card's side of an upgrade over TCP for the tests. Incoming bytes are collected per
 * connection, stripped of the log-in and session prefixes in multiplex mode, cut into packets by
 * their own length field and answered by command as the script says. The buffers and log-in flags
 * are keyed by socket and dropped together in Forget, while uploaded_ holds for the whole card and
 * changes how later traffic is treated.
 */
#include "fakeupgradecard.h"

#include "vl/wire/bytes.h"
#include "vl/wire/session.h"
#include "vl/wire/upgrade.h"

using namespace Vl::Wire;

namespace {

QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}
template <size_t N>
QByteArray Bytes(const std::array<uint8_t, N>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(N));
}

}  // namespace

FakeUpgradeCard::FakeUpgradeCard(const QHostAddress& address, quint16 port, const Script& script)
    : script_(script) {
    // A failed listen is not reported here; it shows in isListening().
    server_.listen(address, port);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // Takes every connection waiting, as more than one may have queued up by the time the
        // signal is handled.
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            sockets_.append(s);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { Serve(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] { Forget(s); });
        }
    });
}

// The connections are the server's children and go with it, after this
// object's lists: one still open would tell Forget of its end then.
FakeUpgradeCard::~FakeUpgradeCard() {
    for (QTcpSocket* s : server_.findChildren<QTcpSocket*>())
        s->disconnect(this);
}

void FakeUpgradeCard::dropOne() {
    if (sockets_.isEmpty())
        return;
    QTcpSocket* s = sockets_.first();
    // The abort can emit disconnected at once and so run Forget already. The call below then finds
    // the socket gone from the list and does nothing; s is still valid because its deletion is
    // deferred.
    s->abort();
    Forget(s);
}

// A later connection can get a freed socket's address: what the old one
// left (half a packet, its log-in) must not be taken for the new one's.
void FakeUpgradeCard::Forget(QTcpSocket* s) {
    // Makes a second call for the same socket harmless. The socket goes through deleteLater
    // because this can run inside its own signal.
    if (!sockets_.removeAll(s))
        return;
    pending_.remove(s);
    loggedIn_.remove(s);
    s->deleteLater();
}

void FakeUpgradeCard::Answer(QTcpSocket* s, const QByteArray& packet) { s->write(packet); }

void FakeUpgradeCard::Serve(QTcpSocket* s) {
    const QByteArray in = s->readAll();
    // Kept raw, with log-in and prefixes, and also when the silent card ignores the rest.
    received += in;
    if (uploaded_ && script_.restart == Script::Restart::Silent)
        return;
    // A reference into the hash: nothing below may add or remove entries of pending_ while it is
    // in use.
    QByteArray& buf = pending_[s];
    buf += in;
    // The log-in is 8 bytes and may arrive in pieces. Whatever follows it stays in buf and is
    // parsed below in the same call. With hold set the bytes stay unanswered.
    if (script_.multiplex && !loggedIn_.value(s)) {
        if (buf.size() < 8 || script_.hold)
            return;
        buf.remove(0, 8);
        loggedIn_[s] = true;
        s->write(Bytes(EncodeSessionLogInBack(uint8_t(script_.logInStatus))));
    }
    for (;;) {
        const int skip = script_.multiplex ? 8 : 0;
        // Waits until the length field can be read, then for the whole packet. The length leaves
        // out the prefix: 29 in multiplex mode needs 37 bytes in buf.
        if (buf.size() < skip + 9)
            return;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(buf.constData());
        const int length = int(GetU32(p + skip + 4));
        if (buf.size() < skip + length)
            return;
        UpgradePacket packet;
        // Has to come before the remove below, since p points into buf.
        UpgradePacket::Decode(p + skip, size_t(length), &packet);
        packetLengths << length;
        buf.remove(0, skip + length);
        if (packet.kind == kUpgradeKindData) {
            fileBytes +=
                QByteArray(reinterpret_cast<const char*>(packet.data.data()), int(packet.data.size()));
            continue;
        }
        UpgradePacket a;
        switch (packet.command) {
        case kAskVersionNumber:
            // The question is already off the buffer and is dropped; packets behind it wait until
            // more bytes arrive.
            if (!script_.answerVersions)
                return;
            a.args[1] = VersionToWire(0x0100030A);
            a.args[2] = 0x0203;
            Answer(s, Bytes(a.Encode(kUpgradeVersionLength)));
            break;
        case kAskRecvNewVersionFile:
            a.args[0] = a.args[1] = script_.ready ? kUpgradeAllOnes : 0;
            Answer(s, Bytes(a.Encode(kUpgradeFileInfoLength)));
            break;
        case kAskUpgradeComplete:
            a.command = kAskUpgradeComplete;
            a.args[0] = script_.complete;
            Answer(s, Bytes(a.Encode(kUpgradeCompleteLength)));
            // Set after the answer is written, so even a card scripted as silent confirms the
            // upload first.
            uploaded_ = true;
            // Closing the server only stops new connections; those already open are still served.
            if (script_.restart == Script::Restart::Gone)
                server_.close();
            break;
        // Any command without a case above gets a version answer.
        default:
            a.args[0] = 1;
            a.args[1] = VersionToWire(0x02000001);
            Answer(s, Bytes(a.Encode(kUpgradeVersionLength)));
            break;
        }
    }
}
