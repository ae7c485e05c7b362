// The upgrade run behind the window: the chosen package, its header, the
// archive copy without the header, and one session per card, at most five
// at once.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "fwupdate_global.h"

class VFwupdate;
class VUpdateUI;

// One card waiting for its session.
struct VUpgradeTarget {
    QString id;
    QString address;
    QString localAddress;
    int port = 0;
    quint8 upgradeMultiplex = 0;
    quint8 testMultiplex = 0;
};

class FWUPDATE_EXPORT VUpdate : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSessions = 5;

    explicit VUpdate(VUpdateUI* window);
    ~VUpdate() override;

    void SetUpdateFile(const QString& path) { package_ = path; }
    QString UpdateFile() const { return package_; }
    QString OpenUpdateFile();
    QString GetFileVersion();
    QString GetFileType() const;
    quint32 FileVersionWord() const { return version_; }

    void AddDevice(VUpgradeTarget* target);
    void ClearDevices();
    void StartUpdate();
    void TestDevice(const QString& id);
    void DeviceFinished(const QString& id);
    void CutDevice(const QString& id);

    // Waits handed to every session (see VFwupdate::SetWaits); for tests.
    void SetSessionWaits(int receiveMs, int connectMs, int attempts);
    QString CopyPath() const { return copy_; }
    int Running() const { return running_; }

signals:
    void SendResult(QString id, bool b, QString info);

public slots:
    void LanguageTransfer() {}
    void SendResulted(QString id, bool b, QString info);

private:
    void StartSessions();
    // text, translated, and the system's reason when there is one.
    void FailQueued(const char* text, const QString& why = QString());

    int type_ = -1;
    quint32 version_ = 0;
    QString package_;
    QList<VUpgradeTarget*> queue_;
    QHash<QString, QPointer<VFwupdate>> sessions_;  // a session deletes itself when it ends
    int running_ = 0;
    QString copy_;
    VUpdateUI* window_;
    int waits_[3] = {30000, 5000, 120};
};
