/*
 * Drives a real server process from a test: over TCP as a PC or player, over UDP as a searcher,
 * through local sockets as the display tick, and through a pseudo-terminal as the serial line.
 * ServerKit owns the card root, the child process and the connections it opened; a session is a
 * connection followed by a log-in, and trouble_ keeps the reason when one of these fails.
 * ProgramSender speaks the transfer protocol over such a logged-in descriptor, using ServerKit's
 * framing and exact-length reads. Requests and answers share one stream, so an answer has to be
 * read before the next one is expected.
 */
#include "serverkit.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "vl/card/tickchannel.h"

using namespace Vl::Wire;

namespace {

// Takes host byte order and converts address and port to network order. Port 0 is used for source
// addresses, where the kernel then picks a free one.
sockaddr_in SockAddr(const QHostAddress& a, quint16 port) {
    sockaddr_in s;
    memset(&s, 0, sizeof s);
    s.sin_family = AF_INET;
    s.sin_port = htons(port);
    s.sin_addr.s_addr = htonl(a.toIPv4Address());
    return s;
}

// True also when the peer has closed or the socket has an error, since poll reports those as
// events too; the recv that follows tells them apart.
bool WaitReadable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

QString CardRootTrouble(const QString& root) {
    // The longest name the card gives a socket: "<pid>.<n>.sock" in its
    // tick and link folders.
    const QByteArray longest = QFile::encodeName(root + "/run/vltick/4194304.99.sock");
    // One byte is kept for the terminating zero. On Linux sun_path has 108 bytes, so 107 are
    // usable; the socket name tried here adds 27, which leaves 80 bytes for the card root.
    const size_t most = sizeof(sockaddr_un().sun_path) - 1;
    if (size_t(longest.size()) <= most)
        return QString();
    return QStringLiteral(
               "the card root %1 is too long: its sockets' paths would be %2 bytes, a socket "
               "address holds %3; run with TMPDIR set to a shorter folder")
        .arg(root)
        .arg(longest.size())
        .arg(most);
}

ServerKit::ServerKit() : root_(new VlTest::TempCardRoot(QString::fromLatin1(kCardId))) {
    address_ = VlTest::uniqueLoopbackAddress();
    tcpPort_ = VlTest::freePort(address_);
    udpPort_ = VlTest::freePort(address_);
    watchdogPort_ = VlTest::freePort(address_);
    const QString a = address_.toString();
    root_->setSetting("net_interface", "lo");
    root_->setSetting("bind_address", a);
    root_->setSetting("tcp_port", QString::number(tcpPort_));
    root_->setSetting("udp_port", QString::number(udpPort_));
    root_->setSetting("broadcast_address", a);
    root_->setSetting("watchdog_address", a);
    root_->setSetting("watchdog_port", QString::number(watchdogPort_));
    root_->activate();
}

// The connections are closed before the server is stopped. Descriptors given to closeConnection()
// have left fds_, so none is closed twice.
ServerKit::~ServerKit() {
    for (int fd : fds_)
        close(fd);
    if (tickFd_ >= 0)
        close(tickFd_);
    child_.stop();
}

// Each step needs the one before: the path length is checked before any program could bind a
// socket there, the serial link exists before the server is launched, and true is returned only
// after the server has printed that it waits for clients. On a missing line the last 3000 bytes of
// its output go to the warning.
bool ServerKit::start(bool linkSerial) {
    root_->activate();
    const QString trouble = CardRootTrouble(root_->path());
    if (!trouble.isEmpty()) {
        qWarning("%s", qPrintable(trouble));
        return false;
    }
    if (linkSerial && !pty_.linkAs(cardPath("/dev/ttyO0"))) {
        qWarning("no serial line at %s", qPrintable(cardPath("/dev/ttyO0")));
        return false;
    }
    if (!child_.start(VlTest::binary("server"), {}, VlTest::cardEnvironment(root_->path()))) {
        qWarning("cannot start %s", qPrintable(VlTest::binary("server")));
        return false;
    }
    if (child_.waitForOutput("Wait for Accept Client."))
        return true;
    qWarning("the server did not start its loop:\n%s", child_.output().right(3000).constData());
    return false;
}

// A process that has already ended is not waited for. True means a normal exit with whatever exit
// code; a crash gives false, as does a timeout.
bool ServerKit::waitForExit(int timeout_ms) {
    QProcess& p = child_.process();
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeout_ms))
        return false;
    child_.output();
    return p.exitStatus() == QProcess::NormalExit;
}

