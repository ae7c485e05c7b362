/*
 * Keeps one TCP link to the relay server in a thread of its own: it logs in, reconnects after a
 * loss, lists the cards the relay announces and carries commands to them. A command that is
 * written joins pending_ and leaves it by the card's answer, the card's log-off, the loss of the
 * link or its deadline; RecvPacket reports the outcome while the send still shares the session.
 * The socket, the timers and pending_ are worked on in that thread while it runs, and
 * settings_mutex_ guards the server and user settings, which callers set from outside.
 */
#include "remoteservices.h"

#include "vappconfig.h"
#include "vlinksettings.h"
#include "vsearchpools.h"

#include <vl/time/vclock.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>

#include "vl/wire/relay.h"

using namespace Vl::Wire;

namespace {

const uint8_t* u8(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }
QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// An answer whose command is not the one the waiting command gets back. A
// message too short to say is left to the send, which refuses it.
bool IsStale(const QByteArray& msg, uint32_t answer) {
    uint32_t command = 0;
    // With an expected answer of 0 no message counts as stale.
    return answer != 0 && TunnelCommandOf(u8(msg), size_t(msg.size()), &command) && command != answer;
}

}  // namespace

// The id is cut or zero-padded to exactly kDeviceIdLength bytes, because it is compared byte for
// byte with the fixed-length id field of relay messages.
RemoteSession::RemoteSession(const QByteArray& cardId) : card_id(cardId.left(int(kDeviceIdLength))) {
    card_id.append(QByteArray(int(kDeviceIdLength) - card_id.size(), '\0'));
}

void RemoteSession::Release(RemoteSession* session) {
    // deref() returns false when the count reaches zero, so whoever lets go last deletes the
    // session.
    if (session && !session->refs_.deref())
        delete session;
}

RemoteServices* RemoteServices::instance_ = nullptr;

RemoteServices* RemoteServices::GetInstance() {
    if (!instance_) {
        // Both types travel as arguments of queued calls between threads, which Qt delivers only
        // for registered types.
        qRegisterMetaType<RemoteSession*>("RemoteSession*");
        qRegisterMetaType<RemoteServices::ErrorCode>("RemoteServices::ErrorCode");
        instance_ = new RemoteServices;
    }
    return instance_;
}

void RemoteServices::Shutdown() {
    if (!instance_)
        return;
    // Queued behind what senders posted before, such as a send's unlock,
    // which the card needs to free the folder; a plain quit can drop it.
    QMetaObject::invokeMethod(
        instance_, [] { instance_->quit(); }, Qt::QueuedConnection);
    // The queued call reads instance_ in the service's thread, so the pointer is cleared only
    // after that thread has ended.
    instance_->wait();
    delete instance_;
    instance_ = nullptr;
}

// The object moves into the thread it runs, so queued slots execute there, beside the socket, and
// not in the thread that created it.
RemoteServices::RemoteServices() : clock_(Vl::VClock::System()) { moveToThread(this); }

RemoteServices::~RemoteServices() {
    for (const Pending& p : qAsConst(pending_))
        RemoteSession::Release(p.session);
}

void RemoteServices::SetClock(Vl::VClock* clock) { clock_ = clock ? clock : Vl::VClock::System(); }

int RemoteServices::CommandTimeoutMs() { return VLinkSettings::Get().relay_timeout_ms; }

void RemoteServices::SetServerIPAddr(const QString& address, unsigned short port) {
    QMutexLocker lock(&settings_mutex_);
    address_ = address;
    port_ = port;
    ip_mode_ = true;
}

void RemoteServices::SetServerDomain(const QString& domain, unsigned short port) {
    QMutexLocker lock(&settings_mutex_);
    domain_ = domain;
    port_ = port;
    ip_mode_ = false;
}

void RemoteServices::SetUserParam(const QString& user, const QByteArray& digest) {
    QMutexLocker lock(&settings_mutex_);
    user_ = user;
    digest_ = digest;
}

