#include "transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "player_link.h"
#include "program_folder.h"
#include "disk_worker.h"
#include "session.h"
#include "system_env.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "vl/card/screencheck.h"
#include "vl/card/staging.h"
#include "vl/wire/dravo.h"
#include "vl/wire/session.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;
using Vl::Card::VStagedFolder;

namespace {

constexpr size_t kMaxNameLength = 200;

}  // namespace

// ---- VIoBuffer ----

bool VIoBuffer::Open(int dirfd, const std::string& name) {
    Close();
    // A hard-linked file still belongs to the program folder: replace it
    // instead of writing through the link.
    unlinkat(dirfd, name.c_str(), 0);
    fd_ = openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

long VIoBuffer::Write(const uint8_t* data, size_t len) {
    error_ = EBADF;
    if (fd_ < 0)
        return 0;
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd_, data + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = errno;
            break;
        }
        done += size_t(n);
    }
    return long(done);
}

void VIoBuffer::Close() {
    if (fd_ >= 0) {
        // Start putting the file on disk now, without waiting: the flush
        // that ends the transfer then finds little left to write, and the
        // loop stops that much shorter.
        sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        close(fd_);
        fd_ = -1;
    }
}

// ---- VWorkThread ----

std::string VWorkThread::Shown(const std::string& name) const {
    const size_t from = name.find_first_not_of('/');
    return TargetFolder() + "/" + (from == std::string::npos ? std::string() : name.substr(from));
}

std::string VWorkThread::TargetFolder() const {
    return VCardRoot::Path(stick_ ? kStickFolder : kFactoryFolder);
}

bool VWorkThread::OpenStaging() {
    DropStaging();
    staging_.reset(new VStagedFolder(TargetFolder()));
    return staging_->Open(true);
}

void VWorkThread::DropStaging() {
    file_.Close();
    if (!staging_)
        return;
    // A long text's thousands of pages take a while to remove: off the loop,
    // which meanwhile answers the PC and the player. The folder stays locked
    // until they are gone; a new transfer's handshake waits for that.
    std::shared_ptr<VStagedFolder> gone(std::move(staging_));
    RunOnDisk(
        ctx_.disk.get(),
        [gone] {
            gone->Drop();
            return true;
        },
        [](bool) {});
}

int VWorkThread::StagingFd() const { return staging_ && staging_->IsOpen() ? staging_->fd() : -1; }

void VWorkThread::LogIn(SocketSession& session) {
    VL_LOG("%s", "");
    owner_ = &session;
    complete_ = false;
    int space = CheckIsUDiskCard(ctx_.backends);
    ctx_.status.uDiskSize = space;
    ctx_.status.uDiskConnectFlag = space != 0;
    stick_ = space != 0;
    videos_.clear();
    confirmed_.clear();
    matches_.clear();
    files_ = 0;
    bytes_ = 0;
    answered_ = false;
    // Files may come without a handshake. The folder is free once the disk
    // is done with what went before (an earlier send's files being removed).
    RunAfterDisk(ctx_.disk.get(), [this, s = &session] {
        if (s == owner_ && StagingFd() < 0 && !OpenStaging())
            VL_LOG("no staging folder for %s: %s, errno: %d.\n", TargetFolder().c_str(), strerror(errno),
                   errno);
    });
    SendMessageToDravo(ctx_, DravoMessage::Short(SD_CMD_RECV_PROGRAM).Encode());
    VL_LOG("send message to dravo, SD_CMD_RECV_PROGRAM: %d\n", 1);
}

void VWorkThread::LogOut(SocketSession& session) {
    VL_LOG("%s", "");
    if (&session != owner_)
        return;
    file_.Close();
    owner_ = nullptr;
    // The player hears of the end only once the folder it reloads is in place.
    if (flushing_)
        endPending_ = true;
    else
        EndSession();
}

void VWorkThread::EndSession() {
    if (!complete_ && files_ > 0)
        VL_LOG("transfer ended after %d files, %lld bytes: %s kept\n", files_, bytes_,
               TargetFolder().c_str());
    if (!complete_ && stick_)
        VL_LOG("rm -r /home/root/usb_dev/vorel/*");
    // An unfinished transfer is dropped; the program folder stays as it was.
    DropStaging();
    TellPlayerReceiveEnd(ctx_, stick_);
    stick_ = false;
}

