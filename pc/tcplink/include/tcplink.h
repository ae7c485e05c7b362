// The settings command socket to one card at a time.
//
// Every Tcplink of the process lives in one worker thread (made by the first
// object, stopped when the application ends). The public calls only queue a
// request to that thread and return at once; the outcome comes back as one
// of the result signals, emitted in the worker thread (receivers in other
// threads get them queued). A new request replaces the one still pending,
// whose outcome is never reported; on an open connection it goes out once
// the card's answer to the replaced one is in.
//
// The connection to a card stays open for the next request to the same card;
// a request for another card ends it first ({5, 0, 0}). A failure closes it
// and forgets the card: the next request starts from scratch.
//
// Pass an owner (or call deleteLater()); never delete a Tcplink directly
// from another thread: it is deleted in the worker thread when its owner is.
#pragma once

#include "tcplink_global.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTcpSocket;
class QFile;
class QThread;
class VAnswerAssembler;
class VDeviceDirectory;
namespace Vl {
class VClock;
class VClockTimer;
}  // namespace Vl

// Where the settings session of a card is reached, as the device table says.
struct TCPLINK_EXPORT VSettingsTarget {
    QString ip;        // the card
    QString local_ip;  // the PC address that heard it
    quint16 port = 0;
    bool wrapped = false;  // through the session service: log-in and prefix

    // The screen test has a port of its own that takes no log-in. A card the
    // directory lacks, or reaches only through the relay server, has no
    // target: false.
    static bool Find(const VDeviceDirectory* directory, const QString& id, bool screen_test,
                     VSettingsTarget* out);
};

class TCPLINK_EXPORT Tcplink : public QObject {
    Q_OBJECT
public:
    // Cards are looked up in directory, which outlives the link. owner is
    // not the QObject parent: when it is destroyed, the link deletes itself
    // in the worker thread.
    explicit Tcplink(const VDeviceDirectory* directory, QObject* owner = nullptr);
    ~Tcplink() override;

    // While set, the operations' own success and failure signals stay
    // silent, and so does Result for a broken connection; an answer that
    // came is still delivered (Result, SetTimeSuccess, GetTime,
    // GetRebootPloyBack, ConnectSuccess).
    void SetCloseFlag(bool closing);

    // Sends a brightness file (command 14); returns 1.
    int SetDevBright(const QString& id, const QString& file);
    // Fetches the card's brightness file into the work folder; returns "".
    QString GetDevBright(const QString& id);
    void SetTime(const QString& id, const QDateTime& time);
    // Reads the card's clock; returns 0.
    int GetTime(const QString& id);
    // Starts a screen test: the card is asked to serve its test port, then
    // the link moves there and emits ConnectSuccess.
    void SetDevId(const QString& id);
    // A screen-test block, written unchanged once ConnectSuccess came;
    // dropped before that. Returns 0.
    int SendDebugData(const QByteArray& data);
    // Selects the boot-logo operation (kind 0 send, 1 remove) and connects.
    void SetBootScreenId(const QString& id, quint32 kind);
    void SendBootScreen(const QString& filename);
    void RemoveBootScreen();
    // The 21 plan bytes are passed through unread.
    void SetRebootPloy(const QString& id, const QByteArray& plan);
    void GetRebootPloy(const QString& id);

    // The clock the time-outs run on (the system clock when null), for the
    // links made afterwards. A test that hands in a VManualClock moves it
    // on inside the worker thread.
    static void SetClock(Vl::VClock* clock);
    // The shared worker thread (null before the first link).
    static QThread* WorkerThread();
    // Where a card's fetched brightness file goes: the work folder and a
    // name made of the id's letters, digits, '_' and '-' (the id in hex when
    // it holds anything else); empty when that is not inside the work folder.
    static QString BrightFilePath(const QString& id);

    // Answer time-outs, milliseconds.
    static constexpr int kConnectTimeoutMs = 5000;  // until the card takes the connection
    static constexpr int kAnswerTimeoutMs = 10000;  // settings read or written at once
    // The log-in, the screen test and the logo's removal wait on the card's
    // player and disk: a busy card's longest pause (the link's time-out, 30 s).
    static int SlowAnswerWaitMs();
    // A boot logo of this many bytes: that pause and the time the slowest
    // card disk takes to store it, from the last byte sent.
    static int BootLogoWaitMs(qint64 bytes);
    // A card without a brightness file answers two zero bytes and nothing
    // more: that many quiet milliseconds after them mean "no file", which
    // is fetched as an empty file.
    static constexpr int kNoFileQuietMs = 300;
    // The longest brightness file taken from a card.
    static constexpr int kMaxBrightFile = 1 << 20;

signals:
    void SetDevBrightSuccess();
    void SetDevBrightFailure(int error_id);
    void GetDevBrightSuccess(QString id, QString filename);
    void GetDevBrightFailure(QString filename);
    void SetTimeSuccess();
    void SetTimeFailure(int error_id);
    void GetTime(QString id, QDateTime time);
    void GetTimeFailure(int error_id);
    void ConnectSuccess(QString id);
    void SendDebugDataFailure(QString id, int error_id);
    void SendBootScreenSuccess(QString id);
    void SendBootScreenFailure(QString id, int error_id);
    void CleanBootScreenSuccess(QString id);
    void CleanBootScreenFailure(QString id, int error_id);
    void GetRebootPloyBack(QByteArray plan);
    void Result(bool status);
    // Why the operation failed, in the user's words: sent just before its
    // Result(false) and its failure signal, and silent when they are.
    void Failed(QString id, QString why);

private slots:
    void DeleteLater(QObject* owner);

private:
    enum class Link { kClosed, kConnecting, kLoggingIn, kReady };
    enum Pending {
        kNone = 0,
        kSetBright = 1,
        kSetTime = 2,
        kGetTime = 3,
        kScreenTest = 4,
        kBootScreen = 5,
        kGetBright = 7,
        kGetPlan = 8,
        kSetPlan = 9,
    };

