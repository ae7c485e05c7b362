#include "kernel_monitor.h"

#include <sys/socket.h>

#include "vl/card/backends.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/bytes.h"

int BuildNetlinkSocket(VServerContext& ctx) { return ctx.backends.kernelEvents().Open(); }

int ParseNetlinkEvent(VServerContext& ctx, int fd) { return ctx.backends.kernelEvents().Read(fd); }

// Nothing follows link changes yet.
void ReactToNetlinkEvent(int) {}

int InitTick() { return Vl::Card::OpenTickSocket(); }

int ReadTick(VServerContext& ctx, int fd) {
    uint8_t buf[128];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
        return -1;
    if (n < 24)
        return 0;
    int32_t code = Vl::Wire::GetS32(buf + 16), value = Vl::Wire::GetS32(buf + 20);
    if (code != Vl::Card::kTickCodeDisplay || value != 1)
        return 0;
    // Every display tick is worth 33 ms.
    ctx.tickAccumulator += 33;
    if (ctx.tickAccumulator > 1000) {
        ctx.tickAccumulator -= 1000;
        return 1;
    }
    return 0;
}
