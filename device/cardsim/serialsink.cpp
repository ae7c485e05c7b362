// vl-serialsink --link PATH [--log FILE] [--frame N] [--stamp]
// The display hardware of a simulated card: opens a pseudo-terminal, links
// its slave at PATH (the card's "/dev/ttyO0") and logs what arrives, one line
// of hex bytes per frame of N bytes (7 by default). With --stamp each line
// starts with the milliseconds since 1970 at which the frame was read, so a
// test can tell when the hardware got a setting.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "vl/card/commandline.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

const option kOptions[] = {{"link", required_argument, nullptr, 'l'},
                           {"log", required_argument, nullptr, 'o'},
                           {"frame", required_argument, nullptr, 'f'},
                           {"stamp", no_argument, nullptr, 's'},
                           {nullptr, 0, nullptr, 0}};
const char kUsage[] =
    "usage: vl-serialsink --link PATH [--log FILE] [--frame N] [--stamp]\n"
    "The display hardware of a simulated card: a pseudo-terminal linked at PATH whose frames are logged.\n"
    "  --link PATH  where the card's serial port is to be (not under /dev/)\n"
    "  --log FILE   where the frames go (standard output)\n"
    "  --frame N    bytes a frame (7)\n"
    "  --stamp      each frame with the milliseconds since 1970 it came at\n";
}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions}))
        return *end;
    std::string link_path, log_path;
    int frame = 7;
    bool stamp = false;
    bool usage = false;
    for (int c; !usage && (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        if (c == 'l')
            link_path = optarg;
        else if (c == 'o')
            log_path = optarg;
        else if (c == 'f')
            frame = std::atoi(optarg);
        else if (c == 's')
            stamp = true;
        else
            usage = true;
    }
    if (usage || optind != argc || link_path.empty() || frame <= 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (link_path.rfind("/dev/", 0) == 0) {
        std::fprintf(stderr, "vl-serialsink: will not replace a device of this machine\n");
        return 2;
    }
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("vl-serialsink: pty");
        return 1;
    }
    const char* slave = ptsname(master);
    // Keep one slave descriptor open so the master never sees a hang-up while
    // the card program reopens its port.
    int keep = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t;
    if (keep >= 0 && tcgetattr(keep, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(keep, TCSANOW, &t);
    }
    unlink(link_path.c_str());
    if (symlink(slave, link_path.c_str()) != 0) {
        std::perror("vl-serialsink: symlink");
        return 1;
    }
    FILE* log = log_path.empty() ? stdout : std::fopen(log_path.c_str(), "a");
    if (!log) {
        std::perror("vl-serialsink: log");
        return 1;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::fprintf(stderr, "vl-serialsink: %s -> %s\n", link_path.c_str(), slave);
    std::string pending;
    while (!g_stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0)
            continue;
        unsigned char buf[1024];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            usleep(100000);
            continue;
        }
        pending.append(reinterpret_cast<char*>(buf), size_t(n));
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        while (pending.size() >= size_t(frame)) {
            if (stamp)
                std::fprintf(log, "%lld ", now);
            for (int i = 0; i < frame; ++i)
                std::fprintf(log, i ? " %02x" : "%02x", unsigned(static_cast<unsigned char>(pending[i])));
            std::fprintf(log, "\n");
            pending.erase(0, size_t(frame));
        }
        std::fflush(log);
    }
    unlink(link_path.c_str());
    if (keep >= 0)
        close(keep);
    close(master);
    return 0;
}