    // Worker-thread side of the public calls.
    void SetDevBrightSlot(const QString& id, const QString& file);
    void GetDevBrightSlot(const QString& id);
    void SetTimeSlot(const QString& id, const QDateTime& time);
    void GetTimeSlot(const QString& id);
    void SetDevIdSlot(const QString& id);
    void SendDebugDataSlot(const QByteArray& data);
    void SetBootScreenIdSlot(const QString& id, quint32 kind);
    void SendBootScreenSlot(const QString& filename);
    void RemoveBootScreenSlot();
    void SetRebootPloySlot(const QString& id, const QByteArray& plan);
    void GetRebootPloySlot(const QString& id);

    void Ensure();
    // Runs then() on a connection to card id: at once when it is open,
    // once it is made otherwise. A failed connection reports the pending
    // operation's failure.
    void WithCard(const QString& id, std::function<void()> then);
    // Runs then() on the current connection, or once it is made; fails the
    // pending operation when there is none.
    void OnCurrent(std::function<void()> then);
    // Runs then() on the ready connection once the answer still due to a
    // replaced request is in.
    void AfterAnswer(std::function<void()> then);
    // True when the answer just in was the replaced request's: it is
    // dropped and the waiting request goes out.
    bool DropStaleAnswer();
    void Connect(bool screen_test);
    void StartSocket();
    void Drop(bool say_end);
    void Connected();
    void ReadyRead();
    void SocketError();
    void TimeOut();
    void Quiet();
    // Starts the wait for the answer: ms from now and from each write of the request.
    void Await(int ms, int answer_kind);
    void Judge(const QByteArray& answer);
    bool SendPacket(const QByteArray& message);
    // The message as it goes on the wire: behind the session prefix when wrapped.
    QByteArray Framed(const QByteArray& message) const;
    void SendFile(const QString& file, quint32 command);
    void Transit(bool status);
    // Result, then the operation's own signal.
    void Report(bool status, bool quiet_when_closing = false);
    // Reports a failure and why it happened.
    void Fail(const QString& why, bool quiet_when_closing = false);
    // Reports the card's answer to command: ok, or why it fails the request.
    void Judged(bool ok, const QByteArray& answer, quint32 command);

    const VDeviceDirectory* directory_;
    std::atomic<bool> closing_{false};
    QString id_;
    quint16 port_ = 0;
    bool wrapped_ = false;
    bool screen_test_port_ = false;
    bool retried_ = false;
    bool stale_ = false;  // the answer on the way is a replaced request's
    // The card sent something on this connection: its server works, and
    // silence to a request is its own choice, logged.
    bool heard_ = false;
    QString local_ip_;
    QString ip_;
    Link link_ = Link::kClosed;
    int pending_ = kNone;
    int answer_wait_ms_ = kAnswerTimeoutMs;
    quint32 boot_kind_ = 0;
    QTcpSocket* socket_ = nullptr;
    Vl::VClockTimer* timer_ = nullptr;
    Vl::VClockTimer* quiet_ = nullptr;
    std::unique_ptr<VAnswerAssembler> answer_;
    QByteArray login_;
    QString bright_path_;
    QString why_;  // the cause of the failure being reported
    std::function<void()> then_;
    Vl::VClock* clock_;
};

// What the links of a window said with Failed, kept in the window's thread
// until the failure it belongs to is shown (Failed comes just before it).
class TCPLINK_EXPORT TcplinkCauses : public QObject {
    Q_OBJECT
public:
    explicit TcplinkCauses(QObject* parent) : QObject(parent) {}
    void Watch(Tcplink* link);
    // text, then separator and the cause card id's link gave; text alone
    // when it gave none. A cause is shown once.
    QString With(const QString& text, const QString& id, QChar separator);
    // The same with the cause given last, after a space: for a window
    // with one link, whose failure signals name no card.
    QString WithLast(const QString& text) { return With(text, last_, QLatin1Char(' ')); }

private:
    QHash<QString, QString> causes_;  // by card id
    QString last_;
};
