/*
 * Sends a program's files to a card over TCP and reports one result for the whole send. Transfer
 * runs on the transfer thread and takes its steps in a fixed order, building packets and passing
 * them through VDataTransfer to VTransferSocket. Stop, Abandon and the watch timer act from
 * outside that thread: they shut the socket down, which wakes a blocked call, and the transfer
 * thread then leaves and closes it. The flag reported_ lets the first end win, so later ones send
 * no second result.
 */
#include "vprotocolsession.h"

#include "vicom.h"
#include "vlinkfault.h"
#include "vlinksettings.h"
#include "vtext8.h"
#include "vsearchpools.h"

#include <vl/time/vclock.h>
#include <vl/wire/session.h>
#include <vl/wire/transfer.h>

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QTextCodec>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int kBufferSize = 8192;
constexpr int kTries = 5;
// The card keeps at most this many bytes of a file name.
constexpr int kCardNameLimit = 200;
constexpr int kPathField = 250;

QTextCodec* Codec8() { return Text8Codec(); }

const uint8_t* Bytes(const char* p) { return reinterpret_cast<const uint8_t*>(p); }

// The length word of a packet whose header is in place.
int PacketLength(const char* packet) {
    Vl::Wire::VProtocolHeader h;
    Vl::Wire::VProtocolHeader::Decode(Bytes(packet), Vl::Wire::kProtocolHeaderLength, &h);
    return h.ph_length;
}

// Host byte order; 0 for anything but an IPv4 address. As the local address 0 is INADDR_ANY, with
// which the system picks the source itself.
quint32 ParseIp(const QString& text) {
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv4Protocol)
        return 0;
    return a.toIPv4Address();
}

Vl::VClock* g_clock = nullptr;

}  // namespace

const char* CheckProtocolHeader(const char* packet, quint8 command) {
    if (!packet || command == 0 || command > 27)
        return nullptr;
    Vl::Wire::VProtocolHeader h;
    Vl::Wire::VProtocolHeader::Decode(Bytes(packet), Vl::Wire::kProtocolHeaderLength, &h);
    if (!h.HasMagic() || (h.ph_types != Vl::Wire::kPacketData && h.ph_types != Vl::Wire::kPacketCommand))
        return nullptr;
    return packet;
}

// ---------------------------------------------------------------- socket

VTransferSocket::~VTransferSocket() { Release(); }

void VTransferSocket::SetAddress(quint32 card_ip, int port, quint32 local_ip) {
    card_ip_ = card_ip;
    port_ = port;
    local_ip_ = local_ip;
}

bool VTransferSocket::Open() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    fd_ = fd;
    // fd_ is stored before closed_ is read, while Close sets closed_ before it reads fd_: a Close
    // from another thread either finds the socket or is noticed here.
    if (closed_) {
        Release();
        return false;
    }
    return true;
}

