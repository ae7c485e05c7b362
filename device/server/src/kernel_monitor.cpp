#include "kernel_monitor.h"

#include <sys/socket.h>

#include "vl/card/backends.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/tick.h"

int BuildNetlinkSocket(VServerContext& ctx) { return ctx.backends.kernelEvents().Open(); }

int ParseNetlinkEvent(VServerContext& ctx, int fd) { return ctx.backends.kernelEvents().Read(fd); }

// Nothing follows link changes yet.
void ReactToNetlinkEvent(int) {}

int InitTick() { return Vl::Card::OpenTickSocket(); }

int ReadTick(VServerContext& ctx, int fd) {
    uint8_t buf[Vl::Wire::kTickReadLimit];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return -1;
    Vl::Wire::TickMessage tick;
    if (!Vl::Wire::TickMessage::Decode(buf, size_t(n), &tick))
        return 0;
    if (tick.code != Vl::Wire::kTickCodeDisplay || tick.value != 1)
        return 0;
    // Every display tick is worth 33 ms.
    ctx.tickAccumulator += 33;
    if (ctx.tickAccumulator > 1000) {
        ctx.tickAccumulator -= 1000;
        return 1;
    }
    return 0;
}