void VWorkThread::Complete(SocketSession& session) {
    if (!staging_ || !staging_->IsOpen()) {
        // Asked again: the program went in, or was refused, already.
        status_ = complete_ ? 1 : 0;
        if (!SendAnswer(GetPacket(kCmdCompleteBack)))
            MarkClosing(session, "answer not sent");
        return;
    }
    VL_LOG("received %d files, %lld bytes for %s\n", files_, bytes_, TargetFolder().c_str());
    flushing_ = true;
    answered_ = false;
    session.held = true;
    std::shared_ptr<VStagedFolder> staging(std::move(staging_));
    const std::string logo = VCardRoot::Path("/boot/disp.bin");
    PlaceReceived(
        ctx_.disk.get(), staging,
        [logo] {
            // The old boot logo goes only with a whole new program: a send
            // that is cut keeps the program and the logo it had.
            unlink(logo.c_str());
            sync();
            return true;
        },
        [this] { AnswerComplete(false); }, [this](bool ok) { Completed(ok); });
}

void VWorkThread::AnswerComplete(bool ok) {
    if (answered_ || !owner_)
        return;
    answered_ = true;
    owner_->held = false;
    // Status 0: the card did not take the program; the one it had plays on.
    status_ = ok ? 1 : 0;
    if (!ok)
        VL_LOG("program not taken: answered\n");
    if (!SendAnswer(GetPacket(kCmdCompleteBack)))
        MarkClosing(*owner_, "answer not sent");
}

void VWorkThread::Completed(bool ok) {
    flushing_ = false;
    if (ok)
        complete_ = true;
    if (endPending_) {
        endPending_ = false;
        EndSession();
        return;
    }
    AnswerComplete(ok);
}

void VWorkThread::OpenForHandshake(SocketSession* session) {
    if (session != owner_)
        return;  // the session ended meanwhile
    session->held = false;
    status_ = 1;
    if (StagingFd() < 0 && !OpenStaging()) {
        // Answered, so that the PC says the card cannot take a program now
        // rather than that the connection failed.
        const int err = errno;
        NoteRefusal("no staging folder for %s: %s, errno: %d.", TargetFolder().c_str(), strerror(err), err);
        DropStaging();
        status_ = 0;
    }
    if (!SendAnswer(GetPacket(kCmdHandshakeBack)))
        MarkClosing(*session, "answer not sent");
}

SessionResult VWorkThread::DisposePacket(SocketSession& session) {
    const uint8_t* msg = reinterpret_cast<const uint8_t*>(session.data());
    uint32_t msgLen = 0;
    PeekSessionLength(msg, size_t(session.remain), &msgLen);
    if (msgLen > uint32_t(session.remain) || msgLen < kSessionPrefixLength + kProtocolHeaderLength)
        return SessionResult::kClose;
    const uint8_t* packet = msg + 8;
    const size_t packetLen = msgLen - 8;
    VDataPacketView view;
    // The packet must fill its message exactly: ph_length is what bounds
    // every read below.
    if (!DecodeDataPacket(packet, packetLen, &view) || view.header.ph_length != packetLen)
        return SessionResult::kClose;
    if (view.header.ph_types == kPacketCommand)
        return DisposeCommand(view);

    long written = file_.Write(view.payload, view.payload_length);
    if (written > 0)
        bytes_ += written;
    if (written < long(view.payload_length)) {
        // The PC hears only that the session ended: the card's log keeps why.
        const std::string shown = Shown(file_.IsOpen() ? fileName_ : std::string());
        NoteRefusal("write %s: %s, errno: %d.", shown.c_str(), strerror(file_.error()), file_.error());
        file_.Close();
        return SessionResult::kClose;
    }
    if (stick_ && ctx_.status.uDiskConnectFlag == 0) {
        VL_LOG("u disk remove .\n\n\n");
        return SessionResult::kClose;
    }
    return SessionResult::kKeep;
}

std::vector<uint8_t> VWorkThread::GetPacket(uint8_t code) {
    std::vector<uint8_t> out;
    switch (code) {
    case kCmdHandshakeBack:
    case kCmdReadyBack:
    case kCmdCompleteBack:
    case kCmdEndSessionBack:
        out = EncodeStatusAnswer(code, status_);
        break;
    case kCmdRetransmitBack:
        out = EncodeRetransmitAnswer(tag_);
        break;
    case kCmdVideoCheckBack:
        for (const std::string& n : matches_)
            VL_LOG("filelens: %d\n", int(n.size() + 1));
        out = EncodeVideoCheckAnswer(matches_);
        VL_LOG("packet lens: %d, size: %d\n", int(out.size()), int(out.size()) - 16);
        break;
    default:
        out.resize(kProtocolHeaderLength);
        VProtocolHeader().Encode(out.data());
        break;
    }
    status_ = 0;
    return out;
}

bool VWorkThread::SendAnswer(const std::vector<uint8_t>& answer) {
    if (!owner_ || !QueueSend(*owner_, answer.data(), answer.size())) {
        VL_LOG("send answer: %s, errno: %d.\n", strerror(errno), errno);
        return false;
    }
    return true;
}

