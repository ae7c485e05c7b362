/*
 * Gives tests a card to work on and the means to drive programs against it. TempCardRoot builds a
 * simulated card's file tree in a temporary folder; activate() points this process at it, while
 * cardEnvironment() names it to a program that Child then runs. PtyPair stands in for a serial
 * line, and uniqueLoopbackAddress() and freePort() give out addresses and ports. The rest makes
 * packages and files and reads results back. Failures come back as false, an empty value, 0 or -1
 * rather than as exceptions, so callers have to check.
 */
#include "vltestsupport.h"

#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/simcardroot.h"
#include "vl/card/simplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUdpSocket>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

namespace VlTest {

// ok_ stays false when the temporary folder or the tree in it could not be made; the latter also
// prints a warning. Check isValid() before using the card.
TempCardRoot::TempCardRoot(const QString& id, int screen_width, int screen_height) {
    if (!dir_.isValid())
        return;
    Vl::Card::VSimCardOptions opt;
    opt.id = id.toStdString();
    opt.screen_width = screen_width;
    opt.screen_height = screen_height;
    // Small framebuffers keep tests fast.
    opt.fb_xres = 640;
    opt.fb_yres = 480;
    std::string error;
    ok_ = Vl::Card::CreateSimulatedCardRoot(dir_.path().toStdString(), opt, &error);
    if (!ok_)
        qWarning("card root: %s", error.c_str());
}

// The root goes before any path starting with "/", even one that has it already, so convert a path
// only once. A relative path comes back unchanged.
QString TempCardRoot::cardPath(const QString& card_path) const {
    return card_path.startsWith(QLatin1Char('/')) ? dir_.path() + card_path : card_path;
}

// Rewrites the whole file: blank lines are dropped, earlier lines for the key go and the new one
// lands at the end. A missing file counts as empty.
void TempCardRoot::setSetting(const QString& key, const QString& value) {
    const QString path = cardPath(QStringLiteral("/etc/vlcard.conf"));
    QFile f(path);
    QStringList lines;
    if (f.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    f.close();
    // The "=" belongs to the prefix so that setting "port" leaves a line such as "port_b=1" alone.
    const QString prefix = key + QLatin1Char('=');
    lines.erase(
        std::remove_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }),
        lines.end());
    lines << prefix + value;
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    f.close();
    Vl::Card::VCardConfig::Reload();
}

void TempCardRoot::activate() const {
    Vl::Card::VCardRoot::SetRoot(dir_.path().toStdString());
    // Made on the first call in the process, whichever root that call is for, and kept to the
    // exit. Later calls only switch the root and reload.
    static const std::unique_ptr<Vl::Card::VCardPlatform> platform = Vl::Card::NewSimulatedCardPlatform();
    Vl::Card::VCardConfig::Reload();
}

// Reads the log under this object's own root, so it needs no activate() first.
QList<QStringList> TempCardRoot::recordedCommands() const {
    QList<QStringList> result;
    for (const auto& argv :
         Vl::Card::VCommandRunner::ReadLog(cardPath("/var/log/vl-commands.log").toStdString())) {
        QStringList l;
        for (const auto& a : argv)
            l << QString::fromStdString(a);
        result << l;
    }
    return result;
}

QHostAddress uniqueLoopbackAddress() {
    // Each process gets a /24 of its own, 127.a.b.0, and its address is .1
    // in it: tests take their cards' addresses from the same /24 (offsets 1
    // to 253), and these must not be another test's own. The process id
    // gives b (1..254) and a (1..60): distinct for 15,240 process ids in a
    // row. The second octet stays below the ranges the fleet and scale
    // harnesses use (200 and up), and 127.0.x.y is left to programs on their
    // default local address.
    static QHostAddress address;
    if (address.isNull()) {
        const quint32 pid = quint32(::getpid());
        const quint32 b = 1 + pid % 254u;
        const quint32 a = 1 + (pid / 254u) % 60u;
        // Process 1000 gives b = 1 + 238 = 239 and a = 1 + 3 = 4, hence 127.4.239.1.
        address = QHostAddress((127u << 24) | (a << 16) | (b << 8) | 1u);
    }
    return address;
}

quint16 freePort(const QHostAddress& address) {
    // The port is let go as it is returned, and the system may offer it
    // again to the next ask (some once in 3,000 kits of four ports): a
    // card's watchdog port equal to its session port put the player's
    // heartbeat in a session slot and turned the PC's log-in away. So no
    // port is handed out twice by one process.
    static std::mutex lock;
    // Keyed by number alone: a port given for one address is not given for another either.
    static std::set<quint16> given;
    std::lock_guard<std::mutex> hold(lock);
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Both sockets live for one attempt and are closed on return, so the caller can bind the
        // port, but so can another process until then.
        QTcpServer tcp;
        if (!tcp.listen(address, 0))
            continue;
        const quint16 port = tcp.serverPort();
        QUdpSocket udp;
        // A port whose UDP side is taken is not recorded, so a later ask may still get it. After
        // 50 failed attempts the result is 0.
        if (given.count(port) == 0 && udp.bind(address, port)) {
            given.insert(port);
            return port;
        }
    }
    return 0;
}

// Any failing step leaves master_ at -1, which isValid() reports. The slave can be opened only
// after grantpt and unlockpt. The master is closed on exec, so child programs don't inherit it,
// and is set non-blocking.
PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    slave_ = QString::fromLocal8Bit(name);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
    if (master_ >= 0)
        ::close(master_);
}

