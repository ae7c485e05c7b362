#include "vdevicedirectory.h"

#include "vsearchpools.h"

#include <QMetaMethod>

VDeviceDirectory::VDeviceDirectory(QObject* parent) : QObject(parent) {}

void VDeviceDirectory::connectNotify(const QMetaMethod& signal) {
    // The search is reached only once someone listens: making a directory
    // opens nothing.
    if (relayed_ || signal != QMetaMethod::fromSignal(&VDeviceDirectory::DeviceStatusInfo))
        return;
    relayed_ = true;
    // The search emits partly under the table lock: the notice is queued,
    // so its receivers may query the table.
    connect(VSearchPools::GetInstance(), &VSearchPools::DeviceStatusInfo, this,
            &VDeviceDirectory::DeviceStatusInfo, Qt::QueuedConnection);
}

void VDeviceDirectory::Start() { VSearchPools::GetInstance()->start(); }

void VDeviceDirectory::Stop() { VSearchPools::Shutdown(); }

void VDeviceDirectory::Refresh() { VSearchPools::GetInstance()->Refresh(); }

void VDeviceDirectory::AddSearchAddress(const QString& ip, const QString& port) {
    VSearchPools::GetInstance()->AddSpecifyIPAndPort(ip, port);
}

QList<VDeviceInfo> VDeviceDirectory::Cards() const { return VSearchPools::GetInstance()->Devices(); }

std::optional<VDeviceInfo> VDeviceDirectory::Find(const QString& id) const {
    VDeviceInfo card;
    if (!VSearchPools::GetInstance()->FindDevice(id, &card))
        return std::nullopt;
    return card;
}
