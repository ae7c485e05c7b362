// The card's own terminals, switched with the kernel's VT requests.
#include "vl/card/realbackends.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace Vl {
namespace Card {

namespace {

// The terminal the signal handler answers for: one per process.
volatile sig_atomic_t g_visible = 1;
// -1 means that no terminal is held. Taken() and GiveBack() go by this value, not by a member of
// the class.
volatile sig_atomic_t g_console_fd = -1;

// Release and acquire both arrive as the same signal, so g_visible tells them apart: while visible
// the request is to leave, otherwise it is to come back. The kernel waits for the VT_RELDISP
// answer in VT_PROCESS mode; without it the switch would hang.
void VtRequest(int) {
    if (g_visible) {
        if (ioctl(g_console_fd, VT_RELDISP, 1) < 0)
            perror("Error cannot switch away from console");
        g_visible = 0;
    } else {
        if (ioctl(g_console_fd, VT_RELDISP, VT_ACKACQ))
            perror("Error can't acknowledge VT switch");
        g_visible = 1;
    }
}

// Who decides terminal switches: the kernel (VT_AUTO) or this process.
void SetSwitching(char how, sighandler_t handler, short sig) {
    vt_mode mode;
    if (ioctl(g_console_fd, VT_GETMODE, &mode) < 0)
        perror("Error VT_SETMODE failed");
    signal(SIGUSR1, handler);
    mode.mode = how;
    mode.relsig = sig;
    mode.acqsig = sig;
    if (ioctl(g_console_fd, VT_SETMODE, &mode) < 0)
        perror("Error VT_SETMODE failed");
}

}  // namespace

// Finds a free terminal through /dev/tty0, opens it, brings it to the front and puts it in
// graphics mode. A failure up to the open returns early with nothing held; later failures are only
// reported.
void VTerminalConsole::Take() {
    int fd = open("/dev/tty0", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        perror("Error Cannot open /dev/tty0");
        return;
    }
    if (ioctl(fd, VT_OPENQRY, &vt_) < 0 || vt_ <= 0) {
        perror("Error unable to find a free virtual terminal");
        close(fd);
        return;
    }
    close(fd);

    char path[32];
    std::snprintf(path, sizeof path, "/dev/tty%d", vt_);
    g_console_fd = open(path, O_RDWR | O_NDELAY | O_CLOEXEC);
    if (g_console_fd < 0) {
        std::fprintf(stderr, "Error cannot open %s: %s\n", path, std::strerror(errno));
        return;
    }
    // The terminal in front now is remembered before the switch, for GiveBack() to return to.
    vt_stat state;
    if (ioctl(g_console_fd, VT_GETSTATE, &state) == 0)
        vt_initial_ = state.v_active;

    // Kernel switching during the activation: the process's own switch needs no answer from the
    // handler. The handler goes in only once the terminal is in front, which matches g_visible
    // starting at 1.
    SetSwitching(VT_AUTO, SIG_IGN, 0);
    if (ioctl(g_console_fd, VT_ACTIVATE, vt_) != 0)
        perror("Error VT_ACTIVATE failed");
    if (ioctl(g_console_fd, VT_WAITACTIVE, vt_) != 0)
        perror("Error VT_WAITACTIVE failed\n");

    SetSwitching(VT_PROCESS, VtRequest, SIGUSR1);
    if (ioctl(g_console_fd, KDSETMODE, KD_GRAPHICS) < 0)
        perror("Error KDSETMODE KD_GRAPHICS failed\n");
}

// Undoes Take() in reverse. Without a held terminal it does nothing, so a second call does no
// harm.
void VTerminalConsole::GiveBack() {
    if (g_console_fd < 0)
        return;
    ioctl(g_console_fd, KDSETMODE, KD_TEXT);
    SetSwitching(VT_AUTO, SIG_IGN, 0);
    vt_stat state;
    // Goes back only if this terminal is still in front; a user who has already switched elsewhere
    // is left there.
    if (ioctl(g_console_fd, VT_GETSTATE, &state) == 0 && state.v_active == vt_ && vt_initial_ >= 0) {
        ioctl(g_console_fd, VT_ACTIVATE, vt_initial_);
        ioctl(g_console_fd, VT_WAITACTIVE, vt_initial_);
        vt_initial_ = -1;
    }
    // The descriptor must be closed before VT_DISALLOCATE, which refuses a terminal still in use.
    // That is why the request goes through /dev/tty0.
    close(g_console_fd);
    g_console_fd = -1;
    g_visible = 1;
    const int fd = open("/dev/tty0", O_RDWR | O_NDELAY | O_CLOEXEC);
    if (fd >= 0) {
        ioctl(fd, VT_DISALLOCATE, vt_);
        close(fd);
    }
}

bool VTerminalConsole::Taken() const { return g_console_fd >= 0; }

}  // namespace Card
}  // namespace Vl
