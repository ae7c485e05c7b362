// One direct program send: the connection to the card, the file list and the
// transfer routine that runs in the send's own thread.
#pragma once

#include "vfilelockvector.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class VSessionManager;
class VTransferThread;
namespace Vl {
class VClock;
class VClockTimer;
}  // namespace Vl
class VProtocolSession;

typedef QStringList SendFileList;
typedef QHash<QString, QString> VideoNameTable;

// The packet, when it is an "ft" packet of a type we know and the command is
// in range (the command is not compared with the packet's own); else null.
const char* CheckProtocolHeader(const char* packet, quint8 command);

// The file list of a send folder: the screen's videos first (full paths,
// with their names on the card in videos), then every file of the folder,
// breadth first, relative to the folder. The total is read from
// "config.qvx" or counted and recorded there; listed, when given, gets the
// bytes the listed files hold now (the recorded total misses files the
// folder gained since). False when the folder or its screen file cannot be
// used.
bool BuildSendFileList(const QString& folder, SendFileList* files, VideoNameTable* videos, qint64* total,
                       qint64* listed = nullptr);

// Percent of a send's bytes gone out, counted against the larger of the
// recorded total and the bytes listed, so that a folder that gained files
// since its total was recorded still ends at 100; a file that grows while
// it is read holds the count at 100, never above.
class VSendProgress {
public:
    explicit VSendProgress(qint64 recorded = 0, qint64 listed = 0)
        : total_(qMax(qMax(recorded, listed), qint64(1))) {}
    // n more bytes went out: the new percent when it grew, else -1.
    int Add(qint64 n);
    qint64 sent() const { return sent_; }

private:
    qint64 total_;
    qint64 sent_ = 0;
    int last_ = 0;
};

// The socket of one send. Close() may be called from another thread while the
// transfer thread is blocked on the socket: it shuts the connection down,
// which wakes the blocked call; the descriptor itself is released by the
// transfer thread (Release) or by the destructor.
class VTransferSocket {
public:
    VTransferSocket() = default;
    ~VTransferSocket();

    void SetMultiplexed(bool multiplexed) { multiplexed_ = multiplexed; }
    void SetAddress(quint32 card_ip, int port, quint32 local_ip);
    bool Open();
    // 1 local socket failure, 2 log-in refused, 3 other failure, 4 connected (and logged in),
    // 5 connection refused twice
    int LogIn();
    int Send(const char* data, int n);  // bytes of data sent, -1 on failure
    int Recv(char* buffer, int n);
    void Close();
    void Release();
    int port() const { return port_; }
    // Called when the card is waited on afresh: before each connect and
    // send, and after each receive that brought bytes.
    void SetOnActive(std::function<void()> on_active) { on_active_ = std::move(on_active); }

private:
    int Connect();  // 0 connected, 1 refused, 2 other failure
    void Active() const;

    std::atomic<int> fd_{-1};
    std::atomic<bool> closed_{false};
    int port_ = 0;
    quint32 card_ip_ = 0;
    quint32 local_ip_ = 0;
    bool multiplexed_ = false;
    std::function<void()> on_active_;
};

class VDataTransfer : public QObject {
    Q_OBJECT
public:
    VDataTransfer(VSessionManager* owner, VProtocolSession* session);
    ~VDataTransfer() override;

    int ConnectToDevice(quint32 card_ip, int port, quint32 local_ip, bool multiplexed);
    // A packet in buffer (its length word tells how much), or a whole encoded one.
    bool SendPacket(const char* packet);
    bool SendPacket(const std::vector<uint8_t>& packet);
    bool ReadPacket(char* buffer, int capacity);
    void Close();
    void Release();

private:
    VSessionManager* owner_;
    VProtocolSession* session_;
    VTransferSocket socket_;
};

class VProtocolSession : public QObject {
    Q_OBJECT
public:
    explicit VProtocolSession(VSessionManager* owner);
    ~VProtocolSession() override;

    void LoadDeviceAddress(const QString& id);
    // What LoadDeviceAddress finds in the device table (addresses in host order).
    void SetDeviceAddress(quint32 card_ip, quint32 local_ip, int port, bool multiplexed);
    void SetFilePath(const QString& localPath, const QString& remotePath);
    void SetThread(VTransferThread* thread) { thread_ = thread; }
    VTransferThread* thread() const { return thread_; }
    bool StartTransfer() { return true; }
    void Transfer();
    char* GetCommandPacket(char* buffer, quint8 command);
    // Ends the send: closes the connection and reports code 11.
    void Stop();
    // Ends the send without reporting anything (the caller has gone).
    void Abandon();
    void CloseTransfer();
    bool GetFileInfo(const char* localPath, const char* remotePath);

    // The clock the waits on the card run on (the system's when null), for
    // the sessions made afterwards; a session's own thread (the one that
    // made it) runs its timer.
    static void SetClock(Vl::VClock* clock);
    // The card is waited on afresh (it took bytes, or sent some): it has
    // the wait in force from now.
    void Touch();

    // What the send found and built; for callers that inspect a session.
    quint32 card_ip() const { return card_ip_; }
    quint32 local_ip() const { return local_ip_; }
    int port() const { return port_; }
    bool multiplexed() const { return multiplexed_; }
    const SendFileList& file_list() const { return files_; }
    const VideoNameTable& video_names() const { return videos_; }
    qint64 total_size() const { return total_; }

signals:
    void SetProcess(int percent);
    void SendProcessInfo(QString text);
    // The card said nothing for ms: the send is given up (before its result).
    void Silent(int ms);
    // Why the send fails, in the user's words (VLinkFault), where its
    // result alone leaves it open: a file to send that cannot be read here,
    // a program the card did not take, a connection the card ended while
    // the files went. Comes before the result.
    void Fault(QString cause);
    void SendResult(int code);

private:
    // Reports code once per send; false when a result was reported already.
    bool Report(int code, const char* text = nullptr);
    // The cause of a connection the card ended in the middle of a transfer.
    void BrokenCause();
    // Reports a connection that ended during the files (7), saying so.
    bool Broke(const char* text);
    void Text(const char* text);
    int Handshake(char* buffer, quint8 command, quint8 answer, bool* declined = nullptr);
    bool VideoCheck(char* buffer);
    int SendFiles(char* buffer);
    // From now on the card has ms to take our bytes or answer, each time
    // it is waited on; 0 ends the waiting.
    void Await(int ms);

    VSessionManager* owner_;
    quint32 card_ip_ = 0xFFFFFFFF;
    quint32 local_ip_ = 0xFFFFFFFF;
    int port_ = 0;
    bool multiplexed_ = false;
    QByteArray local_path_;
    QByteArray remote_path_;
    qint64 total_ = 0;
    qint64 listed_ = 0;  // bytes of the listed files when listed
    SendFileList files_;
    VideoNameTable videos_;
    std::unique_ptr<VDataTransfer> transport_;
    VTransferThread* thread_ = nullptr;
    std::atomic<bool> reported_{false};
    std::atomic<bool> stopped_{false};
    Vl::VClockTimer* watch_ = nullptr;
    std::atomic<int> wait_ms_{0};
    std::atomic<int> silent_ms_{0};  // the card was silent this long: the send was given up
    std::atomic<bool> rearm_queued_{false};
    qint64 sent_ = 0;     // file bytes sent so far
    QString unreadable_;  // the file that could not be read, for the report
    bool unreadable_video_ = false;
};