// The socket and the timers are created here, not in the constructor, so that they belong to the
// service's thread. A connect request posted before exec() waits in the queue and finds them
// ready.
void RemoteServices::run() {
    socket_ = new QTcpSocket;
    reconnect_timer_ = clock_->NewTimer();
    heartbeat_timer_ = clock_->NewTimer();
    connect_timer_ = clock_->NewTimer();
    command_timer_ = clock_->NewTimer();
    for (Vl::VClockTimer* t : {reconnect_timer_, heartbeat_timer_, connect_timer_, command_timer_})
        t->SetSingleShot(true);
    connect(reconnect_timer_, &Vl::VClockTimer::Timeout, this, &RemoteServices::Reconnection);
    connect(heartbeat_timer_, &Vl::VClockTimer::Timeout, this, &RemoteServices::Heartbeat);
    connect(connect_timer_, &Vl::VClockTimer::Timeout, this, &RemoteServices::ConnectTimeoutSlot);
    connect(command_timer_, &Vl::VClockTimer::Timeout, this, &RemoteServices::CommandTimeout);
    connect(socket_, &QTcpSocket::readyRead, this, &RemoteServices::RecvData);
    connect(socket_, &QTcpSocket::connected, this, &RemoteServices::Connected);
    connect(socket_, &QTcpSocket::disconnected, this, &RemoteServices::Disconnected);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &RemoteServices::SocketError);
    exec();
    // Detached before the abort, which would otherwise run Disconnected and arm the reconnect
    // timer during shutdown.
    socket_->disconnect(this);
    socket_->abort();
    // Sends still waiting learn that the link is gone. This comes before the timers are deleted,
    // because FailPending sets the command timer again.
    FailPending(QByteArray(), true, -1, RemoteSession::kLinkDown);
    delete socket_;
    for (Vl::VClockTimer* t : {reconnect_timer_, heartbeat_timer_, connect_timer_, command_timer_})
        delete t;
    socket_ = nullptr;
}

void RemoteServices::ConnectToServered() {
    QMetaObject::invokeMethod(this, "ConnectSlot", Qt::QueuedConnection);
}

void RemoteServices::DisconnectFromServer() {
    QMetaObject::invokeMethod(this, "DisconnectFromServerSlot", Qt::QueuedConnection);
}

// Takes over one reference to the session: PostSlot either releases it or keeps it in pending_
// until the command ends. Calls from other threads are queued, so commands posted by one thread
// are written in the order they were posted.
void RemoteServices::PostRemoteSession(RemoteSession* session, const QByteArray& command) {
    if (QThread::currentThread() == this)
        PostSlot(session, command);
    else
        QMetaObject::invokeMethod(this, "PostSlot", Qt::QueuedConnection, Q_ARG(RemoteSession*, session),
                                  Q_ARG(QByteArray, command));
}

void RemoteServices::Emit(ErrorCode code) { emit ConnectBack(code); }

// The command timer is left running: waiting commands keep their own deadlines whatever happens to
// the connection timers.
void RemoteServices::StopAllTimers() {
    reconnect_timer_->Stop();
    heartbeat_timer_->Stop();
    connect_timer_->Stop();
}

void RemoteServices::ConnectSlot() {
    QString host, user;
    QByteArray digest;
    bool ip_mode;
    quint16 port;
    {
        // The settings are copied under the lock and used after it, so a setter called from
        // another thread cannot mix an old host with a new port.
        QMutexLocker lock(&settings_mutex_);
        ip_mode = ip_mode_;
        host = ip_mode ? address_ : domain_;
        port = port_;
        user = user_;
        digest = digest_;
    }
    closing_on_request_ = false;
    // Started before the checks below: when one of them returns early, the timeout finds no
    // attempt under way and arms the reconnect timer, and the settings are read again on the next
    // try.
    connect_timer_->Start(kConnectTimeoutMs);
    if (user.isEmpty())
        return Emit(UnknownUser);
    if (digest.isEmpty())
        return Emit(WrongDigest);
    if (host.isEmpty())
        return Emit(ip_mode ? NoServerAddress : NoServerDomain);
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
    // Part of a message left from the last link would put the new stream out of step.
    buffer_.clear();
    socket_->connectToHost(host, port);
}

void RemoteServices::Connected() {
    StopAllTimers();
    QByteArray user, digest;
    {
        QMutexLocker lock(&settings_mutex_);
        user = user_.toLatin1();
        // The encoder gets a bare pointer, so the digest is first padded or cut to exactly
        // kRelayDigestLength bytes.
        digest = digest_.leftJustified(int(kRelayDigestLength), '\0', true);
    }
    // The mark byte goes out once per link, ahead of the first message.
    socket_->write(QByteArray(1, char(kRelayMarkPc)));
    socket_->write(Bytes(EncodeUserLogIn(user.toStdString(), u8(digest))));
    socket_->flush();
}

