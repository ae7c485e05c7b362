// A card's upgrade service as the PC tool sees it, scripted by the test:
// answers the log-in, the versions, the announcement and the end of an
// upload, and keeps what arrived.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class FakeUpgradeCard : public QObject {
    Q_OBJECT
public:
    struct Script {
        bool multiplex = true;  // log-in and session prefixes expected
        int logInStatus = 1;
        bool ready = true;     // the announcement is taken
        quint32 complete = 1;  // the word at 13 of the answer to command 2
        bool answerVersions = true;
        bool hold = false;  // never answer the log-in
        // Once the upload is complete, as the card comes back: it answers,
        // takes connections and never answers, or no longer listens.
        enum class Restart { Answers, Silent, Gone };
        Restart restart = Restart::Answers;
    };

    FakeUpgradeCard(const QHostAddress& address, quint16 port, const Script& script);
    ~FakeUpgradeCard() override;
    bool isListening() const { return server_.isListening(); }

    // Every byte received, the packets' lengths (without prefix) in order,
    // and the file bytes of the data packets.
    QByteArray received;
    QList<int> packetLengths;
    QByteArray fileBytes;
    int connections() const { return sockets_.size(); }
    // Resets the oldest open connection.
    void dropOne();

private:
    void Serve(QTcpSocket* s);
    void Forget(QTcpSocket* s);
    void Answer(QTcpSocket* s, const QByteArray& packet);

    QTcpServer server_;
    Script script_;
    QList<QTcpSocket*> sockets_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QHash<QTcpSocket*, bool> loggedIn_;
    bool uploaded_ = false;
};
