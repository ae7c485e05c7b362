// vl-serverload: one simulated card under load and hostile peers while a PC
// sends it a program.
//
//   vl-serverload [--clients N] [--rate R] [--loopers L] [--size-mib S]
//                 [--idle-searches K] [--min-load-seconds T] [--min-answered F]
//
// The card (control server, player, ticks, watchdog, serial sink and a 3G
// modem stand-in) runs in a temporary card root on loopback addresses of its
// own, with a fixed address and a custom port. First it idles: K searches
// from one client give the idle answer latency; then the program is sent
// alone by the PC's sender (vl-send). Then the same send runs again while
// N clients search R times a second each, L connections log in and drop in
// a loop, a 3G session asks and never reads, garbage goes to every port the
// server listens on, and its relay server answers with garbage.
//
// Checks: every search is answered or counted lost (at least F of them
// answered), no answer comes to a datagram that asks for none, the program
// arrives byte for byte and the player loads it, the server is alive,
// answers and takes a new session afterwards, and holds no more
// descriptors than before the load. Prints the figures; exit status 1 when
// a check failed.
#include "vltestsupport.h"

#include "vl/wire/modem.h"
#include "vl/wire/search.h"
#include "vl/wire/session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace Vl::Wire;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kId[] = "Z6-LOAD-00001";
constexpr int kWidth = 96;
constexpr int kStartMs = 15000;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

sockaddr_in Address(quint32 ip, quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}

int BoundSocket(int type, quint32 ip) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const sockaddr_in local = Address(ip, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A TCP connection from ip; -1 when it is not made within timeout_ms.
int Connect(quint32 from, const sockaddr_in& to, int timeout_ms = 2000) {
    const int fd = BoundSocket(SOCK_STREAM | SOCK_NONBLOCK, from);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (poll(&p, 1, timeout_ms) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool SendAll(int fd, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        const ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

// Reads up to n bytes until they are all there, the peer closes or the time
// is up.
QByteArray Recv(int fd, int n, int timeout_ms) {
    QByteArray out;
    const auto start = Clock::now();
    char buf[4096];
    while (out.size() < n) {
        const int left = timeout_ms - int(MsSince(start));
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) != 1)
            break;
        const ssize_t got = recv(fd, buf, size_t(std::min<int>(n - out.size(), sizeof buf)), 0);
        if (got <= 0)
            break;
        out.append(buf, int(got));
    }
    return out;
}

// Closes, half of the time with a reset instead of an orderly end.
void Drop(int fd, bool reset) {
    if (reset) {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(fd);
}

// ---- the card's programs ----

// A program of the card with its output in a file: the server logs a line
// for every connection, more than a pipe should hold.
class Proc {
public:
    ~Proc() { stop(); }
    bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& log) {
        log_ = log;
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.setStandardOutputFile(log);
        p_.start(program, args);
        return p_.waitForStarted(5000);
    }
    QByteArray output() const {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool waitFor(const QByteArray& text, int count = 1, int timeout_ms = kStartMs) {
        return VlTest::waitUntil([&] { return output().count(text) >= count || !running(); }, timeout_ms) &&
               output().count(text) >= count;
    }
    bool running() const { return p_.state() == QProcess::Running; }
    qint64 pid() const { return p_.processId(); }
    void stop() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(5000);
        }
    }

private:
    QProcess p_;
    QString log_;
};

// What /proc says of a process.
struct ProcStat {
    static long Ticks(qint64 pid) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray s = f.readAll();
        // Fields after the command name, which may hold spaces.
        const QList<QByteArray> v = s.mid(s.lastIndexOf(')') + 2).split(' ');
        return v.size() > 12 ? v[11].toLong() + v[12].toLong() : -1;
    }
    static int Fds(qint64 pid) { return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).count() - 2; }
};