// Cards are known only through the link, so they are dropped with it and every waiting command
// fails at once instead of running into its deadline. A new attempt follows after kReconnectMs
// unless closing_on_request_ says the close was wanted.
void RemoteServices::Disconnected() {
    DropCards();
    FailPending(QByteArray(), true, -1, RemoteSession::kLinkDown);
    heartbeat_timer_->Stop();
    if (!closing_on_request_)
        reconnect_timer_->Start(kReconnectMs);
    Emit(ConnectionClosed);
}

void RemoteServices::SocketError() {
    const QAbstractSocket::SocketError e = socket_->error();
    // A link that was up ends through Disconnected.
    if (e == QAbstractSocket::RemoteHostClosedError || socket_->state() == QAbstractSocket::ConnectedState)
        return;
    StopAllTimers();
    DropCards();
    if (e == QAbstractSocket::ConnectionRefusedError)
        Emit(ConnectionRefused);
    // Whatever the error, another attempt follows; only a refused connection is also reported by a
    // code of its own.
    if (!closing_on_request_)
        reconnect_timer_->Start(kReconnectMs);
}

void RemoteServices::ConnectTimeoutSlot() {
    connect_timer_->Stop();
    if (socket_->state() == QAbstractSocket::ConnectingState ||
        socket_->state() == QAbstractSocket::HostLookupState) {
        socket_->abort();
        Emit(ConnectTimeout);
    }
    reconnect_timer_->Start(kReconnectMs);
}

void RemoteServices::Reconnection() {
    StopAllTimers();
    ConnectSlot();
}

void RemoteServices::DisconnectFromServerSlot() {
    // Set before the abort, because aborting a live link runs Disconnected at once, and that reads
    // the flag to decide whether to reconnect.
    closing_on_request_ = true;
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
    StopAllTimers();
}

// Called directly once the log-in is accepted, then by its timer. The timer is single-shot, so
// each beat has to arm the next one; Disconnected breaks the chain.
void RemoteServices::Heartbeat() {
    heartbeat_timer_->Stop();
    socket_->write(Bytes(EncodeRelayHeartbeat(kRelayUserHeartbeat)));
    socket_->flush();
    heartbeat_timer_->Start(kHeartbeatMs);
}

void RemoteServices::DropCards() {
    // The list is emptied before the signals go out, so a slot run directly by one of them no
    // longer finds the cards listed.
    const QStringList ids = card_ids_;
    card_ids_.clear();
    for (const QString& id : ids) {
        emit DeviceDisconnect(id);
        VSearchPools::GetInstance()->DeleteFromDeviceList(id.toLatin1().constData());
    }
}

// TCP delivers bytes without regard to message limits, so whole messages are cut from buffer_ and
// the rest waits. With 300 bytes holding messages of 120 and 100, both are handled, pos reaches
// 220 and the last 80 bytes stay for the next call. The state is checked on each turn because
// handling a message can abort the link.
void RemoteServices::RecvData() {
    buffer_ += socket_->readAll();
    int pos = 0;
    while (socket_->state() == QAbstractSocket::ConnectedState) {
        uint32_t len = 0;
        const RelayFrame f = PeekRelayMessage(u8(buffer_) + pos, size_t(buffer_.size() - pos), &len);
        if (f == RelayFrame::kIncomplete)
            break;
        if (f == RelayFrame::kBad) {
            // The stream is out of step: start over on a new link.
            PeekRelayLength(u8(buffer_) + pos, size_t(buffer_.size() - pos), &len);
            qDebug() << "relay message of length" << len << "refused";
            buffer_.clear();
            socket_->abort();
            return;
        }
        HandleMessage(buffer_.mid(pos, int(len)));
        pos += int(len);
    }
    buffer_.remove(0, pos);
}

