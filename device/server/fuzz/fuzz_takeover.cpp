// libFuzzer target: one raw frame on the take-over socket, through the
// search checks and, for a frame that passes them, the address search over
// a network where the input also decides which probes are answered.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "address_takeover.h"
#include "fuzzcontext.h"
#include "server.h"
#include "vl/card/backends.h"
#include "vl/card/simplatform.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/wire/takeover.h"

namespace {

// Datagram pairs for raw sockets; a probe is answered when its target's low
// byte is odd and the input asked for answers.
class FuzzRaw : public Vl::Card::VRawPacketSocket {
public:
    bool answer = false;
    // Hands one end of a new pair to the server, which closes it, and keeps the other in search or
    // arp for the target to feed and close. Each successful open overwrites the kept end of its
    // kind.
    int Open(const std::string&, Kind kind) override {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        (kind == Kind::kSearch ? search : arp) = pair[1];
        return pair[0];
    }
    long Send(int, const std::string&, const uint8_t* frame, size_t len) override {
        Vl::Wire::ArpFrame probe;
        if (Vl::Wire::ArpFrame::Decode(frame, len, &probe) && answer && (probe.targetIp & 1)) {
            Vl::Wire::ArpFrame reply;
            reply.op = Vl::Wire::kArpReply;
            reply.senderIp = probe.targetIp;
            const auto bytes = reply.Encode();
            send(arp, bytes.data(), bytes.size(), MSG_DONTWAIT);
        }
        // The full length is reported even for a frame that doesn't decode, because ProbeCycle
        // takes any other value as a failed send and gives up the search.
        return long(len);
    }
    void LeavePromiscuous(const std::string&) override {}
    int search = -1, arp = -1;
};

// The simulated platform with its raw socket swapped for FuzzRaw; the other calls are passed on
// unchanged.
class FuzzBackends : public Vl::Card::VCardBackends {
public:
    std::unique_ptr<VCardBackends> sim = Vl::Card::NewSimulatedCardPlatform();
    FuzzRaw raw;
    Vl::Card::VSerialPort& serialPort() override { return sim->serialPort(); }
    Vl::Card::VKernelEvents& kernelEvents() override { return sim->kernelEvents(); }
    Vl::Card::VRawPacketSocket& rawSocket() override { return raw; }
    Vl::Card::VModemLine& modemLine() override { return sim->modemLine(); }
    Vl::Card::VNetInterface& netInterface() override { return sim->netInterface(); }
    bool StickSpace(const std::string& m, long long* t, long long* f) override {
        return sim->StickSpace(m, t, f);
    }
    bool BroadcastAddress(std::string* a) override { return sim->BroadcastAddress(a); }
    bool PeerAddress(const std::string& i, uint32_t* a) override { return sim->PeerAddress(i, a); }
};

// Never deleted: the context holds a reference to it and is itself ended only by the exit handler.
FuzzBackends* s_backends = nullptr;
VServerContext* s_ctx = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vl-fuzz-takeover-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    Vl::Card::VCardRoot::SetRoot(dir);
    setenv("VL_NET_INTERFACE", "lo", 1);
    setenv("VL_TAKEOVER_WAIT_MS", "0", 1);
    Vl::Card::VCardConfig::Reload();
    s_backends = new FuzzBackends;
    s_ctx = StartFuzzContext(*s_backends, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Bit 0 turns the answers on and bit 1 sets the fixed status. A first byte of 3 sets both, and
    // the fixed status then stops DisposeSnickerPacket before any address search.
    s_backends->raw.answer = data[0] & 1;
    s_ctx->SetFixedStatus((data[0] >> 1) & 1);
    const int fd = BuildSnicker(*s_ctx);
    if (fd < 0)
        return 0;
    // Must follow BuildSnicker, whose Open creates the pair and stores this end.
    send(s_backends->raw.search, data + 1, size - 1, MSG_DONTWAIT);
    DisposeSnickerPacket(*s_ctx, fd);
    close(fd);
    close(s_backends->raw.search);
    // This end exists only if the frame got as far as the probing in GetOneIp. It goes back to -1
    // so that a later input without a search doesn't close a descriptor number that has since been
    // reused.
    if (s_backends->raw.arp >= 0)
        close(s_backends->raw.arp);
    s_backends->raw.arp = -1;
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    return 0;
}
