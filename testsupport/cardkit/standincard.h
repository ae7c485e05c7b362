// A stand-in for one or more cards on one address, for the PC's tests: it
// answers searches (one answer per identity) and takes program transfers on
// its session port, optionally into a folder. It can misbehave on purpose,
// and in hold mode it parks each transfer at its handshake until release(),
// so a test can look at transfers that run and ones that wait.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QUdpSocket;

namespace VlTest {

// What a search answer says about one card.
struct StandInIdentity {
    QString id;  // first two characters: the model
    QString name;
    int width = 128;
    int height = 64;
    quint32 usb_size = 0;  // KiB
};

enum class StandInFault {
    None,
    RefuseLogin,     // log-in answered with status 0, then closed
    NotReady,        // ready answer with status 0
    WrongAnswer,     // the handshake gets a ready answer
    ShortAnswer,     // the handshake answer is one byte short
    NoAnswer,        // the handshake gets no answer
    Incomplete,      // completion answer with status 0
    BadVideoAnswer,  // the video check answer has a list that does not fit
    Vanish,          // the connection is reset after the first file data
    Stall,           // after the first file data, stops reading for a second
    SlowFlush,       // confirms the whole program 1.5 s late, as a card storing it on a slow disk
};

// The fault for its command-line name ("refuse-login", "not-ready", ...);
// false for an unknown name.
bool StandInFaultFromName(const QString& name, StandInFault* fault);

class StandInCard : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 search_port = 0;
        quint16 session_port = 0;
        // Files of a transfer land below root; with none they are dropped
        // and the card holds no video.
        QString root;
        QString version = QStringLiteral("1.0.3.10");
        // Sessions without log-in and session frames, as old PCs speak.
        bool direct = false;
        // The card's own network. A search from outside it is answered to
        // the broadcast address. Unset: the listening address in 255.0.0.0
        // (every search is answered to its sender when that is 0.0.0.0).
        quint32 subnet_ip = 0;
        quint32 subnet_mask = 0;
        QHostAddress broadcast = QHostAddress(QHostAddress::Broadcast);
        StandInFault fault = StandInFault::None;
    };

    explicit StandInCard(const Settings& settings, QObject* parent = nullptr);
    StandInCard(const QHostAddress& address, quint16 search_port, quint16 session_port,
                QObject* parent = nullptr);
    ~StandInCard() override;

    // Both sockets bound; errorString() says why not.
    bool isValid() const { return error_.isEmpty(); }
    QString errorString() const { return error_; }
    void add(const StandInIdentity& identity) { identities_.append(identity); }

    void setHold(bool hold) { hold_ = hold; }
    // Answers every parked handshake; later transfers run through.
    void release();
    int held() const { return held_.size(); }

signals:
    // One line per thing the card does ("login", "cmd 1", "file a.txt", ...).
    void said(const QString& line);

private:
    class Session;
    friend class Session;

    void onSearch();
    void onConnection();

    Settings settings_;
    QUdpSocket* udp_;
    QTcpServer* tcp_;
    QString error_;
    QList<StandInIdentity> identities_;
    QList<QPair<QPointer<Session>, QByteArray>> held_;
    bool hold_ = false;
};

}  // namespace VlTest
