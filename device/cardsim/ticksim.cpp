// vl-ticksim [--card-root R] [--hz N] [--count N]
// The kernel tick driver of a simulated card: display ticks (code 98) at
// about N per second to every tick reader of the card; SIGUSR1 sends one
// board test-key message (code 97). Ends on SIGTERM/SIGINT or after --count ticks.
#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/simplatform.h"
#include "vl/card/tickchannel.h"

#include <getopt.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// Handlers only set flags and the loop does the sending. Several SIGUSR1 signals before the loop
// looks leave one message, because this is a flag and not a count.
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_test_key = 0;
void OnStop(int) { g_stop = 1; }
void OnTestKey(int) { g_test_key = 1; }

const option kOptions[] = {{"hz", required_argument, nullptr, 'h'},
                           {"count", required_argument, nullptr, 'c'},
                           {nullptr, 0, nullptr, 0}};
const char kUsage[] =
    "usage: vl-ticksim --card-root DIR [--hz N] [--count N]\n"
    "The display tick of a simulated card; SIGUSR1 sends one test-key message.\n"
    "  --hz N     ticks a second (30)\n"
    "  --count N  end after N ticks (never)\n";
}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions, true}))
        return *end;
    // Must come before getopt_long, whose table has no card-root entry.
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    int hz = 30;
    long count = -1;
    bool usage = false;
    for (int c; !usage && (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        if (c == 'h')
            hz = std::atoi(optarg);
        else if (c == 'c')
            count = std::atol(optarg);
        else
            usage = true;
    }
    if (usage || optind != argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (Vl::Card::VCardRoot::IsRealCard()) {
        std::fprintf(stderr, "vl-ticksim: runs only for a simulated card (set --card-root)\n");
        return 2;
    }
    const std::unique_ptr<Vl::Card::VCardPlatform> platform = Vl::Card::NewSimulatedCardPlatform();
    // Zero, a negative number or text that atoi reads as 0 falls back to 30, which also keeps the
    // division below from dividing by zero.
    if (hz <= 0)
        hz = 30;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = OnTestKey;
    sigaction(SIGUSR1, &sa, nullptr);

    const long period_ns = 1000000000L / hz;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    // Only a positive count is decremented, so the default of -1 never reaches 0, while --count 0
    // sends nothing.
    while (!g_stop && count != 0) {
        if (g_test_key) {
            // Cleared before the send, so that a signal arriving during it is kept for the next
            // round.
            g_test_key = 0;
            Vl::Card::SendTickMessage(Vl::Card::kTickCodeTestKey, 1);
        }
        Vl::Card::SendTickMessage(Vl::Card::kTickCodeDisplay, 1);
        if (count > 0)
            --count;
        // The deadline moves on from the previous deadline, not from the present time, so the time
        // spent sending does not add up as drift. At 30 Hz, 990000000 + 33333333 carries to
        // 23333333 in the next second.
        next.tv_nsec += period_ns;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        // A signal cuts the sleep short, so a stop or a test key is acted on at once.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return 0;
}
