/*
 * A thin front to the shared VSearchPools: requests go straight to it, and its card notices are
 * passed on as this object's own signal. No card data is kept here, only whether that signal is
 * already linked. Start and Stop act on the shared search, so they affect every other user of it
 * too.
 */
#include "vdevicedirectory.h"

#include "vlinksettings.h"
#include "vsearchpools.h"

#include <QMetaMethod>

VDeviceDirectory::VDeviceDirectory(QObject* parent) : QObject(parent) {}

void VDeviceDirectory::connectNotify(const QMetaMethod& signal) {
    // The search is reached only once someone listens: making a directory
    // opens nothing.
    if (relayed_ || signal != QMetaMethod::fromSignal(&VDeviceDirectory::DeviceStatusInfo))
        return;
    // Set once and not cleared here, because a second link would deliver each notice twice.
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

QString VDeviceDirectory::SearchFault() const {
    const QStringList held = VSearchPools::GetInstance()->HeldSearchAddresses();
    // An empty text means no fault; otherwise all held addresses go into one message.
    if (held.isEmpty())
        return QString();
    return QStringLiteral(
               "the search port %1 of %2 is held by another program (for example an open editor "
               "window)")
        .arg(VLinkSettings::Get().search_port)
        .arg(held.join(QStringLiteral(", ")));
}

QList<VDeviceInfo> VDeviceDirectory::Cards() const { return VSearchPools::GetInstance()->Devices(); }

std::optional<VDeviceInfo> VDeviceDirectory::Find(const QString& id) const {
    VDeviceInfo card;
    // Only a card the search has found is returned, never the blank one made above.
    if (!VSearchPools::GetInstance()->FindDevice(id, &card))
        return std::nullopt;
    return card;
}