// 0 connected, 1 refused, 2 failed otherwise or closed meanwhile, -1 the local address could not
// be bound. The port of the local end stays 0, so the system picks one.
int VTransferSocket::Connect() {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(local_ip_);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return -1;
    sockaddr_in card{};
    card.sin_family = AF_INET;
    card.sin_port = htons(quint16(port_));
    card.sin_addr.s_addr = htonl(card_ip_);
    Active();
    // A connect that hangs is not woken by a shutdown: it gets a time-out of
    // its own; once connected the session's waits take over.
    const int ms = VLinkSettings::Get().timeout_ms;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int r = ::connect(fd_, reinterpret_cast<sockaddr*>(&card), sizeof card);
    // Saved at once, since the setsockopt below may change errno.
    const int err = errno;
    // Zero turns the time-out off again for the sends that follow.
    tv = timeval{0, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (r == 0)
        return closed_ ? 2 : 0;
    return err == ECONNREFUSED ? 1 : 2;
}

// 4 is success. 1 means the local address could not be bound, 2 that the card answered the log-in
// with status 0, 3 that the connection or the log-in failed, 5 that the connection was refused
// twice. On every result but 4 the socket has been released.
int VTransferSocket::LogIn() {
    int r = Connect();
    if (r == -1) {
        Release();
        return 1;
    }
    if (r == 1) {
        // A card busy with its session list refuses for a moment: try once more.
        Release();
        QThread::msleep(quint32(VLinkSettings::Get().retry_ms));
        // Release closed the refused socket, so the second try needs a new one. Open also fails if
        // Close came during the sleep.
        if (!Open())
            return 3;
        r = Connect();
        if (r == -1 || r == 2) {
            Release();
            return 3;
        }
        if (r == 1) {
            // Refused twice: nothing listens there, which is no busy card.
            Release();
            return 5;
        }
    } else if (r == 2) {
        Release();
        return 3;
    }
    if (!multiplexed_)
        return 4;
    const auto login = Vl::Wire::EncodeSessionLogIn(Vl::Wire::kSubTypeTransfer);
    if (::send(fd_, login.data(), login.size(), MSG_NOSIGNAL) != ssize_t(login.size())) {
        Release();
        return 3;
    }
    uint8_t back[Vl::Wire::kSessionLogInLength];
    if (Recv(reinterpret_cast<char*>(back), sizeof back) != int(sizeof back)) {
        Release();
        return 3;
    }
    uint8_t status = 0;
    if (!Vl::Wire::DecodeSessionLogInBack(back, sizeof back, &status)) {
        Release();
        return 3;
    }
    if (status == 0) {
        Release();
        return 2;
    }
    return 4;
}

// Sends all n bytes and returns n, or returns -1; a partial send is never reported as such. A
// multiplexed connection gets a prefix with the length in front, which the return value leaves
// out.
int VTransferSocket::Send(const char* data, int n) {
    const int fd = fd_;
    if (fd < 0 || closed_)
        return -1;
    auto prefix = Vl::Wire::EncodeSessionPrefix(Vl::Wire::kSubTypeTransfer, size_t(n));
    iovec parts[2];
    int count = 0;
    if (multiplexed_)
        parts[count++] = {prefix.data(), prefix.size()};
    parts[count++] = {const_cast<char*>(data), size_t(n)};
    size_t left = (multiplexed_ ? prefix.size() : 0) + size_t(n);
    int first = 0;
    while (left > 0) {
        // Each round restarts the silence wait, so a slow card that still takes bytes is not given
        // up.
        Active();
        msghdr msg{};
        msg.msg_iov = parts + first;
        msg.msg_iovlen = size_t(count - first);
        // Without MSG_NOSIGNAL a broken connection would raise SIGPIPE, which by default ends the
        // program.
        const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR)
                continue;
            return -1;
        }
        left -= size_t(sent);
        size_t done = size_t(sent);
        // Skips the parts sent whole and moves into the next: with a 10-byte prefix and 100 bytes
        // of data, 30 sent leave first at 1, its start 20 bytes on and 80 to go.
        while (first < count && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < count) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return n;
}

// May return fewer than n bytes; 0 means the card closed its side, and -1 an error or a Close
// before the call.
int VTransferSocket::Recv(char* buffer, int n) {
    const int fd = fd_;
    if (fd < 0 || closed_)
        return -1;
    ssize_t r;
    do {
        r = ::recv(fd, buffer, size_t(n), 0);
    } while (r < 0 && errno == EINTR);
    if (r > 0)
        Active();
    return int(r);
}

void VTransferSocket::Active() const {
    if (on_active_)
        on_active_();
}

