// vl-writeorderprobe HELPER DIR: does one durable write with a helper of
// the card's code inside DIR, then sends a byte on a socket, as a card
// answers once its write is done. Run under the fsynclog library.
#include "vnode.h"
#include "vxmldataaccess.h"

#include "vl/card/cardroot.h"
#include "vl/card/staging.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool WriteAt(int dirfd, const char* name, const std::string& data) {
    const int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && write(fd, data.data(), data.size()) == ssize_t(data.size());
    if (fd >= 0)
        close(fd);
    return ok;
}

bool Write(const std::string& helper, const std::string& dir) {
    using namespace Vl::Card;
    if (helper == "atomic")
        return WriteFileAtomic(dir + "/name", "new name");
    if (helper == "copy")
        return WriteFileAtomic(dir + "/source", "stick copy") &&
               CopyFileReplacing(dir + "/source", dir + "/copy");
    if (helper == "folder") {
        // A live folder with an old file, replaced by a staged one.
        MakePath(dir + "/live/sub");
        WriteFileAtomic(dir + "/live/old", "old");
        VStagedFolder staged(dir + "/live");
        if (!staged.Open(false) || mkdirat(staged.fd(), "sub", 0755) != 0)
            return false;
        const int sub = OpenDirAt(staged.fd(), "sub");
        const bool ok =
            sub >= 0 && WriteAt(staged.fd(), "config.qvx", "<Node/>") && WriteAt(sub, "page.png", "png");
        if (sub >= 0)
            close(sub);
        return ok && staged.Swap();
    }
    if (helper == "xml") {
        Vl::VNode node(Vl::EN_Screen, 1);
        node.SetAttribute("bs_setting", "bs_default");
        return Vl::VXmlDataAccess().Write(&node, QString::fromStdString(dir + "/luminance_file"));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    if (!Write(argv[1], argv[2]))
        return 1;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 1;
    return send(pair[0], "k", 1, 0) == 1 ? 0 : 1;
}
