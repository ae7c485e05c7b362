// vl-crashtorture: kills a simulated card's programs in the middle of its
// writes and checks what is left once they are started again.
//
//   vl-crashtorture [--rounds N] [--seed S] [--kinds a,b,...] [--fsync-log FILE]
//
// One card (server, player, tick, watchdog and serial sink on a loopback
// address of its own) plays program A. Each round starts one write, kills
// the writing program (or the server and the player together) with SIGKILL
// after a random delay, starts the killed programs again and checks: the
// player plays a whole program, A or B, its folder byte for byte; every
// file the write touches holds its old or its new content; the card answers
// a search; the next send succeeds and plays. N rounds per kind of write.
// With --fsync-log the card's programs run with the fsynclog library and
// the rename order is judged at the end. Prints one line per kind, then
// "failures N"; exit status 1 when any check failed. VL_TORTURE_VERBOSE=1
// also prints what a failed relayed send said.
#include "fsynccheck.h"
#include "serverkit.h"
#include "vltestsupport.h"

#include "vl/wire/search.h"
#include "vl/wire/session.h"
#include "vl/wire/setting.h"
#include "vl/wire/settings.h"
#include "vl/wire/upgrade.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QThread>
#include <QXmlStreamReader>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <thread>

using namespace Vl::Wire;