class Card {
public:
    bool Start(const QString& work, quint16 relayPort, quint32 relayIp);
    sockaddr_in tcp() const { return Address(ip_, tcp_); }
    sockaddr_in udp() const { return Address(ip_, udp_); }
    sockaddr_in customTcp() const { return Address(ip_, custom_); }
    sockaddr_in customUdp() const { return Address(ip_, custom_); }
    quint32 ip() const { return ip_; }
    // The PC's address: search answers go there.
    quint32 pc() const { return (ip_ & 0xFFFFFF00u) | ((ip_ & 0xFF) == 0xFA ? 0xFB : 0xFA); }
    quint16 udpPort() const { return udp_; }
    quint16 tcpPort() const { return tcp_; }
    QString path(const QString& cardPath) const { return root_->cardPath(cardPath); }
    Proc& server() { return server_; }
    Proc& player() { return dravo_; }

private:
    std::unique_ptr<VlTest::TempCardRoot> root_;
    quint32 ip_ = 0;
    quint16 tcp_ = 0, udp_ = 0, custom_ = 0;
    Proc sink_, watchdog_, tick_, modem_, server_, dravo_;
};

bool Card::Start(const QString& work, quint16 relayPort, quint32 relayIp) {
    root_.reset(new VlTest::TempCardRoot(QString::fromLatin1(kId), kWidth, 32));
    if (!root_->isValid())
        return false;
    const QHostAddress a = VlTest::uniqueLoopbackAddress();
    ip_ = a.toIPv4Address();
    tcp_ = VlTest::freePort(a);
    udp_ = VlTest::freePort(a);
    do
        custom_ = VlTest::freePort(a);
    while (custom_ < 10000 || custom_ == tcp_ || custom_ == udp_);
    quint16 watchdog = 0;
    while (!watchdog || watchdog == tcp_ || watchdog == udp_ || watchdog == custom_)
        watchdog = VlTest::freePort(a);
    const QString addr = a.toString();
    for (const auto& kv : std::vector<std::pair<QString, QString>>{
             {"net_interface", "lo"},
             {"bind_address", addr},
             {"server_address", addr},
             {"tcp_port", QString::number(tcp_)},
             {"udp_port", QString::number(udp_)},
             {"broadcast_address", QHostAddress(pc()).toString()},
             {"watchdog_address", addr},
             {"watchdog_port", QString::number(watchdog)},
             {"relay_retry_seconds", "1"},
         })
        root_->setSetting(kv.first, kv.second);
    // A fixed address with a custom port: the server listens on both ports.
    const std::vector<std::pair<QString, QByteArray>> files = {
        {"/etc/network/interfaces",
         "auto eth0\niface eth0 inet static\n        address " + addr.toUtf8() + "\n"},
        {"/home/root/dravo_data/server_config", "port=" + QByteArray::number(custom_) + "\n"},
        {"/home/root/dravo_data/remote_server", "ip=" + QHostAddress(relayIp).toString().toUtf8() +
                                                    "\nport=" + QByteArray::number(relayPort) +
                                                    "\nusername=load\n"},
    };
    for (const auto& f : files) {
        QDir().mkpath(QFileInfo(path(f.first)).path());
        QFile out(path(f.first));
        if (!out.open(QIODevice::WriteOnly) || out.write(f.second) != f.second.size())
            return false;
    }
    const QString root = root_->path();
    const QProcessEnvironment env = VlTest::cardEnvironment(root);
    if (!sink_.start(VlTest::binary("vl-serialsink"),
                     {"--link", root + "/dev/ttyO0", "--log", root + "/serial.log"}, env,
                     work + "/sink.log") ||
        !sink_.waitFor("->") ||
        !modem_.start(VlTest::binary("vl-fakemodem"), {"--card-root", root, "--link", "/dev/ttyUSB3"}, env,
                      work + "/modem.log") ||
        !VlTest::waitUntil([&] { return QFileInfo::exists(path("/dev/ttyUSB3")); }) ||
        !watchdog_.start(
            VlTest::binary("vl-watchdog"),
            {"--address", addr, "--port", QString::number(watchdog), "--log", root + "/watchdog.log"}, env,
            work + "/watchdog.out") ||
        !tick_.start(VlTest::binary("vl-ticksim"), {"--card-root", root, "--hz", "30"}, env,
                     work + "/tick.log"))
        return false;
    return server_.start(VlTest::binary("server"), {"--card-root", root}, env, work + "/server.log") &&
           server_.waitFor("Wait for Accept Client.") &&
           dravo_.start(VlTest::binary("dravo"), {"--card-root", root}, env, work + "/dravo.log") &&
           dravo_.waitFor("Login server success");
}