void RemoteServices::HandleMessage(const QByteArray& msg) {
    const uint8_t* m = u8(msg);
    const size_t len = size_t(msg.size());
    std::string id;
    switch (RelayType(m)) {
    case kRelayUserLogInBack: {
        uint32_t status = 1;
        if (!DecodeLogInBack(m, len, &status))
            return;
        if (status == kUserLogInAccepted) {
            Heartbeat();
            Emit(LoggedIn);
        } else if (status == kUserLogInUnknownUser || status == kUserLogInWrongDigest) {
            // With the flag set, the abort starts no reconnect, so a refused log-in is not
            // repeated until a new connect is asked for. Listeners get ConnectionClosed from the
            // abort first, then the reason.
            closing_on_request_ = true;
            socket_->abort();
            Emit(status == kUserLogInUnknownUser ? UnknownUser : WrongDigest);
            StopAllTimers();
        }
        return;
    }
    case kRelayDeviceParam: {
        const uint8_t* answer = nullptr;
        if (!DecodeDeviceParam(m, len, &id, &answer))
            return;
        card_ids_.append(QString::fromLatin1(id.c_str()));
        VSearchPools::GetInstance()->InsertToDeviceList(reinterpret_cast<const char*>(answer));
        return;
    }
    case kRelayDeviceLogOff: {
        if (!DecodeDeviceLogOff(m, len, &id))
            return;
        const QString key = QString::fromLatin1(id.c_str());
        card_ids_.removeAll(key);
        emit DeviceDisconnect(key);
        VSearchPools::GetInstance()->DeleteFromDeviceList(id.c_str());
        // Only this card's commands fail: the raw id field matches the padded card_id, and -1
        // switches the deadline test off.
        FailPending(msg.mid(8, int(kDeviceIdLength)), false, -1, RemoteSession::kCardGone);
        return;
    }
    case kRelayTunnel:
        if (len >= kTunnelHeaderLength)
            DisposeTunnelData(msg);
        return;
    default:
        return;
    }
}

// Gives the message to the first waiting command of the same card whose send still shares its
// session. Entries of that card whose send has ended are removed on the way, so one message
// answers at most one live command.
void RemoteServices::DisposeTunnelData(const QByteArray& msg) {
    const QByteArray id = msg.mid(8, int(kDeviceIdLength));
    for (int i = 0; i < pending_.size();) {
        RemoteSession* s = pending_[i].session;
        if (s->card_id != id) {
            ++i;
            continue;
        }
        if (s->Shared() && IsStale(msg, pending_[i].answer)) {
            // The answer to a command of a send before this one, written on
            // the card's last link and answered on its new one: the send
            // waiting here would take it for its own.
            qDebug() << "stale answer from" << msg.mid(8, int(kDeviceIdLength)) << "dropped";
            // The waiting command keeps its entry and its deadline, so its own answer can still
            // arrive.
            return;
        }
        pending_.removeAt(i);
        if (s->Shared()) {
            // The result is filled in before the signal, since the receiver reads it from the
            // session; failure is reset because an earlier command may have set it.
            s->receive = msg;
            s->receive_length = msg.size();
            s->failure = RemoteSession::kNoFailure;
            emit RecvPacket(s);
            RemoteSession::Release(s);
            ArmCommandTimer();
            return;
        }
        RemoteSession::Release(s);  // its send has ended
    }
    ArmCommandTimer();
}

void RemoteServices::PostSlot(RemoteSession* session, const QByteArray& command) {
    if (!session)
        return;
    if (command.size() < int(kTunnelHeaderLength + kPacketHeaderLength)) {
        RemoteSession::Release(session);
        return;
    }
    // A card the relay has logged off gets nothing from it: the relay drops
    // the command, and waiting for its answer would hold the send for the
    // whole command timeout. Its send may have been between two commands
    // when the log-off came.
    const bool listed = card_ids_.contains(QString::fromLatin1(session->card_id.constData()));
    // Losing the link empties the card list too, so a missing card alone does not tell the cause;
    // the socket's state does.
    if (!listed)
        return Fail(session, socket_->state() == QAbstractSocket::ConnectedState ? RemoteSession::kCardGone
                                                                                 : RemoteSession::kLinkDown);
    if (socket_->state() != QAbstractSocket::ConnectedState || socket_->write(command) != command.size() ||
        !socket_->flush())
        return Fail(session, RemoteSession::kLinkDown);
    // The unlock has no answer: nothing waits for it.
    uint32_t request = 0;
    TunnelCommandOf(u8(command), size_t(command.size()), &request);
    if (request == kTunUnlock) {
        RemoteSession::Release(session);
        return;
    }
    // The deadline is a point on the clock's elapsed time: posted at 5000 ms with a timeout of,
    // say, 30000, the command is due at 35000.
    pending_.append({session, clock_->ElapsedMs() + CommandTimeoutMs(), TunnelAnswerTo(request)});
    ArmCommandTimer();
}

// Ends one command without an answer: a length of -1 and the reason tell the receiver so. The
// service's reference is given up here, so callers must not touch the session afterwards.
void RemoteServices::Fail(RemoteSession* session, RemoteSession::Failure why) {
    session->receive_length = -1;
    session->failure = why;
    if (session->Shared())
        emit RecvPacket(session);
    RemoteSession::Release(session);
}