// Binds to the given source before connecting, so that the server sees the connection come from
// that address. Port 0 stands for the session port. The descriptor is kept in fds_ and belongs to
// the kit, so a test ends it through closeConnection().
int ServerKit::connectFrom(const QHostAddress& source, quint16 port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src = SockAddr(source, 0);
    sockaddr_in dst = SockAddr(address_, port ? port : tcpPort_);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0;
    if (!bound || ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        // The text is built before close(), which could change errno.
        trouble_ = QStringLiteral("%1 %2 from %3: %4")
                       .arg(bound ? QStringLiteral("cannot connect to") : QStringLiteral("cannot bind for"))
                       .arg(address_.toString() + QLatin1Char(':') + QString::number(ntohs(dst.sin_port)),
                            source.toString(), QString::fromLocal8Bit(strerror(errno)));
        close(fd);
        return -1;
    }
    fds_.push_back(fd);
    return fd;
}

// Returns the status byte of the answer, or -1 when nothing readable came back. A status other
// than accepted is returned as it is and also described in trouble_, so a test can expect a
// refusal.
int ServerKit::logIn(int fd, uint32_t subType) {
    auto login = EncodeSessionLogIn(subType);
    if (!sendAll(fd, QByteArray(reinterpret_cast<const char*>(login.data()), 8))) {
        trouble_ = QStringLiteral("log-in not sent: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    QByteArray back = recvExact(fd, 8);
    uint8_t status;
    if (!DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(back.constData()), size_t(back.size()),
                                &status)) {
        trouble_ = back.isEmpty() ? QStringLiteral("no answer to the log-in (closed, or none within 3 s)")
                                  : QStringLiteral("a log-in answer that does not read: %1")
                                        .arg(QString::fromLatin1(back.toHex(' ')));
        return -1;
    }
    if (status != kLogInAccepted)
        trouble_ = QStringLiteral("log-in answered with status %1 (%2)")
                       .arg(status)
                       .arg(status == kLogInRefused       ? QStringLiteral("refused")
                            : status == kLogInUpgradeBusy ? QStringLiteral("an upgrade runs")
                            : status == kLogIn3G          ? QStringLiteral("the modem's answer")
                                                          : QStringLiteral("unknown"));
    return status;
}

// When the log-in is not accepted the caller gets -1, while the connection stays in fds_ until the
// destructor closes it.
int ServerKit::pcSession(uint32_t subType) {
    int fd = connectPc();
    return fd >= 0 && logIn(fd, subType) == kLogInAccepted ? fd : -1;
}

int ServerKit::playerSession() {
    int fd = connectPlayer();
    return fd >= 0 && logIn(fd, kSubTypePlayer) == kLogInAccepted ? fd : -1;
}

QString ServerKit::trouble() {
    return trouble_ + QStringLiteral("; the server's last lines:\n") +
           QString::fromLocal8Bit(output().right(2000));
}

void ServerKit::closeConnection(int fd, bool hard) {
    auto it = std::find(fds_.begin(), fds_.end(), fd);
    if (it == fds_.end())
        return;
    fds_.erase(it);
    if (hard) {
        // Lingering on with a time of zero makes close() drop the connection with a reset instead
        // of the usual orderly end, so the server sees a connection error.
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close(fd);
}

QByteArray ServerKit::bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

QByteArray ServerKit::frame(const std::vector<uint8_t>& packet, uint32_t subType) {
    return bytes(WrapSessionMessage(subType, packet));
}

// A send may take only part of the data, so the loop continues from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error return; without it SIGPIPE would end the test program.
bool ServerKit::sendAll(int fd, const QByteArray& data) {
    qint64 done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Gives exactly n bytes or an empty array: on timeout, close or error the bytes already read are
// dropped. The time limit covers the whole read, not each piece.
QByteArray ServerKit::recvExact(int fd, int n, int timeout_ms) {
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (out.size() < n) {
        int left = int(timeout_ms - t.elapsed());
        if (left <= 0 || !WaitReadable(fd, left))
            return QByteArray();
        char buf[65536];
        // Asks for no more than is missing, so the start of the next message stays in the socket.
        ssize_t got = recv(fd, buf, size_t(std::min<int>(n - out.size(), int(sizeof buf))), 0);
        if (got <= 0)
            return QByteArray();
        out.append(buf, int(got));
    }
    return out;
}

// Player messages come in two lengths, and the first four bytes tell which: if they hold
// kDravoLongLength the remainder is read too, otherwise the short message is complete. Each of the
// two reads has the full timeout.
QByteArray ServerKit::recvPlayerMessage(int fd, int timeout_ms) {
    QByteArray head = recvExact(fd, int(kDravoShortLength), timeout_ms);
    if (head.size() != int(kDravoShortLength) ||
        GetU32(reinterpret_cast<const uint8_t*>(head.constData())) != kDravoLongLength)
        return head;
    QByteArray value = recvExact(fd, int(kDravoLongLength - kDravoShortLength), timeout_ms);
    return value.isEmpty() ? QByteArray() : head + value;
}

QByteArray ServerKit::recvPacket(int fd, int timeout_ms) {
    QByteArray head = recvExact(fd, int(kProtocolHeaderLength), timeout_ms);
    if (head.size() != int(kProtocolHeaderLength))
        return QByteArray();
    // The 16-bit length at offset 4 counts the header as well, so only length minus header is
    // still to come. A packet without a body ends here; waiting for more would run into the
    // timeout.
    int length = GetU16(reinterpret_cast<const uint8_t*>(head.constData()) + 4);
    if (length <= int(kProtocolHeaderLength))
        return head;
    QByteArray rest = recvExact(fd, length - int(kProtocolHeaderLength), timeout_ms);
    return rest.isEmpty() ? QByteArray() : head + rest;
}

// Data still arriving is read and thrown away until the end of the stream shows, so nothing can be
// received on this connection afterwards. A reset counts as closed, like an orderly end.
bool ServerKit::closedByPeer(int fd, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout_ms) {
        if (!WaitReadable(fd, int(timeout_ms - t.elapsed())))
            return false;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
    }
    return false;
}

// Reads nothing, so an answer that did arrive can still be received. A closed connection is
// readable and therefore not silent.
bool ServerKit::silent(int fd, int timeout_ms) {
    if (!WaitReadable(fd, timeout_ms))
        return true;
    return false;
}

// Each exchange uses a new socket with a port of its own, so a late answer to an earlier datagram
// cannot be taken for this one. Port 0 stands for the card's search port; no answer in time gives
// an empty array.
QByteArray ServerKit::udpExchange(const QByteArray& datagram, int timeout_ms, quint16 port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in src = SockAddr(address_, 0);
    sockaddr_in dst = SockAddr(address_, port ? port : udpPort_);
    QByteArray answer;
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
        sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&dst),
               sizeof dst) == datagram.size() &&
        WaitReadable(fd, timeout_ms)) {
        char buf[2048];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            answer = QByteArray(buf, int(n));
    }
    close(fd);
    return answer;
}

