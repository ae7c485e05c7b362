/*
 * Gives the card an IPv4 address on the subnet of a peer that searches for it. BuildSnicker opens
 * the raw search socket, and DisposeSnickerPacket takes one frame from it, checks it and has
 * GetOneIp look for an address that nobody answers for by ARP. The result goes to eth0 and into
 * the device record, with loopback as the fallback. The search works in host byte order and
 * converts when it hands an address to SetLocalAddress or setIp. Two counters in the context serve
 * the periodic work: SetUDPPacketAddress refreshes the record from the interface, and DelaySnicker
 * opens the search socket after a delay.
 */
#include "address_takeover.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "system_env.h"
#include "vl/card/backends.h"
#include "vl/card/cardconfig.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/wire/takeover.h"

using namespace Vl::Wire;
using Vl::Card::VCardConfig;
using Vl::Card::VRawPacketSocket;

namespace {

constexpr int kBatchSize = 5;
// An address counts as free only after staying silent through all four cycles; a single reply
// rules it out.
constexpr int kProbeCycles = 4;
// A /24 holds 254 hosts: 51 batches. A wider subnet, or a host that answers
// every probe, ends the search there instead of holding the loop for hours.
constexpr int kMaxBatches = 51;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kLoopbackMask = 0xFFFFFF00;

// inet_ntoa returns a static buffer, so the copy into a string is what lets one log line print two
// addresses.
std::string Dotted(uint32_t hostOrder) {
    in_addr a;
    a.s_addr = htonl(hostOrder);
    return inet_ntoa(a);
}

// One probe cycle: the open candidates are probed, then replies are read
// until the line stays quiet for wait_ms (or no candidate is left). False on
// a send or wait failure.
bool ProbeCycle(VRawPacketSocket& raw, int fd, const std::string& ifname, const MacAddress& mac,
                uint32_t (&candidates)[kBatchSize], bool (&open)[kBatchSize], int wait_ms) {
    bool any = false;
    for (int i = 0; i < kBatchSize; ++i) {
        if (!open[i])
            continue;
        any = true;
        const auto frame = ArpProbe(mac, candidates[i]).Encode();
        // A short send counts as a failure too, since a cut probe would leave a used address
        // looking silent.
        if (raw.Send(fd, ifname, frame.data(), frame.size()) != long(frame.size())) {
            VL_LOG("send arp probe fail: %s", strerror(errno));
            return false;
        }
    }
    // A host that keeps sending cannot stretch one cycle beyond this.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * wait_ms);
    // At the default wait of 200 ms the deadline falls one second after the probes; a poll begun
    // just before it can still add its own 200 ms.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, wait_ms);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            VL_LOG("select: %s", strerror(errno));
            return false;
        }
        if (n == 0) {
            VL_LOG("select timeout.");
            break;
        }
        uint8_t buf[256];
        // Doesn't block even if the data poll announced is gone; the loop then simply polls again.
        const ssize_t got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        ArpFrame reply;
        if (got > 0 && ArpFrame::Decode(buf, size_t(got), &reply) && reply.op == kArpReply) {
            VL_LOG("answer ip: %s\n", Dotted(reply.senderIp).c_str());
            for (int i = 0; i < kBatchSize; ++i)
                if (open[i] && candidates[i] == reply.senderIp)
                    open[i] = false;
        }
        any = false;
        for (bool o : open)
            any = any || o;
        if (!any)
            break;
    }
    return true;
}

}  // namespace

bool IsUsableSubnet(uint32_t ip, uint32_t mask) {
    const uint32_t hostBits = ~mask;
    if ((hostBits & (hostBits + 1)) != 0)
        return false;  // not contiguous
    if (mask < 0xFF000000u || mask > 0xFFFFFFFCu)
        return false;  // outside /8 .. /30
    const uint8_t first = uint8_t(ip >> 24);
    if (first == 0 || first == 127 || first >= 224)
        return false;  // not a unicast host address
    // All zeros is the network's own address and all ones its broadcast address; neither can
    // belong to a host.
    const uint32_t host = ip & hostBits;
    return host != 0 && host != hostBits;
}

// Both addresses are in network byte order. The DHCP client is killed afterwards, as it could
// otherwise replace the address just set.
void SetLocalAddress(Vl::Card::VCommandRunner& run, uint32_t addr, uint32_t mask) {
    char a[INET_ADDRSTRLEN], m[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, a, sizeof a);
    inet_ntop(AF_INET, &mask, m, sizeof m);
    VL_LOG("system: ifconfig eth0 %s netmask %s; killall -9 udhcpc\n", a, m);
    run.Run({"ifconfig", "eth0", a, "netmask", m});
    run.Run({"killall", "-9", "udhcpc"});
}

void SetLOAddress(Vl::Card::VCommandRunner& run) {
    SetLocalAddress(run, htonl(kLoopback), htonl(kLoopbackMask));
}

int BuildSnicker(VServerContext& ctx) {
    int fd = ctx.backends.rawSocket().Open(NetInterface(), VRawPacketSocket::Kind::kSearch);
    if (fd >= 0)
        VL_LOG("build snicker socket success.");
    return fd;
}

