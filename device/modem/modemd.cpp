// modemd [--card-root R]
// The 3G modem watchdog: checks the modem's SIM and signal every fourth
// second, restarts pppd when it is gone, reboots the card when a modem that
// was there stops passing its checks, moves the default route to ppp0 when
// eth0 loses its link, and beats to the card's watchdog once a second.
//
// The second is the setting "modemd_second_ms" (1000), so that tests run a
// long check in little time; every wait is bounded by it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "modemchecks.h"
#include "vl/card/simplatform.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/commandrunner.h"
#include "vl/card/netroute.h"
#include "vl/wire/linkevent.h"

using Vl::Card::VCardConfig;
using Vl::Card::VCardRoot;
using Vl::Card::VCommandRunner;

namespace {

const char kName[] = "modemd";

const char kUsage[] =
    "usage: modemd [--card-root DIR]\n"
    "The 3G modem watchdog: checks the modem, keeps pppd up, reboots the card when the modem fails.\n"
    "  --card-root DIR  the folder that holds the whole card (default: /)\n"
    "  --help           print this and end\n";

// Everything the watchdog keeps between its checks.
class VModemWatch {
public:
    VModemWatch(std::unique_ptr<Vl::Card::VCardBackends> backends, int secondMs)
        : backends_(std::move(backends)), secondMs_(secondMs) {}
    // Picks the model, opens the modem and the watchdog link, then checks
    // for ever.
    void Run();

private:
    // One watchdog second. Init3G and Check3G sleep between sending and reading, which is the time
    // the modem gets to answer.
    void Sleep() const { std::this_thread::sleep_for(std::chrono::milliseconds(secondMs_)); }
    int InitHeartbeat();
    void Heartbeat();
    int SetCommConfig(int speed, int dataBits, int parity, int stopBits);
    int open_port();
    int send_command(const char* text);
    int read_command(int (*test)(const char*));
    void Reset3GModem();
    void Init3G();
    int Check3G();
    void CheckProcess();
    void ProcIfcaeEvent(int fd);