VAnswerIpAddress ServerKit::search(int timeout_ms) {
    VAnswerIpAddress a;
    QByteArray answer = udpExchange(bytes(VAskIpAddress().Encode()), timeout_ms);
    VAnswerIpAddress::Decode(reinterpret_cast<const uint8_t*>(answer.constData()), size_t(answer.size()), &a);
    return a;
}

// Sends one display tick to each socket found in the card's tick folder, which is listed anew on
// every call, so readers that join or leave between ticks are noticed. True when at least one
// reader took it.
bool ServerKit::sendTick() {
    // The messages go out on one socket of the kit, so that the kit can tell
    // when its readers have taken them (ticksRead).
    if (tickFd_ < 0)
        tickFd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint8_t msg[Vl::Card::kTickMessageSize];
    Vl::Card::BuildTickMessage(Vl::Card::kTickCodeDisplay, 1, msg);
    const QDir dir(cardPath("/run/vltick"));
    int reached = 0;
    // Sockets are neither files nor folders to QDir; they are listed only with the System filter.
    for (const QString& name : dir.entryList({QStringLiteral("*.sock")}, QDir::System)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        sockaddr_un addr;
        memset(&addr, 0, sizeof addr);
        addr.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof addr.sun_path)
            continue;
        memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // A reader's queue holds a few messages only: retry until it takes
        // this one. A reader that has gone refuses at once.
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (sendto(tickFd_, msg, sizeof msg, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
                       sizeof addr) >= 0) {
                ++reached;
                break;
            }
            // Only a full queue is worth another try, for up to 10 seconds per reader; other
            // errors end the attempt for this socket.
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || t.elapsed() > 10000)
                break;
            QThread::usleep(200);
        }
    }
    return reached > 0;
}

