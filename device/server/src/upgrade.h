// The firmware upgrade session (sub-type 2): versions, the archive upload
// and the hand-over to the archive's update script.
//
// The archive is kept as "/tmp/VL_Firmware/new_version.gz". The process is
// handed over only when the upload is whole (the announced size, zlib's
// CRC-32 as announced), the archive lists cleanly with nothing outside the
// staging folder and update.sh at its root, and it unpacked; otherwise the
// PC is told no and the server goes on serving.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "server.h"
#include "vl/card/firmware.h"

class VVersionThread {
public:
    explicit VVersionThread(VServerContext& ctx) : ctx_(ctx) {}
    ~VVersionThread() { CloseArchive(!ctx_.handedOver); }
    VVersionThread(const VVersionThread&) = delete;
    VVersionThread& operator=(const VVersionThread&) = delete;

    // status.upgradeFlag tells the session service that an upgrade is on.
    void LogIn();
    SessionResult DisposePacket(SocketSession& session);
    void LogOut();

private:
    // 1 answered, 0 failure (the session ends).
    int DisposeCommand(const uint8_t* packet, size_t length);
    int RecvNewVersionFile(uint32_t crc, uint32_t size);
    int UpgradeComplete();
    bool ArchiveIsWhole();
    bool SendPacket(const std::vector<uint8_t>& answer);
    void CloseArchive(bool remove);

    VServerContext& ctx_;
    SocketSession* session_ = nullptr;
    FILE* archive_ = nullptr;
    uint32_t announced_ = 0;
    uint32_t announcedCrc_ = 0;
    uint32_t received_ = 0;
    uint32_t crc_ = 0;
    Vl::Card::VFirmwareLock lock_;
};
