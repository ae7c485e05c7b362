// Linked into every test and fuzz target: the process fails at exit when a
// thread other than the main one still runs once exit() has freed the
// statics. Such a thread may read what was freed (the card root, the
// settings, the command runner, a test log's case name): a sanitizer report
// once in a few runs, or a crash at exit on the card. Whatever started it
// (a detached std::thread, an owner never deleted or released from its
// smart pointer, a delete that never runs, a QThread left running) shows
// here as the thread itself.
//
// The check runs last of the exit handlers: it is registered before any
// static object of the program is made. A fuzz target is checked in its
// replays (cmake/replay-corpus), which turn off libFuzzer's own memory
// watch: that is a thread of libFuzzer's that runs to the end.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) __attribute__((weak));

namespace {

struct Thread {
    long tid;
    std::string name;
};

std::string ReadFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "re")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// The threads of this process but the main one, less those on their way
// out (a joined thread is listed a moment longer).
std::vector<Thread> Others() {
    std::vector<Thread> found;
    const long self = long(::getpid());
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return found;
    while (dirent* entry = ::readdir(tasks)) {
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        if (tid <= 0 || tid == self)
            continue;
        const std::string dir = "/proc/self/task/" + std::string(entry->d_name);
        const std::string stat = ReadFile(dir + "/stat");
        const size_t end = stat.rfind(')');
        if (end == std::string::npos || end + 2 >= stat.size() || stat[end + 2] == 'Z' ||
            stat[end + 2] == 'X')
            continue;
        std::string name = ReadFile(dir + "/comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        found.push_back({tid, name});
    }
    ::closedir(tasks);
    return found;
}

void CheckAtExit() {
    std::vector<Thread> others = Others();
    // Threads that end as the last statics go get a moment to be gone.
    for (int i = 0; i < 100 && !others.empty(); ++i) {
        ::usleep(20000);
        others = Others();
    }
    if (others.empty())
        return;
    std::string program = ReadFile("/proc/self/comm");
    while (!program.empty() && program.back() == '\n')
        program.pop_back();
    for (const Thread& thread : others)
        std::fprintf(
            stderr,
            "threads at exit: thread %ld (\"%s\") of %s still runs after exit freed the statics it may "
            "read: end it before the process ends (join it, end or delete its owner)\n",
            thread.tid, thread.name.c_str(), program.c_str());
    std::fflush(stderr);
    ::_exit(1);
}

bool Armed() {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer runs a thread of its own to the end.
    return false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return false;
#endif
#endif
    if (!LLVMFuzzerTestOneInput)
        return true;
    const std::string command = ReadFile("/proc/self/cmdline");
    for (size_t at = 0; at < command.size(); at = command.find('\0', at) + 1) {
        if (std::strcmp(command.c_str() + at, "-rss_limit_mb=0") == 0)
            return true;
        if (command.find('\0', at) == std::string::npos)
            break;
    }
    return false;
}

__attribute__((constructor(101))) void Arm() {
    if (Armed())
        std::atexit(&CheckAtExit);
}

}  // namespace