bool ServerKit::ticksRead(int timeout_ms) {
    // A sent datagram counts against its sender's socket until its reader
    // has received it.
    QElapsedTimer t;
    t.start();
    int unread = 0;
    while (ioctl(tickFd_, SIOCOUTQ, &unread) == 0 && unread > 0) {
        if (t.elapsed() > timeout_ms)
            return false;
        QThread::usleep(200);
    }
    return unread == 0;
}

// Sends enough ticks for n seconds, counting 33 ms for each and carrying the remainder over in
// tickAccumulator_. From 0 the first second takes 31 ticks (1023, leaving 23) and the next 30 (23
// + 990 = 1013, leaving 13). It returns after the readers have taken the ticks, or false if that
// takes over 10 seconds.
bool ServerKit::sendSeconds(int n, int extraTicks) {
    bool sent = true;
    for (int s = 0; s < n; ++s) {
        do {
            // sendTick() stands first so that it runs even after an earlier tick has failed; the
            // other way round the && would skip it.
            sent = sendTick() && sent;
            tickAccumulator_ += 33;
        } while (tickAccumulator_ <= 1000);
        tickAccumulator_ -= 1000;
    }
    for (int i = 0; i < extraTicks; ++i) {
        // Only ticks that do not complete another second.
        if (tickAccumulator_ + 33 > 1000)
            break;
        sent = sendTick() && sent;
        tickAccumulator_ += 33;
    }
    return sent && (tickFd_ < 0 || ticksRead(10000));
}

QList<QPair<int, uint32_t>> ServerKit::serialFrames(int timeout_ms) {
    QByteArray data = pty_.readAll(timeout_ms);
    QList<QPair<int, uint32_t>> frames;
    // Frames have a fixed length and are cut from the first byte read. Those that do not decode
    // are left out of the list.
    for (int i = 0; i + int(kSerialFrameLength) <= data.size(); i += int(kSerialFrameLength)) {
        uint8_t cmd;
        uint32_t value;
        if (DecodeSerialFrame(reinterpret_cast<const uint8_t*>(data.constData()) + i, kSerialFrameLength,
                              &cmd, &value))
            frames.append({cmd, value});
    }
    return frames;
}

// Collects in slices of 100 ms until there are enough. The last slice can bring more than count,
// and a timeout returns the fewer that came, so callers check the size.
QList<QPair<int, uint32_t>> ServerKit::serialFramesAtLeast(int count, int timeout_ms) {
    QList<QPair<int, uint32_t>> frames;
    QElapsedTimer t;
    t.start();
    while (frames.size() < count && t.elapsed() < timeout_ms)
        frames += serialFrames(100);
    return frames;
}

void ServerKit::writeCardFile(const QString& card, const QByteArray& data) {
    const QString path = cardPath(card);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}

