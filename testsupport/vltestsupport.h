// Support shared by the tests: temporary card roots, loopback addresses,
// free ports, pseudo-terminal pairs and the programs of the build.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace VlTest {

// True in a build under AddressSanitizer or ThreadSanitizer (VL_SANITIZED,
// defined by the build for either compiler): its programs run several times
// slower and hold freed memory back, so latency and memory goals are not
// judged there.
#if defined(VL_SANITIZED)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// True in a build with optimisation, as the card's programs are built (a
// debug build's code takes more memory where it is mapped).
#if defined(NDEBUG)
constexpr bool kOptimized = true;
#else
constexpr bool kOptimized = false;
#endif

// A card inside a temporary folder, made like vl-mkcardroot makes one.
// settings become "<root>/etc/vlcard.conf" lines (key=value).
class TempCardRoot {
public:
    explicit TempCardRoot(const QString& id = QStringLiteral("VL-SIM-000001"), int screen_width = 128,
                          int screen_height = 128);
    bool isValid() const { return ok_; }
    QString path() const { return dir_.path(); }
    // "/home/root/dravo_data/factory/" -> "<root>/home/root/dravo_data/factory/"
    QString cardPath(const QString& card_path) const;
    // Adds or replaces a line of "<root>/etc/vlcard.conf".
    void setSetting(const QString& key, const QString& value);
    // Makes this root the process's card root (Vl::Card::VCardRoot), this
    // process a simulated card's (its platform object built once) and
    // reloads the settings.
    void activate() const;
    // Commands recorded by any program of this card.
    QList<QStringList> recordedCommands() const;

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

// A loopback address of its own for this test process (127.a.b.1, never
// 127.0.0.1), so tests that bind the cards' fixed ports run side by side;
// the rest of its /24 is the process's too.
QHostAddress uniqueLoopbackAddress();
// A TCP (and UDP) port that is free on address now.
quint16 freePort(const QHostAddress& address = QHostAddress::LocalHost);

// A pseudo-terminal pair: the master is read/written by the test, the slave's
// name is linked where the program expects its serial port.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    bool isValid() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    QString slaveName() const { return slave_; }
    // Links card_path (e.g. "<root>/dev/ttyO0") to the slave.
    bool linkAs(const QString& path) const;
    // Reads what arrived on the master within timeout_ms.
    QByteArray readAll(int timeout_ms = 100);
    bool write(const QByteArray& data);

private:
    int master_ = -1;
    QString slave_;
};

// Path of a program of this build ($VL_BIN_DIR/name).
QString binary(const QString& name);

// A program of this build running for the test; killed in the destructor.
class Child {
public:
    Child() = default;
    ~Child();
    bool start(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    QProcess& process() { return *proc_; }
    // Output so far (standard output and error merged).
    QByteArray output();
    // Waits until the output contains text.
    bool waitForOutput(const QByteArray& text, int timeout_ms = 5000);
    void stop();

private:
    std::unique_ptr<QProcess> proc_;
    QByteArray out_;
};

// A whole file, written (its folder made first) or read; an empty array
// when it cannot be read.
bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

// Environment for a card program: VL_CARD_ROOT set to root.
QProcessEnvironment cardEnvironment(const QString& root);

// A gzip tar archive that tar makes of members (paths relative to dir, or
// as extra arguments say, e.g. "-P" for absolute names). Empty on failure.
QByteArray tarGz(const QString& dir, const QStringList& members, const QStringList& extra = QStringList());
// A firmware package: the 8-byte header (type, version word), then archive.
QByteArray firmwarePackage(quint32 type, quint32 version, const QByteArray& archive);
// Writes dir/update.sh, the script a test package carries, as the card's
// upgrade scripts behave: it writes "done" into $VL_CARD_ROOT/update.ran,
// then the new version into the card's version file and "1" into the
// player's marker; when its folder holds "fail" it leaves the failure
// markers instead and exits 1.
bool writeUpdateScript(const QString& dir, const QString& newVersion);

// The screen file of a card's program folder: one program without areas on
// a Z6 screen of width x height, playing without end.
QByteArray programScreenFile(int width, int height);
// A screen file's text without what the PC's send tools add to the one they
// send (the program's size) and without its layout (they write it anew):
// a sent screen file and the folder's own compare equal this way.
QString screenWithoutSize(const QByteArray& xml);
// A "kB" field of /proc/PID/status ("VmRSS:", "VmHWM:"); -1 when unreadable.
long procStatusKib(qint64 pid, const char* field);

// Spins the event loop until pred() holds or the time runs out.
template <typename Pred>
bool waitUntil(Pred pred, int timeout_ms = 5000);

}  // namespace VlTest

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename Pred>
bool VlTest::waitUntil(Pred pred, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}
