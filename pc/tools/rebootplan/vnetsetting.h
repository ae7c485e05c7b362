// Reads and sets one card's reboot plan through a settings link, and turns
// the link's outcome into the text the dialog shows.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "rebootplan_global.h"
#include "vl/wire/setting.h"

class Tcplink;
class TcplinkCauses;
class VDeviceDirectory;

class REBOOTPLAN_EXPORT VNetSetting : public QObject {
    Q_OBJECT
public:
    // The card is looked up in directory.
    explicit VNetSetting(const VDeviceDirectory* directory, QObject* parent = nullptr);
    ~VNetSetting() override;

    void SetDeviceId(const QString& id);
    // The answer is copied into target, which must outlive the request.
    void GetRebootPloy(Vl::Wire::VRebootSession* target);
    // record: the 21 bytes of a plan.
    void SetRebootPloy(const char* record);
    // The link, made by the first request; null before.
    Tcplink* link() const { return link_; }

signals:
    void RebootPloy(Vl::Wire::VRebootSession* session);
    void Result(bool result, QString info);

public slots:
    void Result(bool result);
    void GetPloyBack(QByteArray data);

private:
    enum Operation { kNone = 0, kReadBack = 1, kSet = 2 };
    void MakeLink();

    const VDeviceDirectory* directory_;
    Tcplink* link_ = nullptr;
    Vl::Wire::VRebootSession* target_ = nullptr;
    int operation_ = kNone;
    QString id_;
    TcplinkCauses* causes_ = nullptr;
};
