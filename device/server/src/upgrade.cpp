/*
 * Takes a firmware archive from the PC over one session and hands the process to its update
 * script. DisposePacket sorts packets: commands go to DisposeCommand, data is appended to the open
 * archive while a running size and CRC-32 are kept. An announcement opens the archive and sets the
 * expected size and checksum, so it has to come before data and completion. Completion compares
 * both pairs, unpacks, answers the PC and only then frees the sockets and starts update.sh. A
 * handler's 0 ends the session, while a refusal that was answered keeps it open.
 */
#include "upgrade.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "session.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/card/staging.h"
#include "vl/wire/session.h"
#include "vl/wire/upgrade.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;

namespace {

const char kArchive[] = "/tmp/VL_Firmware/new_version.gz";
const char kUnpacked[] = "/tmp/VL_Firmware/bin";
// Its presence means that the last upgrade failed; asking for the result removes it.
const char kResultMarker[] = "/usr/share/info/server_upgrade_state";

std::vector<uint8_t> Answer(uint32_t command, uint32_t a1, uint32_t a2, uint32_t a3, size_t length) {
    UpgradePacket p;
    p.command = command;
    p.args[0] = a1;
    p.args[1] = a2;
    p.args[2] = a3;
    return p.Encode(length);
}

// Bytes free where the archive goes; /tmp is RAM on the card.
unsigned long long StagingFree() {
    struct statvfs st;
    // On failure no space is reported, so any announcement above zero bytes is refused.
    if (statvfs(VCardRoot::Path("/tmp").c_str(), &st) != 0)
        return 0;
    // Widened before multiplying, so the product cannot overflow a 32-bit long: 1,048,576 blocks
    // of 4096 bytes are already 4 GiB.
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
}

}  // namespace

void VVersionThread::LogIn() {
    VL_ENTER();
    ctx_.status.upgradeFlag = 1;
}

void VVersionThread::LogOut() {
    VL_ENTER();
    // An upload that did not end in a hand-over is of no further use; one
    // that did is the script's now.
    CloseArchive(!ctx_.handedOver);
    // Unlocked after the staging folder is dealt with, so this removal cannot hit the files of the
    // next upgrade to take the lock.
    lock_.Unlock();
    session_ = nullptr;
    ctx_.status.upgradeFlag = 0;
}

// May be called with no archive open: nothing is closed then, but the folder is still removed when
// asked. Clearing archive_ is what makes later data packets and completion count as unannounced.
void VVersionThread::CloseArchive(bool remove) {
    if (archive_)
        fclose(archive_);
    archive_ = nullptr;
    if (remove)
        Vl::Card::RemoveTree(VCardRoot::Path(Vl::Card::kFirmwareStaging));
}

// True means that the answer was queued, not that it left the card; UpgradeComplete flushes for
// that reason.
bool VVersionThread::SendPacket(const std::vector<uint8_t>& answer) {
    if (!session_ || !QueueSend(*session_, answer.data(), answer.size())) {
        VL_LOG("send command fail. %s: errno: %d.\n", strerror(errno), errno);
        return false;
    }
    VL_LOG("send packet length: %d.\n", int(answer.size()));
    return true;
}