// Wakes a send or recv blocked on the transfer thread. It only shuts down: closing here would free
// the descriptor's number for reuse while that thread still holds it.
void VTransferSocket::Close() {
    closed_ = true;
    const int fd = fd_;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void VTransferSocket::Release() {
    // The exchange hands the descriptor to one caller only, so it is not closed twice.
    const int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

// ---------------------------------------------------------------- transport

VDataTransfer::VDataTransfer(VSessionManager* owner, VProtocolSession* session)
    : owner_(owner), session_(session) {
    if (session)
        socket_.SetOnActive([session] { session->Touch(); });
}

VDataTransfer::~VDataTransfer() = default;

int VDataTransfer::ConnectToDevice(quint32 card_ip, int port, quint32 local_ip, bool multiplexed) {
    const VLinkSettings& s = VLinkSettings::Get();
    socket_.SetMultiplexed(multiplexed);
    // A multiplexed card that announces card_port is reached on session_port; another announced
    // port is used as it stands. Without multiplexing, direct_port is taken whatever the card
    // announced.
    int target = s.direct_port;
    if (multiplexed)
        target = port == s.card_port ? s.session_port : port;
    socket_.SetAddress(card_ip, target, local_ip);
    if (!socket_.Open())
        return 1;
    return socket_.LogIn();
}

bool VDataTransfer::SendPacket(const char* packet) {
    const int n = PacketLength(packet);
    return socket_.Send(packet, n) == n;
}

bool VDataTransfer::SendPacket(const std::vector<uint8_t>& packet) {
    const int n = int(packet.size());
    return socket_.Send(reinterpret_cast<const char*>(packet.data()), n) == n;
}

// Reads exactly one packet: first the header, then as much as its length word says, which counts
// the header too. A stated length of 9000 with a capacity of 8192 fails before the body is read,
// and the stream is then out of step, so callers must give up the connection.
bool VDataTransfer::ReadPacket(char* buffer, int capacity) {
    const int header = int(Vl::Wire::kProtocolHeaderLength);
    if (capacity < header)
        return false;
    int have = 0;
    while (have < header) {
        const int r = socket_.Recv(buffer + have, header - have);
        if (r <= 0)
            return false;
        have += r;
    }
    const int length = PacketLength(buffer);
    if (length > capacity || length < 16)
        return false;
    while (have < length) {
        const int r = socket_.Recv(buffer + have, length - have);
        if (r <= 0)
            return false;
        have += r;
    }
    return have == length;
}

void VDataTransfer::Close() { socket_.Close(); }
void VDataTransfer::Release() { socket_.Release(); }

// ---------------------------------------------------------------- session

VProtocolSession::VProtocolSession(VSessionManager* owner)
    : owner_(owner), transport_(new VDataTransfer(owner, this)) {
    watch_ = (g_clock ? g_clock : Vl::VClock::System())->NewTimer(this);
    watch_->SetSingleShot(true);
    connect(watch_, &Vl::VClockTimer::Timeout, this, [this] {
        // Neither took our bytes nor answered for the whole wait: give up.
        silent_ms_ = wait_ms_.load();
        qDebug() << "the card did not answer within" << silent_ms_ << "ms";
        // silent_ms_ is set before this, so when the closed socket ends the blocked call, Report
        // already finds the silence.
        CloseTransfer();
    });
}

void VProtocolSession::SetClock(Vl::VClock* clock) { g_clock = clock; }

void VProtocolSession::Await(int ms) {
    wait_ms_ = ms;
    Touch();
}

void VProtocolSession::Touch() {
    // One restart queued at a time; it takes the wait in force when it runs.
    if (rearm_queued_.exchange(true))
        return;
    // A timer may be started only on the thread it lives on, and the transfer thread calls Touch
    // too, hence the queued call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before wait_ms_ is read: an Await that comes later queues a restart of its
            // own instead of being lost.
            rearm_queued_ = false;
            if (wait_ms_ > 0)
                watch_->Start(wait_ms_);
            else
                watch_->Stop();
        },
        Qt::QueuedConnection);
}

VProtocolSession::~VProtocolSession() { CloseTransfer(); }

void VProtocolSession::LoadDeviceAddress(const QString& id) {
    VSearchPools* pools = VSearchPools::GetInstance();
    // Held until the entry's values are copied, as the entry belongs to the table.
    pools->LockDeviceTable();
    const VDeviceInfo* found = nullptr;
    for (const VDeviceInfo* e : *pools->GetDeviceTable()) {
        if (e->id == id) {
            found = e;
            break;
        }
    }
    if (found) {
        SetDeviceAddress(ParseIp(found->ip), ParseIp(found->local_ip), found->port.toInt(),
                         found->DravoVersion() >= MultiplexVersion);
        qDebug() << "id: " << id << found->ip << found->local_ip;
    } else {
        // 0xFFFFFFFF marks an unknown card; Transfer tests for it before it connects.
        SetDeviceAddress(0xFFFFFFFF, 0xFFFFFFFF, 0, false);
    }
    pools->UnLockDeviceTable();
}

