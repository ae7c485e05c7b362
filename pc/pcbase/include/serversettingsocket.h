#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "pcbase_global.h"

class QTimer;
class QUdpSocket;

// Reads and sets the relay server that one card logs in to, through the
// card's search service (UDP port 8878, or the port in VL_UDP_PORT, else
// in VL_LINK_CARD_PORT).
class VL_PCBASE_EXPORT ServerSettingSocket : public QObject {
    Q_OBJECT

public:
    explicit ServerSettingSocket(QObject* parent = nullptr);
    ~ServerSettingSocket() override;

    // The card's address and ID, and the local address to send from (any
    // local address when empty). Called once.
    void Init(const QString& device_ip, const QString& device_id, const QString& local_ip);

    // Asks the card; GotServerInfo follows from the event loop: status 1
    // with the card's values, or status 0 with empty values when the card
    // did not answer.
    void GetServerInfo();

    // Sends the relay server to the card; `is_ip` tells a dotted address
    // from a host name. No result.
    void SetServerInfo(const QString& user, const QString& server, int port, bool is_ip);

    // One datagram heard while asking: true when it is this card's answer,
    // with its values filled in.
    static bool ReadAnswer(const QByteArray& datagram, const QByteArray& device_id, QString* user,
                           QString* server, int* port);

signals:
    void GotServerInfo(const QString& user, const QString& server, int port, int status);

private slots:
    void OnReadyRead();
    void OnTimeout();

private:
    void SendQuery();

    QUdpSocket* socket_;
    QTimer* timer_;
    QHostAddress device_ip_;
    QByteArray device_id_;
    quint16 port_;
    int tries_left_;
};
