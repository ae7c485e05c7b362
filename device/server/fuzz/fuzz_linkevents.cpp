// libFuzzer target: one read of link notifications, through the server's
// link monitor and the loop's reaction, with sessions open.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kernel_monitor.h"
#include "fuzzcontext.h"
#include "server.h"
#include "session.h"
#include "vl/card/backends.h"
#include "vl/card/simplatform.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/wire/session.h"

namespace {

std::unique_ptr<Vl::Card::VCardBackends> s_backends;
VServerContext* s_ctx = nullptr;

// Only one end of the pair is kept. The other is closed at once, so the session's socket reads end
// of file and what the server writes to it reaches nobody.
void AddSession(uint32_t subType) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        abort();
    close(pair[1]);
    SocketSession* s = new SocketSession;
    s->fd = pair[0];
    s->subType = int(subType);
    s->handler = HandlerFor(int(subType));
    s_ctx->sessions.push_back(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vl-fuzz-link-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    Vl::Card::VCardRoot::SetRoot(dir);
    // Set before Reload(), so that the reloaded configuration can take the peer address from it.
    setenv("VL_PPP0_PEER", "10.64.64.64", 1);
    Vl::Card::VCardConfig::Reload();
    // A fixed answer in place of the machine's own ethtool keeps the result of a run independent
    // of the host's cabling.
    Vl::Card::VCommandRunner::instance().SetScripted("ethtool", 0, "Link detected: no\n");
    s_backends = Vl::Card::NewSimulatedCardPlatform();
    s_ctx = StartFuzzContext(*s_backends, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reaction to an earlier input may have dropped sessions, so they are topped up here. With
    // one left, both kinds are added, which makes three.
    if (s_ctx->sessions.size() < 2) {
        AddSession(Vl::Wire::kSubTypePlayer);
        AddSession(Vl::Wire::kSubTypeSettings);
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
        abort();
    // A datagram keeps the input whole, as one message for one read, where a stream could split
    // it.
    send(pair[1], data, size, MSG_DONTWAIT);
    ReactToNetlinkEvent(*s_ctx, ParseNetlinkEvent(*s_ctx, pair[0]));
    // Work that the reaction left to the tick is run within the same input.
    s_ctx->RunTickCallbacks();
    close(pair[0]);
    close(pair[1]);
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    return 0;
}