namespace {

constexpr char kId[] = "Z6-SIM-000001";
constexpr char kFactory[] = "/home/root/dravo_data/factory";
constexpr int kStartMs = 15000;
constexpr int kWidth = 96;  // the screen's, so that a boot logo of this size stays

QByteArray Bytes(const std::vector<uint8_t>& v) { return ServerKit::bytes(v); }

// A program folder; the pictures make the send long enough to be cut.
bool MakeProgram(const QString& dir, int width, char fill, std::mt19937& random) {
    QDir().mkpath(dir);
    QFile screen(dir + "/config.qvx");
    if (!screen.open(QIODevice::WriteOnly))
        return false;
    screen.write(VlTest::programScreenFile(width, 32));
    for (int i = 0; i < 4; ++i) {
        // A and B differ in size too: a relayed send skips a file of the
        // same name and size.
        QByteArray data(96 * 1024 + i * 1000 + (fill - 'a') * 512, fill);
        for (char& c : data)
            c = char(c ^ (random() & 0x0F));
        QFile f(dir + QStringLiteral("/page%1.png").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return false;
    }
    return true;
}

QString LoadLine(int width) { return QStringLiteral("screen::width = [%1], height = [32]").arg(width); }

class Card {
public:
    // The card logs in to the relay stand-in on 127.0.0.1 at relayPort.
    bool Start(const QString& fsyncLog, quint16 relayPort);
    // SIGKILL to the chosen programs of this card, started by it.
    void Kill(bool server, bool player);
    // Starts what is not running and waits until the server serves and the
    // player is logged in to it.
    bool Restart(bool player);
    bool Running(const std::unique_ptr<VlTest::Child>& c) const {
        return c && c->process().state() == QProcess::Running;
    }

    QString path(const QString& cardPath) const { return root_->cardPath(cardPath); }
    QString path_(const QString& cardPath) const { return path(cardPath); }
    QHostAddress address() const { return address_; }
    QString id() const { return QString::fromLatin1(read("/usr/share/id/config").left(13)); }
    QByteArray read(const QString& cardPath) const {
        QFile f(path(cardPath));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& cardPath) const { return QFileInfo::exists(path(cardPath)); }

    int session(uint32_t subType);
    // A remote key as the sensor library hears it.
    bool key(int code);
    // vl-stick with args on this card (blocking; any thread).
    bool stick(const QStringList& args);
    // Waits until the server has ended by itself.
    bool serverEnds() {
        return VlTest::waitUntil([&] { return !Running(server_); }, kStartMs);
    }
    QByteArray udp(const QByteArray& datagram, int timeout_ms = 1000);
    bool answersSearch() {
        VAnswerIpAddress a;
        const QByteArray answer = udp(Bytes(VAskIpAddress().Encode()));
        return VAnswerIpAddress::Decode(reinterpret_cast<const uint8_t*>(answer.constData()),
                                        size_t(answer.size()), &a);
    }
    // Sends a settings message on a logged-in settings session.
    static bool setting(int fd, const SettingsMessage& m) {
        return ServerKit::sendAll(fd, ServerKit::frame(m.Encode(), kSubTypeSettings));
    }
    // Waits until the player's output holds text more than `before` times.
    bool playerSays(const QString& text, int before, int timeout_ms = kStartMs) {
        return VlTest::waitUntil([&] { return dravo_->output().count(text.toUtf8()) > before; }, timeout_ms);
    }
    int playerCount(const QString& text) { return dravo_ ? dravo_->output().count(text.toUtf8()) : 0; }
    // Set once a write has reached the card: its session is logged in or its
    // datagram is on the way.
    std::atomic<bool> begun{false};
    QByteArray playerTail() { return dravo_ ? dravo_->output().right(600) : QByteArray(); }
    QByteArray serverTail() { return server_ ? server_->output().right(600) : QByteArray(); }
    // Relay sends that ended well since the server started; each one's
    // unlock follows it to the card.
    std::atomic<int> relaySends{0};
    // vl-send ends on the card's answer to the send's end and posts its
    // unlock without waiting for it: until the card has it, the folder is
    // still that sender's and any other send is refused.
    bool relayUnlocked() {
        return VlTest::waitUntil(
            [&] { return server_ && server_->output().count("unlock device") >= relaySends; }, kStartMs);
    }

private:
    bool StartServer();
    bool StartPlayer();

    std::unique_ptr<VlTest::TempCardRoot> root_;
    QProcessEnvironment env_;
    QHostAddress address_;
    quint16 tcp_ = 0, udp_ = 0;
    std::unique_ptr<VlTest::Child> sink_, watchdog_, tick_, server_, dravo_;
};

bool Card::Start(const QString& fsyncLog, quint16 relayPort) {
    root_.reset(new VlTest::TempCardRoot(QString::fromLatin1(kId), 96, 32));
    if (!root_->isValid())
        return false;
    address_ = VlTest::uniqueLoopbackAddress();
    tcp_ = VlTest::freePort(address_);
    udp_ = VlTest::freePort(address_);
    quint16 watchdog = 0;
    for (int i = 0; i < 20 && (!watchdog || watchdog == tcp_ || watchdog == udp_); ++i)
        watchdog = VlTest::freePort(address_);
    const QString a = address_.toString();
    root_->setSetting("net_interface", "lo");
    root_->setSetting("bind_address", a);
    root_->setSetting("server_address", a);
    root_->setSetting("tcp_port", QString::number(tcp_));
    root_->setSetting("udp_port", QString::number(udp_));
    root_->setSetting("broadcast_address", a);
    root_->setSetting("watchdog_address", a);
    root_->setSetting("watchdog_port", QString::number(watchdog));
    root_->setSetting("usb_scan_ms", "100");
    root_->setSetting("relay_retry_seconds", "1");
    QFile relay(root_->cardPath("/home/root/dravo_data/remote_server"));
    if (!relay.open(QIODevice::WriteOnly) ||
        relay.write(QStringLiteral("ip=127.0.0.1\nport=%1\nusername=torture\n").arg(relayPort).toUtf8()) <= 0)
        return false;
    relay.close();
    const QString root = root_->path();
    env_ = VlTest::cardEnvironment(root);
    sink_.reset(new VlTest::Child);
    watchdog_.reset(new VlTest::Child);
    tick_.reset(new VlTest::Child);
    if (!sink_->start(VlTest::binary("vl-serialsink"),
                      {"--link", root + "/dev/ttyO0", "--log", root + "/serial.log"}, env_) ||
        !sink_->waitForOutput("->") ||
        !watchdog_->start(
            VlTest::binary("vl-watchdog"),
            {"--address", a, "--port", QString::number(watchdog), "--log", root + "/watchdog.log"}, env_) ||
        !tick_->start(VlTest::binary("vl-ticksim"), {"--card-root", root, "--hz", "30"}, env_))
        return false;
    // Only the card's own programs are watched.
    if (!fsyncLog.isEmpty()) {
        env_.insert("LD_PRELOAD", QString::fromLocal8Bit(qgetenv("VL_LIB_DIR")) + "/libvlfsynclog.so");
        env_.insert("VL_FSYNC_LOG", fsyncLog);
    }
    return Restart(true);
}

bool Card::StartServer() {
    server_.reset(new VlTest::Child);
    relaySends = 0;
    return server_->start(VlTest::binary("server"), {"--card-root", root_->path()}, env_) &&
           server_->waitForOutput("Wait for Accept Client.", kStartMs);
}

bool Card::StartPlayer() {
    dravo_.reset(new VlTest::Child);
    return dravo_->start(VlTest::binary("dravo"), {"--card-root", root_->path()}, env_) &&
           dravo_->waitForOutput("GUI thread ID", kStartMs);
}

void Card::Kill(bool server, bool player) {
    for (auto* c : {server ? &server_ : nullptr, player ? &dravo_ : nullptr}) {
        if (!c || !Running(*c))
            continue;
        ::kill(pid_t((*c)->process().processId()), SIGKILL);
        (*c)->process().waitForFinished(5000);
    }
}

bool Card::Restart(bool player) {
    const int logins = playerCount("Login server success");
    if (!Running(server_) && !StartServer())
        return false;
    if (player || !Running(dravo_)) {
        if (Running(dravo_))
            Kill(false, true);
        return StartPlayer() && playerSays("Login server success", 0);
    }
    // A player that stayed logs in again on its own.
    return playerSays("Login server success", logins);
}

int Card::session(uint32_t subType) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(tcp_);
    dst.sin_addr.s_addr = htonl(address_.toIPv4Address());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        close(fd);
        return -1;
    }
    const auto login = EncodeSessionLogIn(subType);
    const QByteArray request(reinterpret_cast<const char*>(login.data()), int(login.size()));
    const QByteArray back = ServerKit::sendAll(fd, request) ? ServerKit::recvExact(fd, 8) : QByteArray();
    uint8_t status = 0;
    if (!DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(back.constData()), size_t(back.size()),
                                &status) ||
        status != kLogInAccepted) {
        close(fd);
        return -1;
    }
    begun = true;
    return fd;
}

