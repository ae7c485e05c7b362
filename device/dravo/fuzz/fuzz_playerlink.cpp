// libFuzzer target: what the player reads from outside besides its files.
// The first byte picks the reader, the rest is what arrives:
//   even: the control server's side of the player's session, the log-in
//         answer and then messages, written in pieces of any size (the
//         next byte of each piece gives its length) to the player's real
//         server link, which reads it from its socket;
//   odd:  one datagram of the display tick, read by the player's tick
//         reader from its socket.
// Every message handed on must be one the link can carry.
#include "serverlink.h"
#include "tick.h"

#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/wire/dravo.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Player {
    Player() {
        static int argc = 1;
        static char name[] = "fuzz_playerlink";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        // The link logs every message; libFuzzer's report is on stderr.
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener, 64) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();
        char dir[] = "/tmp/fuzz_playerlink-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        Vl::Card::VCardRoot::SetRoot(dir);
        Vl::Card::MakePath(std::string(dir) + "/etc");
        std::ofstream(std::string(dir) + "/etc/vlcard.conf")
            << "server_address=127.0.0.1\ntcp_port=" << ntohs(addr.sin_port) << "\n";
        Vl::Card::VCardConfig::Reload();
        link = new Vl::VServerLink;
        tick = Vl::VTick::instance();
        // libFuzzer ends with exit(): the application object goes first,
        // and with it the tick's thread, which a post routine ends.
        std::atexit([] { delete QCoreApplication::instance(); });
    }
    // Closes every connection the link made so far.
    void DropPeers() {
        for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(fd);
    }
    QCoreApplication* app;
    int listener = -1;
    Vl::VServerLink* link;
    Vl::VTick* tick;
};

void ServerStream(Player& p, const uint8_t* data, size_t size) {
    p.DropPeers();
    if (p.link->ConnectToServer() != 0)
        std::abort();
    const int peer = ::accept4(p.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        std::abort();
    // The log-in request the link sends first.
    char request[64];
    (void)::recv(peer, request, sizeof request, MSG_DONTWAIT);
    size_t at = 0;
    while (at < size) {
        const size_t piece = std::min<size_t>(size - at - 1, data[at] % 64 + 1);
        ++at;
        if (piece && ::send(peer, data + at, piece, MSG_NOSIGNAL) != ssize_t(piece))
            break;
        at += piece;
        // The link reads when its socket's notifier fires; a broken stream
        // makes it connect anew, which the next input's start takes away.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    ::close(peer);
    QCoreApplication::processEvents();
    // The link's old socket notifiers go once the event loop gets to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TickDatagram(Player& p, const uint8_t* data, size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
        std::abort();
    if (::send(pair[0], data, size, 0) == ssize_t(size))
        p.tick->TimerNotifier(pair[1]);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Player player;
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        ServerStream(player, data + 1, size - 1);
    else
        TickDatagram(player, data + 1, size - 1);
    return 0;
}