SessionResult VWorkThread::DisposeCommand(const VDataPacketView& p) {
    const SessionResult kClose = SessionResult::kClose, kKeep = SessionResult::kKeep;
    // A long text's thousands of pages would log two lines each: the
    // files are counted instead, and the count logged at the end.
    if (p.command != kCmdFileBegin && p.command != kCmdFileEnd)
        VL_LOG("work_thread.cpp, type: %d\n", int(p.command));
    uint8_t answer = 0;
    switch (p.command) {
    case kCmdHandshake:
        if (p.payload_length >= kSessionTagLength)
            std::memcpy(tag_, p.payload, kSessionTagLength);
        complete_ = false;
        if (StagingFd() < 0 && owner_) {
            // The folder is free once the disk is done with what went
            // before (a refused program's files still being removed).
            owner_->held = true;
            RunAfterDisk(ctx_.disk.get(), [this, session = owner_] { OpenForHandshake(session); });
            return kKeep;
        }
        status_ = 1;
        answer = kCmdHandshakeBack;
        break;
    case kCmdAskReady:
        status_ = 1;
        answer = kCmdReadyBack;
        break;
    case kCmdAskComplete:
        VL_LOG("recv file ok.");
        file_.Close();
        if (owner_)
            Complete(*owner_);
        return kKeep;
    case kCmdAskRetransmit:
        answer = kCmdRetransmitBack;
        break;
    case kCmdEndSession:
        status_ = 0;
        answer = kCmdEndSessionBack;
        break;
    case kCmdFileBegin:
        return FileBegin(p.payload, p.payload_length) ? kKeep : kClose;
    case kCmdFileEnd:
        file_.Close();
        return kKeep;
    case kCmdVideoCheckStart:
        CheckVideoRepeatStart();
        return kKeep;
    case kCmdVideoCheckQuery:
        CheckVideoRepeat(p.payload, p.payload_length);
        answer = kCmdVideoCheckBack;
        break;
    case kCmdVideoCheckEnd:
        CheckVideoRepeatEnd();
        return kKeep;
    default:
        answer = 0;  // bare header
        break;
    }
    return SendAnswer(GetPacket(answer)) ? kKeep : kClose;
}

bool VWorkThread::FileBegin(const uint8_t* payload, size_t length) {
    file_.Close();  // the previous file, if the PC did not end it
    size_t n = 0;
    while (n < length && n < kMaxNameLength && payload[n] != 0)
        ++n;
    const std::string name(reinterpret_cast<const char*>(payload), n);
    const std::string shown = Shown(name);
    std::vector<std::string> parts;
    if (StagingFd() < 0 || !SplitName(name, &parts)) {
        NoteRefusal("%s: %s, errno: %d.", shown.c_str(), strerror(EACCES), EACCES);
        VL_LOG("%s: %s.\n", shown.c_str(), strerror(EACCES));
        return false;
    }
    int dir = OpenParentBeneath(StagingFd(), parts, true);
    bool ok = dir >= 0 && file_.Open(dir, parts.back());
    fileName_ = name;
    int err = errno;
    if (dir >= 0)
        close(dir);
    if (!ok) {
        NoteRefusal("%s: %s, errno: %d.", shown.c_str(), strerror(err), err);
        VL_LOG("%s: %s.\n", shown.c_str(), strerror(err));
    } else {
        ++files_;
    }
    return ok;
}

void VWorkThread::CheckVideoRepeatStart() {
    if (StagingFd() < 0)
        return;
    int dup = fcntl(StagingFd(), F_DUPFD_CLOEXEC, 0);
    DIR* d = fdopendir(dup);
    if (!d) {
        close(dup);
        return;
    }
    rewinddir(d);
    videos_.clear();
    confirmed_.clear();
    std::vector<std::string> removal;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        bool isDir = fstatat(StagingFd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        if (!isDir && std::strstr(e->d_name, ".mp4"))
            videos_.push_back(e->d_name);
        else
            removal.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string& n : removal)
        Vl::Card::RemoveEntryAt(StagingFd(), n.c_str());
    for (const std::string& v : videos_)
        VL_LOG("%s", v.c_str());
}

void VWorkThread::CheckVideoRepeat(const uint8_t* names, size_t length) {
    matches_.clear();
    for (const std::string& name : ParseNameList(names, length)) {
        if (std::find(videos_.begin(), videos_.end(), name) != videos_.end()) {
            matches_.push_back(name);
            confirmed_.push_back(name);
            VL_LOG("%s", name.c_str());
        }
    }
}

void VWorkThread::CheckVideoRepeatEnd() {
    if (videos_.empty() || StagingFd() < 0)
        return;
    for (const std::string& v : videos_)
        if (!v.empty() && std::find(confirmed_.begin(), confirmed_.end(), v) == confirmed_.end())
            Vl::Card::RemoveEntryAt(StagingFd(), v.c_str());
}
