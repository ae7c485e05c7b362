// libFuzzer target: bytes from the relay server as the card's relay link
// receives them, through the framing into the tunnel file commands. The
// first input byte decides whether the card is logged in and locked first;
// the rest arrives in pieces whose sizes the input also decides.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "disk_worker.h"
#include "relay_client.h"
#include "fuzzcontext.h"
#include "server.h"
#include "vl/card/commandrunner.h"
#include "vl/card/backends.h"
#include "vl/card/simplatform.h"
#include "vl/card/cardroot.h"
#include "vl/wire/relay.h"

namespace {

VServerContext* s_ctx = nullptr;

size_t Pending(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return size_t(n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vl-fuzz-relay-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    Vl::Card::VCardRoot::SetRoot(dir);
    Vl::Card::MakePath(std::string(dir) + "/home/root/dravo_data/factory/sub");
    FILE* f = fopen((std::string(dir) + "/home/root/dravo_data/factory/config.qvx").c_str(), "w");
    if (f) {
        fputs("<screen/>", f);
        fclose(f);
    }
    freopen("/dev/null", "w", stdout);
    static std::unique_ptr<Vl::Card::VCardBackends> backends = Vl::Card::NewSimulatedCardPlatform();
    s_ctx = StartFuzzContext(*backends, true);
    s_ctx->device.setID("Z6-FUZZ-000001");
    SetMonitor(s_ctx->relay.get(), &s_ctx->table[kEntryRelay]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    int big = 1 << 20;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);
    DeviceContext* relay = s_ctx->relay.get();
    {
        std::lock_guard<std::mutex> lock(relay->mutex);
        relay->privateFD = pair[0];
    }

    std::vector<uint8_t> stream;
    if (data[0] & 1) {
        auto back = Vl::Wire::EncodeLogInBack(Vl::Wire::kRelayDeviceLogInBack, 0);
        stream.insert(stream.end(), back.begin(), back.end());
    }
    if (data[0] & 2) {
        auto lock = Vl::Wire::EncodeTunnelRequest("Z6-FUZZ-000001", Vl::Wire::kTunAskLock);
        stream.insert(stream.end(), lock.begin(), lock.end());
    }
    stream.insert(stream.end(), data + 1, data + size);

    size_t pos = 0, step = 0;
    char sink[65536];
    while (pos < stream.size() && GetSocketFD(relay) == pair[0]) {
        size_t piece = 1 + (stream[(pos + step++) % stream.size()] * 37u) % 9300u;
        piece = std::min(piece, stream.size() - pos);
        if (send(pair[1], stream.data() + pos, piece, MSG_NOSIGNAL) <= 0)
            break;
        pos += piece;
        while (Pending(pair[0]) > 0 && GetSocketFD(relay) == pair[0]) {
            RelayDisposePacket(relay);
            s_ctx->disk->Finish();  // what waits on the disk, as the loop would
            while (recv(pair[1], sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
    }
    // The link ends: the lock and the open files go with it.
    if (GetSocketFD(relay) == pair[0])
        DisconnectFromServer(relay);
    close(pair[1]);
    return 0;
}