void VProtocolSession::SetDeviceAddress(quint32 card_ip, quint32 local_ip, int port, bool multiplexed) {
    card_ip_ = card_ip;
    local_ip_ = local_ip;
    port_ = port;
    multiplexed_ = multiplexed;
}

void VProtocolSession::SetFilePath(const QString& localPath, const QString& remotePath) {
    local_path_ = Codec8()->fromUnicode(localPath);
    remote_path_ = Codec8()->fromUnicode(remotePath);
}

void VProtocolSession::CloseTransfer() { transport_->Close(); }

void VProtocolSession::Stop() {
    stopped_ = true;
    // Claimed before the socket is shut, or the woken transfer thread could report its failed read
    // first and 11 would be lost.
    const bool first = !reported_.exchange(true);
    CloseTransfer();
    if (first)
        emit SendResult(11);
}

void VProtocolSession::Abandon() {
    stopped_ = true;
    reported_ = true;
    CloseTransfer();
}

// Reports the end of the transfer once; false if an end was already reported. Silence and fault go
// out before SendResult, so a receiver that asks VICom::Cause on the result finds them.
bool VProtocolSession::Report(int code, const char* text) {
    if (reported_.exchange(true))
        return false;
    Await(0);
    if (const int ms = silent_ms_) {
        emit Silent(ms);
        emit SendProcessInfo(QStringLiteral("the card did not answer within %1 s.").arg(ms / 1000.0));
    }
    if (!unreadable_.isEmpty())
        emit Fault(VLinkFault::LocalFile(unreadable_, unreadable_video_));
    if (text)
        emit SendProcessInfo(QString::fromLatin1(text));
    emit SendResult(code);
    return true;
}

void VProtocolSession::BrokenCause() {
    // Not after a silence or a Stop, which say why themselves.
    if (!silent_ms_ && !stopped_ && !reported_)
        emit Fault(VLinkFault::BrokenTransfer());
}

bool VProtocolSession::Broke(const char* text) {
    BrokenCause();
    return Report(7, text);
}

void VProtocolSession::Text(const char* text) {
    if (!stopped_)
        emit SendProcessInfo(QString::fromLatin1(text));
}

// Writes the finished packet into buffer and returns it, or returns nullptr for a command not
// built here. There is no size parameter: the buffer must have room for the largest packet of the
// commands asked for.
char* VProtocolSession::GetCommandPacket(char* buffer, quint8 command) {
    if (command < 1 || command > 27)
        return nullptr;
    std::vector<uint8_t> packet;
    switch (command) {
    case Vl::Wire::kCmdHandshake: {
        // The card reads only the tag; the video names go along as far as
        // the buffer holds them.
        const uint8_t tag[Vl::Wire::kSessionTagLength] = {};
        const std::string local(local_path_.constData(), size_t(local_path_.size()));
        const std::string remote(remote_path_.constData(), size_t(remote_path_.size()));
        // Bytes left for video names. Transfer admits only paths under 250 bytes, so at least 8192
        // - 43 - 250 - 1 - 250 = 7648 remain; much longer paths could make this unsigned value
        // wrap.
        size_t room = kBufferSize - 43 - (local.size() + 1) - 1 - (remote.size() + 1);
        std::vector<std::string> names;
        for (const QString& v : qAsConst(videos_)) {
            const QByteArray b = Codec8()->fromUnicode(v);
            if (b.isEmpty())
                continue;
            // Each name costs its bytes and one more: one of 20 bytes takes 21. The first that
            // does not fit ends the list.
            if (size_t(b.size()) + 1 > room)
                break;
            room -= size_t(b.size()) + 1;
            names.emplace_back(b.constData(), size_t(b.size()));
        }
        // The total goes out as its low 32 bits: 5000000000 becomes 705032704.
        packet =
            Vl::Wire::EncodeHandshake(tag, uint32_t(quint64(total_) & 0xFFFFFFFFu), local, remote, names);
        break;
    }
    case Vl::Wire::kCmdFileBegin: {
        const uint8_t field[Vl::Wire::kFileNameField] = {};
        packet = Vl::Wire::EncodeCommandPacket(command, field, sizeof field);
        break;
    }
    case Vl::Wire::kCmdAskReady:
    case Vl::Wire::kCmdAskComplete:
    case Vl::Wire::kCmdAskRetransmit:
    case Vl::Wire::kCmdEndSession:
    case Vl::Wire::kCmdFileEnd:
    case Vl::Wire::kCmdVideoCheckStart:
    case Vl::Wire::kCmdVideoCheckQuery:
    case Vl::Wire::kCmdVideoCheckEnd:
        packet = Vl::Wire::EncodeCommandPacket(command);
        break;
    default:
        return nullptr;
    }
    memcpy(buffer, packet.data(), packet.size());
    return buffer;
}

