// The player's beat to the device watchdog: its name, once a second, over a
// TCP link that is made again whenever it is not up.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace Vl {

class VClock;
class VClockTimer;

class VHeartbeat : public QObject {
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 1000;

    // Starts connecting at once and beats on clock's time from then on.
    VHeartbeat(const QByteArray& name, VClock* clock, QObject* parent = nullptr);

    // Drops the link and starts a new connection. It does not wait: a
    // watchdog that does not answer must not stop the drawing. The next beat
    // writes once the connection stands, or tries again.
    void ConnectToUpgrade();
    // One tick: the name when the link is up, else a new connection.
    void Beat();
    bool linked() const;

private slots:
    void displayError(QAbstractSocket::SocketError error);

private:
    QByteArray name_;
    QTcpSocket* socket_ = nullptr;
    VClockTimer* timer_ = nullptr;
    // A watchdog that stays away fails every beat: each failure is logged
    // once, and again when it changes or after the link stood again.
    QString last_error_;
    bool retrying_ = false;
};

}  // namespace Vl
