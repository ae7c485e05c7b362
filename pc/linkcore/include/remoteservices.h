// The PC's client of the relay server: through it a PC reaches cards it
// cannot reach on its own networks.
//
// One instance per process, in a thread of its own. It reconnects 5 s after
// any failure, logs in, beats every 10 s, keeps the announced cards in the
// device table (as relay entries) while they are online, and passes each
// tunnel answer on to the send waiting for it. A command that gets no answer in
// CommandTimeoutMs(), or whose card or link goes away, comes back failed.
//
// The link is clear text and the relay checks nothing but the digest; the
// digest stands for the password and is never logged.
#pragma once

#include "linkcore_global.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

class QTcpSocket;

namespace Vl {
class VClock;
class VClockTimer;
}  // namespace Vl

// One relay send's side of the link: which card it talks to and the last
// answer it got. Shared between the send and the client's thread; it dies
// with its last reference.
struct LINKCORE_EXPORT RemoteSession {
    explicit RemoteSession(const QByteArray& cardId);
    QByteArray card_id;  // 14 bytes, NUL-padded
    QByteArray receive;  // the last tunnel answer, whole
    // The answer's length; -1 when the command failed (not written, no
    // answer in time, card or link gone).
    qint32 receive_length = 0;
    // Why the last command failed.
    enum Failure { kNoFailure, kNoAnswer, kCardGone, kLinkDown };
    Failure failure = kNoFailure;

    void Ref() { refs_.ref(); }
    // Drops one reference; the session is deleted with the last one.
    static void Release(RemoteSession* session);
    // True while someone besides the holder asking still has it.
    bool Shared() const { return refs_.loadAcquire() > 1; }

private:
    QAtomicInt refs_{1};
};
Q_DECLARE_METATYPE(RemoteSession*)

class LINKCORE_EXPORT RemoteServices : public QThread {
    Q_OBJECT
public:
    enum ErrorCode {
        LoggedIn = 0,
        ConnectTimeout = 1,
        NoServerAddress = 2,
        NoServerDomain = 3,
        ConnectionRefused = 4,
        UnknownUser = 5,
        WrongDigest = 6,
        ConnectionClosed = 7,
    };
    Q_ENUM(ErrorCode)

    static RemoteServices* GetInstance();
    // Stops the thread and forgets the instance (tests); from the thread
    // that made it.
    static void Shutdown();
    // The clock of the timers (the system clock when null); before start().
    void SetClock(Vl::VClock* clock);

    void SetServerIPAddr(const QString& address, unsigned short port);
    void SetServerDomain(const QString& domain, unsigned short port);
    // The digest is 16 bytes: the MD5 of the password.
    void SetUserParam(const QString& user, const QByteArray& digest);

    static constexpr int kReconnectMs = 5000;
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kHeartbeatMs = 10000;
    // How long a command waits for its answer (the link settings' relay
    // time-out, 60 s).
    static int CommandTimeoutMs();

public slots:
    void ConnectToServered();
    void DisconnectFromServer();
    // Writes one tunnel command of session; its answer (or its failure)
    // comes back through RecvPacket. Each command carries its own bytes.
    void PostRemoteSession(RemoteSession* session, const QByteArray& command);

signals:
    void ConnectBack(RemoteServices::ErrorCode code);
    void DeviceDisconnect(QString id);
    // The session's answer is in it, or its command failed.
    void RecvPacket(RemoteSession* session);

protected:
    void run() override;

private slots:
    void ConnectSlot();
    void Connected();
    void Disconnected();
    void SocketError();
    void ConnectTimeoutSlot();
    void Reconnection();
    void Heartbeat();
    void RecvData();
    void CommandTimeout();
    void DisconnectFromServerSlot();
    void PostSlot(RemoteSession* session, const QByteArray& command);

private:
    RemoteServices();
    ~RemoteServices() override;

    void StopAllTimers();
    void DropCards();
    void HandleMessage(const QByteArray& msg);
    void DisposeTunnelData(const QByteArray& msg);
    // Fails the pending commands that match (all, one card's, the late ones).
    void FailPending(const QByteArray& cardId, bool all, qint64 before, RemoteSession::Failure why);
    // Hands a failed command back to its send.
    void Fail(RemoteSession* session, RemoteSession::Failure why);
    void ArmCommandTimer();
    void Emit(ErrorCode code);

    static RemoteServices* instance_;

    QMutex settings_mutex_;
    bool ip_mode_ = false;
    QString address_;
    QString domain_;
    quint16 port_ = 0;
    QString user_;
    QByteArray digest_;

    Vl::VClock* clock_ = nullptr;
    QTcpSocket* socket_ = nullptr;
    Vl::VClockTimer* reconnect_timer_ = nullptr;
    Vl::VClockTimer* heartbeat_timer_ = nullptr;
    Vl::VClockTimer* connect_timer_ = nullptr;
    Vl::VClockTimer* command_timer_ = nullptr;
    QByteArray buffer_;
    struct Pending {
        RemoteSession* session;
        qint64 deadline;
        uint32_t answer;  // the command of the answer it waits for; 0: any
    };
    QList<Pending> pending_;
    QStringList card_ids_;
    bool closing_on_request_ = false;
};

// Starts the relay client from a "host:port" text, a user name and a file
// whose first line is the password (only its MD5 goes out). False, with the
// reason in *error, when these are unusable.
LINKCORE_EXPORT bool StartRelayClient(const QString& server, const QString& user, const QString& passwordFile,
                                      QString* error);
// Starts the relay client from the editor's stored log-in ("Server",
// "ServerPort", "UserName", "Password": the digest) when "AutoLogin" is on;
// false when it is off. Called again, it logs in anew with what is stored.
LINKCORE_EXPORT bool StartRelayFromSettings();
// What a ConnectBack code means, for a status line.
LINKCORE_EXPORT QString RelayStatusText(RemoteServices::ErrorCode code);
