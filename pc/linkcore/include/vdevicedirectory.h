// The cards the device search has found, as the PC's dialogs and link
// objects see them. Each query hands back copies made under the table's
// lock, so no caller holds the table while it works or waits; queries may
// come from any thread.
#pragma once

#include "linkcore_global.h"
#include "vdeviceinfo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class LINKCORE_EXPORT VDeviceDirectory : public QObject {
    Q_OBJECT
public:
    // A view of this process's device search. A program makes one, on the
    // GUI thread ahead of the relay client, and hands it to the dialogs and
    // links that read cards.
    explicit VDeviceDirectory(QObject* parent = nullptr);

    // Starts the search (a second call does nothing).
    void Start();
    // Ends the search and empties the table; the relay client has ended first.
    void Stop();
    // Searches fast again for a while.
    void Refresh();
    // Also searches this card address (ip, decimal port) besides the broadcast.
    void AddSearchAddress(const QString& ip, const QString& port);

    // Why the search may find nothing, in the user's words: its port is
    // held by another program. Empty when nothing is known against it.
    QString SearchFault() const;

    QList<VDeviceInfo> Cards() const;
    std::optional<VDeviceInfo> Find(const QString& id) const;

signals:
    // A card came or was renamed (1), is going (2), or the table is empty
    // (0, no id); emitted in this object's thread.
    void DeviceStatusInfo(const QString& id, const QString& name, int status);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    bool relayed_ = false;
};