SessionResult VVersionThread::DisposePacket(SocketSession& session) {
    session_ = &session;
    const uint8_t* msg = reinterpret_cast<const uint8_t*>(session.data());
    uint32_t msgLen = 0;
    PeekSessionLength(msg, size_t(session.remain), &msgLen);
    // Keeps the two subtractions below from wrapping: n can come out as 0 but not as a huge
    // unsigned value. msgLen starts at 0, so a length that was not filled in is rejected too.
    if (msgLen < kSessionPrefixLength + kUpgradeHeaderLength) {
        VL_LOG("upgrade dispose packet error");
        return SessionResult::kClose;
    }
    const uint8_t* packet = msg + kSessionPrefixLength;
    const size_t length = msgLen - kSessionPrefixLength;
    if (packet[8] == kUpgradeKindCommand) {
        if (DisposeCommand(packet, length) == 0) {
            VL_LOG("upgrade dispose packet error");
            return SessionResult::kClose;
        }
        return SessionResult::kKeep;
    }
    if (packet[8] != kUpgradeKindData) {
        VL_LOG("------------------------------error---------------------");
        VL_LOG("upgrade dispose packet error");
        return SessionResult::kClose;
    }
    const size_t n = length - kUpgradeHeaderLength;
    if (n < 1 || !archive_) {
        VL_LOG("upgrade dispose packet error");
        return SessionResult::kClose;
    }
    // Summed in 64 bits so that it cannot wrap. With 1000 announced and 900 received, a packet of
    // 100 is taken and one of 101 ends the upload.
    if (uint64_t(received_) + n > announced_) {
        // More than announced would only fill the card's RAM.
        VL_LOG("data past the announced size %u, upload ended.\n", announced_);
        CloseArchive(true);
        return SessionResult::kClose;
    }
    if (fwrite(packet + kUpgradeHeaderLength, 1, n, archive_) != n) {
        VL_LOG("write new_version.gz fail. errno: %d.\n", errno);
        VL_LOG("upgrade dispose packet error");
        CloseArchive(true);
        return SessionResult::kClose;
    }
    received_ += uint32_t(n);
    // The sum is carried from packet to packet, so it does not matter how the PC cuts the archive
    // up.
    crc_ = Crc32(crc_, packet + kUpgradeHeaderLength, n);
    return SessionResult::kKeep;
}

int VVersionThread::DisposeCommand(const uint8_t* packet, size_t length) {
    UpgradePacket p;
    UpgradePacket::Decode(packet, length, &p);
    const uint32_t player = VersionToWire(ctx_.device.dravo);
    const uint32_t fpga = ctx_.device.fpga;
    // The low byte alone selects the command; the upper three are ignored.
    switch (p.command & 0xFF) {
    case kAskVersionNumber:
        VL_LOG("kAskVersionNumber: %d\n", int(length));
        if (length != kUpgradeVersionLength) {
            VL_LOG("%d, packet lens error.\n", int(length));
            return 0;
        }
        if (p.args[0] == kUpgradeAllOnes) {
            VL_LOG("version thread %s: type error.\n", "DisposeCommand");
            return 0;
        }
        return SendPacket(Answer(0, 0, player, fpga, kUpgradeVersionLength)) ? 1 : 0;
    case kAskRecvNewVersionFile:
        VL_LOG("kAskRecvNewVersionFile: %d\n", int(length));
        if (length != kUpgradeFileInfoLength) {
            VL_LOG("%d: packet lens error.\n", int(length));
            return 0;
        }
        return RecvNewVersionFile(p.args[0], p.args[1]);
    case kAskUpgradeComplete:
        VL_LOG("kAskUpgradeComplete: %d\n", int(length));
        if (length != kUpgradeCompleteLength)
            return 0;
        return UpgradeComplete();
    // Answers 1 for success and 0 for failure. Without a marker the answer is 1, also when no
    // upgrade ever ran, and a failure is reported once because the marker is deleted here.
    case kAskUpgradeResult: {
        const std::string marker = VCardRoot::Path(kResultMarker);
        uint32_t result = 1;
        if (access(marker.c_str(), F_OK) == 0) {
            result = 0;
            unlink(marker.c_str());
            VL_LOG("upgrade fail.\n");
        } else {
            VL_LOG("upgrade success.\n");
        }
        return SendPacket(Answer(0, result, player, fpga, kUpgradeVersionLength)) ? 1 : 0;
    }
    default:
        VL_LOG("error!");
        return 0;
    }
}

