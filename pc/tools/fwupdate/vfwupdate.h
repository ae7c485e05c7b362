// One card's firmware upgrade: upload of the archive in the session's own
// thread, then (asked for by the run) the wait for the restarted card and
// the question whether the upgrade took.
//
// Blocking sockets in the worker thread; CloseSocket from the GUI thread
// shuts the current one down so that a blocked step fails at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

#include "fwupdate_global.h"

// Holds the thread a session's upload ran in, so that the test connection
// can run there too.
class VMoveThread : public QObject {
    Q_OBJECT
public:
    explicit VMoveThread(QThread* thread) : thread_(thread) {}
    QThread* thread() const { return thread_; }

private:
    QThread* thread_;
};

class FWUPDATE_EXPORT VFwupdate : public QThread {
    Q_OBJECT
public:
    VFwupdate();
    ~VFwupdate() override;

    void SetDeviceId(const QString& id) { id_ = id; }
    void SetMultiplex(bool upgrade, bool test);
    void SetDeviceAddress(const QString& address, const QString& localAddress, int port);
    void SetPackagePath(const QString& path) { package_ = path; }
    // The player version the package brings ("1.2.0.1"): the upgrade took
    // only when the restarted card reports it. Empty for a package that
    // leaves the player as it is.
    void SetPackagePlayer(const QString& version) { packagePlayer_ = version; }
    // Waits: a receive of the upload (30 s; the answer to its end also gets
    // the time to store the package), one connection attempt (5 s), and the
    // attempts of the test connection (120).
    void SetWaits(int receiveMs, int connectMs, int attempts);

    void StartTest();
    void CloseSocket();

signals:
    void Result(QString id, bool ret, QString msg);
    void SetProcess(QString id, int value);
    void SetUpdateStatus(int status, QString id, QString dravo, QString fpga);
    // Why the upload or the upgrade failed, in words for the user; sent
    // just before the Result or final status that reports the failure.
    void Failed(QString id, QString why);
    void Test();

public slots:
    void LanguageTransfer() {}
    void Tested();

protected:
    void run() override;

private:
    enum class Step { Done, Failed, Again };

    int Upload();  // 0 done (a Result was sent or the card was occupied)
    // why: the cause of a failure where the text's own reason is not it.
    bool FinishUpload(bool ok, const char* text, const QString& why = QString());
    int NewSocket(bool blocking);
    bool Connect(int fd, int port, bool keepNonBlocking);
    Step TestOnce(QString* player, QString* fpga, QString* why);
    int TargetPort(bool multiplex) const;
    bool SendPacket(const std::vector<uint8_t>& packet);
    bool SendRaw(const uint8_t* data, size_t n);
    // waitMs: how long the card may stay silent (the receive wait when 0).
    bool RecvExact(uint8_t* out, size_t n, int waitMs = 0);
    // The answer to the end of the upload: the receive wait and the time
    // the slowest card takes to store the package.
    int CompleteWaitMs() const;
    void Shut();
    QString Tr(const char* text) const;

    std::atomic<int> socket_{-1};
    quint32 address_ = 0;  // network byte order
    int port_ = 0;
    quint32 local_ = 0;
    qint64 packageSize_ = 0;
    QString id_;
    QString package_;
    QString packagePlayer_;
    VMoveThread* holder_ = nullptr;
    std::vector<uint8_t> buffer_;  // the multiplexed form of a packet
    bool upgradeMultiplex_ = false;
    bool testMultiplex_ = false;
    bool activeMultiplex_ = false;
    int receiveMs_ = 30000;
    int connectMs_ = 5000;
    int attempts_ = 120;
    int silentMs_ = 0;  // the last receive found the card silent this long
    std::atomic<bool> cut_{false};
};
