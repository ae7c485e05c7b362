/*
 * Supplies the list of network adapters from one of two sources behind the same Read call: the
 * system's interfaces without loopback, or a fixed list given as text. Both fill in a description,
 * a hardware address and the IPv4 addresses with their masks.
 */
#include "vnetworkadapters.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QStringList>

VNetworkAdapters::~VNetworkAdapters() = default;

bool VSystemAdapters::Read(QList<VAdapterInfo>* out) {
    out->clear();
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        if (iface.flags() & QNetworkInterface::IsLoopBack)
            continue;
        VAdapterInfo info;
        info.description = iface.humanReadableName();
        info.index = iface.index();
        const QStringList parts = iface.hardwareAddress().split(QLatin1Char(':'), Qt::SkipEmptyParts);
        bool any = false;
        for (const QString& p : parts) {
            const uint b = p.toUInt(nullptr, 16);
            info.hardware.append(char(b));
            any = any || b != 0;
        }
        // An address of zeros only counts as none, so an empty hardware field means that no usable
        // one was found.
        if (!any)
            info.hardware.clear();
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            info.ipv4.append(qMakePair(e.ip().toString(), e.netmask().toString()));
        }
        out->append(info);
    }
    return true;
}

// Items look like ip/mask, parted by commas. One whose ip is not IPv4 is left out, and one without
// a mask gets 255.0.0.0.
VFixedAdapters::VFixedAdapters(const QString& list) {
    for (const QString& item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList pm = item.trimmed().split(QLatin1Char('/'));
        const QHostAddress ip(pm.value(0));
        if (ip.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        VAdapterInfo info;
        info.description = QStringLiteral("fixed ") + item.trimmed();
        const quint32 a = ip.toIPv4Address();
        // The length is given because the second byte is zero and would end a plain C string.
        info.hardware = QByteArray("\x02\x00", 2);
        // High byte first: 0x0A0B0C0D makes the hardware address 02 00 0A 0B 0C 0D.
        for (int shift = 24; shift >= 0; shift -= 8)
            info.hardware.append(char((a >> shift) & 0xFF));
        info.ipv4.append(qMakePair(ip.toString(), pm.value(1, QStringLiteral("255.0.0.0"))));
        adapters_.append(info);
    }
}

bool VFixedAdapters::Read(QList<VAdapterInfo>* out) {
    *out = adapters_;
    return true;
}