// Fails each waiting command that meets at least one test: all is set, the card id matches, or the
// deadline is at or before the given time. An empty id and a negative time switch their tests off.
void RemoteServices::FailPending(const QByteArray& cardId, bool all, qint64 before,
                                 RemoteSession::Failure why) {
    for (int i = 0; i < pending_.size();) {
        // Copied, not referenced, because the entry is removed from the list before Fail uses its
        // session.
        const Pending p = pending_[i];
        const bool match = all || (!cardId.isEmpty() && p.session->card_id == cardId) ||
                           (before >= 0 && p.deadline <= before);
        if (!match) {
            ++i;
            continue;
        }
        // The index stays put after a removal, as the next entry has moved into this place.
        pending_.removeAt(i);
        Fail(p.session, why);
    }
    if (command_timer_)
        ArmCommandTimer();
}

void RemoteServices::CommandTimeout() {
    FailPending(QByteArray(), false, clock_->ElapsedMs(), RemoteSession::kNoAnswer);
}

// One timer serves all waiting commands and is set for the earliest deadline. With deadlines of
// 35000 and 36000, the timeout at 35000 fails the first command and sets the timer for another
// 1000 ms.
void RemoteServices::ArmCommandTimer() {
    if (pending_.isEmpty()) {
        command_timer_->Stop();
        return;
    }
    qint64 next = pending_.first().deadline;
    for (const Pending& p : qAsConst(pending_))
        next = qMin(next, p.deadline);
    // A deadline already past gives 0, so the timeout comes at once instead of after a negative
    // time.
    command_timer_->Start(qMax<qint64>(0, next - clock_->ElapsedMs()));
}

namespace {

void ConnectRelay(const QString& host, quint16 port, const QString& user, const QByteArray& digest) {
    RemoteServices* relay = RemoteServices::GetInstance();
    relay->start();
    // Text that is not an IP address counts as a domain name. So does an empty host, which
    // therefore comes back as NoServerDomain.
    if (QHostAddress(host).isNull())
        relay->SetServerDomain(host, port);
    else
        relay->SetServerIPAddr(host, port);
    relay->SetUserParam(user, digest);
    // Comes last, so the settings are in place when the queued request is carried out; start()
    // does nothing if the thread already runs.
    relay->ConnectToServered();
}

}  // namespace

bool StartRelayClient(const QString& server, const QString& user, const QString& passwordFile,
                      QString* error) {
    // Split at the last colon: "relay:9000" gives host "relay" and port 9000. A missing host or a
    // port above 65535 leaves port_ok false.
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    bool port_ok = false;
    const ushort port = colon > 0 ? server.mid(colon + 1).toUShort(&port_ok) : 0;
    QFile file(passwordFile);
    if (!port_ok || user.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("a relay needs host:port, a user and a readable password file");
        return false;
    }
    // Only the first line of the file counts, without its line end or surrounding blanks.
    const QByteArray password = file.readLine().trimmed();
    ConnectRelay(server.left(colon), port, user, QCryptographicHash::hash(password, QCryptographicHash::Md5));
    return true;
}

// False means automatic log-in is off and nothing was started; true means only that an attempt was
// begun. The stored Password value is passed on as the digest itself, whereas StartRelayClient
// hashes the password it reads.
bool StartRelayFromSettings() {
    Vl::VAppConfig* config = Vl::VAppConfig::instance();
    if (!config->AutoLogin())
        return false;
    const QSettings* s = Vl::VAppConfig::s_setting;
    // What is missing here comes back through ConnectBack, like any other
    // log-in failure.
    ConnectRelay(s->value(QStringLiteral("Server")).toString(),
                 quint16(s->value(QStringLiteral("ServerPort"), 0).toUInt()),
                 s->value(QStringLiteral("UserName")).toString(),
                 s->value(QStringLiteral("Password")).toByteArray());
    return true;
}

QString RelayStatusText(RemoteServices::ErrorCode code) {
    static const char* const texts[] = {
        "Relay server: logged in",          "Relay server: no answer in time",
        "Relay server: no address set",     "Relay server: no domain name set",
        "Relay server: connection refused", "Relay server: unknown user",
        "Relay server: wrong password",     "Relay server: connection closed",
    };
    // The code is the index, so the order of the texts must follow ErrorCode's values; the mask
    // keeps the index within the eight entries.
    return QString::fromLatin1(texts[int(code) & 7]);
}