bool Card::stick(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(VlTest::binary("vl-stick"), QStringList{"--card-root", root_->path()} + args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

bool Card::key(int code) {
    const QByteArray path = QFile::encodeName(path_("/run/sensorlink/sensor.sock"));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const QByteArray datagram = "key " + QByteArray::number(code);
    begun = true;
    const bool ok = sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
                           reinterpret_cast<sockaddr*>(&addr), sizeof addr) == datagram.size();
    close(fd);
    return ok;
}

QByteArray Card::udp(const QByteArray& datagram, int timeout_ms) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{}, dst{};
    src.sin_family = dst.sin_family = AF_INET;
    src.sin_addr.s_addr = dst.sin_addr.s_addr = htonl(address_.toIPv4Address());
    dst.sin_port = htons(udp_);
    QByteArray answer;
    pollfd p{fd, POLLIN, 0};
    begun = true;
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
        sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&dst),
               sizeof dst) == datagram.size() &&
        poll(&p, 1, timeout_ms) > 0) {
        char buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0)
            answer = QByteArray(buf, int(n));
    }
    close(fd);
    return answer;
}

// One kind of write: what it writes, how to start it, who writes it.
struct Kind {
    using Write = std::function<void(Card&, int v)>;
    using Expected = std::function<QMap<QString, QByteArray>(Card&, int v)>;
    using IsNew = std::function<bool(const QByteArray& now, int v)>;
    Kind(QString n, QStringList f, bool p, Write w, Expected e = nullptr, IsNew i = nullptr)
        : name(std::move(n)),
          files(std::move(f)),
          playerWrites(p),
          write(std::move(w)),
          expected(std::move(e)),
          isNew(std::move(i)) {}

    QString name;
    QStringList files;  // card files that must hold their old or new content
    bool playerWrites = false;
    // Starts the write towards variant v (0 or 1); runs on its own thread
    // and may be cut at any point.
    Write write;
    // The file contents variant v leaves.
    Expected expected;
    // For files whose content the card composes: whether now is variant v's.
    IsNew isNew;
    bool endsServer = false;  // the write ends with the server handing over
    // For a file whose new content follows from the card's state, not from
    // the write alone: whether a content is a whole file of its kind.
    std::function<bool(const QByteArray&)> whole;
    // After the checks: puts back what the write left in the way of the
    // next send (a stick still plugged in).
    std::function<bool(Card&)> settle;
};

struct Tally {
    int rounds = 0, failures = 0;
    qint64 slowestMs = 0;
};

}  // namespace

class Torture {
public:
    Torture(quint32 seed, const QString& work) : random_(seed), work_(work) {}
    bool Setup(const QString& fsyncLog, QString* why);
    // Kind k's write towards v, not cut, leaves the new content: the
    // harness's own check that the write works at all.
    bool Uncut(const Kind& k, int v, QString* why);
    // A new upload is taken: no upgrade is left holding the card.
    bool UpgradeTaken();
    // The variant that changes what the card holds now.
    int NextVariant(const Kind& k);
    // One round of kind k; false with *why when a check failed.
    bool Round(const Kind& k, int v, Tally* t, QString* why);
    QList<Kind> Kinds();
    Card& card() { return card_; }

private:
    // Sends program 0 (A) or 1 (B) and waits until the player plays it.
    bool SendAndPlay(int program, QString* why);
    // The player's program folder is A or B as a whole.
    int FolderIs() const;
    bool CheckAfterRestart(const Kind& k, int v, const QMap<QString, QByteArray>& old,
                           const QMap<QString, QByteArray>& fresh, bool playerRestarted, QString* why);

    std::mt19937 random_;
    QString work_;
    Card card_;
    QString programs_[2];
    QMap<QString, QByteArray> contents_[2];
    QByteArray firmware_;  // an upgrade archive with its update.sh
    VlTest::Child relay_;  // the relay stand-in
    quint16 relayPort_ = 0;
    int relayVariant_ = 0;  // the program of the last relay send
    // vl-send of program v through the relay; true on "Send Success!".
    bool RelaySend(Card& c, int v);
    int sticks_ = 0;
    QMap<QString, qint64> uncutUs_;  // how long each kind's uncut write took
    int playing_ = 0;                // the program the card has
    // Per variant and kind: what an uncut write left in each file.
    QMap<QString, QMap<QString, QByteArray>> written_[2];
};