    std::unique_ptr<Vl::Card::VCardBackends> backends_;
    const int secondMs_;
    ModemModel model_;
    // Negative while no port is open. A failed open or setup leaves it so, and Run then goes to
    // Init3G instead of Check3G.
    int port_ = -1;
    int heartbeat_ = -1;
    // Set once a port has been opened and set up, and not cleared afterwards. It keeps a card that
    // never had a modem from rebooting again and again.
    bool modemFound_ = false;
};

// Replaces the watchdog connection, closing the old one first so that reconnecting does not leak
// descriptors. On failure heartbeat_ stays negative, which makes the next Heartbeat try again.
int VModemWatch::InitHeartbeat() {
    if (heartbeat_ >= 0)
        close(heartbeat_);
    heartbeat_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (heartbeat_ < 0) {
        perror("socket fail ! \r\n");
        return -1;
    }
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(VCardConfig::WatchdogPort()));
    inet_pton(AF_INET, VCardConfig::WatchdogAddress().c_str(), &to.sin_addr);
    // Both values print in network byte order: on a little-endian card port 8080 (0x1f90) shows as
    // 0x901f.
    printf("s_addr = %#x ,port : %#x\r\n", to.sin_addr.s_addr, to.sin_port);
    if (connect(heartbeat_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        perror("connect fail !\r\n");
        close(heartbeat_);
        heartbeat_ = -1;
        return -2;
    }
    return 0;
}

// Sends the six letters of kName without the closing zero. When the send fails it only reconnects;
// the missed beat is not repeated, and the next one goes out with the next call.
void VModemWatch::Heartbeat() {
    if (heartbeat_ >= 0 &&
        send(heartbeat_, kName, sizeof kName - 1, MSG_NOSIGNAL) == ssize_t(sizeof kName - 1))
        return;
    if (heartbeat_ >= 0)
        perror("write send heart");
    InitHeartbeat();
}

// Sets the open port to raw mode with the given framing. Returns 1, or -1 after closing the port,
// so callers never keep a descriptor that is only half set up.
int VModemWatch::SetCommConfig(int speed, int dataBits, int parity, int stopBits) {
    termios tio;
    if (tcgetattr(port_, &tio) != 0) {
        perror("tcgetattr failed");
        close(port_);
        port_ = -1;
        return -1;
    }
    // Must come before the size and parity steps: cfmakeraw itself clears PARENB and sets CS8, and
    // would undo them.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Stays in force for a speed the switch does not list.
    speed_t s = B38400;
    switch (speed) {
    case 2400:
        s = B2400;
        break;
    case 4800:
        s = B4800;
        break;
    case 9600:
        s = B9600;
        break;
    case 19200:
        s = B19200;
        break;
    case 115200:
        s = B115200;
        break;
    default:
        break;
    }
    cfsetispeed(&tio, s);
    cfsetospeed(&tio, s);
    tio.c_cflag &= ~CSIZE;
    tio.c_cflag |= dataBits == 7 ? CS7 : CS8;
    switch (parity) {
    case 'E':
    case 'e':
        tio.c_cflag |= PARENB;
        tio.c_cflag &= ~PARODD;
        tio.c_iflag |= INPCK;
        break;
    case 'O':
    case 'o':
        tio.c_cflag |= PARENB | PARODD;
        tio.c_iflag |= INPCK;
        break;
    default:
        tio.c_cflag &= ~PARENB;
        tio.c_iflag &= ~INPCK;
        break;
    }
    if (stopBits == 2)
        tio.c_cflag |= CSTOPB;
    else
        tio.c_cflag &= ~CSTOPB;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // Drops input that arrived before the setup, so that an old reply is not judged as the answer
    // to a new command.
    tcflush(port_, TCIFLUSH);
    if (tcsetattr(port_, TCSANOW, &tio) != 0) {
        perror("tcsetattr failed");
        close(port_);
        port_ = -1;
        return -1;
    }
    return 1;
}

int VModemWatch::open_port() {
    if (port_ >= 0)
        close(port_);
    port_ = backends_->modemLine().Open(model_.port);
    if (port_ < 0) {
        printf(">>> Device open failed!\n %s\n", strerror(errno));
        return -1;
    }
    return SetCommConfig(115200, 8, 'N', 1);
}

// A short or failed write reopens the port but does not send the text again. The 1 then means only
// that the port is open; the callers' retry loops repeat the command.
int VModemWatch::send_command(const char* text) {
    const size_t len = std::strlen(text);
    if (port_ >= 0 && write(port_, text, len) == ssize_t(len))
        return 1;
    return open_port();
}

// Reads until nothing is left and returns how many of the pieces passed the test; callers ask only
// whether that is above 0. With VMIN at 1, the descriptor has to be non-blocking for the loop to
// end once the line is empty.
int VModemWatch::read_command(int (*test)(const char*)) {
    char buf[1024];
    int sum = 0;
    for (;;) {
        // One byte is held back for the zero that the string tests need.
        const ssize_t n = port_ >= 0 ? read(port_, buf, sizeof buf - 1) : -1;
        if (n <= 0)
            break;
        buf[n] = 0;
        sum += test(buf);
        if (sum < 1)
            printf("read cmd = [%s]\n", buf);
    }
    return sum;
}

// Execution goes on after the reboot command, and a simulated card only records it, so callers
// must still leave the watchdog in a usable state.
void VModemWatch::Reset3GModem() {
    printf("Reset3GModem\n");
    if (modemFound_) {
        printf("\n\n\n\nbegin TO REBOOT\n\n\n");
        VCommandRunner::instance().Run({"reboot"});
    }
}

// Opens the port and turns off echo, so that replies do not carry the commands back. If a modem
// seen earlier can no longer be opened, this leads to a reboot. Ten unanswered ATE0 tries are not
// an error: the checks in Check3G decide later.
void VModemWatch::Init3G() {
    printf("begin Init3G\n");
    if (open_port() < 0) {
        Reset3GModem();
    } else {
        modemFound_ = true;
        for (int i = 0; i < 10; ++i) {
            send_command("\r\nATE0\r\n");
            Heartbeat();
            Sleep();
            if (read_command(ATE0_handle) > 0)
                break;
        }
    }
    printf("exit Init3G\n");
}

// Runs the checks in order and returns 1 when all pass. The first one to use up its tries asks for
// a reboot, sets the modem up again and skips the rest.
int VModemWatch::Check3G() {
    for (const ModemCheck& check : model_.checks) {
        bool passed = false;
        // One passing reply is enough. A signal check with 90 tries can hold this loop for about
        // 90 seconds, during which Run does not get its turn, so each try sends its own heartbeat.
        for (int i = 0; i < check.tries && !passed; ++i) {
            send_command(check.command);
            Heartbeat();
            Sleep();
            passed = read_command(check.test) > 0;
        }
        if (!passed) {
            printf("Check CMD [%s] error!!!\n", check.command);
            Reset3GModem();
            Init3G();
            return -1;
        }
    }
    return 1;
}

// Run calls this only after the checks have passed. The model's two commands run in order:
// leftovers are killed before the new dial-up starts.
void VModemWatch::CheckProcess() {
    if (Vl::Card::ProcessCount("pppd") > 0)
        return;
    printf("need start %s\n", "pppd");
    for (const auto& argv : model_.restartPpp)
        VCommandRunner::instance().Run(argv);
}

// Handles one batch of link messages and stops at the first done or error message.
void VModemWatch::ProcIfcaeEvent(int fd) {
    printf("\n\nProcIfcaeEvent enter\n");
    uint8_t buf[Vl::Wire::kLinkReadLimit];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0)
        return;
    for (const Vl::Wire::LinkMessage& m : Vl::Wire::DecodeLinkMessages(buf, size_t(n))) {
        printf("nh->nlmsg_type = [%d]\n", m.type);
        if (m.type == Vl::Wire::kNetlinkDone) {
            printf("NLMSG_DONE\n");
            return;
        }
        if (m.type == Vl::Wire::kNetlinkError) {
            printf("NLMSG_ERROR\n");
            return;
        }
        if (m.type == Vl::Wire::kNetlinkNewLink) {
            printf("RTM_NEWLINK\n");
            // The message may concern any interface, so it serves only as a prompt to ask for the
            // state of eth0 itself.
            if (!Vl::Card::LinkDetected("eth0")) {
                printf("Enter SetPppGatway\n");
                Vl::Card::RouteOverPpp(*backends_, false);
            }
        }
    }
}