// ---- the program ----

QByteArray LoadLine(int width) {
    return QStringLiteral("screen::width = [%1], height = [32]").arg(width).toUtf8();
}

// sizeMib of media in 16 files below media/, and the screen file.
bool MakeProgram(const QString& dir, int sizeMib) {
    std::mt19937_64 random(sizeMib);
    const qint64 per = qint64(sizeMib) * 1024 * 1024 / 16;
    QByteArray chunk(1 << 20, 0);
    for (int i = 0; i < 16; ++i) {
        const QString name = QStringLiteral("%1/media/%2/part%3.bin").arg(dir).arg(i % 2 ? "a" : "b").arg(i);
        QDir().mkpath(QFileInfo(name).path());
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (qint64 left = per; left > 0; left -= chunk.size()) {
            for (int k = 0; k < chunk.size(); k += 8) {
                const quint64 v = random();
                memcpy(chunk.data() + k, &v, 8);
            }
            if (f.write(chunk.constData(), std::min<qint64>(left, chunk.size())) <= 0)
                return false;
        }
    }
    return true;
}

bool WriteScreen(const QString& dir, int width) {
    QFile f(dir + "/config.qvx");
    const QByteArray data = VlTest::programScreenFile(width, 32);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// One digest of every file below dir with its relative path; the screen
// file without the program's size, which the send adds to the one it sends.
QByteArray FolderDigest(const QString& dir) {
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    QCryptographicHash all(QCryptographicHash::Md5);
    for (const QString& name : files) {
        QFile f(dir + "/" + name);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        all.addData(name.toUtf8());
        if (name == QLatin1String("config.qvx"))
            all.addData(VlTest::screenWithoutSize(f.readAll()).toUtf8());
        else
            all.addData(&f);
    }
    return all.result().toHex();
}

// ---- the peers ----

struct SearchFigures {
    std::vector<double> ms;  // round trips of answered searches, sorted
    long sent = 0, lost = 0, wrong = 0;
    std::map<int, int> lostBySecond;  // second of the run when a lost search went out
    double Percentile(double p) const {
        return ms.empty() ? -1 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))];
    }
};

// clients sockets on the PC's address, each searching rate times a second,
// staggered; until stop is set, or total searches when total > 0. Every
// search carries its number in the header, which the answer gives back.
SearchFigures Search(const Card& card, int clients, double rate, const std::atomic<bool>& stop,
                     long total = 0) {
    SearchFigures out;
    std::vector<pollfd> fds;
    for (int i = 0; i < clients; ++i) {
        const int fd = BoundSocket(SOCK_DGRAM | SOCK_NONBLOCK, card.pc());
        if (fd < 0)
            return out;
        fds.push_back({fd, POLLIN, 0});
    }
    std::vector<uint8_t> ask = VAskIpAddress().Encode();
    VProtocolHeader header;
    VProtocolHeader::Decode(ask.data(), ask.size(), &header);
    std::map<uint32_t, Clock::time_point> pending;
    const sockaddr_in to = card.udp();
    const auto gap =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / (rate * clients)));
    const auto start = Clock::now();
    Clock::time_point end = Clock::time_point::max();
    uint32_t next = 0;
    for (;;) {
        const auto now = Clock::now();
        const bool sending = !stop && (total == 0 || long(next) < total);
        if (!sending && end == Clock::time_point::max())
            end = now + std::chrono::milliseconds(1500);  // stragglers
        if (now >= end || (!sending && pending.empty()))
            break;
        while (sending && start + gap * next <= now && (total == 0 || long(next) < total)) {
            header.ph_data_crc = next;
            header.Encode(ask.data());
            const int fd = fds[next % fds.size()].fd;
            if (sendto(fd, ask.data(), ask.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
                ssize_t(ask.size()))
                pending[next] = Clock::now();
            ++out.sent;
            ++next;
        }
        const auto wake = sending ? start + gap * next : end;
        const int wait_ms =
            int(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()));
        if (poll(fds.data(), fds.size(), std::min(wait_ms, 20)) <= 0)
            continue;
        for (pollfd& p : fds) {
            if (!(p.revents & POLLIN))
                continue;
            uint8_t buf[2048];
            ssize_t n;
            while ((n = recv(p.fd, buf, sizeof buf, 0)) > 0) {
                VAnswerIpAddress a;
                auto it = n == ssize_t(kSearchAnswerLength) && VAnswerIpAddress::Decode(buf, size_t(n), &a)
                              ? pending.find(a.header.ph_data_crc)
                              : pending.end();
                if (it == pending.end()) {
                    ++out.wrong;
                    continue;
                }
                out.ms.push_back(MsSince(it->second));
                pending.erase(it);
            }
        }
    }
    out.lost = long(pending.size());
    for (const auto& p : pending)
        ++out.lostBySecond[int(std::chrono::duration<double>(p.second - start).count())];
    for (pollfd& p : fds)
        close(p.fd);
    std::sort(out.ms.begin(), out.ms.end());
    return out;
}