bool Torture::Setup(const QString& fsyncLog, QString* why) {
    for (int p = 0; p < 2; ++p) {
        programs_[p] = work_ + (p ? "/B" : "/A");
        if (!MakeProgram(programs_[p], kWidth, p ? 'b' : 'a', random_)) {
            *why = "cannot write the programs";
            return false;
        }
        contents_[p] = FolderContents(programs_[p]);
    }
    const QString package = work_ + "/firmware";
    QDir().mkpath(package);
    QFile bulk(package + "/data.bin");
    QByteArray noise(200 * 1024, '\0');
    for (char& c : noise)
        c = char(random_());
    if (!VlTest::writeUpdateScript(package, "1.0.3.11") || !bulk.open(QIODevice::WriteOnly) ||
        bulk.write(noise) != noise.size()) {
        *why = "cannot write the firmware package";
        return false;
    }
    bulk.close();
    firmware_ = VlTest::tarGz(package, {"update.sh", "data.bin"});
    QFile users(work_ + "/relay.users"), password(work_ + "/relay.pw");
    if (!users.open(QIODevice::WriteOnly) || !password.open(QIODevice::WriteOnly)) {
        *why = "cannot write the relay's users";
        return false;
    }
    users.write("torture " + QCryptographicHash::hash("torture-pw", QCryptographicHash::Md5).toHex() + "\n");
    password.write("torture-pw\n");
    users.close();
    password.close();
    if (!relay_.start(VlTest::binary("vl-relay"), {"--port", "0", "--users", users.fileName()}) ||
        !relay_.waitForOutput("ready ")) {
        *why = "relay stand-in did not start";
        return false;
    }
    relayPort_ = quint16(QRegularExpression("ready (\\d+)").match(relay_.output()).captured(1).toUInt());
    if (!card_.Start(fsyncLog, relayPort_)) {
        *why = "card did not start: " + QString::fromUtf8(card_.serverTail() + card_.playerTail());
        return false;
    }
    return SendAndPlay(0, why);
}

bool Torture::SendAndPlay(int program, QString* why) {
    const QString load = LoadLine(kWidth);
    const int before = card_.playerCount(load);
    const int fd = card_.session(kSubTypeTransfer);
    const bool sent = fd >= 0 && ProgramSender(fd).sendFolder(programs_[program]);
    if (fd >= 0)
        close(fd);
    if (!sent) {
        *why = QStringLiteral("send of %1 failed: ").arg(program ? 'B' : 'A') +
               QString::fromUtf8(card_.serverTail());
        return false;
    }
    if (!card_.playerSays(load, before)) {
        *why = QStringLiteral("player did not play %1: ").arg(program ? 'B' : 'A') +
               QString::fromUtf8(card_.playerTail());
        return false;
    }
    if (FolderIs() != program) {
        *why = QStringLiteral("program folder is not %1 after its send").arg(program ? 'B' : 'A');
        return false;
    }
    playing_ = program;
    return true;
}

int Torture::FolderIs() const {
    auto now = FolderContents(card_.path(kFactory));
    // A stick copy brings the stick's own tips folder along.
    for (auto it = now.begin(); it != now.end();)
        it = it.key().startsWith("tips/") ? now.erase(it) : std::next(it);
    // The PC's send tools write the program's size into the screen file
    // they send, laid out anew: compare the screen file without it.
    for (int p = 0; p < 2; ++p) {
        auto have = now, expected = contents_[p];
        if (have.keys() == expected.keys() &&
            VlTest::screenWithoutSize(have.take("config.qvx")) ==
                VlTest::screenWithoutSize(expected.take("config.qvx")) &&
            have == expected)
            return p;
    }
    return -1;
}

namespace {

// The card keeps the screen-size and luminance records of its setting
// files up to date by itself: those values do not tell old from new.
bool Same(const QString& file, const QByteArray& a, const QByteArray& b) {
    if (!file.endsWith("setting.ss"))
        return a == b;
    return SettingFilesMatch(reinterpret_cast<const uint8_t*>(a.constData()), size_t(a.size()),
                             reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
}

QByteArray SettingVariant(const QByteArray& base, int v) {
    // The value of record 26, one every card's file has and keeps as sent.
    const int at = int(kSettingLuminanceOffset + kSettingRecordLength + 4);
    QByteArray s = base;
    if (s.size() >= at + 4)
        s[at] = char(v ? 0x40 : 0x50);
    return s;
}

QByteArray LuminanceVariant(int v) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Node Level=\"1\" Type=\"1\">\n"
               " <Attribute Name=\"bs_setting\">bs_default</Attribute>\n"
               " <Attribute Name=\"default_brightness\">%1</Attribute>\n"
               "</Node>\n")
        .arg(v ? 40 : 70)
        .toUtf8();
}

// A logo of the screen's size: the player removes one of another size.
QByteArray LogoVariant(int v) {
    QByteArray logo(20000 + v * 3000, char('p' + v));
    const char header[] = {'l', 'o', 'g', 'o', 32, 0, 96, 0};
    logo.replace(0, int(sizeof header), header, int(sizeof header));
    return logo;
}

std::array<uint8_t, kRebootSessionLength> PlanVariant(int v) {
    std::array<uint8_t, kRebootSessionLength> plan{};
    // Not enabled, so that no round asks for a reboot.
    plan[1] = uint8_t(v ? 3 : 5);
    return plan;
}

// Sends a file by blocks (commands 14 and 17) and waits for its answer.
void SendFileBlocks(Card& card, uint32_t command, const QByteArray& data) {
    const int fd = card.session(kSubTypeSettings);
    if (fd < 0)
        return;
    for (int at = 0; at < data.size(); at += int(kSettingsMaxFileBlock)) {
        const int n = std::min(int(kSettingsMaxFileBlock), data.size() - at);
        if (!Card::setting(fd,
                           SettingsMessage::FileBlock(
                               command, reinterpret_cast<const uint8_t*>(data.constData()) + at, size_t(n))))
            break;
    }
    Card::setting(fd, SettingsMessage::FileEnd(command));
    ServerKit::recvExact(fd, int(kSettingsFileEndAnswerLength), 5000);
    close(fd);
}