// Sends command and waits for answer with a non-zero status, up to five
// times: 1 done, 0 tries spent, -1 no answer could be read, -2 no packet,
// -3 a send failed on the last try. *declined: every try was answered with
// status 0.
int VProtocolSession::Handshake(char* buffer, quint8 command, quint8 answer, bool* declined) {
    int refusals = 0;
    for (int i = 0; i < kTries; ++i) {
        // Built anew on each try, because an answer read into the buffer has overwritten the
        // packet.
        if (!GetCommandPacket(buffer, command))
            return -2;
        // A failed send uses up a try; if all fail, the result is 0 with no refusal counted.
        if (!transport_->SendPacket(buffer))
            continue;
        if (!transport_->ReadPacket(buffer, kBufferSize))
            return -1;
        uint8_t code = 0, status = 0;
        if (Vl::Wire::DecodeStatusAnswer(Bytes(buffer), kBufferSize, &code, &status) && code == answer) {
            if (status != 0)
                return 1;
            ++refusals;
        }
    }
    // True only if all five answers had the right code and status 0: four refusals and one failed
    // send give false.
    if (declined)
        *declined = refusals == kTries;
    return 0;
}

// Asks which videos the card already holds and takes those out of files_, so SendFiles skips them.
// False means the end was already reported.
bool VProtocolSession::VideoCheck(char* buffer) {
    // The card names, in table order; a query carries as many as fit.
    std::vector<std::string> names;
    for (const QString& key : videos_.keys()) {
        const QByteArray name = Codec8()->fromUnicode(videos_.value(key));
        if (!name.isEmpty())
            names.emplace_back(name.constData(), size_t(name.size()));
    }
    // At least one query goes out, even one without names.
    auto next = names.cbegin();
    do {
        size_t used = 0;
        const std::vector<uint8_t> query =
            Vl::Wire::EncodeVideoCheckQuery(std::vector<std::string>(next, names.cend()), &used);
        if (used == 0 && next != names.cend())
            return Report(0, "get command packet fail."), false;  // a name no query can hold
        // used is the number of names the query took: with 30 names and used 12, the next query
        // starts at the thirteenth.
        next += std::ptrdiff_t(used);
        if (!transport_->SendPacket(query))
            return Report(7, "send data fail."), false;
        if (!transport_->ReadPacket(buffer, kBufferSize))
            return Report(6, "recive data fail."), false;
        std::vector<std::string> held;
        if (!Vl::Wire::DecodeVideoCheckAnswer(Bytes(buffer), kBufferSize, &held))
            return Report(12, "terminate unready."), false;
        for (const std::string& n : held) {
            const QString name = Codec8()->toUnicode(n.data(), int(n.size()));
            qDebug() << "device has video: " << name;
            // Several local files can share one card name, so all keys are tried. Only files_
            // changes, not the map being walked.
            for (auto it = videos_.cbegin(); it != videos_.cend(); ++it)
                if (it.value() == name)
                    files_.removeAll(it.key());
        }
    } while (next != names.cend());
    return true;
}

