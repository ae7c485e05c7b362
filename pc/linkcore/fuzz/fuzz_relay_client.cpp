// libFuzzer target: what a relay server sends the PC. The client runs in its
// own thread against a relay played here on loopback.
//
// First input byte even: the rest is the raw stream after an accepted log-in
// (the client's splitter and message handling). Odd: a relayed card is
// announced and a program send to it starts; each command it posts is
// answered with the next piece of the input, so the sender's answer handling
// sees whatever the input holds. A piece is a flag byte, a 16-bit length and
// its bytes: flag bit 0 sends them as they are, else they get a tunnel
// header naming the card (bit 1 also makes their own length field match).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "remoteservices.h"
#include "vicom.h"
#include "vl/wire/bytes.h"
#include "vl/wire/relay.h"
#include "vl/wire/search.h"
#include "vl/wire/transfer.h"
#include "vsearchpools.h"

using namespace Vl::Wire;

namespace {

const char kCard[] = "Z6-FUZZ-000001";

QTcpServer* s_relay = nullptr;
QTemporaryDir* s_folder = nullptr;
bool s_closed = false;

QByteArray Q(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// Runs the event loop until done() or ms of nothing happening.
template <typename Done>
bool Spin(Done done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The client's next link, logged in.
QTcpSocket* Accept() {
    s_closed = false;
    RemoteServices::GetInstance()->ConnectToServered();
    if (!s_relay->waitForNewConnection(3000))
        abort();
    QTcpSocket* peer = s_relay->nextPendingConnection();
    while (peer->bytesAvailable() < qint64(1 + kUserLogInLength))
        if (!peer->waitForReadyRead(3000))
            abort();
    peer->read(1 + kUserLogInLength);
    peer->write(Q(EncodeLogInBack(kRelayUserLogInBack, kUserLogInAccepted)));
    peer->flush();
    return peer;
}

void Close(QTcpSocket* peer) {
    peer->disconnectFromHost();
    if (!Spin([] { return s_closed; }, 3000))
        abort();
    delete peer;
}

bool CardListed() {
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    bool found = false;
    for (const VDeviceInfo* e : *pools->GetDeviceTable())
        found = found || e->id == QLatin1String(kCard);
    pools->UnLockDeviceTable();
    return found;
}

QByteArray Announcement() {
    VAnswerIpAddress a;
    a.device.setID(kCard);
    std::vector<uint8_t> answer = a.Encode();
    std::memset(answer.data(), 0, kProtocolHeaderLength);
    PutU16(answer.data() + 4, uint16_t(kSearchAnswerLength));
    return Q(EncodeDeviceParam(kCard, answer));
}

void Send(const uint8_t* data, size_t size) {
    QTcpSocket* peer = Accept();
    peer->write(reinterpret_cast<const char*>(data), qint64(size));
    peer->flush();
    Close(peer);
}

void Answer(const uint8_t* data, size_t size) {
    QTcpSocket* peer = Accept();
    peer->write(Announcement());
    peer->flush();
    if (!Spin(CardListed, 3000))
        abort();

    size_t pos = 0;
    bool ended = false;
    QByteArray inbox;
    VICom com;
    com.set_id(QString::fromLatin1(kCard));
    QObject::connect(&com, &VICom::OnSendStatus, [&ended](VICom*, int) { ended = true; });
    // Every whole command the PC posts gets the next piece; none left: the
    // link ends, which fails whatever still waits.
    QObject::connect(peer, &QTcpSocket::readyRead, [&] {
        inbox += peer->readAll();
        while (inbox.size() >= 4) {
            const uint32_t len = GetU32(reinterpret_cast<const uint8_t*>(inbox.constData()));
            if (len < 8 || len > uint32_t(inbox.size()))
                break;
            const QByteArray msg = inbox.left(int(len));
            inbox.remove(0, int(len));
            if (RelayType(reinterpret_cast<const uint8_t*>(msg.constData())) != kRelayTunnel ||
                (msg.size() >= int(InTunnel(8)) &&
                 GetU32(reinterpret_cast<const uint8_t*>(msg.constData()) + InTunnel(4)) == kTunUnlock))
                continue;
            if (pos + 3 > size) {
                peer->disconnectFromHost();
                return;
            }
            const uint8_t flags = data[pos];
            size_t n = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
            pos += 3;
            n = std::min(n, size - pos);
            const uint8_t* piece = data + pos;
            pos += n;
            if (flags & 1) {
                peer->write(reinterpret_cast<const char*>(piece), qint64(n));
            } else {
                QByteArray out(int(kTunnelHeaderLength + n), '\0');
                uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
                PutU32(o, uint32_t(out.size()));
                PutU32(o + 4, kRelayTunnel);
                std::memcpy(o + 8, kCard, std::strlen(kCard));
                if (n)
                    std::memcpy(o + kTunnelHeaderLength, piece, n);
                if ((flags & 2) && n >= 4)
                    PutU32(o + kTunnelHeaderLength, uint32_t(n));
                peer->write(out);
            }
            peer->flush();
        }
    });
    com.SendFile(s_folder->path() + QStringLiteral("/send/"), QStringLiteral("/"));
    // An answer the client routes nowhere leaves the send waiting: end the
    // link after a quiet spell.
    if (!Spin([&] { return ended; }, 100))
        peer->disconnectFromHost();
    if (!Spin([&] { return ended; }, 3000))
        abort();
    com.Reset();
    QObject::disconnect(peer, nullptr, nullptr, nullptr);
    if (peer->state() != QAbstractSocket::UnconnectedState || !s_closed)
        Close(peer);
    else
        delete peer;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qInstallMessageHandler(Quiet);
    s_folder = new QTemporaryDir;
    qputenv("VL_APP_DIR", s_folder->path().toLocal8Bit());
    static QCoreApplication app(*argc, *argv);
    const QString send = s_folder->path() + QStringLiteral("/send");
    QDir().mkpath(send + QStringLiteral("/sub"));
    const QList<QPair<QString, int>> files{{"config.qvx", 40}, {"sub/a.png", 20000}, {"b.bin", 9000}};
    for (const auto& f : files) {
        QFile out(send + QLatin1Char('/') + f.first);
        if (!out.open(QIODevice::WriteOnly))
            abort();
        out.write(QByteArray(f.second, 'x'));
    }
    s_relay = new QTcpServer;
    if (!s_relay->listen(QHostAddress::LocalHost))
        abort();
    VSearchPools::GetInstance();
    RemoteServices* client = RemoteServices::GetInstance();
    client->start();
    client->SetServerIPAddr(QStringLiteral("127.0.0.1"), s_relay->serverPort());
    client->SetUserParam(QStringLiteral("fuzz"), QByteArray(16, 'd'));
    QObject::connect(client, &RemoteServices::ConnectBack, [](RemoteServices::ErrorCode code) {
        if (code == RemoteServices::ConnectionClosed)
            s_closed = true;
    });
    // libFuzzer ends with exit(): the client's and the search's threads end
    // first, while the application object they use is still there.
    std::atexit([] {
        RemoteServices::Shutdown();
        VSearchPools::Shutdown();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if (data[0] & 1)
        Answer(data + 1, size - 1);
    else
        Send(data + 1, size - 1);
    return 0;
}