// A message that gets no answer: the session ends once the card has
// closed it or a moment has passed.
void SendOne(Card& card, const SettingsMessage& m) {
    const int fd = card.session(kSubTypeSettings);
    if (fd < 0)
        return;
    Card::setting(fd, m);
    ServerKit::silent(fd, 200);
    close(fd);
}

}  // namespace

QList<Kind> Torture::Kinds() {
    QList<Kind> kinds;
    const QByteArray setting = card_.read("/home/root/dravo_data/setting.ss");
    kinds << Kind{"send",
                  {},
                  false,
                  [this](Card& c, int v) {
                      const int fd = c.session(kSubTypeTransfer);
                      if (fd >= 0) {
                          ProgramSender(fd).sendFolder(programs_[v]);
                          close(fd);
                      }
                  },
                  [](Card&, int) { return QMap<QString, QByteArray>(); },
                  nullptr};
    kinds << Kind{"setting.ss",
                  {"/home/root/dravo_data/setting.ss", "/boot/setting.ss"},
                  false,
                  [setting](Card& c, int v) {
                      const QByteArray data = SettingVariant(setting, v);
                      const int fd = c.session(kSubTypeSettings);
                      if (fd < 0)
                          return;
                      Card::setting(fd, SettingsMessage::Command(kSetUploadStart));
                      for (int at = 0; at < data.size(); at += int(kSettingsMaxUploadPiece - 1))
                          Card::setting(
                              fd, SettingsMessage::UploadPiece(
                                      reinterpret_cast<const uint8_t*>(data.constData()) + at,
                                      size_t(std::min(int(kSettingsMaxUploadPiece - 1), data.size() - at))));
                      Card::setting(fd, SettingsMessage::Command(kSetSaveUpload));
                      ServerKit::silent(fd, 300);
                      close(fd);
                  },
                  [setting](Card&, int v) {
                      const QByteArray s = SettingVariant(setting, v);
                      return QMap<QString, QByteArray>{{"/home/root/dravo_data/setting.ss", s},
                                                       {"/boot/setting.ss", s}};
                  },
                  nullptr};
    kinds << Kind{
        "luminance",
        {"/home/root/dravo_data/luminance_file"},
        false,
        [](Card& c, int v) { SendFileBlocks(c, kSetLuminanceFile, LuminanceVariant(v)); },
        [](Card&, int v) {
            return QMap<QString, QByteArray>{{"/home/root/dravo_data/luminance_file", LuminanceVariant(v)}};
        },
        nullptr};
    kinds << Kind{"boot logo",
                  {"/boot/disp.bin"},
                  false,
                  [](Card& c, int v) { SendFileBlocks(c, kSetBootLogo, LogoVariant(v)); },
                  [](Card&, int v) {
                      return QMap<QString, QByteArray>{{"/boot/disp.bin", LogoVariant(v)}};
                  },
                  nullptr};
    kinds << Kind{
        "name",
        {"/usr/share/id/name"},
        false,
        [](Card& c, int v) {
            const QByteArray n = v ? "bravo" : "alpha";
            SendOne(c, SettingsMessage::Command(kSetDeviceName, std::vector<uint8_t>(n.begin(), n.end())));
        },
        [](Card&, int v) {
            return QMap<QString, QByteArray>{{"/usr/share/id/name", v ? "bravo" : "alpha"}};
        },
        nullptr};
    kinds << Kind{
        "id",
        {"/usr/share/id/config"},
        false,
        [](Card& c, int v) {
            const QByteArray n = v ? "Z6-SIM-000009" : kId;
            SendOne(c, SettingsMessage::Command(kSetDeviceId, std::vector<uint8_t>(n.begin(), n.end())));
        },
        [](Card&, int v) {
            return QMap<QString, QByteArray>{{"/usr/share/id/config", v ? "Z6-SIM-000009" : kId}};
        },
        nullptr};
    kinds << Kind{"reboot plan",
                  {"/home/root/dravo_data/reboot_ploy"},
                  false,
                  [](Card& c, int v) {
                      const int fd = c.session(kSubTypeSettings);
                      if (fd < 0)
                          return;
                      Card::setting(fd, SettingsRebootPlanRequest(PlanVariant(v)));
                      ServerKit::recvExact(fd, int(kSettingsShortAnswerLength), 3000);
                      close(fd);
                  },
                  [](Card&, int v) {
                      const auto p = PlanVariant(v);
                      return QMap<QString, QByteArray>{
                          {"/home/root/dravo_data/reboot_ploy",
                           QByteArray(reinterpret_cast<const char*>(p.data()), int(p.size()))}};
                  },
                  nullptr};
    kinds << Kind{
        "network",
        {"/etc/network/interfaces"},
        false,
        [](Card& c, int v) {
            VUpdateLocalIP u;
            u.ip = inet_addr(v ? "192.168.7.20" : "192.168.7.10");
            u.mask = inet_addr("255.255.255.0");
            u.gateway = inet_addr("192.168.7.1");
            memcpy(u.id, c.read("/usr/share/id/config").leftJustified(13, '\0').constData(), 13);
            c.udp(Bytes(u.Encode()), 1000);
        },
        nullptr,
        [](const QByteArray& now, int v) { return now.contains(v ? "192.168.7.20" : "192.168.7.10"); }};
    Kind relay{"relay send", {}, false, [this](Card& c, int v) {
                   relayVariant_ = v;
                   RelaySend(c, v);
               }};
    // A cut relay send is resumed by sending the same program again.
    relay.settle = [this](Card& c) {
        return c.relayUnlocked() && RelaySend(c, relayVariant_) && c.relayUnlocked() &&
               VlTest::waitUntil([&] { return FolderIs() == relayVariant_; });
    };
    kinds << relay;
    kinds << Kind{"relay address",
                  {"/home/root/dravo_data/remote_server"},
                  false,
                  [this](Card& c, int v) {
                      VSetRemoteAddr set;
                      set.cmd = kSetRemoteAddrStatus;
                      memcpy(set.id, c.read("/usr/share/id/config").leftJustified(13, '\0').constData(), 13);
                      // The stand-in's address, as a number or as a host name.
                      set.domainFlag = int16_t(v);
                      strcpy(set.addr, "127.0.0.1");
                      set.port = relayPort_;
                      strcpy(set.username, "torture");
                      c.udp(Bytes(set.Encode(SearchHeader(uint16_t(kSetRemoteAddrLength)))), 1000);
                  },
                  nullptr,
                  [](const QByteArray& now, int v) { return now.startsWith(v ? "domain=" : "ip="); }};
    kinds << Kind{"brightness",
                  {"/home/root/dravo_data/luminance_file"},
                  true,
                  // Up and down by the remote: the player stores the level.
                  [](Card& c, int v) { c.key(v ? 5 : 6); },
                  nullptr,
                  nullptr};
    // The level stored is one step from the player's level in memory,
    // which after a restart need not be the file's: any whole file
    // counts as new.
    kinds.last().whole = [](const QByteArray& now) {
        QXmlStreamReader xml(now);
        bool brightnessNode = false;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Node"))
                brightnessNode = xml.attributes().value("Level") == QLatin1String("1") &&
                                 xml.attributes().value("Type") == QLatin1String("1");
        return brightnessNode && !xml.hasError();
    };
    Kind stick{
        "stick copy",
        {},
        true,
        [this](Card& c, int v) {
            // A stick of its own each time: plugging in moves the folder.
            const QString dir = QStringLiteral("%1/stick%2").arg(work_).arg(++sticks_);
            const auto files = contents_[v];
            for (auto it = files.begin(); it != files.end(); ++it) {
                QDir().mkpath(QFileInfo(dir + "/vorel/" + it.key()).path());
                QFile f(dir + "/vorel/" + it.key());
                if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
                    return;
            }
            QDir().mkpath(dir + "/vorel/tips");
            QFile(dir + "/vorel/tips/OfflinePlay.flag").open(QIODevice::WriteOnly);
            c.begun = true;
            c.stick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "0", "--free", "0", dir});
        },
        nullptr,
        nullptr};
    stick.settle = [this](Card& c) {
        // Pulled out, so that sends go to the flash folder again; the stick's
        // folder is back where it was once the player has let it go.
        const QString dir = QStringLiteral("%1/stick%2").arg(work_).arg(sticks_);
        return c.stick({"remove", "--node", "sda1"}) &&
               VlTest::waitUntil([&] { return QFileInfo::exists(dir + "/vorel"); }, kStartMs);
    };
    kinds << stick;
    kinds << Kind{
        "firmware", {}, false, [this](Card& c, int) {
            const int fd = c.session(kSubTypeUpgrade);
            if (fd < 0)
                return;
            auto up = [fd](const std::vector<uint8_t>& packet) {
                return ServerKit::sendAll(fd, ServerKit::frame(packet, kSubTypeUpgrade));
            };
            const auto* data = reinterpret_cast<const uint8_t*>(firmware_.constData());
            up(EncodeUpgradeCommand(kAskRecvNewVersionFile, Crc32(0, data, size_t(firmware_.size())),
                                    uint32_t(firmware_.size())));
            ServerKit::recvExact(fd, int(kUpgradeFileInfoLength), 3000);
            for (int at = 0; at < firmware_.size(); at += int(kUpgradeMaxData))
                up(EncodeUpgradeData(data + at,
                                     size_t(std::min(int(kUpgradeMaxData), firmware_.size() - at))));
            up(EncodeUpgradeCommand(kAskUpgradeComplete));
            ServerKit::recvExact(fd, int(kUpgradeCompleteLength), 5000);
            close(fd);
        }};
    kinds.last().endsServer = true;
    return kinds;
}

