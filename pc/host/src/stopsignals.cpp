#include "stopsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vbackgroundjob.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_write_fd = -1;
// Two signals may be handled at once on two threads (each thread blocks the
// others only while it handles one): one exchange decides which is first.
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use a lock-free atomic");

// Only what is safe in a signal handler: the loop is woken through the
// socket and does the work. A second signal comes when that work is slow
// (the window busy, a stop that waits): the editor ends at once, but not
// before every process group it started is killed.
void OnSignal(int signal) {
    const int saved = errno;
    int none = 0;
    if (!g_received.compare_exchange_strong(none, signal)) {
        Vl::VBackgroundJob::KillGroupsNow();
        ::_exit(128 + signal);
    }
    const char byte = char(signal);
    (void)!::write(g_write_fd, &byte, 1);
    errno = saved;
}

}  // namespace

void VStopSignals::Install() {
    static VStopSignals* installed = nullptr;
    if (installed)
        return;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        fprintf(stderr, "vleditor: cannot watch for stop signals: %s\n", strerror(errno));
        return;
    }
    // A full socket drops a signal's byte: the first one is already there.
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    g_write_fd = fds[0];
    installed = new VStopSignals(fds[1]);
    installed->setParent(QCoreApplication::instance());
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnSignal;
    // One handler at a time: a second signal finds the first one recorded.
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        // One the editor was started to ignore (nohup, a background job of
        // a script) stays ignored, as its starter asked.
        struct sigaction before;
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int VStopSignals::Received() { return g_received.load(); }

VStopSignals::VStopSignals(int read_fd)
    : read_fd_(read_fd), notifier_(new QSocketNotifier(read_fd, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &VStopSignals::ReadSignal);
}

void VStopSignals::ReadSignal() {
    char bytes[16];
    if (::read(read_fd_, bytes, sizeof bytes) <= 0)
        return;
    // Later signals find the work stopped already.
    notifier_->setEnabled(false);
    const int signal = Received();
    fprintf(stderr, "vleditor: stopped by %s\n", strsignal(signal));
    Vl::VBackgroundJob::StopAll();
    // Every loop, nested ones too, returns; none runs again.
    QCoreApplication::exit(ExitStatus());
}
