// The direct path of one send: its session and the thread that runs it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

class VICom;
class VProtocolSession;

class VTransferThread : public QThread {
    Q_OBJECT
public:
    VTransferThread();
    void SetSession(VProtocolSession* session) { session_ = session; }

protected:
    void run() override;

private:
    VProtocolSession* session_ = nullptr;
};

class VSessionManager : public QObject {
    Q_OBJECT
public:
    VSessionManager(unsigned port, VICom* owner);
    ~VSessionManager() override;

    bool SendFile(const QString& localPath, const QString& remotePath, const QString& id);
    VProtocolSession* CreateSession(const QString& id);
    void Stop();
    VProtocolSession* session() const { return session_; }

public slots:
    void RecvResult(int code);

private:
    // Lets go of the session: it is deleted once its thread has finished.
    // With keep_texts its texts still reach the owner until then, for the
    // last text follows the result; otherwise it says nothing more.
    void DropSession(bool keep_texts);

    VICom* owner_;
    unsigned port_;
    VProtocolSession* session_ = nullptr;
    // A session past its result whose thread may still be running.
    QPointer<VProtocolSession> ending_;
};