bool Torture::CheckAfterRestart(const Kind& k, int v, const QMap<QString, QByteArray>& old,
                                const QMap<QString, QByteArray>& fresh, bool playerRestarted, QString* why) {
    // Program folder: A or B, whole.
    const int folder = FolderIs();
    if (folder < 0) {
        *why = "program folder is neither A nor B";
        return false;
    }
    if (playerRestarted && !card_.playerSays(LoadLine(kWidth), 0)) {
        *why = QStringLiteral("restarted player does not play %1: ").arg(folder ? 'B' : 'A') +
               QString::fromUtf8(card_.playerTail());
        return false;
    }
    for (const QString& f : k.files) {
        const QByteArray now = card_.exists(f) ? card_.read(f) : QByteArray();
        const bool ok =
            Same(f, now, old.value(f)) || Same(f, now, fresh.value(f)) || (k.whole && k.whole(now));
        if (!ok) {
            *why = QStringLiteral("%1 holds neither its old nor its new content (%2 bytes)")
                       .arg(f)
                       .arg(now.size());
            return false;
        }
    }
    if (!card_.answersSearch()) {
        *why = "no search answer";
        return false;
    }
    if (k.endsServer && !UpgradeTaken()) {
        *why = "the next upgrade is refused";
        return false;
    }
    playing_ = folder;
    return true;
}

