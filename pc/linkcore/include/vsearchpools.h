// The PC's device table and the search that fills it.
//
// VSearchPools is one per process and runs in its own thread: a searcher on
// each local IPv4 address (adapters may come and go) fills the table of
// cards that answer, and cards that fall silent are dropped.
// Readers lock the table, copy what they
// need and unlock; DeviceStatusInfo may be emitted while the table is locked,
// so receivers connect it queued and never lock the table in a direct slot.
//
// The search's pacing, the ageing ticks and the adapter scan run on one
// clock, owned by the search thread: a test that hands in a VManualClock
// moves it on inside that thread (a blocking queued call), never from its own.
#pragma once

#include "linkcore_global.h"
#include "vdeviceinfo.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

class VNetworkAdapters;
class VSearchThread;

namespace Vl {
class VClock;
class VClockTimer;
}  // namespace Vl

struct LINKCORE_EXPORT VSpecifiedAddress {
    QString ip;
    QString port;
};

struct VLocalAddress {
    QString ip;
    QString mask;
    QString gateway = QStringLiteral("0.0.0.0");
};

struct VLocalInterface {
    QString description;
    QString mac;  // "xx:xx:..." with " x" for bytes below 0x10
    unsigned char mac_bytes[6] = {};
    int index = 0;
    QList<VLocalAddress*> addresses;
    bool gone = false;
    ~VLocalInterface() { qDeleteAll(addresses); }
};

struct VThreadKey {
    QString mac;
    QString ip;
};

class LINKCORE_EXPORT VSearchPools : public QThread {
    Q_OBJECT
public:
    static VSearchPools* GetInstance();
    // Stops the search thread, frees the table and forgets the singleton; the
    // next GetInstance() makes a new one. Call from the thread that made it.
    static void Shutdown();
    // Replaces the adapter list the search walks (taken over); before start().
    static void SetAdapters(VNetworkAdapters* adapters);
    // The clock of this search (the system clock when null); before start().
    void SetClock(Vl::VClock* clock);

    void LockDeviceTable();
    const QList<VDeviceInfo*>* GetDeviceTable();
    void UnLockDeviceTable();
    // Copies taken under the table's lock.
    QList<VDeviceInfo> Devices();
    bool FindDevice(const QString& id, VDeviceInfo* out);

    // Restarts the fast phase of every searcher, once per searcher.
    void Refresh();
    // Local addresses whose search port another socket holds (an editor
    // window, another tool): their searcher sends nothing.
    QStringList HeldSearchAddresses();

    // A card announced by the relay server: its 409-byte search answer.
    void InsertToDeviceList(const char* answer);
    // A card the relay server reports gone: its NUL-terminated id.
    void DeleteFromDeviceList(const char* id);

public slots:
    void AddSpecifyIPAndPort(const QString& ip, const QString& port);
    void DeleteSpecifyIPAndPort(const QString& ip, const QString& port);
    // One search answer (a whole, checked datagram) heard by the searcher of
    // local_ip from remoteIP:remotePort.
    void RecvPacket(const QByteArray& answer, const QString& local_ip, const QString& remoteIP,
                    const QString& remotePort);
    void SubLiveTime();
    void ICTime();

signals:
    void Refreshed();
    void DeviceStatusInfo(QString id, QString name, int status);
    void AddSpecifyAddress(QString ip, QString port);
    void DeleteSpcifyAddress(QString ip, QString port);

protected:
    void run() override;

private:
    VSearchPools();
    ~VSearchPools() override;

    void Init();
    void WorkThread();
    void MakeSearchThread(VLocalInterface* iface, VLocalAddress* address);
    void Win_GetAllInterfaceInfo();
    void InsertToDeviceTable(const QByteArray& answer, const QString& local_ip, const QString& remoteIP,
                             const QString& remotePort);
    void RemoveSearchThreads();

    static VSearchPools* instance_;

    QList<VDeviceInfo*> table_;
    QMutex table_mutex_;
    QMutex thread_mutex_;
    Vl::VClock* clock_;
    Vl::VClockTimer* age_timer_ = nullptr;
    Vl::VClockTimer* if_timer_ = nullptr;
    QList<VLocalInterface*> interfaces_;
    QList<QPair<VThreadKey, VSearchThread*>> threads_;
    QList<VSpecifiedAddress*> specified_;
    bool interfaces_changed_ = false;
};
