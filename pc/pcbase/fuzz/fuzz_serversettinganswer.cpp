// libFuzzer target: datagrams heard while asking a card for its relay
// server. The first byte picks raw bytes or a well-formed answer whose
// fields come from the input, so the text and port handling is reached.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "serversettingsocket.h"
#include "vl/wire/search.h"

namespace {

const QByteArray kId("Z6-0000000001");

void Take(const uint8_t*& data, size_t& size, void* out, size_t n) {
    const size_t k = n < size ? n : size;
    std::memset(out, 0, n);
    std::memcpy(out, data, k);
    data += k;
    size -= k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    QByteArray datagram;
    if (mode & 1) {
        Vl::Wire::VSetRemoteAddr a;
        a.cmd = (mode & 2) ? Vl::Wire::kGetRemoteAddr : mode;
        if (mode & 4)
            std::memcpy(a.id, kId.constData(), size_t(kId.size()));
        else
            Take(data, size, a.id, sizeof a.id);
        Take(data, size, &a.domainFlag, sizeof a.domainFlag);
        Take(data, size, &a.port, sizeof a.port);
        Take(data, size, a.addr, sizeof a.addr);
        Take(data, size, a.username, sizeof a.username);
        const std::vector<uint8_t> bytes =
            a.Encode(Vl::Wire::SearchHeader(uint16_t(Vl::Wire::kSetRemoteAddrLength)));
        datagram = QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    } else {
        datagram = QByteArray(reinterpret_cast<const char*>(data), int(size));
    }
    QString user, server;
    int port = -1;
    if (ServerSettingSocket::ReadAnswer(datagram, kId, &user, &server, &port)) {
        // Only whole answers of this card, texts within their fields, and a
        // 16-bit port read back as unsigned.
        if (datagram.size() != int(Vl::Wire::kSetRemoteAddrLength))
            abort();
        // (Never more characters than bytes; a byte that is not UTF-8 reads as U+FFFD.)
        if (user.size() > int(Vl::Wire::kRemoteUserField) || server.size() > int(Vl::Wire::kRemoteAddrField))
            abort();
        if (port < 0 && port >= -32768)
            abort();
    }
    return 0;
}