// An existing entry is removed first because QFile::link does not overwrite.
bool PtyPair::linkAs(const QString& path) const {
    QFile::remove(path);
    return QFile::link(slave_, path);
}

QByteArray PtyPair::readAll(int timeout_ms) {
    QByteArray data;
    QElapsedTimer t;
    t.start();
    while (true) {
        pollfd p{master_, POLLIN, 0};
        const int left = int(qMax<qint64>(0, timeout_ms - t.elapsed()));
        // The first bytes may take the whole timeout; after that 20 ms of silence ends the read.
        // With 100 ms and data at 30 ms, the next wait is min(70, 20) = 20 ms.
        if (::poll(&p, 1, data.isEmpty() ? left : qMin(left, 20)) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        data.append(buf, int(n));
    }
    return data;
}

// One attempt without retry: a full terminal buffer gives false, though part of the data may have
// gone out.
bool PtyPair::write(const QByteArray& data) {
    return ::write(master_, data.constData(), size_t(data.size())) == data.size();
}

QByteArray tarGz(const QString& dir, const QStringList& members, const QStringList& extra) {
    QProcess tar;
    tar.setWorkingDirectory(dir);
    tar.start(QStringLiteral("tar"),
              QStringList{QStringLiteral("-czf"), QStringLiteral("-")} + extra + members);
    if (!tar.waitForFinished(30000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return QByteArray();
    return tar.readAllStandardOutput();
}

// Whitespace is dropped only between tags, so text inside an element still counts in a comparison.
QString screenWithoutSize(const QByteArray& xml) {
    return QString::fromUtf8(xml)
        .remove(QRegularExpression("<Attribute Name=\"send_file_attr_file_size\">[0-9]*</Attribute>"))
        .replace(QRegularExpression(">\\s+<"), "><")
        .trimmed();
}

// arg() fills the lowest marker first, so width goes to %1 although %2 stands earlier in the text.
QByteArray programScreenFile(int width, int height) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Node Level=\"1\" Type=\"0\">\n"
               " <Attribute Name=\"DeviceModel\">Z6</Attribute>\n"
               " <Attribute Name=\"height\">%2</Attribute>\n"
               " <Attribute Name=\"width\">%1</Attribute>\n"
               " <Node Level=\"2\" Type=\"0\">\n"
               "  <Attribute Name=\"DateMode\">unlimit</Attribute>\n"
               "  <Attribute Name=\"PlayCount\">1</Attribute>\n"
               " </Node>\n"
               "</Node>\n")
        .arg(width)
        .arg(height)
        .toUtf8();
}

long procStatusKib(qint64 pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(strlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

QByteArray firmwarePackage(quint32 type, quint32 version, const QByteArray& archive) {
    QByteArray out;
    for (quint32 word : {type, version})
        for (int i = 0; i < 4; ++i)
            out.append(char((word >> (8 * i)) & 0xFF));
    return out + archive;
}

bool writeUpdateScript(const QString& dir, const QString& newVersion) {
    QFile f(dir + QStringLiteral("/update.sh"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // newVersion lands inside single quotes in the shell, so it must not contain one. The script
    // makes usr/share/info itself, but home/root/dravo must already exist in the root.
    const QString script =
        QStringLiteral(
            "#!/bin/sh\n"
            "here=$(dirname \"$0\")\n"
            "[ -n \"$VL_CARD_ROOT\" ] || exit 2\n"
            "info=\"$VL_CARD_ROOT/usr/share/info\"\n"
            "mkdir -p \"$info\"\n"
            "echo done > \"$VL_CARD_ROOT/update.ran\"\n"
            "if [ -e \"$here/fail\" ]; then\n"
            "  echo 0 > \"$info/server_upgrade_state\"; echo 0 > \"$info/dravo_state\"; exit 1\n"
            "fi\n"
            "printf %s '%1' > \"$VL_CARD_ROOT/home/root/dravo/version\"\n"
            "echo 1 > \"$info/dravo_state\"\n")
            .arg(newVersion);
    f.write(script.toUtf8());
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

QString binary(const QString& name) {
    return QString::fromLocal8Bit(qgetenv("VL_BIN_DIR")) + QLatin1Char('/') + name;
}

Child::~Child() { stop(); }

// Output gathered from an earlier start stays in out_, so a later waitForOutput() can match old
// text.
bool Child::start(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    proc_.reset(new QProcess);
    proc_->setProcessChannelMode(QProcess::MergedChannels);
    proc_->setProcessEnvironment(env);
    proc_->start(program, args);
    return proc_->waitForStarted(5000);
}

QByteArray Child::output() {
    if (proc_)
        out_ += proc_->readAll();
    return out_;
}

bool Child::waitForOutput(const QByteArray& text, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!output().contains(text)) {
        // The output is read once more here, since a program may print its last words just before
        // it ends.
        if (t.elapsed() > timeout_ms || !proc_ || proc_->state() == QProcess::NotRunning)
            return output().contains(text);
        proc_->waitForReadyRead(20);
    }
    return true;
}

void Child::stop() {
    if (!proc_)
        return;
    if (proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        if (!proc_->waitForFinished(3000)) {
            proc_->kill();
            proc_->waitForFinished(3000);
        }
    }
    // Collected before the process object goes, so output() still answers after stop(). process()
    // must not be used from then on.
    output();
    proc_.reset();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// An empty file and an unreadable one give the same result.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QProcessEnvironment cardEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VL_CARD_ROOT"), root);
    // Card clocks print and parse local time; tests compare in UTC.
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    return env;
}

}  // namespace VlTest
