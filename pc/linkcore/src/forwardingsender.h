// One program send to one card through the relay server.
//
// The thread only builds the list of files to send and posts the first
// command; every answer arrives queued in the thread that owns the object
// (the caller's) and decides the next command. One command is in flight at
// a time; data goes in 8192-byte blocks whose CRC the card confirms at close.
//
// When the card's screen file differs from the one to send, the card keeps
// the videos the new program still uses and drops the rest, and every other
// file is sent, the screen file first. When it is the same and this PC
// recorded a cut send of this very program to the card (VRelayCuts), the
// send resumes: files the card holds whole are skipped and the one it holds
// in part goes on from the last block both sides agree on. The same screen
// file without such a record is sent as a different one.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

#include "remoteservices.h"
#include "vprotocolsession.h"

namespace Vl {
namespace Wire {
struct VTunnelView;
}
}  // namespace Vl

class ForwardingSender : public QThread {
    Q_OBJECT
public:
    ForwardingSender();
    ~ForwardingSender() override;

    void set_id(const QString& id) { id_ = id; }
    void SetFilePath(const QString& localPath, const QString& remotePath);
    // Posts the unlock when this send asked for the card's lock and was not
    // refused it, whether or not the answer came: a lock request still on
    // its way is granted on arrival. No lock is asked for afterwards.
    void SendUnlockDevice();

public slots:
    void Stop();
    void RecvPacket(RemoteSession* session);

signals:
    void SendProcessBack(int percent);
    void SendStatusBack(int code);
    // Why the send failed where its code leaves it open; before the code.
    void SendFault(QString cause);

protected:
    void run() override;

private:
    bool BuildFileMap();
    void AskLock();
    void Post(const std::vector<uint8_t>& command);
    void Post(uint32_t command);
    void End(int code);
    void FailAndUnlock(int code);
    void NextFile();
    void SendBlock();
    void Handle(const Vl::Wire::VTunnelView& answer);

    QString id_;
    std::string card_;  // the id as the wire carries it
    QString folder_;
    QString remote_path_;
    qint64 total_ = 0;
    qint64 listed_ = 0;
    VSendProgress progress_;
    // What is still to send: local path and name on the card, in send order.
    QList<QPair<QString, QString>> files_;
    QSet<QString> video_paths_;  // the program's videos among them
    QString part_file_;
    QStringList card_videos_;
    QStringList to_remove_;
    QString current_name_;
    QString current_path_;
    quint32 block_ = 0;
    std::unique_ptr<QFile> file_;
    quint32 crc_ = 0xFFFFFFFFu;
    RemoteSession* session_ = nullptr;
    QByteArray digest_;               // 16 hex characters of the local screen file's MD5
    QByteArray fingerprint_;          // of every file to send (VRelayCuts)
    bool recorded_ = false;           // the card's folder holds files of this program alone
    std::atomic<bool> ended_{false};  // also set by run() when the file list fails
    // Owner's thread only.
    bool asked_ = false;   // the lock was asked for and not refused or released
    bool closed_ = false;  // unlocked: nothing more is asked of the card
};
