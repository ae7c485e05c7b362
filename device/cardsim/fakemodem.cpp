// vl-fakemodem --card-root R --link /dev/ttyUSB3 [--model server|first|second]
//              [--log FILE] [--csq N] [--gap-ms N] [--delay-ms N] [--sms-body HEX]
// A 3G modem for a simulated card: a pseudo-terminal whose other end is
// linked at the card path, answering AT commands as the card's modems do.
// Models: "server" the 3G service's modem, "first" the watchdog's first
// model (#QSS), "second" its second (CPIN with a comma). Every byte received
// is appended to the log (default <root>/var/log/fakemodem.log). Each line
// read on standard input goes to the card as an unsolicited message (for
// example +CMTI: "SM",3). Replies to commands go out one write each, --gap-ms
// after the card has read the one before (0: the replies to one read in one
// write); --delay-ms holds back the first reply to a read.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct Options {
    std::string link, model = "server", log, smsBody = "00480069";
    int csq = 20, gapMs = 100, delayMs = 0;
};

std::string Framed(const std::string& reply) { return "\r\n" + reply + "\r\n"; }

class FakeModem {
public:
    explicit FakeModem(const Options& o) : opt_(o) {}

    // The replies to one command line (without its terminator).
    std::vector<std::string> Answer(const std::string& line) {
        const std::string ok = Framed("OK");
        const std::string csq = "+CSQ: " + std::to_string(opt_.csq) + ",99";
        if (line.empty())
            return {};
        if (line == "AT" || line == "ATE0" || line.rfind("AT+CNMI", 0) == 0 || line == "AT+CMGF=1" ||
            line.rfind("AT+CMGD", 0) == 0)
            return {ok};
        if (line == "AT+CSQ")
            return {Framed(csq) + ok};
        if (line == "AT+CPIN?")
            return {Framed(opt_.model == "second" ? "+CPIN: READY," : "+CPIN: READY") + ok};
        if (line == "AT#QSS?" && opt_.model == "first")
            return {Framed("#QSS: 0,1") + ok};
        if (line == "AT+CREG?")
            return {Framed("+CREG: 0,1") + ok};
        if (line == "AT+CNUM")
            return {Framed("+CNUM: ,\"+8613800000000\",145") + ok};
        if (line.rfind("AT+CMGR=", 0) == 0)
            return {Framed("+CMGR: \"REC UNREAD\",\"+8613912345678\",,\"26/12/14,21:00:00+32\""),
                    Framed(opt_.smsBody), ok};
        if (line.rfind("AT+CMGS=", 0) == 0) {
            inMessage_ = true;
            return {"\r\n> "};
        }
        return {Framed("ERROR")};
    }

    // Bytes from the card: complete lines are answered; a text message runs
    // to its Ctrl-Z.
    std::vector<std::string> Feed(const char* data, size_t len) {
        std::vector<std::string> out;
        for (size_t i = 0; i < len; ++i) {
            const char c = data[i];
            if (inMessage_) {
                if (c == 0x1A) {
                    inMessage_ = false;
                    out.push_back(Framed("+CMGS: 7") + Framed("OK"));
                } else if (c == 0x1B) {
                    inMessage_ = false;
                }
                continue;
            }
            if (c == '\r' || c == '\n') {
                for (const std::string& r : Answer(line_))
                    out.push_back(r);
                line_.clear();
            } else {
                line_ += c;
            }
        }
        return out;
    }

private:
    Options opt_;
    std::string line_;
    bool inMessage_ = false;
};

bool WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

const option kOptions[] = {
    {"link", required_argument, nullptr, 'l'},     {"model", required_argument, nullptr, 'm'},
    {"log", required_argument, nullptr, 'g'},      {"csq", required_argument, nullptr, 'q'},
    {"gap-ms", required_argument, nullptr, 'p'},   {"delay-ms", required_argument, nullptr, 'd'},
    {"sms-body", required_argument, nullptr, 's'}, {nullptr, 0, nullptr, 0},
};
const char kUsage[] =
    "usage: vl-fakemodem --card-root DIR --link CARDPATH [--model server|first|second]\n"
    "       [--log FILE] [--csq N] [--gap-ms N] [--delay-ms N] [--sms-body HEX]\n"
    "A 3G modem for a simulated card, on a pseudo-terminal linked at CARDPATH.\n";