// Counts of what the hostile peers saw.
struct Hostile {
    std::atomic<long> loops{0}, accepted{0}, refused{0}, noAnswer{0};
    std::atomic<long> unreadSessions{0}, unreadRequests{0};
    std::atomic<long> garbageTcp{0}, garbageUdp{0}, udpAnswers{0}, wrongUdpAnswers{0};
    std::atomic<long> relayConnections{0};
};

// The hostile peers stand for other machines: on this one they take only
// the processor time the card and the PC leave.
void Lowest() { setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19); }

// Connects, logs in with the next sub-type of a cycle and drops, again and
// again; some drops leave half a message behind.
void LoopLogIns(const Card& card, quint32 from, int seed, const std::atomic<bool>& stop, Hostile* h) {
    Lowest();
    static const uint32_t kSubTypes[] = {0, 1, 2, 3, 4, 7};
    std::mt19937 random(seed);
    for (long i = 0; !stop; ++i) {
        const int fd = Connect(from, card.tcp());
        if (fd < 0) {
            ++h->noAnswer;
            continue;
        }
        ++h->loops;
        const auto login = EncodeSessionLogIn(kSubTypes[size_t(i) % 6]);
        const QByteArray back = SendAll(fd, login.data(), login.size()) ? Recv(fd, 8, 2000) : QByteArray();
        uint8_t status = 0;
        if (!DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(back.constData()), size_t(back.size()),
                                    &status))
            ++h->noAnswer;
        else if (status == kLogInRefused)
            ++h->refused;
        else
            ++h->accepted;
        if (random() % 4 == 0) {
            const uint8_t half[6] = {200, 0, 0, 0, 1, 0};
            SendAll(fd, half, sizeof half);
        }
        Drop(fd, random() % 2);
    }
}