void VModemWatch::Run() {
    model_ = FirstModel();
    // The model is chosen once, before the loop. With neither port present the second model is
    // taken, and Init3G keeps trying its port.
    if (access(VCardRoot::Path(model_.port).c_str(), R_OK) != 0) {
        printf("access ttyACM0: %s\n", strerror(errno));
        model_ = SecondModel();
    }
    Init3G();
    InitHeartbeat();
    const int iface = backends_->kernelEvents().Open();
    printf("iface_fd = [%d]\n", iface);

    // A steady clock, because setting the card's date must not stretch or skip seconds.
    auto lastTick = std::chrono::steady_clock::now();
    int ticks = 0;
    for (;;) {
        if (iface >= 0) {
            pollfd p{iface, POLLIN, 0};
            // The timeout also paces the loop: without events poll returns after one second.
            if (poll(&p, 1, secondMs_) > 0 && (p.revents & POLLIN))
                ProcIfcaeEvent(iface);
        } else {
            Sleep();
        }
        const auto now = std::chrono::steady_clock::now();
        // An event can end the wait early; such a pass handles the event but does not count as a
        // second.
        if (now - lastTick < std::chrono::milliseconds(secondMs_))
            continue;
        // Taken before the checks, so after a long Check3G the next pass counts as a new second at
        // once.
        lastTick = now;
        Heartbeat();
        if (++ticks < 4)
            continue;
        ticks = 0;
        if (port_ <= 0)
            Init3G();
        else if (Check3G() > 0)
            CheckProcess();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, nullptr, true}))
        return *end;
    VCardRoot::ParseArgs(argc, argv);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int secondMs = VCardConfig::GetInt("modemd_second_ms", 1000);
    // Zero would make the loop spin, and a negative value would make poll wait without limit.
    if (secondMs <= 0)
        secondMs = 1000;
    // A heartbeat written to a closed watchdog connection must not end the
    // program; the sends say MSG_NOSIGNAL and the signal is ignored besides.
    signal(SIGPIPE, SIG_IGN);
    VModemWatch watch(Vl::Card::NewPlatformForCardRoot(), secondMs);
    watch.Run();
}
