// libFuzzer target: bytes from a client of the session port, as the server
// receives them, through the session service into the transfer and player
// handlers. The first input byte picks the sub-type to log in with (or none,
// so the log-in itself is fuzzed); the rest arrives on the connection in
// pieces whose sizes the input also decides. Built with VL_FUZZ_SUBTYPE=N,
// every input logs in with sub-type N (1 for the settings session's target, 2
// for the upgrade session's).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "disk_worker.h"
#include "fuzzcontext.h"
#include "server.h"
#include "session.h"
#include "vl/card/backends.h"
#include "vl/card/simplatform.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/wire/session.h"

namespace {

VServerContext* s_ctx = nullptr;

void Drain(int fd) {
    char buf[65536];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

size_t Pending(int fd) {
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return size_t(n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vl-fuzz-server-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    Vl::Card::VCardRoot::SetRoot(dir);
    Vl::Card::MakePath(std::string(dir) + "/home/root/dravo_data/factory");
    Vl::Card::MakePath(std::string(dir) + "/boot");
    freopen("/dev/null", "w", stdout);
    static std::unique_ptr<Vl::Card::VCardBackends> backends = Vl::Card::NewSimulatedCardPlatform();
    s_ctx = StartFuzzContext(*backends, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The runner keeps what it records; a long run must not grow with it.
    Vl::Card::VCommandRunner::instance().ClearRecorded();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    int big = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);

    SocketSession* s = new SocketSession;
    s->fd = pair[0];
    s->ip = 0x0100007F;  // 127.0.0.1: the player may log in
    s_ctx->sessions.push_back(s);

#ifdef VL_FUZZ_SUBTYPE
    const uint8_t pick = VL_FUZZ_SUBTYPE;
#else
    const uint8_t pick = data[0] % 6;  // 0-4 sub-types, 5 = the log-in is part of the input
#endif
    ++data;
    --size;
    std::vector<uint8_t> stream;
    if (pick < 5) {
        auto login = Vl::Wire::EncodeSessionLogIn(pick == 4 ? 3 : pick);
        stream.assign(login.begin(), login.end());
    }
    stream.insert(stream.end(), data, data + size);

    bool alive = true;
    size_t pos = 0, step = 0;
    while (alive && s->connectFlag && pos < stream.size()) {
        // Piece sizes from the stream itself, so messages get split and joined.
        size_t piece = 1 + (stream[(pos + step++) % stream.size()] * 37u) % 4096u;
        piece = std::min(piece, stream.size() - pos);
        if (pos == 0 && pick < 5)
            piece = 8;  // the log-in alone, as a client sends it
        if (send(pair[1], stream.data() + pos, piece, MSG_NOSIGNAL) <= 0)
            break;
        pos += piece;
        while (alive && Pending(pair[0]) > 0) {
            if (TcpServices(*s_ctx, s) == 0)
                alive = false;
            else if (s->connectFlag == 0)
                break;              // ended by a handler: the loop closes it below
            s_ctx->disk->Finish();  // what waits on the disk, as the loop would
            Drain(pair[1]);
        }
    }
    if (alive)
        CloseClient(*s_ctx, s);
    // What the session's end left to the disk is done before the next input,
    // and before the process's statics go at its exit: the context is never
    // deleted, so its worker would still be writing then.
    s_ctx->disk->Finish();
    close(pair[1]);
    return 0;
}
