// Program transfer: the card's side of the "ft" packets on a sub-type-0
// session.
//
// Files are received into a staging folder beside the program folder
// ("<folder>.recv"), which starts as a hard-linked copy of the program
// folder, so the video check sees the videos the card holds. Only a
// completed transfer (command 9) swaps the staging folder in; a failed or
// cut transfer leaves the program folder as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server.h"
#include "vl/card/staging.h"
#include "vl/wire/transfer.h"

// The open target file.
class VIoBuffer {
public:
    ~VIoBuffer() { Close(); }
    // Opens name (relative, already checked) below dirfd for writing,
    // creating it anew; symbolic links are never followed.
    bool Open(int dirfd, const std::string& name);
    // Bytes written; fewer than len leave the system's reason in error().
    long Write(const uint8_t* data, size_t len);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

class VWorkThread {
public:
    explicit VWorkThread(VServerContext& ctx) : ctx_(ctx) {}
    VWorkThread(const VWorkThread&) = delete;
    VWorkThread& operator=(const VWorkThread&) = delete;

    void LogIn(SocketSession& session);
    SessionResult DisposePacket(SocketSession& session);
    void LogOut(SocketSession& session);
    // True while a transfer session is logged in, or its end waits on the
    // disk.
    bool Busy() const { return owner_ != nullptr || flushing_; }

    // Where this session's program goes: the card's program folder, or the
    // stick's while a usable stick is in (decided at log-in).
    std::string TargetFolder() const;
    // A name from the PC as the log shows it: in the target folder.
    std::string Shown(const std::string& name) const;

private:
    SessionResult DisposeCommand(const Vl::Wire::VDataPacketView& packet);
    bool SendAnswer(const std::vector<uint8_t>& answer);
    std::vector<uint8_t> GetPacket(uint8_t code);
    bool FileBegin(const uint8_t* payload, size_t length);
    void CheckVideoRepeatStart();
    void CheckVideoRepeat(const uint8_t* names, size_t length);
    void CheckVideoRepeatEnd();
    // Command 9: the program folder swapped in and flushed off the loop;
    // answer 10 once that is done. The session's next messages wait.
    // A refused program is answered before its files go.
    void Complete(SocketSession& session);
    void AnswerComplete(bool ok);
    void Completed(bool ok);
    // The handshake's staging folder, once the disk is free; answers it
    // with status 0 when there is none.
    void OpenForHandshake(SocketSession* session);
    // What log-out does once nothing waits on the disk any more.
    void EndSession();
    bool OpenStaging();
    void DropStaging();
    int StagingFd() const;  // -1 without a staging folder

    VServerContext& ctx_;
    SocketSession* owner_ = nullptr;
    uint8_t status_ = 0;
    uint8_t tag_[Vl::Wire::kSessionTagLength] = {};
    bool complete_ = false;
    bool stick_ = false;
    bool flushing_ = false;                             // command 9's swap and flush are under way
    bool endPending_ = false;                           // the session ended meanwhile: log-out waits for them
    bool answered_ = false;                             // command 9 is answered
    std::unique_ptr<Vl::Card::VStagedFolder> staging_;  // where files go while receiving
    std::vector<std::string> videos_;
    std::vector<std::string> confirmed_;
    std::vector<std::string> matches_;
    VIoBuffer file_;
    std::string fileName_;  // as command 21 named the open file
    int files_ = 0;         // opened since log-in
    long long bytes_ = 0;   // written since log-in
};