bool Torture::Uncut(const Kind& k, int v, QString* why) {
    QMap<QString, QByteArray> before;
    for (const QString& f : k.files)
        before[f] = card_.read(f);
    QElapsedTimer took;
    took.start();
    k.write(card_, v);
    uncutUs_[k.name] = took.nsecsElapsed() / 1000;
    if (k.endsServer && (!card_.serverEnds() || !card_.Restart(false))) {
        *why = "server did not hand over and start again: " + QString::fromUtf8(card_.serverTail());
        return false;
    }
    if (k.files.isEmpty() && !k.endsServer && !VlTest::waitUntil([&] { return FolderIs() == v; }, kStartMs)) {
        *why = QStringLiteral("program folder not replaced by an uncut %1: ").arg(k.name) +
               EntryNames(card_.path(kFactory)).join(' ');
        const auto now = FolderContents(card_.path(kFactory));
        for (auto it = contents_[v].begin(); it != contents_[v].end(); ++it)
            if (now.value(it.key()) != it.value())
                *why += " (" + it.key() + " differs)";
        return false;
    }
    if (k.settle && !k.settle(card_)) {
        *why = QStringLiteral("%1 not settled: ").arg(k.name) + QString::fromUtf8(card_.playerTail());
        return false;
    }
    const QMap<QString, QByteArray> fresh = k.expected ? k.expected(card_, v) : QMap<QString, QByteArray>();
    for (const QString& f : k.files) {
        // Some writes are not answered: wait for the file instead.
        const bool ok = VlTest::waitUntil([&] {
            const QByteArray now = card_.read(f);
            if (fresh.contains(f))
                return now == fresh.value(f);
            return k.isNew ? k.isNew(now, v) : now != before.value(f);
        });
        if (!ok) {
            *why = QStringLiteral("%1 not written by an uncut %2").arg(f, k.name);
            return false;
        }
    }
    // The server's loop answers the search after the handler that wrote,
    // so files it derives from the write are in place by then.
    if (!card_.answersSearch()) {
        *why = "no search answer";
        return false;
    }
    for (const QString& f : k.files)
        written_[v][k.name][f] = card_.read(f);
    return true;
}

bool Torture::RelaySend(Card& c, int v) {
    QProcess send;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The PC searches on a loopback net of the card's; the card hears only
    // its own search port, so the relay alone brings it to the device table.
    const quint32 net = c.address().toIPv4Address() & 0xFFFFFF00u;
    env.insert("VL_APP_DIR", work_ + "/pc");
    env.insert("VL_SETTINGS_FILE", work_ + "/pc/setting.ini");
    env.insert("VL_LINK_ADAPTERS", QHostAddress(net | 0xFA).toString() + "/255.255.255.0");
    env.insert("VL_LINK_BROADCAST", QHostAddress(net | 0xFF).toString());
    env.insert("VL_LINK_SEARCH_PORT", QString::number(VlTest::freePort(c.address())));
    send.setProcessEnvironment(env);
    send.setProcessChannelMode(QProcess::MergedChannels);
    c.begun = true;
    send.start(VlTest::binary("vl-send"),
               {"--wait", "20", "--relay", QStringLiteral("127.0.0.1:%1").arg(relayPort_), "--relay-user",
                "torture", "--relay-password-file", work_ + "/relay.pw", c.id(), programs_[v]});
    const bool ok = send.waitForFinished(120000) && send.exitCode() == 0;
    if (ok)
        ++c.relaySends;
    if (!ok && qEnvironmentVariableIsSet("VL_TORTURE_VERBOSE"))
        std::fprintf(stderr, "vl-send: %s\n", send.readAll().constData());
    return ok;
}

bool Torture::UpgradeTaken() {
    const int fd = card_.session(kSubTypeUpgrade);
    if (fd < 0)
        return false;
    ServerKit::sendAll(
        fd, ServerKit::frame(EncodeUpgradeCommand(kAskRecvNewVersionFile, 0, 1024), kSubTypeUpgrade));
    const QByteArray answer = ServerKit::recvExact(fd, int(kUpgradeFileInfoLength), 3000);
    close(fd);
    return answer.mid(13, 4) == QByteArray(4, char(0xFF));
}

