/*
 * Checks and unpacks a gzipped tar archive holding a firmware update, and keeps a lock file so
 * that one holder works on it at a time. CheckFirmwareArchive judges the listing alone and writes
 * nothing, while UnpackFirmware replaces the target folder and makes its update.sh executable.
 * Neither calls the other or takes the lock, so the order lock, check, unpack is up to the caller.
 * Both put the reason for a refusal in why, which must not be null.
 */
#include "vl/card/firmware.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/staging.h"

namespace Vl {
namespace Card {

const char kFirmwareStaging[] = "/tmp/VL_Firmware";

namespace {

// A member name that stays inside the folder it is unpacked into.
bool NameInside(const std::string& name) {
    if (name.empty() || name[0] == '/')
        return false;
    std::istringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..")
            return false;
    return true;
}

// One line of "tar -tv": type and rights, owner, size, date, time, name.
bool ParseListLine(const std::string& line, char* type, std::string* name) {
    // Skips five fields parted by runs of spaces and takes the rest of the line, so a name may
    // hold spaces itself. In "-rw-r--r-- root/root 120 DATE TIME ./my file" the type is '-' and
    // the name "./my file".
    size_t pos = 0;
    for (int field = 0; field < 5; ++field) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string::npos)
            return false;
        if (field == 0)
            *type = line[pos];
        pos = line.find(' ', pos);
        if (pos == std::string::npos)
            return false;
    }
    *name = line.substr(pos + 1);
    return !name->empty();
}

}  // namespace

bool VFirmwareLock::TryLock() {
    if (fd_ >= 0)
        return true;
    MakePath(VCardRoot::Path("/tmp"));
    // Close-on-exec keeps commands started meanwhile from inheriting the lock, until PassOn()
    // allows it.
    fd_ = open(VCardRoot::Path("/tmp/VL_Firmware.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0)
        return true;
    Unlock();
    return false;
}

// Closes instead of calling LOCK_UN: a child that inherited the descriptor through PassOn() then
// still holds the lock.
void VFirmwareLock::Unlock() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

// Clears close-on-exec, so that a program started afterwards keeps the lock until it too has
// closed the descriptor.
void VFirmwareLock::PassOn() {
    if (fd_ >= 0)
        fcntl(fd_, F_SETFD, 0);
}

bool CheckFirmwareArchive(const std::string& archive, std::string* why) {
    std::string listing;
    if (VCommandRunner::instance().RunCapture({"tar", "-tvzf", VCardRoot::Path(archive)}, &listing) != 0) {
        *why = "the archive does not read to its end";
        return false;
    }
    bool script = false;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        char type = 0;
        std::string name;
        if (!ParseListLine(line, &type, &name)) {
            *why = "unreadable listing line: " + line;
            return false;
        }
        // Links and device nodes are refused; a link could lead later members out of the folder
        // although their names look fine.
        if (type != '-' && type != 'd') {
            *why = "not a file or folder: " + name;
            return false;
        }
        if (!NameInside(name)) {
            *why = "outside the staging folder: " + name;
            return false;
        }
        // Only a plain file at the top level counts; a folder named update.sh does not.
        if (type == '-' && (name == "update.sh" || name == "./update.sh"))
            script = true;
    }
    if (!script)
        *why = "no update.sh";
    return script;
}

bool UnpackFirmware(const std::string& archive, const std::string& dir, std::string* why) {
    const std::string to = VCardRoot::Path(dir);
    // Emptied first, so that files of an earlier update don't mix with this one.
    RemoveTree(to);
    if (!MakePath(to)) {
        *why = "cannot make " + to;
        return false;
    }
    if (VCommandRunner::instance().Run(
            {"tar", "--no-same-owner", "-xzf", VCardRoot::Path(archive), "-C", to}) != 0) {
        *why = "tar could not unpack it";
        return false;
    }
    const std::string script = to + "/update.sh";
    struct stat st;
    // lstat does not follow a link, so update.sh must itself be a plain file. The owner's execute
    // bit is added to the rights it has: 0644 becomes 0744.
    if (lstat(script.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        chmod(script.c_str(), st.st_mode | S_IXUSR) != 0) {
        *why = "update.sh is not a file";
        return false;
    }
    return true;
}

}  // namespace Card
}  // namespace Vl