// 1 every file sent; 0 the routine ended (reported).
int VProtocolSession::SendFiles(char* buffer) {
    VSendProgress progress(total_, listed_);
    for (const QString& file : qAsConst(files_)) {
        // An entry with a card name is itself the local path and is sent under that card name; any
        // other is relative to local_path_ and keeps its own name: logo.png under /p is read from
        // /p/logo.png.
        const QString card_name = videos_.value(file);
        QString local;
        QString name;
        if (!card_name.isEmpty()) {
            name = card_name;
            local = file;
        } else {
            name = file;
            local = Codec8()->toUnicode(local_path_) + QLatin1Char('/') + file;
        }
        const QByteArray utf8 = name.toUtf8();
        if (!transport_->SendPacket(
                Vl::Wire::EncodeFileBegin(std::string(utf8.constData(), size_t(utf8.size())))))
            return Broke("send data fail."), 0;
        QFile f(local);
        // Noted for Report, which then also emits the local file's fault; the comma makes the
        // result 0.
        const auto unreadable = [&] {
            qDebug() << "read disk fail." << local;
            unreadable_ = local;
            unreadable_video_ = !card_name.isEmpty();
            return Report(0, "read disk fail."), 0;
        };
        if (!f.open(QIODevice::ReadOnly))
            return unreadable();
        for (;;) {
            // The buffer must hold kMaxFileDataPerPacket bytes, as file_buffer in Transfer does.
            // An empty file gives 0 at once and so goes out as begin and end only.
            const qint64 n = f.read(buffer, Vl::Wire::kMaxFileDataPerPacket);
            if (n < 0)
                return unreadable();
            if (n == 0)
                break;
            if (!transport_->SendPacket(Vl::Wire::EncodeDataPacket(Bytes(buffer), size_t(n)))) {
                qDebug() << "send data packet fail.";
                return Broke("send packet fail."), 0;
            }
            const int percent = progress.Add(n);
            // Kept for DiskWaitMs, which sizes the wait for the card's final answer.
            sent_ = progress.sent();
            if (percent >= 0) {
                if (!stopped_)
                    emit SetProcess(percent);
                QThread::yieldCurrentThread();
            }
        }
        f.close();
        if (!GetCommandPacket(buffer, Vl::Wire::kCmdFileEnd) || !transport_->SendPacket(buffer))
            return Broke("send data fail."), 0;
    }
    return 1;
}