// A 3G session that asks for the modem's status as fast as the card takes
// it and never reads an answer; again when the card ends it.
void NeverRead(const Card& card, quint32 from, const std::atomic<bool>& stop, Hostile* h) {
    Lowest();
    const std::vector<uint8_t> one = EncodeModemRequest("1");
    std::vector<uint8_t> burst;
    for (int i = 0; i < 64; ++i)
        burst.insert(burst.end(), one.begin(), one.end());
    const auto login = EncodeSessionLogIn(kSubType3G);
    while (!stop) {
        const int fd = Connect(from, card.tcp());
        if (fd < 0)
            continue;
        timeval t{0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        if (SendAll(fd, login.data(), login.size()) && Recv(fd, 8, 2000).size() == 8) {
            ++h->unreadSessions;
            while (!stop) {
                const ssize_t n = send(fd, burst.data(), burst.size(), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    break;  // the card ended the session
                if (n > 0)
                    h->unreadRequests += n / long(one.size());
            }
        }
        close(fd);
    }
}

// Half a log-in from the PC's address, then silence; the PC goes on
// searching from there. The connection until the end, -1 when none.
int Squat(const Card& card) {
    const int fd = Connect(card.pc(), card.tcp());
    const uint8_t half[4] = {8, 0, 0, 0};
    if (fd >= 0)
        SendAll(fd, half, sizeof half);
    return fd;
}

QByteArray RandomBytes(std::mt19937& random, int n) {
    QByteArray b(n, 0);
    for (char& c : b)
        c = char(random());
    return b;
}

// What one garbage connection sends: random bytes, a log-in followed by
// random bytes, an oversized message, a truncated one, a length word too
// small to be consumed.
QByteArray GarbageStream(std::mt19937& random) {
    QByteArray login(8, 0);
    const auto put = [](QByteArray* b, int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            (*b)[at + i] = char(v >> (8 * i));
    };
    put(&login, 0, 8);
    put(&login, 4, random() % 8);
    switch (random() % 5) {
    case 0:
        return RandomBytes(random, int(random() % 20000) + 1);
    case 1:
        return login + RandomBytes(random, int(random() % 12000));
    case 2: {
        QByteArray big(8, 0);
        put(&big, 0, random() % 2 ? 0xFFFFFFF0u : quint32(kSessionMaxMessage + 1 + random() % 100000));
        put(&big, 4, 0);
        return login + big + RandomBytes(random, 10000);
    }
    case 3: {
        QByteArray cut(8, 0);
        put(&cut, 0, 4000);
        put(&cut, 4, 0);
        return login + cut + RandomBytes(random, int(random() % 3000));
    }
    default: {
        QByteArray tiny(8, 0);
        put(&tiny, 0, random() % 4);
        return login + tiny;
    }
    }
}

// Garbage on the session ports and the search ports, plain and custom.
// Datagrams go from the PC's address, where the card sends its answers:
// only 30-byte ones may be answered.
void Garbage(const Card& card, quint32 from, const std::atomic<bool>& stop, Hostile* h) {
    Lowest();
    std::mt19937 random(7);
    const int udp = BoundSocket(SOCK_DGRAM | SOCK_NONBLOCK, card.pc());
    long asked = 0;  // 30-byte datagrams not answered yet
    for (long i = 0; !stop; ++i) {
        const sockaddr_in to = i % 2 ? card.customTcp() : card.tcp();
        const int fd = Connect(from, to);
        if (fd >= 0) {
            const QByteArray junk = GarbageStream(random);
            SendAll(fd, junk.constData(), size_t(junk.size()));
            Recv(fd, 65536, 20);
            Drop(fd, random() % 2);
            ++h->garbageTcp;
        }
        for (int k = 0; k < 20; ++k) {
            static const int kLengths[] = {0, 1, 15, 29, 30, 31, 33, 49, 315, 409, 1024, 1500};
            const int n = random() % 3 ? kLengths[random() % 12] : int(random() % 1500);
            const QByteArray d = RandomBytes(random, n);
            const sockaddr_in port = k % 2 ? card.customUdp() : card.udp();
            if (sendto(udp, d.constData(), size_t(d.size()), 0, reinterpret_cast<const sockaddr*>(&port),
                       sizeof port) == d.size()) {
                ++h->garbageUdp;
                asked += n == int(kSearchRequestLength);
            }
        }
        // Whatever came back in the meantime.
        pollfd p{udp, POLLIN, 0};
        while (poll(&p, 1, 30) == 1) {
            char buf[2048];
            const ssize_t n = recv(udp, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            ++h->udpAnswers;
            if (n != ssize_t(kSearchAnswerLength) || asked-- <= 0)
                ++h->wrongUdpAnswers;
        }
    }
    close(udp);
}

// The relay server the card logs in to, answering with garbage and hanging
// up, again and again.
void HostileRelay(int listener, const std::atomic<bool>& stop, Hostile* h) {
    Lowest();
    std::mt19937 random(11);
    while (!stop) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 100) != 1)
            continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++h->relayConnections;
        Recv(fd, 64, 200);  // the card's mark and log-in
        const QByteArray junk = GarbageStream(random);
        SendAll(fd, junk.constData(), size_t(junk.size()));
        Recv(fd, 65536, 50);
        Drop(fd, random() % 2);
    }
}

