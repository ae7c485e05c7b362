// Simulated cards on one loopback address for the dialog tests: they answer
// the PC's searches (one answer per card) and take program transfers on the
// session port. In hold mode a transfer waits at the handshake until
// Release(), so tests can look at running and waiting rows.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

struct FakeCard {
    QString id;  // first two characters: the model
    QString name;
    int width = 128;
    int height = 64;
    quint32 usb_size = 0;
};

class FakeCards : public QObject {
    Q_OBJECT
public:
    FakeCards(const QHostAddress& address, quint16 search_port, quint16 session_port);
    bool isValid() const { return valid_; }
    void Add(const FakeCard& card) { cards_.append(card); }
    void set_hold(bool hold) { hold_ = hold; }
    // Answers every held handshake; later transfers complete at once.
    void Release();
    int held() const { return held_.size(); }
    int completed() const { return completed_; }

private slots:
    void OnSearch();
    void OnConnection();
    void OnData(QTcpSocket* socket);

private:
    void Answer(QTcpSocket* socket, const QByteArray& inner);
    QUdpSocket* udp_;
    QTcpServer* tcp_;
    QList<FakeCard> cards_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QSet<QTcpSocket*> logged_in_;
    QHash<QTcpSocket*, QByteArray> tags_;  // handshake tag per transfer, echoed by answer 7
    QList<QPair<QTcpSocket*, QByteArray>> held_;
    bool hold_ = false;
    bool valid_ = false;
    int completed_ = 0;
};
