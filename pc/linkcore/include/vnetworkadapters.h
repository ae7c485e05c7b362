// The list of local network adapters that the device search walks. The
// default reads the machine's adapters; tests and tools put their own list in.
#pragma once

#include "linkcore_global.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct LINKCORE_EXPORT VAdapterInfo {
    QString description;
    QByteArray hardware;                  // hardware address bytes; empty when none
    QList<QPair<QString, QString>> ipv4;  // (address, mask), dotted
    int index = 0;                        // the system's interface index, 0 when unknown
};

class LINKCORE_EXPORT VNetworkAdapters {
public:
    virtual ~VNetworkAdapters();
    // The adapters in a stable order; false when the list cannot be read.
    virtual bool Read(QList<VAdapterInfo>* out) = 0;
};

// The machine's adapters (QNetworkInterface); loopback and adapters without a
// hardware address are left out.
class LINKCORE_EXPORT VSystemAdapters : public VNetworkAdapters {
public:
    bool Read(QList<VAdapterInfo>* out) override;
};

// A fixed list: "ip/mask[,ip/mask...]" as one adapter each, with a made-up
// locally administered hardware address (02:00 and the four address bytes).
class LINKCORE_EXPORT VFixedAdapters : public VNetworkAdapters {
public:
    explicit VFixedAdapters(const QString& list);
    bool Read(QList<VAdapterInfo>* out) override;

private:
    QList<VAdapterInfo> adapters_;
};
