#include "remote_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "disk_worker.h"
#include "player_link.h"
#include "program_folder.h"
#include "relay_client.h"
#include "transfer.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "vl/card/screencheck.h"
#include "vl/wire/dravo.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;

namespace {

const char kBakSuffix[] = ".vorel.bak";
// Marks a staging folder that a relay send works in; hidden, so never listed.
const char kRelayMark[] = ".vorel.relay";
constexpr uint32_t kBlock = 8192;

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Suffix(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Plain relative names only: no leading "/", no "..".
bool SplitRelative(const std::string& name, std::vector<std::string>* parts) {
    return !name.empty() && name[0] != '/' && SplitName(name, parts);
}

bool WriteAll(int fd, const uint8_t* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A descriptor of its own for reading a folder: a duplicate would share the
// read position with the original.
int ReopenDir(int fd) { return fd < 0 ? -1 : openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void CloseFd(int* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// The request's name field, 255 bytes, as the answer echoes it (zeros where
// the request is shorter).
void NameField(const VTunnelView& r, uint8_t out[kTunNameField]) {
    std::memset(out, 0, kTunNameField);
    if (r.packetBytes > kTunName)
        std::memcpy(out, r.packet + kTunName, std::min(kTunNameField, r.packetBytes - kTunName));
}

// A copy of a hard-linked file, so that appending to it leaves the other
// names of the file alone.
bool BreakLink(int dir, const std::string& leaf) {
    const std::string tmp = leaf + ".vorel.tmp";
    unlinkat(dir, tmp.c_str(), 0);
    int in = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int out = openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bool ok = in >= 0 && out >= 0;
    uint8_t buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof buf)) > 0)
        ok = WriteAll(out, buf, size_t(n));
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    ok = ok && renameat(dir, tmp.c_str(), dir, leaf.c_str()) == 0;
    if (!ok)
        unlinkat(dir, tmp.c_str(), 0);
    return ok;
}

}  // namespace

VRemoteFiles::~VRemoteFiles() {
    CloseFilePair();
    CloseReader();
    CloseStaging();
}

std::string VRemoteFiles::OwnId() const { return server_.device.IdText(); }

std::string VRemoteFiles::LiveFolder() const {
    return VCardRoot::Path(stick_ ? kStickFolder : kFactoryFolder);
}

namespace {

// The tick of a held relay lock.
void RelayLockTick(VServerContext& server) {
    if (server.relay)
        server.relay->files->LockTick();
}

int LockSilenceSeconds() {
    return Vl::Card::VCardConfig::GetInt("relay_lock_silence_seconds", VRemoteFiles::kLockSilenceSeconds);
}

}  // namespace

std::vector<uint8_t> VRemoteFiles::Dispatch(const VTunnelView& r) {
    const bool held = locked_;
    std::vector<uint8_t> answer = Serve(r);
    // The holder is heard; a lock request refused is someone else asking.
    if (locked_ && (r.command != kTunAskLock || !held))
        silentSeconds_ = 0;
    return answer;
}

std::vector<uint8_t> VRemoteFiles::Serve(const VTunnelView& r) {
    if (!r.consistent())
        return Malformed(r.command);
    switch (r.command) {
    case kTunAskLock:
        return AskLock();
    case kTunFileMd5:
        return FileMd5(r);
    case kTunCleanProgram:
        return CleanProgram();
    case kTunFileList:
        return FileList();
    case kTunFillTable:
        return FillTable(r);
    case kTunCreateFile:
        return OpenFile(r, false);
    case kTunOpenAndSeek:
        return OpenFile(r, true);
    case kTunCloseFile:
        return CloseFile(r);
    case kTunRemoveFiles:
        return RemoveFiles(r);
    case kTunFileData:
        return FileData(r);
    case kTunSendFinish:
        return SendFinish(r);
    case kTunVideoNames:
        return VideoNames();
    case kTunRemoveNotVideo:
        return RemoveNotVideo();
    case kTunUnlock:
        Unlock();
        return {};
    default:
        VL_LOG("type: %d\n", int(r.command));
        return {};
    }
}

// A request whose lengths do not add up: refused where the answer has a
// status, otherwise not answered.
std::vector<uint8_t> VRemoteFiles::Malformed(uint32_t command) {
    VL_LOG("type %d: length does not match its message\n", int(command));
    const uint8_t noName[kTunNameField] = {};
    switch (command) {
    case kTunCleanProgram:
        return EncodeTunnelStatus(OwnId(), kTunCleanProgramBack, 2);
    case kTunRemoveFiles:
        return EncodeTunnelStatus(OwnId(), kTunRemoveFilesBack, 2);
    case kTunCreateFile:
    case kTunOpenAndSeek:
        return EncodeTunnelNamedU32(OwnId(), kTunOpenFileBack, noName, 2);
    case kTunFileData:
        return EncodeTunnelDataBack(OwnId(), 2);
    default:
        return {};
    }
}

// ---- the lock and the folder ----

bool VRemoteFiles::OpenStaging() {
    CloseStaging();
    live_ = LiveFolder();
    folder_.reset(new Vl::Card::VStagedFolder(live_));
    if (folder_->Resume() && faccessat(StagingFd(), kRelayMark, F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        return true;  // what a cut send left: resume in it
    if (!folder_->Open(true)) {
        folder_.reset();
        return false;
    }
    int mark = openat(StagingFd(), kRelayMark, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    CloseFd(&mark);
    return true;
}

void VRemoteFiles::DropCutTransfers() {
    for (const char* folder : {kFactoryFolder, kStickFolder}) {
        Vl::Card::VStagedFolder staged(VCardRoot::Path(folder));
        struct stat st;
        // A writer that holds the lock (a stick copy) is still at work.
        if (lstat(staged.staging().c_str(), &st) != 0 || !staged.Resume())
            continue;
        if (faccessat(staged.fd(), kRelayMark, F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
            staged.Keep();
            continue;
        }
        VL_LOG("removing the half-received program %s\n", staged.staging().c_str());
        staged.Drop();
    }
}

void VRemoteFiles::CloseStaging() {
    if (folder_)
        folder_->Keep();
    folder_.reset();
}

void VRemoteFiles::ListStaging() {
    programFiles_.clear();
    videoFiles_.clear();
    partFile_.clear();
    if (StagingFd() < 0)
        return;
    std::vector<std::string> parts;
    std::deque<std::string> queue{std::string()};
    while (!queue.empty()) {
        const std::string rel = queue.front();
        queue.pop_front();
        int fd = rel.empty() ? ReopenDir(StagingFd()) : OpenBeneath(rel + "/.", O_RDONLY | O_DIRECTORY);
        DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!d) {
            CloseFd(&fd);
            continue;
        }
        struct Entry {
            std::string name;
            bool dir;
        };
        std::vector<Entry> entries;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
                entries.push_back({e->d_name, S_ISDIR(st.st_mode)});
        }
        closedir(d);
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            const std::string sa = Suffix(a.name), sb = Suffix(b.name);
            return sa != sb ? sa > sb : a.name > b.name;
        });
        for (const Entry& e : entries) {
            const std::string name = rel.empty() ? e.name : rel + "/" + e.name;
            if (e.dir)
                queue.push_back(name);
            else
                parts.push_back(name);
        }
    }
    // Files with a progress file are incomplete: the last one found is the
    // one a send resumes, the others are dropped.
    std::vector<std::string> partial;
    for (const std::string& n : parts)
        if (EndsWith(n, kBakSuffix))
            partial.push_back(n.substr(0, n.size() - std::strlen(kBakSuffix)));
    if (!partial.empty())
        partFile_ = partial.back();
    for (size_t i = 0; i + 1 < partial.size(); ++i) {
        RemoveBeneath(partial[i]);
        RemoveBeneath(partial[i] + kBakSuffix);
    }
    for (const std::string& n : parts) {
        if (EndsWith(n, kBakSuffix) || std::find(partial.begin(), partial.end(), n) != partial.end())
            continue;
        programFiles_.push_back(n);
        if (n.find(".mp4") != std::string::npos)
            videoFiles_.push_back(n);
    }
}

void VRemoteFiles::TrimPartFile(const std::string& name) {
    int file = OpenBeneath(name, O_WRONLY);
    int bak = OpenBeneath(name + kBakSuffix, O_WRONLY);
    struct stat fs, bs;
    if (file >= 0 && bak >= 0 && fstat(file, &fs) == 0 && fstat(bak, &bs) == 0) {
        const uint64_t blocks = std::min<uint64_t>(uint64_t(bs.st_size), uint64_t(fs.st_size) / kBlock);
        if (ftruncate(file, off_t(blocks * kBlock)) != 0 || ftruncate(bak, off_t(blocks)) != 0)
            VL_LOG("trim %s: %s, errno: %d.\n", name.c_str(), strerror(errno), errno);
    }
    CloseFd(&file);
    CloseFd(&bak);
}

std::vector<uint8_t> VRemoteFiles::AskLock() {
    const uint8_t stick = server_.status.uDiskConnectFlag;
    finished_ = false;
    SendMessageToDravo(server_, DravoMessage::Short(SD_CMD_RECV_PROGRAM).Encode());
    VL_LOG("send message to dravo, SD_CMD_RECV_PROGRAM: %d\n", int(SD_CMD_RECV_PROGRAM));
    VL_LOG("deviceContext->lockFlag: %d\n", int(locked_));
    uint32_t status = 2;
    // A direct transfer keeps its session busy past its swap; the folder's
    // lock covers it and the stick copy while they write.
    if (!locked_ && !server_.transfer->Busy()) {
        CloseReader();
        stick_ = stick;
        if (OpenStaging()) {
            locked_ = true;
        } else if (errno != EWOULDBLOCK) {
            // No folder to receive into (a read-only disk, for one): the
            // lock is granted all the same, so that the PC hears the card
            // refuse its first change, not that another send holds it.
            const int err = errno;
            NoteRefusal("no staging folder for %s: %s, errno: %d.", live_.c_str(), strerror(err), err);
            folder_.reset();
            locked_ = true;
        } else {
            VL_LOG("%s is being written by another: %s, errno: %d.\n", live_.c_str(), strerror(errno), errno);
        }
        if (locked_) {
            status = 1;
            server_.InsertToTick(RelayLockTick);
        }
    }
    if (locked_) {
        ListStaging();
        if (status == 1 && !partFile_.empty())
            TrimPartFile(partFile_);
    }
    return EncodeTunnelStatus(OwnId(), kTunAskLockBack, status);
}

void VRemoteFiles::Unlock() {
    VL_LOG("unlock device");
    const bool wasLocked = locked_;
    locked_ = false;
    server_.RemoveFromTick(RelayLockTick);
    CloseFilePair();
    CloseReader();
    CloseStaging();
    if (wasLocked && !finished_ && !finishing_) {
        // The playing program is untouched: the player goes back to it.
        TellPlayerReceiveEnd(server_, stick_ != 0);
    }
}

void VRemoteFiles::LinkLost() {
    ++links_;
    Unlock();
}

void VRemoteFiles::LockTick() {
    // While the finished send waits on the disk, the PC waits on us.
    if (!locked_ || finishing_) {
        silentSeconds_ = 0;
        return;
    }
    const int bound = LockSilenceSeconds();
    if (++silentSeconds_ < bound)
        return;
    VL_LOG("no relay request for %d s: lock released\n", bound);
    Unlock();
}

// ---- files below the staging folder ----

int VRemoteFiles::OpenBeneath(const std::string& name, int flags, bool createFolders) {
    std::vector<std::string> parts;
    if (StagingFd() < 0 || !SplitRelative(name, &parts))
        return -1;
    int dir = OpenParentBeneath(StagingFd(), parts, createFolders);
    if (dir < 0)
        return -1;
    int fd = openat(dir, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    close(dir);
    return fd;
}

bool VRemoteFiles::RemoveBeneath(const std::string& name) {
    std::vector<std::string> parts;
    if (StagingFd() < 0 || !SplitRelative(name, &parts))
        return false;
    int dir = OpenParentBeneath(StagingFd(), parts, false);
    if (dir < 0)
        return false;
    bool ok = unlinkat(dir, parts.back().c_str(), 0) == 0;
    close(dir);
    return ok;
}

void VRemoteFiles::CloseFilePair() {
    CloseFd(&file_);
    CloseFd(&bak_);
}

void VRemoteFiles::CloseReader() {
    CloseFd(&reader_);
    readerName_.clear();
}

void VRemoteFiles::DropFile() {
    CloseFilePair();
    if (!fileName_.empty()) {
        RemoveBeneath(fileName_);
        RemoveBeneath(fileName_ + kBakSuffix);
    }
    fileName_.clear();
}

// ---- the commands ----

std::vector<uint8_t> VRemoteFiles::FileMd5(const VTunnelView& r) {
    uint8_t field[kTunNameField];
    NameField(r, field);
    uint8_t text[kTunMd5Text] = {};
    std::string name;
    int fd = TunnelNameField(r, kTunName, &name) ? OpenBeneath(name, O_RDONLY) : -1;
    if (fd < 0) {
        VL_LOG("%s can't be opened\n", (live_ + "/" + name).c_str());
    } else {
        md5_ctx md5;
        md5_init(&md5);
        uint8_t buf[1024];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            md5_update(&md5, size_t(n), buf);
        close(fd);
        uint8_t digest[MD5_DIGEST_SIZE];
        md5_digest(&md5, sizeof digest, digest);
        static const char kHex[] = "0123456789abcdef";
        for (size_t i = 0; i < kTunMd5Text / 2; ++i) {
            text[2 * i] = uint8_t(kHex[digest[i] >> 4]);
            text[2 * i + 1] = uint8_t(kHex[digest[i] & 15]);
        }
    }
    return EncodeTunnelNamed(OwnId(), kTunFileMd5Back, field, text, sizeof text);
}

std::vector<uint8_t> VRemoteFiles::CleanProgram() {
    bool ok = locked_ && StagingFd() >= 0;
    if (ok) {
        CloseFilePair();
        CloseReader();
        int dup = ReopenDir(StagingFd());
        DIR* d = dup >= 0 ? fdopendir(dup) : nullptr;
        std::vector<std::string> names;
        while (d) {
            dirent* e = readdir(d);
            if (!e)
                break;
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        }
        if (d)
            closedir(d);
        else
            CloseFd(&dup);
        for (const std::string& n : names)
            ok = RemoveEntry(StagingFd(), n.c_str()) && ok;
    }
    // Without a folder the lock's log line said why already.
    if (ok || StagingFd() < 0)
        VL_LOG("clean %s%s: %s\n", live_.c_str(), kStagingSuffix, ok ? "done" : "refused");
    else
        NoteRefusal("clean %s%s: refused", live_.c_str(), kStagingSuffix);
    return EncodeTunnelStatus(OwnId(), kTunCleanProgramBack, ok ? 1 : 2);
}

std::vector<uint8_t> VRemoteFiles::FileList() {
    if (!programFiles_.empty())
        return EncodeTunnelFileList(OwnId(), &programFiles_);
    if (!partFile_.empty()) {
        std::vector<uint8_t> out = EncodeTunnelPartFile(OwnId(), partFile_);
        partFile_.clear();
        return out;
    }
    return EncodeTunnelListEnd(OwnId());
}

std::vector<uint8_t> VRemoteFiles::FillTable(const VTunnelView& r) {
    uint8_t field[kTunNameField];
    NameField(r, field);
    std::string name;
    const bool named = TunnelNameField(r, kTunName, &name);
    VL_LOG("%s, bak: %s%s\n", name.c_str(), name.c_str(), kBakSuffix);
    if (reader_ >= 0 && name != readerName_)
        CloseReader();
    if (reader_ < 0 && named) {
        reader_ = OpenBeneath(name + kBakSuffix, O_RDONLY);
        if (reader_ < 0) {
            // Without its table the part file is worth nothing: it is sent whole.
            RemoveBeneath(name);
            RemoveBeneath(name + kBakSuffix);
        } else {
            readerName_ = name;
        }
    }
    std::vector<uint8_t> table(kTunFillTableChunk);
    ssize_t n = reader_ >= 0 ? read(reader_, table.data(), table.size()) : 0;
    if (n <= 0) {
        CloseReader();
        n = 0;
    }
    return EncodeTunnelFillTable(OwnId(), field, table.data(), size_t(n));
}

std::vector<uint8_t> VRemoteFiles::OpenFile(const VTunnelView& r, bool resume) {
    uint8_t field[kTunNameField];
    NameField(r, field);
    CloseFilePair();
    fileName_.clear();
    std::string name;
    bool ok = locked_ && TunnelNameField(r, kTunName, &name) && !EndsWith(name, kBakSuffix);
    if (ok && resume) {
        // A file linked into the playing program must not grow there too.
        std::vector<std::string> parts;
        SplitRelative(name, &parts);
        int dir = parts.empty() ? -1 : OpenParentBeneath(StagingFd(), parts, false);
        struct stat st;
        if (dir >= 0 && fstatat(dir, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_nlink > 1)
            ok = BreakLink(dir, parts.back());
        if (dir >= 0)
            close(dir);
    }
    if (ok) {
        if (!resume) {
            RemoveBeneath(name);  // a hard link into the playing program is replaced, not written
            RemoveBeneath(name + kBakSuffix);
        }
        const int flags = resume ? (O_WRONLY | O_CREAT | O_APPEND) : (O_WRONLY | O_CREAT | O_TRUNC);
        file_ = OpenBeneath(name, flags, !resume);
        int err = errno;
        bak_ = file_ >= 0 ? OpenBeneath(name + kBakSuffix, flags) : -1;
        if (file_ >= 0 && bak_ < 0)
            err = errno;
        struct stat st;
        ok = file_ >= 0 && bak_ >= 0 && fstat(bak_, &st) == 0;
        if (ok) {
            nextBlock_ = uint32_t(st.st_size);
            fileName_ = name;
            crc_ = 0xFFFFFFFFu;
        } else {
            // The PC hears only that the file was refused: the card's log
            // keeps why. A name refused before any open has no reason.
            std::vector<std::string> parts;
            if ((file_ < 0 || bak_ < 0) && StagingFd() >= 0 && SplitRelative(name, &parts))
                NoteRefusal("open %s/%s: %s, errno: %d.", live_.c_str(), name.c_str(), strerror(err), err);
            CloseFilePair();
        }
    }
    return EncodeTunnelNamedU32(OwnId(), kTunOpenFileBack, field, ok ? 1 : 2);
}

std::vector<uint8_t> VRemoteFiles::FileData(const VTunnelView& r) {
    uint32_t index = 0, n = 0;
    const uint8_t* data = nullptr;
    bool ok = DecodeTunnelData(r, &index, &data, &n) && locked_ && file_ >= 0 && bak_ >= 0 &&
              stick_ == server_.status.uDiskConnectFlag;
    if (ok && index != nextBlock_) {
        // A block out of order would leave a hole: the file is dropped, and
        // the next send sends it whole.
        VL_LOG("block %u of %s, expected %u\n", index, fileName_.c_str(), nextBlock_);
        DropFile();
        ok = false;
    }
    if (ok) {
        static const uint8_t kOne = '1';
        const bool wrote = WriteAll(file_, data, n);
        ok = wrote && WriteAll(bak_, &kOne, 1);
        if (ok) {
            crc_ = Crc32Mpeg2(crc_, data, n);
            ++nextBlock_;
        } else {
            // The PC hears only that the block failed: the card's log keeps why.
            const int err = errno;
            NoteRefusal("write %s/%s%s: %s, errno: %d.", live_.c_str(), fileName_.c_str(),
                        wrote ? kBakSuffix : "", strerror(err), err);
        }
    }
    return EncodeTunnelDataBack(OwnId(), ok ? 1 : 2);
}

std::vector<uint8_t> VRemoteFiles::CloseFile(const VTunnelView& r) {
    if (!locked_)
        return {};
    uint8_t field[kTunNameField];
    NameField(r, field);
    const uint32_t crc = crc_;
    CloseFd(&file_);
    if (bak_ >= 0) {
        CloseFd(&bak_);
        RemoveBeneath(fileName_ + kBakSuffix);
    }
    fileName_.clear();
    return EncodeTunnelNamedU32(OwnId(), kTunCloseFileBack, field, crc);
}

std::vector<uint8_t> VRemoteFiles::RemoveFiles(const VTunnelView& r) {
    if (!locked_)
        return EncodeTunnelStatus(OwnId(), kTunRemoveFilesBack, 2);
    std::vector<std::string> names;
    TunnelNames(r, kPacketHeaderLength, &names);  // an unterminated last name is left out
    for (const std::string& n : names)
        if (!EndsWith(n, kBakSuffix))
            RemoveBeneath(n);
    return EncodeTunnelStatus(OwnId(), kTunRemoveFilesBack, 1);
}

std::vector<uint8_t> VRemoteFiles::RemoveNotVideo() {
    if (!locked_)
        return {};
    for (const std::string& n : programFiles_)
        if (n.find(".mp4") == std::string::npos)
            RemoveBeneath(n);
    int dup = ReopenDir(StagingFd());
    DIR* d = dup >= 0 ? fdopendir(dup) : nullptr;
    std::vector<std::string> folders;
    while (d) {
        dirent* e = readdir(d);
        if (!e)
            break;
        struct stat st;
        if (e->d_name[0] != '.' && fstatat(StagingFd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            folders.push_back(e->d_name);
    }
    if (d)
        closedir(d);
    else
        CloseFd(&dup);
    for (const std::string& f : folders)
        unlinkat(StagingFd(), f.c_str(), AT_REMOVEDIR);  // only empty ones go
    return NewTunnel(OwnId(), kTunRemoveNotVideoBack, kPacketHeaderLength);
}

std::vector<uint8_t> VRemoteFiles::VideoNames() {
    if (videoFiles_.empty())
        VL_LOG("%s", "");
    return EncodeTunnelVideoNames(OwnId(), &videoFiles_);
}

std::vector<uint8_t> VRemoteFiles::SendFinish(const VTunnelView& r) {
    if (!locked_ || StagingFd() < 0)
        return {};
    CloseFilePair();
    CloseReader();
    unlinkat(StagingFd(), kRelayMark, 0);
    const std::vector<uint8_t> placed = EncodeTunnelSendFinishBack(OwnId(), r, true);
    const std::vector<uint8_t> refused = EncodeTunnelSendFinishBack(OwnId(), r, false);
    // The check, the swap's fsyncs and the flush wait on the disk: off the
    // loop, and the answer once they are done. A refused program is answered
    // at once, and the card's next requests wait until its files are gone.
    // A refused program leaves nothing to resume.
    std::shared_ptr<Vl::Card::VStagedFolder> folder(std::move(folder_));
    finishing_ = true;
    const unsigned link = links_;
    auto answered = std::make_shared<bool>(false);
    PlaceReceived(
        server_.disk.get(), folder,
        [] {
            sync();
            return true;
        },
        [this, refused, link, answered] {
            *answered = true;
            silentSeconds_ = 0;
            VL_LOG("program not taken: answered\n");
            if (link == links_)
                RelayAnswer(server_.relay.get(), refused);
        },
        [this, placed, refused, link, answered, stick = stick_ != 0](bool ok) {
            if (!*answered)
                return Finished(ok, ok ? placed : refused, link, stick);
            // Its files are gone: the requests that waited are served.
            finishing_ = false;
            silentSeconds_ = 0;
            if (!locked_)
                TellPlayerReceiveEnd(server_, stick);
            if (link == links_)
                RelayResume(server_.relay.get());
        });
    return {};
}

void VRemoteFiles::Finished(bool ok, const std::vector<uint8_t>& answer, unsigned link, bool stick) {
    finishing_ = false;
    silentSeconds_ = 0;  // the PC hears from us only now
    if (ok)
        finished_ = true;
    // The player hears of the end once: now when the new program is in
    // place, or when the send ends without it (here if it ended meanwhile).
    if (ok || !locked_)
        TellPlayerReceiveEnd(server_, stick);
    if (link != links_)
        return;
    RelayAnswer(server_.relay.get(), answer);
    RelayResume(server_.relay.get());
}