void Usage() { std::fputs(kUsage, stderr); }

// A modem answers one command after the other, and the card has read one
// reply long before the next comes; a busy card must not find two replies
// in one read that a real line would have given it apart. Waits (at most a
// second) until the card's end of the line holds nothing unread.
void WaitTaken(int line) {
    for (int waited = 0; waited < 1000 && !g_stop; ++waited) {
        int unread = 0;
        if (ioctl(line, FIONREAD, &unread) != 0 || unread <= 0)
            return;
        usleep(1000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions, true}))
        return *end;
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    Options opt;
    bool usage = false;
    for (int c; !usage && (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        switch (c) {
        case 'l':
            opt.link = optarg;
            break;
        case 'm':
            opt.model = optarg;
            break;
        case 'g':
            opt.log = optarg;
            break;
        case 'q':
            opt.csq = std::atoi(optarg);
            break;
        case 'p':
            opt.gapMs = std::atoi(optarg);
            break;
        case 'd':
            opt.delayMs = std::atoi(optarg);
            break;
        case 's':
            opt.smsBody = optarg;
            break;
        default:
            usage = true;
        }
    }
    if (usage || opt.link.empty() || optind != argc ||
        (opt.model != "server" && opt.model != "first" && opt.model != "second")) {
        Usage();
        return 2;
    }
    if (Vl::Card::VCardRoot::IsRealCard()) {
        std::fprintf(stderr, "vl-fakemodem: runs only for a simulated card (set --card-root)\n");
        return 2;
    }
    if (opt.log.empty())
        opt.log = Vl::Card::VCardRoot::Path("/var/log/fakemodem.log");

    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        std::perror("vl-fakemodem: pty");
        return 1;
    }
    // A modem line passes bytes untouched; holding the other end open keeps
    // the line up between the card's opens.
    termios tio;
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    const int keep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    const std::string at = Vl::Card::VCardRoot::Path(opt.link);
    Vl::Card::MakePath(at.substr(0, at.rfind('/')));
    unlink(at.c_str());
    if (keep < 0 || symlink(name, at.c_str()) != 0) {
        std::perror("vl-fakemodem: link");
        return 1;
    }
    Vl::Card::MakePath(opt.log.substr(0, opt.log.rfind('/')));
    FILE* log = std::fopen(opt.log.c_str(), "ab");
    if (!log) {
        std::perror("vl-fakemodem: log");
        return 1;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::printf("modem ready at %s\n", at.c_str());
    std::fflush(stdout);

    FakeModem modem(opt);
    std::string input;
    bool stdinOpen = true;
    while (!g_stop) {
        pollfd fds[2] = {{master, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        if (poll(fds, 2, 500) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            char buf[1024];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                std::fwrite(buf, 1, size_t(n), log);
                std::fflush(log);
                const std::vector<std::string> replies = modem.Feed(buf, size_t(n));
                if (!replies.empty() && opt.delayMs > 0)
                    usleep(useconds_t(opt.delayMs) * 1000);
                std::string merged;
                for (size_t i = 0; i < replies.size(); ++i) {
                    if (opt.gapMs <= 0) {
                        merged += replies[i];
                        continue;
                    }
                    if (i > 0) {
                        WaitTaken(keep);
                        usleep(useconds_t(opt.gapMs) * 1000);
                    }
                    WriteAll(master, replies[i]);
                }
                if (!merged.empty())
                    WriteAll(master, merged);
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buf[512];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false;
                continue;
            }
            input.append(buf, size_t(n));
            for (size_t nl; (nl = input.find('\n')) != std::string::npos;) {
                WriteAll(master, Framed(input.substr(0, nl)));
                input.erase(0, nl + 1);
            }
        }
    }
    unlink(at.c_str());
    std::fclose(log);
    close(keep);
    close(master);
    return 0;
}
