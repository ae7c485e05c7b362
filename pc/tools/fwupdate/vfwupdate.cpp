/*
 * Carries one card through a firmware upgrade on a worker thread. run() uploads the package, then,
 * unless the card was occupied, waits in its event loop until StartTest asks for the second half
 * or the owner quits it. That half reconnects to the restarted card and asks for its versions and
 * result. Both halves use the one descriptor in socket_, which CloseSocket can shut down from
 * another thread. The setters must be called before start(), as the worker reads their fields
 * without a lock.
 */
#include "vfwupdate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vlinkfault.h"
#include "vlinksettings.h"
#include "vl/wire/session.h"
#include "vl/wire/upgrade.h"
#include "vtranslation.h"

using namespace Vl::Wire;

namespace {

constexpr int kDirectPort = 8877;
const char kOccupied[] = "The Device is Occupied!";

quint32 ParseAddress(const QString& text) {
    in_addr a{};
    inet_pton(AF_INET, text.toLatin1().constData(), &a);
    return a.s_addr;
}

// "a.b.c.d" of a version word as the answer carries it.
QString WireVersionText(uint32_t wire) {
    return QString::fromStdString(VersionWordText(VersionFromWire(wire)));
}

// What a failed upload's text means for the user; null for a lost connection.
const char* UploadFailure(const char* text) {
    // The texts are compared whole, so they must stay equal to what Upload passes to FinishUpload.
    // One without an entry falls through to null and is reported as a broken connection.
    static const struct {
        const char* result;
        const char* why;
    } kReasons[] = {
        {"Upgrade version init fail.", "No connection to the card."},
        {"Get file info fail.", "The package cannot be read."},
        {"Received not full.", "The card refused the package; its log says why."},
    };
    for (const auto& r : kReasons)
        if (std::strcmp(r.result, text) == 0)
            return r.why;
    return nullptr;
}

const char kNoAnswer[] = "No answer since the card took the package.";
// The card's answer says only no: how large the package was is what is known.
const char kRefusedToTake[] = "The card refused to take the package of %1 bytes; its log says why.";
const char kRefusedAfterRestart[] = "The restarted card refused the connection.";
const char kBrokeAfterRestart[] = "The connection broke after the restart.";

// Why a connection could not be made, from the errno of the last try; empty
// where nothing more is known.
QString ConnectFault(int err, int connectMs) {
    if (err == ECONNREFUSED)
        return VLinkFault::Refused();
    if (err == ETIMEDOUT)
        return VLinkFault::Silent(connectMs);
    return QString();
}
const char kReportsFailure[] = "The card reports the upgrade failed.";
const char kOldVersion[] = "The upgrade did not take: the card restarted on %1, the package is %2.";

void SetBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

}  // namespace

VFwupdate::VFwupdate() : buffer_(kSessionMaxMessage) {
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VFwupdate::LanguageTransfer);
    // The session deletes itself once its thread has ended, so it has to be created with new, and
    // an owner needs a guarded pointer to it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

VFwupdate::~VFwupdate() { Shut(); }

void VFwupdate::SetMultiplex(bool upgrade, bool test) {
    upgradeMultiplex_ = upgrade;
    testMultiplex_ = test;
}

void VFwupdate::SetDeviceAddress(const QString& address, const QString& localAddress, int port) {
    address_ = ParseAddress(address);
    local_ = ParseAddress(localAddress);
    port_ = port;
}

void VFwupdate::SetWaits(int receiveMs, int connectMs, int attempts) {
    receiveMs_ = receiveMs;
    connectMs_ = connectMs;
    attempts_ = attempts;
}

// Needs packageSize_, which Upload sets once it has read the package. The settings are copied so
// that this session's own receive wait can replace the configured one.
int VFwupdate::CompleteWaitMs() const {
    VLinkSettings waits = VLinkSettings::Get();
    waits.timeout_ms = receiveMs_;
    return waits.DiskWaitMs(packageSize_);
}

