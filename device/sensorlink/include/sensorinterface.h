// The card's sensor library: the light sensor's luminance and the remote
// control's key presses.
//
// On a real card the sensor board's driver feeds it; on a simulated card a
// test or a tool sends datagrams to "<root>/run/sensorlink/sensor.sock":
//   "key N"   a remote-control key press, code N (1..26)
//   "lum N"   the light sensor now reads level N (0..65535)
// (SendSensorDatagram does that.)
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace Vl {

class SensorInterface : public QObject {
    Q_OBJECT

public:
    static SensorInterface* GetInstance();

    // The light sensor's last reading: its level in the upper 16 bits; 0
    // before the first one.
    quint32 GetLuminance() const { return luminance_; }

    // Where the simulated sensor listens.
    static QString SocketPath();

signals:
    void RecvKeyPress(int keycode);
    void RecvLuminance(int level);

private slots:
    void ReadSensor();

private:
    SensorInterface();
    void Handle(const QByteArray& datagram);

    int fd_ = -1;
    quint32 luminance_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

// Sends one datagram ("key 5", "lum 300") to the simulated sensor of the
// current card root. False when nobody listens.
bool SendSensorDatagram(const QByteArray& datagram);

}  // namespace Vl