// Does the whole send on the transfer thread: connect, list the files, handshake, video check,
// ready and retransmit questions, files, completion. A failure at any step goes through fail or
// end, so the socket is released here, on the thread that used it.
void VProtocolSession::Transfer() {
    std::vector<char> command_buffer(kBufferSize, 0);
    std::vector<char> file_buffer(Vl::Wire::kMaxFileDataPerPacket, 0);
    char* buffer = command_buffer.data();

    Text("transfer init...");
    // Report does nothing if Stop or an inner step has already reported, and then only the closing
    // remains.
    auto fail = [this](int code, const char* text) {
        Report(code, text);
        CloseTransfer();
        transport_->Release();
    };
    if (card_ip_ == 0xFFFFFFFF)
        return fail(2, VICom::kCardNotFound);
    const VLinkSettings& settings = VLinkSettings::Get();
    Await(settings.timeout_ms);
    const int c = transport_->ConnectToDevice(card_ip_, port_, local_ip_, multiplexed_);
    if (c != 4) {
        qDebug() << "connect to server fail, thread exit.";
        if (c == 5)
            return fail(2, VICom::kConnectionRefused);
        // Codes from ConnectToDevice become results: 1 stays 1 (port), 2 becomes 3 (occupied), 3
        // becomes 2 (disconnected).
        return fail(c == 1 ? 1 : c == 2 ? 3 : 2, "connect to server fail, thread exit.");
    }

    bool listed = local_path_.size() < kPathField && remote_path_.size() < kPathField &&
                  GetFileInfo(local_path_.constData(), remote_path_.constData());
    if (listed) {
        for (const QString& f : qAsConst(files_)) {
            // The same name that SendFiles will send, measured in UTF-8 as it is sent there.
            const QString name = videos_.value(f).isEmpty() ? f : videos_.value(f);
            if (name.toUtf8().size() > kCardNameLimit) {
                qDebug() << "file name too long for the card:" << name;
                listed = false;
                break;
            }
        }
    }
    if (!listed) {
        qDebug() << "get file info fail. thread exit.";
        return fail(5, "get file info fail. thread exit.");
    }

    Text("init ok!");
    Text("begin to shake hands to server");
    memset(buffer, 0, kBufferSize);

    bool declined = false;
    int r = Handshake(buffer, Vl::Wire::kCmdHandshake, Vl::Wire::kCmdHandshakeBack, &declined);
    if (r == -2)
        return fail(0, "get command packet fail.");
    if (r == -1) {
        qDebug() << "upload";
        return fail(6, "recive data fail.");
    }
    if (r == 0) {
        // The card answers so when it cannot receive a program at all.
        if (declined && !stopped_)
            emit Fault(VLinkFault::CannotStore());
        return fail(12, "terminate unready.");
    }

    // The start and end packets go out even when there are no videos; only the queries are left
    // out.
    if (!GetCommandPacket(buffer, Vl::Wire::kCmdVideoCheckStart))
        return fail(0, "get command packet fail.");
    if (!transport_->SendPacket(buffer))
        return fail(7, "send data fail.");
    if (!videos_.isEmpty() && !VideoCheck(buffer))
        return fail(0, nullptr);
    if (!GetCommandPacket(buffer, Vl::Wire::kCmdVideoCheckEnd))
        return fail(0, "get command packet fail.");
    if (!transport_->SendPacket(buffer))
        return fail(7, "send data fail.");

    r = Handshake(buffer, Vl::Wire::kCmdAskReady, Vl::Wire::kCmdReadyBack);
    if (r == -2)
        return fail(0, "get command packet fail.");
    if (r == -1) {
        qDebug() << "ask ready";
        return fail(6, nullptr);
    }
    if (r == 0)
        return fail(12, "terminate unready.");

    if (!GetCommandPacket(buffer, Vl::Wire::kCmdAskRetransmit))
        return fail(0, "get command packet fail.");
    if (!transport_->SendPacket(buffer))
        return fail(7, "send data fail.");
    if (!transport_->ReadPacket(buffer, kBufferSize)) {
        qDebug() << "ask retrans sequences";
        return fail(6, "receive data fail.");
    }
    if (!CheckProtocolHeader(buffer, Vl::Wire::kCmdAskRetransmit)) {
        qDebug() << "packet error";
        return fail(6, "data error.");
    }

    // From here on every end says so after its result.
    auto end = [this, &fail](int code, const char* text) {
        fail(code, text);
        Text("transfer thread exit.");
    };
    Text("begin to transfer file.");
    if (!SendFiles(file_buffer.data()))
        return end(0, nullptr);

    Text("wait for server response.");
    // The card answers once what it got is on its disk.
    Await(settings.DiskWaitMs(sent_));
    bool complete = false;
    uint8_t status = 0;
    // A failed send or an answer with another code costs a try; a read that fails ends the wait at
    // once.
    for (int i = 0; i < kTries && !complete; ++i) {
        if (!GetCommandPacket(buffer, Vl::Wire::kCmdAskComplete))
            return end(0, "get command packet fail.");
        if (!transport_->SendPacket(buffer))
            continue;
        if (!transport_->ReadPacket(buffer, kBufferSize)) {
            qDebug() << "ask trans complete.";
            // The last data can fit the sockets' buffers whole: a card that
            // ended the transfer is then heard only here.
            BrokenCause();
            return end(6, "receive data fail.");
        }
        uint8_t code = 0;
        complete = Vl::Wire::DecodeStatusAnswer(Bytes(buffer), kBufferSize, &code, &status) &&
                   code == Vl::Wire::kCmdCompleteBack;
    }
    if (!complete)
        return end(7, "send file fail.");
    // A completion answer with status 0 means the card answered but did not take the program.
    if (status == 0) {
        if (!stopped_)
            emit Fault(VLinkFault::ProgramRefused());
        return end(7, "file not complete recved.");
    }

    Text("send file ok!");
    // VICom::Process emits SendComplete on 100; the card has confirmed the program by now.
    if (!stopped_)
        emit SetProcess(100);
    // Sent without a check, since the card has already confirmed and the result no longer depends
    // on it.
    if (GetCommandPacket(buffer, Vl::Wire::kCmdEndSession))
        transport_->SendPacket(buffer);
    end(10, nullptr);
}
