// vl-watchdog [--address A] [--port P] [--log FILE]
// Stand-in for the card's device watchdog: accepts heartbeat connections and
// records what each client writes ("<connection> <text>" a line a read).
// It only listens on loopback addresses.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "vl/card/commandline.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

const option kOptions[] = {{"address", required_argument, nullptr, 'a'},
                           {"port", required_argument, nullptr, 'p'},
                           {"log", required_argument, nullptr, 'l'},
                           {nullptr, 0, nullptr, 0}};
const char kUsage[] =
    "usage: vl-watchdog [--address A] [--port P] [--log FILE]\n"
    "The card's device watchdog: records each heartbeat a client writes.\n"
    "  --address A  a loopback address to listen on (127.0.0.1)\n"
    "  --port P     its port (6666)\n"
    "  --log FILE   where the records go (standard output)\n";
}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions}))
        return *end;
    std::string address = "127.0.0.1";
    int port = 6666;
    std::string log_path;
    bool usage = false;
    for (int c; !usage && (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        if (c == 'a')
            address = optarg;
        else if (c == 'p')
            port = std::atoi(optarg);
        else if (c == 'l')
            log_path = optarg;
        else
            usage = true;
    }
    if (usage || optind != argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    in_addr a;
    if (inet_pton(AF_INET, address.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "vl-watchdog: listens on 127.0.0.0/8 only\n");
        return 2;
    }
    // Otherwise a write to a standard output whose reader has gone would end the process.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a restarted watchdog bind its port while connections of the last run are still in
    // TIME_WAIT.
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(uint16_t(port));
    sin.sin_addr = a;
    if (bind(ls, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || listen(ls, 8) != 0) {
        std::fprintf(stderr, "vl-watchdog: cannot listen on %s:%d: %s\n", address.c_str(), port,
                     std::strerror(errno));
        return 1;
    }
    // Opened after the port is bound, so a failed start does not touch the file. Appending keeps
    // the records of earlier runs.
    FILE* log = log_path.empty() ? stdout : std::fopen(log_path.c_str(), "a");
    if (!log) {
        std::fprintf(stderr, "vl-watchdog: cannot open %s\n", log_path.c_str());
        return 1;
    }
    // Goes to standard error because standard output may carry the records. By now clients can
    // connect.
    std::fprintf(stderr, "vl-watchdog: listening on %s:%d\n", address.c_str(), port);
    // The system reuses descriptors once closed, so the log needs numbers of its own to tell
    // connections apart.
    std::map<int, int> ids;  // fd -> connection number
    int next_id = 1;
    while (!g_stop) {
        // Rebuilt each round with the listener at index 0 and the clients after it. A client
        // accepted in this round is first polled in the next.
        std::vector<pollfd> fds{{ls, POLLIN, 0}};
        for (auto& c : ids)
            fds.push_back({c.first, POLLIN, 0});
        // A timeout and an interrupted wait both go back to the stop check. The limit of 500 ms
        // bounds the delay when a signal lands just before poll.
        if (poll(fds.data(), fds.size(), 500) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            int c = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0)
                ids[c] = next_id++;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            // Hang-ups and errors go on to the read as well, whose result of 0 or less removes the
            // client. Left in the set, a dead connection would make poll return at once every
            // round.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[512];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                ids.erase(fds[i].fd);
                continue;
            }
            // The buffer has no terminating zero, so the length bounds the print. TCP keeps no
            // message borders: two quick writes may share one line, and one over 512 bytes is
            // split.
            std::fprintf(log, "%d %.*s\n", ids[fds[i].fd], int(n), buf);
            // Lets whoever follows the log see each record at once.
            std::fflush(log);
        }
    }
    for (auto& c : ids)
        close(c.first);
    close(ls);
    return 0;
}