// vl-send of folder to the card; the seconds it took, -1 when it failed.
double Send(const Card& card, const QString& work, const QString& folder, QString* out) {
    QProcess send;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const quint32 net = card.ip() & 0xFFFFFF00u;
    env.insert("VL_APP_DIR", work + "/pc");
    env.insert("VL_SETTINGS_FILE", work + "/pc/setting.ini");
    env.insert("VL_LINK_ADAPTERS", QHostAddress(card.pc()).toString() + "/255.255.255.0");
    env.insert("VL_LINK_BROADCAST", QHostAddress(net | 0xFF).toString());
    env.insert("VL_LINK_SEARCH_PORT", QString::number(VlTest::freePort(QHostAddress(card.pc()))));
    env.insert("VL_LINK_CARD_PORT", QString::number(card.udpPort()));
    env.insert("VL_LINK_SESSION_PORT", QString::number(card.tcpPort()));
    QDir().mkpath(work + "/pc/outputpath");
    send.setProcessEnvironment(env);
    send.setProcessChannelMode(QProcess::MergedChannels);
    send.start(VlTest::binary("vl-send"),
               {"--wait", "20", "--add",
                QStringLiteral("%1:%2").arg(QHostAddress(card.ip()).toString()).arg(card.udpPort()),
                QString::fromLatin1(kId), folder});
    // Blocking: the send under load runs on a thread without an event loop.
    const bool ok = send.waitForFinished(600000) && send.exitCode() == 0;
    *out = QString::fromLocal8Bit(send.readAll());
    const int at = out->lastIndexOf("send time ");
    return ok && at >= 0 ? out->mid(at + 10).split(' ').first().toDouble() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption clientsOpt("clients", "searching clients", "N", "200");
    const QCommandLineOption rateOpt("rate", "searches a second per client", "R", "10");
    const QCommandLineOption loopersOpt("loopers", "connections that log in and drop", "L", "8");
    const QCommandLineOption sizeOpt("size-mib", "program size", "S", "256");
    const QCommandLineOption idleOpt("idle-searches", "searches while idle", "K", "300");
    const QCommandLineOption minLoadOpt("min-load-seconds", "shortest time under load", "T", "10");
    const QCommandLineOption answeredOpt("min-answered", "share of searches to be answered", "F", "0.9");
    parser.addOptions({clientsOpt, rateOpt, loopersOpt, sizeOpt, idleOpt, minLoadOpt, answeredOpt});
    parser.process(app);
    const int clients = parser.value(clientsOpt).toInt();
    const double rate = parser.value(rateOpt).toDouble();
    const int loopers = parser.value(loopersOpt).toInt();
    const int sizeMib = parser.value(sizeOpt).toInt();
    const long idleSearches = parser.value(idleOpt).toLong();
    const int minLoadS = parser.value(minLoadOpt).toInt();
    const double minAnswered = parser.value(answeredOpt).toDouble();
    // The search pace divides by both.
    if (clients < 1 || rate <= 0 || loopers < 0 || sizeMib < 1) {
        std::fprintf(stderr, "--clients, --rate and --size-mib must be above 0, --loopers not below\n");
        return 2;
    }

    QTemporaryDir work;
    // VL_LOAD_KEEP=1 keeps the card and its logs for a look afterwards.
    work.setAutoRemove(qEnvironmentVariableIsEmpty("VL_LOAD_KEEP"));
    const auto step = [](const char* what) {
        std::fprintf(stderr, "-- %s\n", what);
        std::fflush(stderr);
    };
    int failures = 0;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::printf("FAILED: %s\n", what);
            ++failures;
        }
        return ok;
    };

    // The relay the card connects to; hostile only once the load starts.
    Card card;
    const quint32 relayIp = (VlTest::uniqueLoopbackAddress().toIPv4Address() & 0xFFFFFF00u) | 0xF4;
    const int relay = BoundSocket(SOCK_STREAM, relayIp);
    sockaddr_in relayAt{};
    socklen_t len = sizeof relayAt;
    if (relay < 0 || getsockname(relay, reinterpret_cast<sockaddr*>(&relayAt), &len) != 0) {
        std::printf("FAILED: no relay socket\n");
        return 1;
    }
    if (!card.Start(work.path(), ntohs(relayAt.sin_port), relayIp)) {
        std::printf("FAILED: the card did not start\n%s\n", card.server().output().right(800).constData());
        return 1;
    }
    const qint64 pid = card.server().pid();
    step(qPrintable("card started in " + work.path()));
    const QString programA = work.path() + "/a", programB = work.path() + "/b";
    if (!MakeProgram(programA, sizeMib) || !WriteScreen(programA, kWidth) ||
        !MakeProgram(programB, sizeMib) || !WriteScreen(programB, kWidth - 16)) {
        std::printf("FAILED: no program folders\n");
        return 1;
    }
    const QString factory = card.path("/home/root/dravo_data/factory");
    const long hz = sysconf(_SC_CLK_TCK);

    step("idle searches");
    std::atomic<bool> stop{false};
    const long idleRss = VlTest::procStatusKib(pid, "VmRSS:");
    const SearchFigures idle = Search(card, 1, 20, stop, idleSearches);
    QString said;
    step("send alone");
    long t0 = ProcStat::Ticks(pid);
    const double alone = Send(card, work.path(), programA, &said);
    const long aloneTicks = ProcStat::Ticks(pid) - t0;
    check(alone > 0, "the send alone");
    if (alone <= 0)
        std::printf("%s\n", qPrintable(said.right(600)));
    check(FolderDigest(factory) == FolderDigest(programA), "program A arrived whole");
    check(card.player().waitFor(LoadLine(kWidth)), "the player loaded program A");
    const int fdsBefore = ProcStat::Fds(pid);

    // Under load: searching first, the send, and once the send holds its
    // session the hostile peers (a session limit of two counts every
    // connection, so a send that came after them would be turned away).
    step("under load");
    listen(relay, 4);
    Hostile hostile;
    SearchFigures loaded;
    std::vector<std::thread> peers;
    const auto loadStart = Clock::now();
    t0 = ProcStat::Ticks(pid);
    std::thread searching([&] { loaded = Search(card, clients, rate, stop); });
    const quint32 net = card.ip() & 0xFFFFFF00u;
    const int logins = card.server().output().count("SD_CMD_RECV_PROGRAM");
    double underLoad = -1;
    double sendEnd = 0;  // seconds into the load
    long sendTicks = 0;  // the server's, during the send under load
    std::thread sending([&] {
        const long before = ProcStat::Ticks(pid);
        underLoad = Send(card, work.path(), programB, &said);
        sendTicks = ProcStat::Ticks(pid) - before;
        sendEnd = MsSince(loadStart) / 1000;
    });
    VlTest::waitUntil([&] { return card.server().output().count("SD_CMD_RECV_PROGRAM") > logins; }, 30000);
    for (int i = 0; i < loopers; ++i)
        peers.emplace_back(LoopLogIns, std::cref(card), net | 0xF1, i, std::cref(stop), &hostile);
    peers.emplace_back(NeverRead, std::cref(card), net | 0xF2, std::cref(stop), &hostile);
    peers.emplace_back(Garbage, std::cref(card), net | 0xF3, std::cref(stop), &hostile);
    peers.emplace_back(HostileRelay, relay, std::cref(stop), &hostile);
    const int squatter = Squat(card);
    step("hostile peers started");
    sending.join();
    step("send under load ended");
    while (MsSince(loadStart) < minLoadS * 1000.0 && card.server().running())
        VlTest::waitUntil([] { return false; }, 100);
    const double loadSeconds = MsSince(loadStart) / 1000.0;
    const long loadTicks = ProcStat::Ticks(pid) - t0;
    const long peakRss = VlTest::procStatusKib(pid, "VmHWM:");
    stop = true;
    for (std::thread& t : peers)
        t.join();
    searching.join();
    close(relay);

    step("after the load");
    check(card.server().running(), "the server is alive");
    check(underLoad > 0, "the send under load");
    if (underLoad <= 0)
        std::printf("%s\n", qPrintable(said.right(600)));
    check(FolderDigest(factory) == FolderDigest(programB), "program B arrived whole");
    check(card.player().waitFor(LoadLine(kWidth - 16)), "the player loaded program B");
    check(card.player().output().count("Login server success") == 1, "the player kept its session");
    stop = false;
    const SearchFigures after = Search(card, 1, 20, stop, 5);
    check(after.ms.size() == 5, "searches answered after the load");
    // The hostile peers have gone, but for one that keeps the connection it
    // never logged in on: their slots are free again.
    QByteArray back;
    const auto freed = Clock::now();
    const QByteArray accepted(reinterpret_cast<const char*>(EncodeSessionLogInBack(kLogInAccepted).data()),
                              8);
    VlTest::waitUntil(
        [&] {
            Search(card, 1, 20, stop, 1);  // the PC goes on searching
            const int fd = Connect(card.pc(), card.tcp());
            const auto login = EncodeSessionLogIn(kSubTypeSettings);
            back = fd >= 0 && SendAll(fd, login.data(), login.size()) ? Recv(fd, 8, 2000) : QByteArray();
            if (fd >= 0)
                close(fd);
            return back == accepted;
        },
        30000);
    const double freedMs = MsSince(freed);
    if (squatter >= 0)
        close(squatter);
    check(back == accepted, "a new session is taken after the load");
    const bool fdsBack = VlTest::waitUntil([&] { return ProcStat::Fds(pid) <= fdsBefore; }, 10000);
    const int fdsAfter = ProcStat::Fds(pid);
    check(fdsBack, "no descriptor kept after the load");
    check(loaded.wrong == 0 && idle.wrong == 0, "no stray search answers");
    check(hostile.wrongUdpAnswers == 0, "no answer to a datagram that asks for none");
    const double answered = loaded.sent ? double(loaded.ms.size()) / double(loaded.sent) : 0;
    check(answered >= minAnswered, "enough searches answered under load");
    check(idle.lost == 0, "every idle search answered");

    double load1 = 0, load5 = 0, load15 = 0;
    if (FILE* f = fopen("/proc/loadavg", "r")) {
        if (fscanf(f, "%lf %lf %lf", &load1, &load5, &load15) != 3)
            load1 = -1;
        fclose(f);
    }
    const double mib = sizeMib;
    std::printf("machine load        %.2f %.2f %.2f (1, 5, 15 min)\n", load1, load5, load15);
    std::printf("searches idle       %ld sent, %zu answered, lost %ld; p50 %.3f ms, p99 %.3f ms\n", idle.sent,
                idle.ms.size(), idle.lost, idle.Percentile(0.5), idle.Percentile(0.99));
    std::printf(
        "searches under load %ld sent by %d clients, %zu answered (%.2f %%), lost %ld; p50 %.3f ms, p99 %.3f "
        "ms\n",
        loaded.sent, clients, loaded.ms.size(), answered * 100, loaded.lost, loaded.Percentile(0.5),
        loaded.Percentile(0.99));
    if (!loaded.lostBySecond.empty()) {
        std::printf("lost searches by second of the load (the send ended at %.1f s):", sendEnd);
        for (const auto& l : loaded.lostBySecond)
            std::printf(" %d s: %d", l.first, l.second);
        std::printf("\n");
    }
    std::printf("send alone          %.2f s, %.1f MiB/s, server CPU %.2f s\n", alone, mib / alone,
                double(aloneTicks) / double(hz));
    std::printf("send under load     %.2f s, %.1f MiB/s, server CPU %.2f s; ratio %.2f (goal >= 0.8)\n",
                underLoad, mib / underLoad, double(sendTicks) / double(hz),
                underLoad > 0 ? alone / underLoad : 0);
    std::printf("server CPU          %.1f %% of one core over %.1f s under load\n",
                100.0 * double(loadTicks) / double(hz) / loadSeconds, loadSeconds);
    std::printf("server memory       idle %.2f MiB, peak %.2f MiB (goal < 8 MiB)\n", idleRss / 1024.0,
                peakRss / 1024.0);
    std::printf("server descriptors  %d before, %d after\n", fdsBefore, fdsAfter);
    std::printf("slots free again    %.0f ms after the peers stopped\n", freedMs);
    std::printf("log-in loops        %ld (%ld accepted, %ld refused, %ld unanswered)\n", hostile.loops.load(),
                hostile.accepted.load(), hostile.refused.load(), hostile.noAnswer.load());
    std::printf("never-read 3G       %ld requests taken in %ld sessions\n", hostile.unreadRequests.load(),
                hostile.unreadSessions.load());
    std::printf(
        "garbage             %ld connections, %ld datagrams, %ld answers (%ld wrong), %ld relay log-ins\n",
        hostile.garbageTcp.load(), hostile.garbageUdp.load(), hostile.udpAnswers.load(),
        hostile.wrongUdpAnswers.load(), hostile.relayConnections.load());
    std::printf("failures %d\n", failures);
    return failures ? 1 : 0;
}