int VVersionThread::RecvNewVersionFile(uint32_t crc, uint32_t size) {
    // A refusal is an answer of zeros, where acceptance carries all ones. The session stays open
    // if it could be queued.
    const auto refuse = [this] { return SendPacket(Answer(0, 0, 0, 0, kUpgradeFileInfoLength)) ? 1 : 0; };
    // An archive still open from an earlier announcement goes first.
    CloseArchive(true);
    if (!lock_.TryLock()) {
        VL_LOG("another upgrade is running, this one refused.\n");
        return refuse();
    }
    // Checked after CloseArchive, so the RAM held by an earlier archive counts as free again.
    if (size >= 0x80000000u || size > StagingFree()) {
        VL_LOG("fseek new_version.gz fail, filesize: %d. errno: %d\n", int(size), ENOSPC);
        return refuse();
    }
    Vl::Card::EmptyFolder(VCardRoot::Path("/home/root/temp"));
    const std::string staging = VCardRoot::Path(Vl::Card::kFirmwareStaging);
    Vl::Card::MakePath(staging);
    // The folder must exist by now, as fopen creates only the file. The "e" closes the descriptor
    // on exec, so started programs do not inherit it.
    archive_ = fopen(VCardRoot::Path(kArchive).c_str(), "wbe");
    if (!archive_) {
        VL_LOG("open new_version.gz file fail. errno: %d.\n", errno);
        return 0;
    }
    announced_ = size;
    announcedCrc_ = crc;
    received_ = 0;
    crc_ = 0;
    return SendPacket(Answer(0, kUpgradeAllOnes, kUpgradeAllOnes, 0, kUpgradeFileInfoLength)) ? 1 : 0;
}

// Call with the archive closed: the checks read it by name, and buffered bytes would be missing.
// Size and checksum come first as they cost nothing, and unpacking starts only once the archive's
// listing has passed.
bool VVersionThread::ArchiveIsWhole() {
    if (received_ != announced_) {
        VL_LOG("received %u of %u bytes, no upgrade.\n", received_, announced_);
        return false;
    }
    if (crc_ != announcedCrc_) {
        VL_LOG("crc32 %08x, announced %08x, no upgrade.\n", crc_, announcedCrc_);
        return false;
    }
    std::string why;
    if (!Vl::Card::CheckFirmwareArchive(kArchive, &why) ||
        !Vl::Card::UnpackFirmware(kArchive, kUnpacked, &why)) {
        VL_LOG("new_version.gz refused: %s.\n", why.c_str());
        return false;
    }
    return true;
}

int VVersionThread::UpgradeComplete() {
    if (!archive_) {
        // Without an upload in this session there is nothing to install.
        VL_LOG("no archive announced, no upgrade.\n");
        return SendPacket(Answer(kAskUpgradeComplete, 0, 0, 0, kUpgradeCompleteLength)) ? 1 : 0;
    }
    // fwrite may only have filled a buffer, so a full disk can first show up here.
    const bool closed = fclose(archive_) == 0;
    archive_ = nullptr;
    if (!closed || !ArchiveIsWhole()) {
        CloseArchive(true);
        lock_.Unlock();
        return SendPacket(Answer(kAskUpgradeComplete, 0, 0, 0, kUpgradeCompleteLength)) ? 1 : 0;
    }
    // The PC must have its yes before the sockets go. If bytes remain in the outbox the hand-over
    // is dropped, and LogOut then removes the staging folder.
    if (!SendPacket(Answer(kAskUpgradeComplete, 1, 0, 0, kUpgradeCompleteLength)) || !FlushSend(*session_) ||
        !session_->outbox.empty())
        return 0;
    sync();
    FreeAllSocketResource(ctx_);
    // The script keeps the lock while it runs.
    lock_.PassOn();
    // Tells LogOut and the destructor to leave the staging folder to the script.
    ctx_.handedOver = true;
    const std::string script = VCardRoot::Path(std::string(kUnpacked) + "/update.sh");
    ctx_.commands.Exec({"/bin/sh", script});
    if (ctx_.commands.mode() == Vl::Card::VCommandRunner::Mode::Record) {
        VL_LOG("hand-over to %s recorded, the server ends.\n", script.c_str());
        return 1;
    }
    // Reached only when Exec returned without replacing the process.
    VL_LOG("execl: %s", strerror(errno));
    VL_LOG("execl error, errno: %d.\n", errno);
    return 0;
}
