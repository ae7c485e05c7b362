// Firmware packages on the card: the checks both the server (network
// upgrade) and the player (stick upgrade) make before anything of a package
// runs, and the lock that lets one upgrade use the staging area at a time.
#pragma once

#include <string>

namespace Vl {
namespace Card {

// "/tmp/VL_Firmware": where an archive is kept and unpacked.
extern const char kFirmwareStaging[];

// Held from the moment an upgrade starts to stage until it ends; handed on
// to the upgrade script, so that no second upgrade starts while it runs.
class VFirmwareLock {
public:
    ~VFirmwareLock() { Unlock(); }
    // False when another upgrade (or its script) holds it.
    bool TryLock();
    void Unlock();
    bool Held() const { return fd_ >= 0; }
    // The lock stays open in a program this process is replaced by or
    // starts next.
    void PassOn();

private:
    int fd_ = -1;
};

// Lists the gzip tar archive (card path or full path) with tar: true when it
// reads to the end, holds only regular files and folders, no member lies
// outside the folder it is unpacked into (no absolute name, no ".."), and
// "update.sh" is at its root. *why says what failed.
bool CheckFirmwareArchive(const std::string& archive, std::string* why);
// Unpacks a checked archive into dir (made anew) and makes its "update.sh"
// executable. False when tar fails or the script is not a regular file
// afterwards.
bool UnpackFirmware(const std::string& archive, const std::string& dir, std::string* why);

}  // namespace Card
}  // namespace Vl