QByteArray ServerKit::readCardFile(const QString& card) {
    QFile f(cardPath(card));
    // A missing file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// With answered false nothing is read, which is right only for commands the card does not reply
// to: a reply left in the stream would be taken for the answer to the next command. Empty also
// stands for a failed send or no answer.
QByteArray ProgramSender::command(uint8_t code, const QByteArray& payload, bool answered) {
    std::vector<uint8_t> packet = EncodeCommandPacket(
        code, reinterpret_cast<const uint8_t*>(payload.constData()), size_t(payload.size()));
    if (!ServerKit::sendAll(fd_, ServerKit::frame(packet)))
        return QByteArray();
    return answered ? ServerKit::recvPacket(fd_) : QByteArray();
}

QByteArray ProgramSender::handshake() {
    uint8_t tag[16];
    for (int i = 0; i < 16; ++i)
        tag[i] = uint8_t(0xA0 + i);
    std::vector<uint8_t> p = EncodeHandshake(tag, 1, "C:\\send", "", {});
    ServerKit::sendAll(fd_, ServerKit::frame(p));
    return ServerKit::recvPacket(fd_);
}

// Returns the videos the card says it already has. The start and end commands go out even without
// names, but the query only with some; the names in its answer begin at byte 16, and a shorter
// answer means none is held.
QStringList ProgramSender::videoCheck(const QStringList& names) {
    command(kCmdVideoCheckStart, QByteArray(), false);
    QStringList held;
    if (!names.isEmpty()) {
        std::vector<std::string> list;
        for (const QString& n : names)
            list.push_back(n.toStdString());
        std::vector<uint8_t> q = EncodeVideoCheckQuery(list);
        ServerKit::sendAll(fd_, ServerKit::frame(q));
        QByteArray answer = ServerKit::recvPacket(fd_);
        if (answer.size() >= 16)
            for (const std::string& n : ParseNameList(
                     reinterpret_cast<const uint8_t*>(answer.constData()) + 16, size_t(answer.size()) - 16))
                held << QString::fromStdString(n);
    }
    command(kCmdVideoCheckEnd, QByteArray(), false);
    return held;
}

// Sends the begin message, the data in packets and the end message without waiting for an answer.
// An empty file has no data packets, just begin and end.
bool ProgramSender::sendFile(const QString& name, const QByteArray& data) {
    if (!ServerKit::sendAll(fd_, ServerKit::frame(EncodeFileBegin(name.toStdString()))))
        return false;
    // Data messages are framed straight into one batch: a sender that copies
    // each packet a few times would measure itself, not the card.
    QByteArray batch;
    batch.reserve(1 << 21);
    uint8_t head[kSessionPrefixLength + kDataPacketHeaderLength];
    for (int pos = 0; pos < data.size(); pos += int(kMaxFileDataPerPacket)) {
        const int n = std::min<int>(int(kMaxFileDataPerPacket), data.size() - pos);
        // An empty data packet supplies the header bytes; just its length is then overwritten for
        // n bytes. That field has 16 bits, so header and largest data part together must stay
        // within 65535.
        std::vector<uint8_t> empty = EncodeDataPacket(nullptr, 0);
        // The session prefix counts itself: the total is prefix, packet header and data, while the
        // packet's own length below leaves the prefix out.
        PutU32(head, uint32_t(sizeof head + size_t(n)));
        PutU32(head + 4, kSubTypeTransfer);
        std::memcpy(head + 8, empty.data(), kDataPacketHeaderLength);
        PutU16(head + 8 + 4, uint16_t(kDataPacketHeaderLength + size_t(n)));
        batch.append(reinterpret_cast<const char*>(head), int(sizeof head));
        batch.append(data.constData() + pos, n);
        // Sent whenever more than 1 MiB has gathered, which bounds the memory used. What remains
        // goes out together with the end message.
        if (batch.size() > (1 << 20)) {
            if (!ServerKit::sendAll(fd_, batch))
                return false;
            batch.clear();
        }
    }
    batch += ServerKit::frame(EncodeCommandPacket(kCmdFileEnd));
    return ServerKit::sendAll(fd_, batch);
}

// Plays a complete transfer in the protocol's order: handshake, video check, ready, retransmit,
// files, complete, end of session. The first unexpected answer returns false at once, without
// ending the session.
bool ProgramSender::sendFolder(const QString& dir, QStringList* skipped) {
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    // The iterator gives no fixed order; sorting makes each run send the same sequence.
    files.sort();
    QStringList videos;
    for (const QString& f : files)
        if (f.endsWith(".mp4") && !f.contains('/'))
            videos << f;
    if (handshake() != ServerKit::bytes(EncodeStatusAnswer(kCmdHandshakeBack, 1)))
        return false;
    const QStringList held = videoCheck(videos);
    // Filled in before the later steps, so the list is there even when the transfer fails after
    // this point.
    if (skipped)
        *skipped = held;
    if (command(kCmdAskReady) != ServerKit::bytes(EncodeStatusAnswer(kCmdReadyBack, 1)))
        return false;
    // Only the size of this answer is checked, not what it holds; the status answers are compared
    // byte for byte.
    if (command(kCmdAskRetransmit).size() != 37)
        return false;
    for (const QString& name : files) {
        if (held.contains(name))
            continue;
        QFile f(dir + "/" + name);  // read when it is sent, as the PC does
        if (!f.open(QIODevice::ReadOnly) || !sendFile(name, f.readAll()))
            return false;
    }
    if (command(kCmdAskComplete) != ServerKit::bytes(EncodeStatusAnswer(kCmdCompleteBack, 1)))
        return false;
    return command(kCmdEndSession) == ServerKit::bytes(EncodeStatusAnswer(kCmdEndSessionBack, 0));
}

// Keys are paths relative to dir, so the maps of two folders can be compared directly. Folders
// without files leave no trace in it.
QMap<QString, QByteArray> FolderContents(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        out.insert(QDir(dir).relativeFilePath(path), f.readAll());
    }
    return out;
}

QStringList EntryNames(const QString& dir) {
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // QDir's default order ignores case; this sort puts capitals before small letters, so expected
    // lists must be written that way.
    names.sort();
    return names;
}
