#include "vl/card/cardclock.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"

namespace Vl {
namespace Card {

const char VCardClock::kOffsetFile[] = "/var/lib/vlcard/clock_offset";

namespace {

int64_t SystemMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The offset file is read again only when it changed, so callers that ask
// for the time many times a second cost one stat() each.
struct OffsetCache {
    std::mutex mutex;
    std::string path;
    bool present = false;
    struct timespec mtime {};
    off_t size = 0;
    ino_t inode = 0;
    int64_t offset = 0;
};

OffsetCache& Cache() {
    static OffsetCache cache;
    return cache;
}

int64_t ParseOffset(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno != 0)
        return 0;
    return int64_t(v);
}

}  // namespace

int64_t VCardClock::OffsetMs() {
    if (VCardRoot::IsRealCard())
        return 0;
    OffsetCache& c = Cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    const std::string path = VCardRoot::Path(kOffsetFile);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        c.present = false;
        c.offset = 0;
        return 0;
    }
    if (c.present && c.path == path && st.st_mtim.tv_sec == c.mtime.tv_sec &&
        st.st_mtim.tv_nsec == c.mtime.tv_nsec && st.st_size == c.size && st.st_ino == c.inode)
        return c.offset;
    std::string text;
    if (!ReadWholeFile(path, &text))
        return 0;
    c.path = path;
    c.present = true;
    c.mtime = st.st_mtim;
    c.size = st.st_size;
    c.inode = st.st_ino;
    c.offset = ParseOffset(text);
    return c.offset;
}

int64_t VCardClock::NowMs() { return SystemMs() + OffsetMs(); }

std::string VCardClock::LocalText(int64_t ms) {
    // Rounded down, also before 1970; ms - 999 would overflow at the bottom
    // of the range.
    time_t secs = time_t(ms / 1000);
    if (ms % 1000 < 0)
        --secs;
    struct tm local {};
    localtime_r(&secs, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool VCardClock::SetText(const std::string& text) {
    VCommandRunner& runner = VCommandRunner::instance();
    if (runner.Run({"date", "-s", text}) != 0)
        return false;
    runner.Run({"hwclock", "-w"});
    if (VCardRoot::IsRealCard())
        return true;
    struct tm local {};
    const char* rest = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &local);
    if (!rest) {
        local = tm{};
        rest = strptime(text.c_str(), "%Y-%m-%d %H:%M", &local);
    }
    if (!rest || std::string(rest).find_first_not_of(" \t\r\n") != std::string::npos)
        return false;
    local.tm_isdst = -1;
    const int64_t ms = int64_t(mktime(&local)) * 1000;
    const std::string path = VCardRoot::Path(kOffsetFile);
    MakePath(path.substr(0, path.rfind('/')));
    return WriteFileAtomic(path, std::to_string(ms - SystemMs()) + "\n");
}

bool VCardClock::Set(int64_t ms) {
    if (ms < kEarliestMs || ms > kLatestMs)
        return false;
    VCommandRunner& runner = VCommandRunner::instance();
    if (runner.Run({"date", "-s", LocalText(ms)}) != 0)
        return false;
    runner.Run({"hwclock", "-w"});
    if (VCardRoot::IsRealCard())
        return true;
    const std::string path = VCardRoot::Path(kOffsetFile);
    MakePath(path.substr(0, path.rfind('/')));
    return WriteFileAtomic(path, std::to_string(ms - SystemMs()) + "\n");
}

}  // namespace Card
}  // namespace Vl
