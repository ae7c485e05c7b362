/*
 * Puts the display on a free virtual terminal in graphics mode and later gives it back.
 * psplash_console_switch opens the terminal, brings it to the front and then takes over the
 * switching handshake, which vt_request answers on SIGUSR1. psplash_console_reset undoes this in
 * reverse. The globals carry the state between the two calls, and a ConsoleFd of -1 means there is
 * nothing to undo.
 */
#include "vl/testcard/psplash-console.h"

#include "vl/card/cardroot.h"
#include "vl/card/log.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <unistd.h>

int Visible = 1;
int ConsoleFd = -1;
int VTNum = -1;
int VTNumInitial = -1;

namespace {

// The same signal reports both leaving and coming back, so Visible tells the two apart. In
// VT_PROCESS mode the kernel waits for VT_RELDISP before it completes a switch.
void vt_request(int) {
    if (Visible) {
        if (ioctl(ConsoleFd, VT_RELDISP, 1) < 0)
            perror("Error cannot switch away from console");
        Visible = 0;
    } else {
        if (ioctl(ConsoleFd, VT_RELDISP, VT_ACKACQ))
            perror("Error can't acknowledge VT switch");
        Visible = 1;
    }
}

// Who decides terminal switches: the kernel (VT_AUTO) or this process.
void SetSwitching(char how, sighandler_t handler, short sig) {
    vt_mode mode;
    if (ioctl(ConsoleFd, VT_GETMODE, &mode) < 0)
        perror("Error VT_SETMODE failed");
    // The handler goes in before VT_SETMODE, because an unhandled SIGUSR1 would end the process.
    signal(SIGUSR1, handler);
    mode.mode = how;
    mode.relsig = sig;
    mode.acqsig = sig;
    if (ioctl(ConsoleFd, VT_SETMODE, &mode) < 0)
        perror("Error VT_SETMODE failed");
}

}  // namespace

void psplash_console_switch() {
    // This machine's own terminals are not the card's.
    if (!Vl::Card::VCardRoot::IsRealCard()) {
        VL_LOG("console switch skipped off a real card");
        return;
    }
    int fd = open("/dev/tty0", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        perror("Error Cannot open /dev/tty0");
        return;
    }
    if (ioctl(fd, VT_OPENQRY, &VTNum) < 0 || VTNum <= 0) {
        perror("Error unable to find a free virtual terminal");
        close(fd);
        return;
    }
    close(fd);

    char path[32];
    std::snprintf(path, sizeof path, "/dev/tty%d", VTNum);
    ConsoleFd = open(path, O_RDWR | O_NDELAY | O_CLOEXEC);
    if (ConsoleFd < 0) {
        std::fprintf(stderr, "Error cannot open %s: %s\n", path, std::strerror(errno));
        return;
    }
    vt_stat state;
    if (ioctl(ConsoleFd, VT_GETSTATE, &state) == 0)
        VTNumInitial = state.v_active;

    SetSwitching(VT_AUTO, SIG_IGN, 0);
    if (ioctl(ConsoleFd, VT_ACTIVATE, VTNum) != 0)
        perror("Error VT_ACTIVATE failed");
    if (ioctl(ConsoleFd, VT_WAITACTIVE, VTNum) != 0)
        perror("Error VT_WAITACTIVE failed\n");

    // Armed only once the terminal is in front, which matches Visible starting at 1.
    SetSwitching(VT_PROCESS, vt_request, SIGUSR1);
    if (ioctl(ConsoleFd, KDSETMODE, KD_GRAPHICS) < 0)
        perror("Error KDSETMODE KD_GRAPHICS failed\n");
}

void psplash_console_reset() {
    if (ConsoleFd < 0)
        return;
    ioctl(ConsoleFd, KDSETMODE, KD_TEXT);
    SetSwitching(VT_AUTO, SIG_IGN, 0);
    vt_stat state;
    // Switches back only while our terminal is still in front.
    if (ioctl(ConsoleFd, VT_GETSTATE, &state) == 0 && state.v_active == VTNum && VTNumInitial >= 0) {
        ioctl(ConsoleFd, VT_ACTIVATE, VTNumInitial);
        ioctl(ConsoleFd, VT_WAITACTIVE, VTNumInitial);
        VTNumInitial = -1;
    }
    // Closed first: the kernel does not free a terminal that is still open.
    close(ConsoleFd);
    ConsoleFd = -1;
    const int fd = open("/dev/tty0", O_RDWR | O_NDELAY | O_CLOEXEC);
    if (fd >= 0) {
        ioctl(fd, VT_DISALLOCATE, VTNum);
        close(fd);
    }
}
