// The card's side of a program send through the relay: the file commands a
// PC sends in tunnel messages, one answer each.
//
// A send works in the staging folder of the direct transfer, under the same
// one-writer lock as the direct transfer and the stick copy: while one of
// them writes, the PC's lock request is answered busy. The lock opens the
// folder: one left by a cut relay send (marked by a hidden file) is taken as
// it is, so the next send resumes in it; otherwise it starts as a copy of
// the program folder. Files are always created anew there, never written
// through a hard link into the playing program. SendFinish swaps the staging
// folder in; a send that ends without it leaves the playing program alone.
//
// A file being written has a progress file beside it ("<name>.vorel.bak"),
// one byte per block written, so that a cut send can resume it.
//
// The lock names no holder, so it must not outlive its send: it goes when
// the PC unlocks, when the relay link drops, and when no request has come
// for kLockSilenceSeconds (setting "relay_lock_silence_seconds"), counted in
// the loop's one-second ticks. A PC gives up on a request after 60 s and
// then unlocks; twice that is past any send still alive, since a live send
// always has one request or answer on its way. A refused lock request is no
// sign of the holder: a second PC asking again and again must not keep a
// dead one's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server.h"
#include "vl/card/staging.h"
#include "vl/wire/relay.h"

class VRemoteFiles {
public:
    explicit VRemoteFiles(VServerContext& server) : server_(server) {}
    ~VRemoteFiles();
    VRemoteFiles(const VRemoteFiles&) = delete;
    VRemoteFiles& operator=(const VRemoteFiles&) = delete;

    // Serves one tunnel request; the answer to send (empty: none).
    std::vector<uint8_t> Dispatch(const Vl::Wire::VTunnelView& request);
    // True while a PC holds the lock, or its finished send waits on the disk.
    bool Locked() const { return locked_ || finishing_; }
    // True while the finished send's swap and flush are under way: the next
    // requests wait for them.
    bool Waiting() const { return finishing_; }
    // The relay link ended: the lock goes, as if the PC had unlocked.
    void LinkLost();
    // One second of the loop's tick while locked.
    void LockTick();

    static constexpr int kLockSilenceSeconds = Vl::Wire::kRelayLockSilenceSeconds;

    // At start-up: a staging folder that a server which died mid-transfer
    // left behind is removed, unless a cut relay send marked it to resume.
    static void DropCutTransfers();

private:
    std::vector<uint8_t> Serve(const Vl::Wire::VTunnelView& request);
    std::string OwnId() const;
    std::vector<uint8_t> Malformed(uint32_t command);
    std::vector<uint8_t> AskLock();
    std::vector<uint8_t> FileMd5(const Vl::Wire::VTunnelView& r);
    std::vector<uint8_t> CleanProgram();
    std::vector<uint8_t> FileList();
    std::vector<uint8_t> FillTable(const Vl::Wire::VTunnelView& r);
    std::vector<uint8_t> OpenFile(const Vl::Wire::VTunnelView& r, bool resume);
    std::vector<uint8_t> CloseFile(const Vl::Wire::VTunnelView& r);
    std::vector<uint8_t> RemoveFiles(const Vl::Wire::VTunnelView& r);
    std::vector<uint8_t> FileData(const Vl::Wire::VTunnelView& r);
    std::vector<uint8_t> SendFinish(const Vl::Wire::VTunnelView& r);
    // stick: the folder that send went to.
    void Finished(bool ok, const std::vector<uint8_t>& answer, unsigned link, bool stick);
    std::vector<uint8_t> VideoNames();
    std::vector<uint8_t> RemoveNotVideo();
    void Unlock();

    // Takes the one-writer lock that the direct transfer and the stick copy
    // share, and keeps it until the send swaps its folder in or ends.
    bool OpenStaging();
    // Lets the lock go, leaving the staging folder for a resumed send.
    void CloseStaging();
    int StagingFd() const { return folder_ && folder_->IsOpen() ? folder_->fd() : -1; }
    void ListStaging();
    // Cuts the part file and its progress file to the blocks both hold.
    void TrimPartFile(const std::string& name);
    // Opens name below the staging folder; -1 when the name is not a plain
    // relative one or the file cannot be opened.
    int OpenBeneath(const std::string& name, int flags, bool createFolders = false);
    bool RemoveBeneath(const std::string& name);
    void CloseFilePair();
    void CloseReader();
    // Drops the file being written and its progress file.
    void DropFile();
    std::string LiveFolder() const;

    VServerContext& server_;
    bool locked_ = false;
    bool finished_ = false;
    bool finishing_ = false;
    int silentSeconds_ = 0;  // ticks since the lock's holder was last heard
    unsigned links_ = 0;     // links lost so far: an answer for a lost link is not sent
    uint8_t stick_ = 0;      // the stick state at the lock
    std::string live_;       // the program folder of this send
    std::unique_ptr<Vl::Card::VStagedFolder> folder_;
    int file_ = -1;
    int bak_ = -1;
    std::string fileName_;  // relative name of the file being written
    uint32_t crc_ = 0xFFFFFFFFu;
    uint32_t nextBlock_ = 0;
    int reader_ = -1;  // a progress file being read
    std::string readerName_;
    std::vector<std::string> programFiles_;
    std::vector<std::string> videoFiles_;
    std::string partFile_;
};