int Torture::NextVariant(const Kind& k) {
    if (k.files.isEmpty())
        return 1 - playing_;
    const QString& f = k.files.first();
    return Same(f, card_.read(f), written_[1][k.name].value(f)) ? 0 : 1;
}

bool Torture::Round(const Kind& k, int v, Tally* t, QString* why) {
    QMap<QString, QByteArray> old;
    for (const QString& f : k.files)
        old[f] = card_.exists(f) ? card_.read(f) : QByteArray();
    const QMap<QString, QByteArray> fresh = written_[v][k.name];
    // Server alone, or server and player together, as a power cut does.
    const bool both = std::uniform_int_distribution<int>(0, 1)(random_) == 1;
    const bool killServer = !k.playerWrites || both, killPlayer = k.playerWrites || both;
    // The delay spans a whole send or upload; a settings write takes a few
    // milliseconds, so its delay stays short.
    const qint64 span = k.files.isEmpty() ? std::max<qint64>(15000, uncutUs_.value(k.name) * 5 / 4) : 15000;
    const qint64 delayUs = std::uniform_int_distribution<qint64>(0, span)(random_);
    card_.begun = false;
    std::atomic<bool> over{false};
    std::thread writer([&] {
        k.write(card_, v);
        over = true;
    });
    VlTest::waitUntil([&] { return card_.begun || over; }, 5000);
    QElapsedTimer clock;
    clock.start();
    // The cut comes at a random moment of the write, the point of a torture
    // run; nothing below waits on it for ordering.
    while (clock.nsecsElapsed() / 1000 < delayUs)
        std::this_thread::yield();
    card_.Kill(killServer, killPlayer);
    writer.join();
    ++t->rounds;
    QElapsedTimer recovery;
    recovery.start();
    if (!card_.Restart(killPlayer)) {
        *why = "card did not start again: " + QString::fromUtf8(card_.serverTail() + card_.playerTail());
        return false;
    }
    if (!CheckAfterRestart(k, v, old, fresh, killPlayer, why))
        return false;
    t->slowestMs = std::max(t->slowestMs, recovery.elapsed());
    if (k.settle && !k.settle(card_)) {
        *why = QStringLiteral("%1 not settled").arg(k.name);
        return false;
    }
    return SendAndPlay(1 - playing_, why);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rounds("rounds", "Rounds per kind of write.", "N", "2");
    const QCommandLineOption seed("seed", "Seed of the random cuts.", "S");
    const QCommandLineOption kinds("kinds", "Only these kinds of write.", "a,b,...");
    const QCommandLineOption fsyncLog("fsync-log", "Log the card's file calls here and judge them.", "FILE");
    parser.addOptions({rounds, seed, kinds, fsyncLog});
    parser.process(app);
    const quint32 s = parser.isSet(seed) ? parser.value(seed).toUInt() : quint32(std::random_device()());
    std::printf("seed %u\n", s);
    QTemporaryDir work;
    QString log = parser.value(fsyncLog);
    if (!log.isEmpty())
        QFile::remove(log);
    Torture torture(s, work.path());
    QString why;
    if (!torture.Setup(log, &why)) {
        std::printf("setup failed: %s\n", qPrintable(why));
        return 1;
    }
    const QStringList only = parser.value(kinds).split(',', Qt::SkipEmptyParts);
    int failures = 0;
    std::printf("%-14s %7s %9s %12s\n", "write", "rounds", "failures", "slowest ms");
    for (const Kind& k : torture.Kinds()) {
        if (!only.isEmpty() && !only.contains(k.name))
            continue;
        Tally t;
        if (!torture.Uncut(k, 1, &why) || !torture.Uncut(k, 0, &why)) {
            std::printf("FAIL %s: %s\n", qPrintable(k.name), qPrintable(why));
            ++failures;
            continue;
        }
        for (int r = 0; r < parser.value(rounds).toInt(); ++r) {
            if (!torture.Round(k, torture.NextVariant(k), &t, &why)) {
                ++t.failures;
                std::printf("FAIL %s round %d: %s\n", qPrintable(k.name), r, qPrintable(why));
                // Back to a known state for the next round.
                torture.card().Kill(true, true);
                if (!torture.card().Restart(true)) {
                    std::printf("card lost\n");
                    return 1;
                }
            }
        }
        failures += t.failures;
        std::printf("%-14s %7d %9d %12lld\n", qPrintable(k.name), t.rounds, t.failures, t.slowestMs);
        std::fflush(stdout);
    }
    if (!log.isEmpty()) {
        torture.card().Kill(true, true);
        VlTest::FsyncCheck check({"server", "dravo"});
        check.FeedFile(log.toStdString());
        const auto verdicts = check.Finish();
        std::printf("%s", VlTest::FormatVerdicts(verdicts).c_str());
        for (const auto& v : verdicts)
            failures += !v.fault.empty();
    }
    std::printf("failures %d\n", failures);
    return failures ? 1 : 0;
}