QString VFwupdate::Tr(const char* text) const {
    return Vl::VTranslation::instance()->translate("VFwupdate", text);
}

int VFwupdate::TargetPort(bool multiplex) const {
    if (!multiplex)
        return kDirectPort;
    // The card's search port stands for its session port.
    const VLinkSettings& link = VLinkSettings::Get();
    return port_ == link.card_port ? link.session_port : port_;
}

// exchange takes the descriptor and leaves -1 in one step, so a second call finds nothing and no
// descriptor is closed twice.
void VFwupdate::Shut() {
    const int fd = socket_.exchange(-1);
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
}

// cut_ is set before the shutdown, so a worker woken by it already sees that it was cut. Nothing
// sets cut_ back: a cut session stays cut. Closing the descriptor here could let the system give
// its number to another socket while the worker still uses it.
void VFwupdate::CloseSocket() {
    cut_ = true;
    const int fd = socket_.load();
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);  // the worker closes it
}

// Closes the previous socket first, so a session holds one at a time. Binding to local_ fixes the
// address the connection leaves from; the port stays 0, so the system picks it.
int VFwupdate::NewSocket(bool blocking) {
    Shut();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = local_;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        qDebug() << "bind:" << errno;
        close(fd);
        return -1;
    }
    if (!blocking) {
        const linger lg{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    socket_ = fd;
    return fd;
}

// Limits the attempt to connectMs_ by connecting in non-blocking mode and waiting in poll. A
// failure leaves its cause in errno for ConnectFault and TestOnce, so the caller must read errno
// before another call changes it.
bool VFwupdate::Connect(int fd, int port, bool keepNonBlocking) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address_;
    to.sin_port = htons(quint16(port));
    SetBlocking(fd, false);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, connectMs_) != 1) {
            errno = ETIMEDOUT;
            return false;
        }
        // A writable socket only means the attempt is over. Whether it succeeded is in SO_ERROR,
        // copied to errno so that a late refusal reads like one connect() returns at once.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            errno = err;
            return false;
        }
    }
    if (!keepNonBlocking) {
        SetBlocking(fd, true);
        const linger lg{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    // A card that stops answering fails the step instead of holding it
    // (each receive sets its own wait).
    const timeval tv{receiveMs_ / 1000, (receiveMs_ % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return true;
}

// send may take only part of the data, so the loop goes on from done until all n bytes are out.
// MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE,
// which by default ends the process.
bool VFwupdate::SendRaw(const uint8_t* data, size_t n) {
    const int fd = socket_.load();
    if (fd < 0 || cut_)
        return false;
    size_t done = 0;
    while (done < n) {
        ssize_t w = send(fd, data + done, n - done, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += size_t(w);
    }
    return true;
}

// A multiplexed connection needs the session prefix in front of each packet. Both are joined in
// buffer_, so together they must fit in kSessionMaxMessage bytes.
bool VFwupdate::SendPacket(const std::vector<uint8_t>& packet) {
    if (!activeMultiplex_)
        return SendRaw(packet.data(), packet.size());
    const auto prefix = EncodeSessionPrefix(kSubTypeUpgrade, packet.size());
    std::copy(prefix.begin(), prefix.end(), buffer_.begin());
    std::copy(packet.begin(), packet.end(), buffer_.begin() + prefix.size());
    return SendRaw(buffer_.data(), prefix.size() + packet.size());
}

// Collects exactly n bytes, since TCP may deliver an answer in pieces. The wait applies to each
// recv, so every piece that arrives starts it anew. After a failure silentMs_ above 0 means the
// wait ran out; 0 means the connection ended, broke or was cut.
bool VFwupdate::RecvExact(uint8_t* out, size_t n, int waitMs) {
    const int fd = socket_.load();
    silentMs_ = 0;
    if (fd >= 0) {
        const int ms = waitMs > 0 ? waitMs : receiveMs_;
        const timeval tv{ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    size_t done = 0;
    while (fd >= 0 && done < n && !cut_) {
        ssize_t r = recv(fd, out + done, n - done, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            silentMs_ = waitMs > 0 ? waitMs : receiveMs_;
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return done == n;
}

// Picks the reason in this order: the caller's own, the silence of the last receive, the table in
// UploadFailure, a broken connection. "Recv data fail." after 30000 ms without an answer gives
// Silent(30000); with the connection closed it gives Broken().
bool VFwupdate::FinishUpload(bool ok, const char* text, const QString& why) {
    if (!ok && !why.isEmpty())
        emit Failed(id_, why);
    else if (!ok && silentMs_ > 0)
        emit Failed(id_, VLinkFault::Silent(silentMs_));
    else if (!ok)
        emit Failed(id_, UploadFailure(text) ? Tr(UploadFailure(text)) : VLinkFault::Broken());
    emit Result(id_, ok, Tr(text));
    return ok;
}

void VFwupdate::run() {
    // Created here so that it belongs to the worker. The session object itself lives in the thread
    // that made it, and a slot queued to it would run there; queued to holder_, the test runs in
    // this thread's event loop.
    holder_ = new VMoveThread(QThread::currentThread());
    connect(
        this, &VFwupdate::Test, holder_, [this] { Tested(); }, Qt::QueuedConnection);
    const bool waitForTest = Upload() == 0;
    Shut();
    // A failed upload enters the loop too and leaves it when VUpdate::SendResulted calls quit().
    // Only an occupied card, for which Upload returns 1 and sends no Result, ends the thread at
    // once.
    if (waitForTest)
        exec();
    delete holder_;
    holder_ = nullptr;
}

int VFwupdate::Upload() {
    const int fd = NewSocket(true);
    if (fd < 0)
        return FinishUpload(false, "Upgrade version init fail."), 0;
    if (!Connect(fd, TargetPort(upgradeMultiplex_), false))
        return FinishUpload(false, "Upgrade version init fail.", ConnectFault(errno, connectMs_)), 0;
    if (upgradeMultiplex_) {
        const auto logIn = EncodeSessionLogIn(kSubTypeUpgrade);
        if (!SendRaw(logIn.data(), logIn.size()))
            return FinishUpload(false, "Send data fail."), 0;
        uint8_t back[kSessionLogInLength];
        uint8_t status = 0;
        if (!RecvExact(back, sizeof back) || !DecodeSessionLogInBack(back, sizeof back, &status))
            return FinishUpload(false, "Recv data fail."), 0;
        // 0 and 2 both say the card takes no upgrade now.
        if (status == kLogInRefused || status == kLogInUpgradeBusy) {
            // The same text in both version fields is how the window recognises an occupied card.
            emit SetUpdateStatus(0, id_, QString::fromLatin1(kOccupied), QString::fromLatin1(kOccupied));
            return 1;
        }
    }
    emit SetProcess(id_, 1);
    // Set only after the log-in, which goes out raw; from here on SendPacket decides by it whether
    // to add the prefix.
    activeMultiplex_ = upgradeMultiplex_;

    uint8_t answer[kUpgradeFileInfoLength];
    if (!SendPacket(EncodeUpgradeCommand(kAskVersionNumber)))
        return FinishUpload(false, "Send data fail."), 0;
    // The versions are not used here, but the answer must be taken off the stream, or the next
    // receive would read it as the answer about the file.
    if (!RecvExact(answer, kUpgradeVersionLength))
        return FinishUpload(false, "Recv data fail."), 0;

    QFile file(package_);
    if (!file.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "open *.gz fail.\n");
        return FinishUpload(false, "Get file info fail."), 0;
    }
    // The package is read twice: here for the CRC and size, which are announced before the data,
    // and again to send it. Each block's CRC continues from the one before, so the package is
    // never held whole in memory.
    uint32_t crc = 0;
    qint64 size = 0;
    QByteArray block;
    while (!(block = file.read(kUpgradeMaxData)).isEmpty()) {
        crc = Crc32(crc, reinterpret_cast<const uint8_t*>(block.constData()), size_t(block.size()));
        size += block.size();
    }
    // read returns an empty block both at the end and on an error; only error() tells them apart.
    if (file.error() != QFileDevice::NoError) {
        fprintf(stderr, "check *.gz crc32 fail.\n");
        return FinishUpload(false, "Get file info fail."), 0;
    }
    file.close();
    packageSize_ = size;

    if (!SendPacket(EncodeUpgradeCommand(kAskRecvNewVersionFile, crc, uint32_t(size))))
        return FinishUpload(false, "Send Data Fail."), 0;
    if (!RecvExact(answer, kUpgradeFileInfoLength))
        return FinishUpload(false, "Recv data fail."), 0;
    UpgradePacket ready;
    UpgradePacket::Decode(answer, kUpgradeFileInfoLength, &ready);
    if (ready.args[0] != kUpgradeAllOnes || ready.args[1] != kUpgradeAllOnes)
        return FinishUpload(false, "Device refused to upgrade.", Tr(kRefusedToTake).arg(size)), 0;
    emit SetProcess(id_, 5);

    if (!file.open(QIODevice::ReadOnly))
        return FinishUpload(false, "Get file info fail."), 0;
    qint64 sent = 0;
    while (!(block = file.read(kUpgradeMaxData)).isEmpty()) {
        if (!SendPacket(
                EncodeUpgradeData(reinterpret_cast<const uint8_t*>(block.constData()), size_t(block.size()))))
            return FinishUpload(false, "Send file data fail."), 0;
        sent += block.size();
        // The bar already stands at 5, so lower values are held back. Of 2000000 bytes, 100000
        // sent is exactly 5 and is skipped, while 130000 is 6.5 and shows as 6.
        const double percent = double(sent) * 100 / double(packageSize_);
        if (percent > 5)
            emit SetProcess(id_, int(percent));
    }
    file.close();
    // The last block brought the bar to 100. It steps back to 99 until the card confirms, and a
    // successful Result sets 100 again.
    emit SetProcess(id_, 99);

    if (!SendPacket(EncodeUpgradeCommand(kAskUpgradeComplete)))
        return FinishUpload(false, "Send data fail."), 0;
    // The card checks and unpacks the whole package before it answers.
    if (!RecvExact(answer, kUpgradeCompleteLength, CompleteWaitMs()))
        return FinishUpload(false, "Recv data fail."), 0;
    UpgradePacket done;
    UpgradePacket::Decode(answer, kUpgradeCompleteLength, &done);
    if (done.args[0] == 0) {
        // The bar keeps where the upload got: all of it reached the card.
        FinishUpload(false, "Received not full.");
        return 0;
    }
    FinishUpload(true, "OK.");
    return 0;
}

// One round of connecting to the restarted card and questioning it. Done means the card answered,
// though *why may be set because the upgrade did not take. Failed comes with *why set. Again asks
// Tested for a new round with a fresh set of attempts.
VFwupdate::Step VFwupdate::TestOnce(QString* player, QString* fpga, QString* why) {
    const int port = TargetPort(testMultiplex_);
    int fd = -1;
    bool connected = false;
    int connectError = 0;
    // A receive that failed: given up by the window, the card silent, or
    // the connection lost.
    const auto lost = [this] {
        // Checked first, because a receive ended by CloseSocket would otherwise look like a broken
        // connection.
        if (cut_)
            return Tr(kNoAnswer);
        return silentMs_ > 0 ? VLinkFault::Silent(silentMs_) : Tr(kBrokeAfterRestart);
    };
    // With the defaults, 120 attempts of 5000 ms last up to 600 s. cut_ ends the loop sooner,
    // which is how the window's shorter limit takes effect.
    for (int attempt = 0; attempt < attempts_ && !cut_ && !connected; ++attempt) {
        QElapsedTimer spent;
        spent.start();
        fd = NewSocket(false);
        if (fd < 0) {
            *why = Tr(kNoAnswer);
            return Step::Failed;
        }
        connected = Connect(fd, port, false);
        if (!connected)
            connectError = errno;
        // A card still restarting refuses at once: the attempt keeps its
        // share of time all the same.
        while (!connected && !cut_ && spent.elapsed() < connectMs_)
            QThread::msleep(20);
    }
    if (!connected) {
        qDebug() << "connect fail.";
        // A card that kept refusing has no server listening; one that never
        // took the connection is not there.
        *why = connectError == ECONNREFUSED ? VLinkFault::Refused() : Tr(kNoAnswer);
        return Step::Failed;
    }
    if (testMultiplex_) {
        const auto logIn = EncodeSessionLogIn(kSubTypeUpgrade);
        uint8_t back[kSessionLogInLength];
        uint8_t status = 0;
        if (!SendRaw(logIn.data(), logIn.size()) || !RecvExact(back, sizeof back)) {
            const int err = errno;
            if (err == ECONNRESET && !cut_)
                return Step::Again;
            qDebug() << "log-in fail:" << err;
            *why = lost();
            return Step::Failed;
        }
        DecodeSessionLogInBack(back, sizeof back, &status);
        // Busy ends an upload, but after the restart it only asks for another round.
        if (status == kLogInUpgradeBusy)
            return Step::Again;
        if (status != kLogInAccepted) {
            qDebug() << "log-in refused:" << status;
            *why = Tr(kRefusedAfterRestart);
            return Step::Failed;
        }
    }
    // May differ from the upload's value, since the restarted card can run firmware that talks the
    // other way.
    activeMultiplex_ = testMultiplex_;
    uint8_t answer[kUpgradeVersionLength];
    if (!SendPacket(EncodeUpgradeCommand(kAskVersionNumber))) {
        qDebug() << "send packet fail.";
        *why = lost();
        return Step::Failed;
    }
    if (!RecvExact(answer, sizeof answer)) {
        qDebug() << "recv packet fail.";
        *why = lost();
        return Step::Failed;
    }
    UpgradePacket versions;
    UpgradePacket::Decode(answer, sizeof answer, &versions);
    *player = WireVersionText(versions.args[1]);
    *fpga = WireVersionText(versions.args[2]);
    if (!SendPacket(EncodeUpgradeCommand(kAskUpgradeResult))) {
        qDebug() << "send packet fail.";
        *why = lost();
        return Step::Failed;
    }
    // Old firmware hangs up on this question: only the version it reports
    // tells then.
    UpgradePacket result;
    if (RecvExact(answer, sizeof answer) && UpgradePacket::Decode(answer, sizeof answer, &result) &&
        result.args[0] == 0) {
        player->clear();
        fpga->clear();
        *why = Tr(kReportsFailure);
    } else if (!packagePlayer_.isEmpty() && *player != packagePlayer_) {
        // The card's answer only says no failure was marked: a script that
        // never ran marks none. The versions are left to show.
        *why = Tr(kOldVersion).arg(*player, packagePlayer_);
    }
    return Step::Done;
}

void VFwupdate::Tested() {
    QString player, fpga, why;
    Step step;
    while ((step = TestOnce(&player, &fpga, &why)) == Step::Again)
        ;
    Shut();
    if (!why.isEmpty())
        emit Failed(id_, why);
    if (step == Step::Done) {
        qDebug().noquote() << "id: " + id_ << "test connect ok.";
        // Success needs a player version and no reason. A card that came back on its old version
        // gives status 0 but still sends its versions for the table.
        emit SetUpdateStatus(player.isEmpty() || !why.isEmpty() ? 0 : 1, id_, player, fpga);
    } else {
        qDebug().noquote() << "id: " + id_ << "test connect error.";
        emit SetUpdateStatus(0, id_, QString(), QString());
    }
    // Ends the event loop in run(), and with it the thread and the session.
    quit();
}

void VFwupdate::StartTest() { emit Test(); }
