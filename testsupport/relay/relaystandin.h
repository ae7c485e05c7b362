// A stand-in for the relay server, for tests and the demo: it pairs cards
// and PCs of one user on loopback and forwards their tunnel messages.
//
// Cards are always let in; a PC logs in with a user name and the MD5 of its
// password, checked against the users given. Tests can slow every forwarded
// message down, cut a card's link after some tunnel messages or at once, and
// read one log line per message it handled.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace VlTest {

class RelayStandIn : public QObject {
    Q_OBJECT
public:
    explicit RelayStandIn(QObject* parent = nullptr);
    ~RelayStandIn() override;

    bool listen(const QHostAddress& address, quint16 port = 0);
    quint16 port() const;
    QString errorString() const;

    // user -> 16-byte digest; a PC whose name is missing is refused with 2,
    // a wrong digest with 3.
    void setUsers(const QHash<QString, QByteArray>& users) { users_ = users; }
    // Reads "name md5-in-hex" lines.
    bool loadUsers(const QString& path);
    // Every forwarded message waits this long before it goes out.
    void setDelay(int ms) { delay_ms_ = ms; }
    // The link of the card that receives the n-th tunnel message from now on
    // is cut right after that message is forwarded (once; 0 turns it off).
    void cutCardAfter(int n) { cut_after_ = n; }
    // Cuts the links of every card now.
    void cutCards();
    // Cuts the links of every card right after the next file block is
    // forwarded to one, so that at least that card's send is cut halfway.
    void cutCardsOnData() { cut_on_data_ = true; }

    QStringList log() const { return log_; }
    int cardCount() const;

signals:
    void logged(const QString& line);

private:
    struct Client;
    void Accept();
    void Read(Client* c);
    void Handle(Client* c, const QByteArray& msg);
    void Send(Client* c, const QByteArray& msg);
    // Writes the held messages that are due (all of them with all).
    void Flush(Client* c, bool all);
    void Drop(Client* c);
    void Log(const QString& line);
    Client* CardOf(const QString& user, const QString& id) const;

    QTcpServer* server_;
    QList<Client*> clients_;
    QHash<QString, QByteArray> users_;
    QHash<QString, QByteArray> params_;  // card id -> its last type-9 message
    int delay_ms_ = 0;
    int cut_after_ = 0;
    bool cut_on_data_ = false;
    QStringList log_;
    QElapsedTimer clock_;
};

}  // namespace VlTest
