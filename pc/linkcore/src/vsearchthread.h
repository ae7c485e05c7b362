// The searcher of one local IPv4 address: broadcasts the 30-byte search,
// sends it to the specified addresses too, and hands every answer on.
//
// It lives in the VSearchPools thread together with its sockets and timer;
// its sends are paced by the clock it was made with.
// Besides the socket bound to its own address it listens on the limited
// broadcast address at the same port: a card outside this address's subnet
// answers to 255.255.255.255, which a socket bound to a unicast address never
// receives.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

class QUdpSocket;
struct VSpecifiedAddress;

namespace Vl {
class VClock;
class VClockTimer;
}  // namespace Vl

class VSearchThread : public QObject {
    Q_OBJECT
public:
    // Paced by clock (the system clock when null).
    explicit VSearchThread(Vl::VClock* clock = nullptr);
    ~VSearchThread() override;

    void SetMac(const unsigned char mac[6]);
    void SetPorts(quint16 local, quint16 remote);
    void SetAddress(const QString& ip, const QString& mask);
    // Only broadcast answers that arrived on this interface are taken (0: any).
    void SetInterfaceIndex(int index) { if_index_ = index; }
    void Start();

    QString LocalIp() const { return ip_; }
    bool IsStarted() const { return started_; }
    quint8 SendCount() const { return counter_; }
    // The period of the sends now, 0 before the start.
    int Period() const { return period_; }
    // The last bind failed because another socket holds the address and
    // port; nothing is sent until a later bind succeeds. Read from any thread.
    bool PortHeld() const { return port_held_; }
    const QByteArray& SearchPacket() const { return packet_; }
    void MergeSpecifiedAddresses(const QList<VSpecifiedAddress*>& list);
    const QList<VSpecifiedAddress*>& SpecifiedAddresses() const { return specified_; }

    // A search answer worth handing on: a 409-byte (or longer) "ft" packet of
    // command 15 whose length word matches the datagram.
    static bool IsSearchAnswer(const QByteArray& datagram);

public slots:
    void TimeoutOnSend();
    void RecvUdpPacket();
    void Refresh();
    void AddSpecifyAddress(QString ip, QString port);
    void DeleteSpcifyAddress(QString ip, QString port);

signals:
    void OnRecvPacket(QByteArray answer, QString local_ip, QString remoteIP, QString remotePort);

private:
    void ReadFrom(QUdpSocket* socket, bool broadcast);
    bool Bind();
    void Pace(int ms);

    QString ip_;
    QString mask_;
    unsigned char mac_[6] = {};
    quint16 local_port_ = 0;
    quint16 remote_port_ = 0;
    int if_index_ = 0;
    QByteArray packet_;
    quint8 counter_ = 0;
    QUdpSocket* socket_ = nullptr;
    QUdpSocket* broadcast_socket_ = nullptr;
    Vl::VClock* clock_;
    Vl::VClockTimer* timer_ = nullptr;
    int period_ = 0;
    bool refreshed_ = false;
    bool started_ = false;
    std::atomic<bool> port_held_{false};
    QList<VSpecifiedAddress*> specified_;
};
