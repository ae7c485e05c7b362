/*
 * Tells how many KiB of a USB stick can be used, with 0 as the answer to any refusal: the backend
 * gives no sizes, the stick is too small, or too little room is left. What the program folder on
 * the stick takes up is added to the free bytes before the room is judged.
 */
#include "vl/card/stickspace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vl/card/backends.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"

namespace Vl {
namespace Card {

namespace {

const long long kSmallestStick = 734003200LL;  // 700 MiB
const long long kLeastRoom = 314572800LL;      // 300 MiB

// Sum of the sizes of the files below dirPath (0 for null). A folder that
// cannot be opened ends the walk with the sum so far.
long long GetFolderSize(const char* dirPath) {
    if (!dirPath)
        return 0;
    long long sum = 0;
    std::vector<std::string> pending{dirPath};
    VL_LOG("%s", dirPath);
    while (!pending.empty()) {
        // Taken from the back, so the walk goes depth first without recursion, and a deep tree
        // costs heap rather than stack.
        std::string dir = pending.back();
        pending.pop_back();
        DIR* d = opendir(dir.c_str());
        if (!d)
            break;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            std::string path = dir + "/" + e->d_name;
            struct stat st;
            // lstat does not follow links: a link counts with its own size, and one that points
            // back up the tree cannot make the walk endless.
            if (lstat(path.c_str(), &st) != 0) {
                VL_LOG("%s %s, %d.", path.c_str(), strerror(errno), errno);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                VL_LOG("%s", path.c_str());
                pending.push_back(path);
            } else {
                sum += st.st_size;
            }
        }
        closedir(d);
    }
    return sum;
}

}  // namespace

int UsableStickKiB(VCardBackends& backends) {
    long long total = 0, freeBytes = 0;
    if (!backends.StickSpace(VCardRoot::Path("/home/root/usb_dev"), &total, &freeBytes))
        return 0;
    VL_LOG("total size: %lld\n", total);
    if (total < kSmallestStick)
        return 0;
    VL_LOG("free size: %lld\n", freeBytes);
    const std::string program = VCardRoot::Path("/home/root/usb_dev/vorel");
    struct stat st;
    if (stat(program.c_str(), &st) == 0) {
        long long size = GetFolderSize(program.c_str());
        VL_LOG("program size: %lld\n", size);
        freeBytes += size;
    }
    // The room has to exceed the limit: 314572800 bytes give 0, 314573824 give 307201.
    return freeBytes > kLeastRoom ? int(freeBytes / 1024) : 0;
}

}  // namespace Card
}  // namespace Vl
