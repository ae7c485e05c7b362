/*
 * Maps the card's absolute paths into a root folder, which is "/" on a real card, and holds the
 * file helpers that go with it. The root is one value for the whole process, taken from the
 * environment at first use unless SetRoot or ParseArgs set it before. The helpers take paths as
 * they are, so callers pass them through VCardRoot::Path first where the root matters.
 */
#include "vl/card/cardroot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Vl {
namespace Card {

namespace {

// Never destroyed: a worker thread still running while the process exits
// builds paths from it after the statics are gone.
struct RootState {
    std::mutex mutex;
    std::string root;
    bool set = false;
};

RootState& State() {
    static RootState* state = new RootState;
    return *state;
}

// Path joins root and card path without a separator, so trailing slashes have to go: "/tmp/card//"
// becomes "/tmp/card". A lone "/" stays.
std::string NormalizedRoot(std::string root) {
    if (root.empty())
        return "/";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

}  // namespace

const std::string& VCardRoot::Root() {
    RootState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.set) {
        const char* env = std::getenv("VL_CARD_ROOT");
        s.root = NormalizedRoot(env ? env : "/");
        s.set = true;
    }
    return s.root;
}

void VCardRoot::SetRoot(const std::string& root) {
    RootState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.root = NormalizedRoot(root);
    s.set = true;
}

// Takes the option out of argv in both spellings and closes the gaps, so later parsers never see
// it: "prog --card-root /x a" leaves "prog a" and argc 2. As the last argument without a value,
// "--card-root" is left in place.
void VCardRoot::ParseArgs(int& argc, char** argv) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--card-root") == 0 && i + 1 < argc) {
            SetRoot(argv[++i]);
            continue;
        }
        if (std::strncmp(a, "--card-root=", 12) == 0) {
            SetRoot(a + 12);
            continue;
        }
        argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
}

// With the root "/tmp/card", "/etc/x" becomes "/tmp/card/etc/x". Relative paths pass unchanged.
// Applying it twice adds the root twice.
std::string VCardRoot::Path(const std::string& card_path) {
    if (card_path.empty() || card_path[0] != '/')
        return card_path;
    const std::string& root = Root();
    if (root == "/")
        return card_path;
    return root + card_path;
}

bool VCardRoot::IsRealCard() { return Root() == "/"; }

bool MakePath(const std::string& dir) {
    if (dir.empty())
        return false;
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 skips a leading slash: "/a/b" makes "/a" first and then "/a/b".
        pos = dir.find('/', pos + 1);
        cur = dir.substr(0, pos);
        if (cur.empty())
            continue;
        if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST was accepted above even for a plain file, so the end result is checked to be a
    // folder.
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// If the file cannot be opened, data keeps its old content. After a read error it holds what was
// read so far and the result is false.
bool ReadWholeFile(const std::string& path, std::string* data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    data->clear();
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data->append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Writes a temporary file in the same folder, syncs it and renames it over the target. Readers see
// the old content or the new, never a part. The sync must precede the rename, or a power cut could
// leave the new name on incomplete data.
bool WriteFileAtomic(const std::string& path, const std::string& data, std::string* error) {
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto fail = [&](const char* what) {
        const int err = errno;
        if (error)
            *error = std::string(what) + " " + path + ": " + std::strerror(err);
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmp.c_str());
        errno = err;  // the caller's reason, not the clean-up's
        return false;
    };
    if (fd < 0)
        return fail("open");
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return fail("write");
        }
        // A write may take only part of the data; the loop goes on behind it.
        done += size_t(w);
    }
    if (::fsync(fd) != 0)
        return fail("fsync");
    if (::close(fd) != 0) {
        // The descriptor is gone even if close reports an error, so fail must not close it again.
        fd = -1;
        return fail("close");
    }
    fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return fail("rename");
    // The new name only lasts a power cut once its folder is on disk too.
    if (!SyncFolderOf(path)) {
        // Here the new content is already in place, although the result is false.
        if (error)
            *error = std::string("fsync folder of ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace Card
}  // namespace Vl