// Returns a free address in host byte order, or 0 if there is none or a step fails. The subnet
// must have passed IsUsableSubnet, which leaves at least two hosts between lowest and top. The
// caller is blocked while the probing lasts.
uint32_t GetOneIp(VServerContext& ctx, uint32_t ip, uint32_t mask) {
    const std::string ifname = NetInterface();
    MacAddress mac{};
    if (!GetLocalMac(ctx.backends, ifname.c_str(), mac.data())) {
        VL_LOG("get local mac fail: %s", strerror(errno));
        return 0;
    }
    VRawPacketSocket& raw = ctx.backends.rawSocket();
    const int fd = raw.Open(ifname, VRawPacketSocket::Kind::kArp);
    if (fd < 0) {
        VL_LOG("create socket fail: %s", strerror(errno));
        return 0;
    }
    const int waitMs = VCardConfig::GetInt("takeover_wait_ms", 200);
    const uint32_t lowest = (ip & mask) + 1;
    uint32_t top = (ip | ~mask) - 1;
    uint32_t found = 0;
    for (int batch = 0; batch < kMaxBatches && lowest <= top; ++batch) {
        uint32_t candidates[kBatchSize] = {};
        bool open[kBatchSize] = {};
        // The last batch may be short: with top at .4 and lowest at .1 it holds four candidates,
        // and the fifth slot stays closed so that it can't be taken for a free address.
        for (int i = 0; i < kBatchSize && uint32_t(i) <= top - lowest; ++i) {
            candidates[i] = top - uint32_t(i);
            open[i] = true;
        }
        bool ok = true;
        for (int cycle = 0; cycle < kProbeCycles && ok; ++cycle)
            ok = ProbeCycle(raw, fd, ifname, mac, candidates, open, waitMs);
        // After a failed cycle silence proves nothing, so no candidate of this batch is used.
        if (!ok)
            break;
        // Candidates are in descending order, so the highest silent address wins.
        for (int i = 0; i < kBatchSize && !found; ++i)
            if (open[i])
                found = candidates[i];
        if (found || top == lowest)
            break;
        // Steps from .254 to .249 and so on, but never below lowest, where the unsigned distance
        // would wrap. From .4 it goes to .1, which then forms a batch of its own.
        top = top - lowest >= uint32_t(kBatchSize) ? top - kBatchSize : lowest;
    }
    close(fd);
    return found;
}

// Returns 1 while the search should go on and 0 once an address has been set. In that case the
// socket is shut down but not closed; closing it is left to the caller.
int DisposeSnickerPacket(VServerContext& ctx, int fd) {
    uint8_t buf[kTakeoverFrameLimit];
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0)
        return 1;
    SearchFrame frame;
    if (DecodeSearchFrame(buf, size_t(n), uint16_t(VCardConfig::UdpPort()), &frame) != kSearchFrameOk)
        return 1;
    // A card with a fixed address must not have it replaced by a search.
    if (ctx.GetFixedStatus() == 1)
        return 1;
    if (!IsUsableSubnet(frame.ask.ip, frame.ask.mask)) {
        VL_LOG("search from %s with mask %s ignored.", Dotted(frame.ask.ip).c_str(),
               Dotted(frame.ask.mask).c_str());
        return 1;
    }
    uint32_t addr = GetOneIp(ctx, frame.ask.ip, frame.ask.mask);
    uint32_t mask = frame.ask.mask;
    if (addr == 0) {
        addr = kLoopback;
        mask = kLoopbackMask;
    }
    ctx.backends.rawSocket().LeavePromiscuous(NetInterface());
    shutdown(fd, SHUT_RDWR);
    VL_LOG("snicker get one ip address and return this ip: %s\n", Dotted(addr).c_str());
    SetLocalAddress(ctx.commands, htonl(addr), htonl(mask));
    ctx.device.setIp(htonl(addr));
    ctx.device.setMask(mask);
    return 0;
}

void SetUDPPacketAddress(VServerContext& ctx) {
    // Five calls in a row do nothing and the sixth refreshes the record.
    if (++ctx.addressRefreshCount < 6)
        return;
    ctx.addressRefreshCount = 0;
    const std::string ifname = NetInterface();
    ctx.device.setIp(uint32_t(GetLocalIPAddress(ctx.backends, ifname.c_str())));
    ctx.device.setMask(GetLocalMask(ctx.backends, ifname.c_str()));
    ctx.device.setGateway(GetGateway(ctx.backends, ifname.c_str()));
}

// Tick callback that acts once, on its eleventh call. It resets its counter and takes itself off
// the tick first, so that registering it again gives the full delay.
void DelaySnicker(VServerContext& ctx) {
    if (++ctx.snickerDelayCount < 11)
        return;
    ctx.snickerDelayCount = 0;
    ctx.RemoveFromTick(DelaySnicker);
    MonitorSession& e = ctx.table[kEntrySnicker];
    // By now the card may have an address, or the entry a live socket whose descriptor would be
    // lost if overwritten.
    if (GetLocalIPAddress(ctx.backends, NetInterface().c_str()) != 0 || !ctx.listening || e.valid == 1)
        return;
    const int fd = BuildSnicker(ctx);
    if (fd >= 0) {
        e.fd = fd;
        e.valid = 1;
    }
}
