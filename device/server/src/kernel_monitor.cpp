/*
 * Turns kernel link messages into a verdict on the card's interface and display ticks into a beat
 * of about one second. ParseNetlinkEvent moves the default route between eth0 and ppp while it
 * reads and returns the verdict. ReactToNetlinkEvent takes that verdict, keeps status.netlinkFlag,
 * closes sessions and restarts the DHCP client. ServeTick runs the tick callbacks, among them the
 * DelaySnicker that ReactToNetlinkEvent adds.
 */
#include "kernel_monitor.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "address_takeover.h"
#include "player_link.h"
#include "reboot_plan.h"
#include "session.h"
#include "vl/card/backends.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/card/netroute.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/linkevent.h"
#include "vl/wire/session.h"
#include "vl/wire/tick.h"

using namespace Vl::Wire;
using Vl::Card::VCommandRunner;

namespace {

void SetPppGatway(VServerContext& ctx) {
    VL_LOG("Enter SetPppGatway ----!");
    // The flag flips only when RouteOverPpp returns true, so after a false the next call passes
    // the same value again.
    if (Vl::Card::RouteOverPpp(ctx.backends, ctx.linkStopsPpp))
        ctx.linkStopsPpp = !ctx.linkStopsPpp;
}

// The cable is back: the default route follows eth0 again. A fixed address
// keeps its own gateway, which the route deletion took away.
void ProcEth0Up(VServerContext& ctx) {
    VL_LOG("Enter ProcEth0Up ---!");
    ctx.commands.Run({"route", "delete", "default"});
    if (ctx.GetFixedStatus() == 1 && ctx.device.gwaddr != 0) {
        in_addr a;
        a.s_addr = htonl(ctx.device.gwaddr);
        ctx.commands.Run({"route", "add", "default", "gw", inet_ntoa(a)});
    }
}

std::string InterfaceOf(const LinkMessage& m) {
    if (!m.ifname.empty())
        return m.ifname;
    // Used when the message carries no name. An index the kernel no longer knows gives an empty
    // name.
    char name[IF_NAMESIZE] = {};
    return m.ifindex > 0 && if_indextoname(unsigned(m.ifindex), name) ? name : "";
}

}  // namespace

int BuildNetlinkSocket(VServerContext& ctx) { return ctx.backends.kernelEvents().Open(); }

int ParseNetlinkEvent(VServerContext& ctx, int fd) {
    VL_LOG("parse netlink event.");
    if (fd == -1) {
        VL_LOG("netlink socket eq -1. %s", strerror(errno));
        return kLinkError;
    }
    uint8_t buf[kLinkReadLimit];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // The cast keeps the comparison signed, so a recv that failed with -1 ends here too and n can
    // be used as a size below.
    if (n < ssize_t(kNetlinkHeaderLength))
        return kLinkError;
    const std::vector<LinkMessage> messages = DecodeLinkMessages(buf, size_t(n));
    if (messages.empty())
        return kLinkError;
    const std::string card = NetInterface();
    // One read can hold several messages, and the last one about the card decides: down followed
    // by up returns kLinkUp. A done or error message ends the loop at once with kLinkError, but
    // route changes already made stay.
    int result = kLinkOther;
    for (const LinkMessage& m : messages) {
        if (m.type == kNetlinkDone || m.type == kNetlinkError)
            return kLinkError;
        // Only the card's own interface gives a verdict; other links (ppp0
        // coming and going) may only move the default route.
        if (m.type == kNetlinkNewLink && InterfaceOf(m) == card) {
            if (m.lowerUp()) {
                printf("IFF_LOWER_UP\n");
                if (Vl::Card::LinkDetected(card))
                    ProcEth0Up(ctx);
                else
                    SetPppGatway(ctx);
                result = kLinkUp;
            } else {
                SetPppGatway(ctx);
                result = kLinkDown;
            }
        } else if (!Vl::Card::LinkDetected(card)) {
            SetPppGatway(ctx);
        }
    }
    return result;
}

void ReactToNetlinkEvent(VServerContext& ctx, int result) {
    switch (result) {
    case kLinkUp:
        VL_LOG("netlink event up.");
        ctx.status.netlinkFlag = 1;
        break;
    case kLinkDown:
        VL_LOG("netlink event down.");
        // Sessions are closed only when the flag goes from 1 to 0; a second down in a row skips
        // this.
        if (ctx.status.netlinkFlag == 1) {
            NetworkError(ctx);
            // The loop walks a copy, because closing a client may change ctx.sessions. Player
            // sessions stay open.
            const std::vector<SocketSession*> all = ctx.sessions;
            for (SocketSession* s : all)
                if (s->subType != kSubTypePlayer)
                    CloseClient(ctx, s, "the network link went down");
        }
        ctx.status.netlinkFlag = 0;
        break;
    case kLinkError:
        VL_LOG("netlink event error.");
        ctx.status.netlinkFlag = 0;
        break;
    default:
        return;
    }
    printf("netlinck flag %d, fixed status %d\n", result == kLinkUp ? 1 : 0, ctx.GetFixedStatus());
    // Reached after a down or an error, never after kLinkOther, which returned above. A card with
    // a fixed address has no lease to renew and is left alone.
    if (ctx.status.netlinkFlag == 0 && ctx.GetFixedStatus() == 0) {
        VCommandRunner& run = ctx.commands;
        run.Run({"killall", "-9", "udhcpc"});
        run.Run({"udhcpc", "-R", "-b", "-p", "/var/run/udhcpc.eth0.pid", "-i", "eth0"});
        ctx.InsertToTick(DelaySnicker);
    }
}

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
    // From 0, 30 ticks make 990 and the 31st makes 1023, which reports a second and leaves 23.
    // Carrying the rest over keeps the error from adding up: the next second takes 30 ticks.
    if (ctx.tickAccumulator > 1000) {
        ctx.tickAccumulator -= 1000;
        return 1;
    }
    return 0;
}

void ServeTick(VServerContext& ctx, int fd) {
    const int second = ReadTick(ctx, fd);
    if (second < 0)
        return;
    // Checked for each message received, not just once a second.
    RebootIfDue(ctx);
    if (second == 1)
        ctx.RunTickCallbacks();
}
