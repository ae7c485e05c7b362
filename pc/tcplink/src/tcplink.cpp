/*
 * Carries settings requests to a card over TCP and reports their outcome by signals. The public
 * request calls only queue a lambda to the worker thread all links share, where socket and timers
 * are used. There a slot notes the operation in pending_, gets a connection through WithCard or
 * OnCurrent, arms the wait with Await and then writes with SendPacket or SendFile. ReadyRead feeds
 * the incoming bytes to the assembler, Judge checks the finished answer against pending_, and
 * Report ends in Transit, which emits the operation's own signal and after a failure closes the
 * connection. A step that cannot run yet waits in then_, which holds one step, so a newer request
 * replaces it.
 */
#include "tcplink.h"

#include "vanswerassembler.h"
#include "vappconfig.h"
#include "vlinkfault.h"
#include "vlinksettings.h"
#include "vdevicedirectory.h"

#include <vl/file/vwholefile.h>
#include <vl/time/vclock.h>
#include <vl/wire/session.h>
#include <vl/wire/settings.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <pthread.h>
#include <array>
#include <utility>

namespace {

// Guards the creation and removal of g_worker and g_keeper. StopWorker holds it while it waits for
// the worker to finish, so code run by the worker at that time must not take it.
QMutex g_worker_mutex;
QThread* g_worker = nullptr;
QObject* g_keeper = nullptr;  // lives in the worker, to post calls there
Vl::VClock* g_clock = nullptr;

// At application exit: the calls already queued to the worker (links whose
// owners went) run first, then its loop ends and the links it deleted go.
void StopWorker() {
    QMutexLocker lock(&g_worker_mutex);
    if (!g_worker)
        return;
    // The keeper is the target because a QThread object belongs to the thread that made it: a call
    // queued to g_worker itself would not run in the worker.
    QMetaObject::invokeMethod(
        g_keeper, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    // A QThread must not be destroyed while it runs. Once the wait returns, no event can reach the
    // keeper any more, so it can be deleted from this thread.
    g_worker->wait();
    delete g_keeper;
    delete g_worker;
    g_keeper = nullptr;
    g_worker = nullptr;
}

// Returns the running worker and makes it on first use. The lock lets links made at the same time
// in different threads share one worker.
QThread* StartWorker() {
    QMutexLocker lock(&g_worker_mutex);
    if (!g_worker) {
        g_worker = new QThread;
        g_worker->setObjectName(QStringLiteral("Tcplink"));
        g_keeper = new QObject;
        g_keeper->moveToThread(g_worker);
        // A card that closes its end must not end the process: writes of
        // this thread get EPIPE instead of the signal.
        QObject::connect(g_worker, &QThread::started, [] {
            // The signal mask belongs to a thread, so it has to be set from inside the worker.
            // started is emitted there, and a lambda connected without a receiver runs in the
            // emitting thread.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        });
        // Registered together with the worker it stops; Qt calls it while the application object
        // is being destroyed.
        qAddPostRoutine(StopWorker);
    }
    if (!g_worker->isRunning())
        g_worker->start();
    return g_worker;
}

using Vl::Wire::SettingsMessage;

// QByteArray copies the data here, so the result may outlive a temporary vector.
QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

QByteArray Command(quint32 command) { return Bytes(SettingsMessage::Command(command).Encode()); }

// The answer as a command message of this command and exact length.
bool Answer(const QByteArray& bytes, quint32 command, size_t length, SettingsMessage* out) {
    // The length is compared first, so an answer of another size fails without being decoded.
    // Selector and command must match too, or the answer to another command could pass for this
    // one.
    return size_t(bytes.size()) == length &&
           SettingsMessage::Decode(reinterpret_cast<const uint8_t*>(bytes.constData()), length, out) &&
           out->selector == Vl::Wire::kSettingsCommand && out->command == command;
}

// Judge takes this form as success for setting the clock, entering the screen test, removing the
// logo and writing the reboot plan.
bool IsShortAnswer(const QByteArray& bytes, quint32 command) {
    SettingsMessage m;
    return Answer(bytes, command, Vl::Wire::kSettingsShortAnswerLength, &m);
}

// Why an answer other than the awaited one failed the request: the card
// may have answered the command with a refusal, or with nothing we know.
QString AnswerFault(const QByteArray& bytes, quint32 command) {
    // The answer's own size is passed as the wanted length, so the length check cannot fail here.
    // A message that decodes and names this command counts as declined, anything else as a bad
    // answer. Call it only after the success test has failed, since it would call a good answer
    // declined too.
    SettingsMessage m;
    return Answer(bytes, command, size_t(bytes.size()), &m) ? VLinkFault::Declined()
                                                            : VLinkFault::BadAnswer();
}

// The card stored the file.
bool IsFileStored(const QByteArray& bytes, quint32 command) {
    // Length, command and a status of 1 at payload offset 0 are all required. With status 0 this
    // returns false, and AnswerFault then gives Declined because the command still matches.
    SettingsMessage m;
    uint32_t status = 0;
    return Answer(bytes, command, Vl::Wire::kSettingsFileEndAnswerLength, &m) && m.U32At(0, &status) &&
           status == 1;
}

}  // namespace

// ---------------------------------------------------------------- target

bool VSettingsTarget::Find(const VDeviceDirectory* directory, const QString& id, bool screen_test,
                           VSettingsTarget* out) {
    // Fills in the addresses before it knows whether they suffice, so out may be partly written
    // when this returns false and must not be used then.
    QString port;
    quint32 version = 0;
    const std::optional<VDeviceInfo> card = directory->Find(id);
    const bool found = bool(card);
    if (card) {
        out->ip = card->ip;
        out->local_ip = card->local_ip;
        port = card->port;
        version = card->DravoVersion();
    }
    // Both addresses are needed: StartSocket binds to local_ip and connects to ip.
    if (!found || out->ip.isEmpty() || out->local_ip.isEmpty()) {
        qDebug() << "Tcplink::Init" << __LINE__ << "id:" << id << "local ip:" << out->local_ip
                 << "dst ip:" << out->ip;
        return false;
    }
    const VLinkSettings& s = VLinkSettings::Get();
    // The screen-test port is spoken to without session wrapping, whatever the card's version.
    out->wrapped = version >= MultiplexVersion && !screen_test;
    // The screen test comes first and overrides the version. An unwrapped card gets the settings
    // port; a wrapped one gets its listed port, except that a listed port equal to card_port is
    // replaced by session_port.
    if (screen_test)
        out->port = s.test_port;
    else if (!out->wrapped)
        out->port = s.settings_port;
    else
        out->port = port == QString::number(s.card_port) ? s.session_port : quint16(port.toUInt());
    return true;
}

// ---------------------------------------------------------------- link

Tcplink::Tcplink(const VDeviceDirectory* directory, QObject* owner)
    : directory_(directory),
      answer_(new VAnswerAssembler(kMaxBrightFile)),
      clock_(g_clock ? g_clock : Vl::VClock::System()) {
    // From here on queued calls and slots of this object run in the worker. Qt cannot move an
    // object that has a parent, so the owner does not become the parent; its destroyed signal is
    // watched instead.
    moveToThread(StartWorker());
    if (owner)
        connect(owner, &QObject::destroyed, this, &Tcplink::DeleteLater);
}

// Must run in the worker, because Drop touches the socket and the timers; deletion through
// deleteLater sees to that.
Tcplink::~Tcplink() {
    qDebug() << "Tcplink::~Tcplink" << __LINE__;
    Drop(true);
}

// The constructor reads g_clock once, so this affects only links made afterwards. Null brings back
// the system clock.
void Tcplink::SetClock(Vl::VClock* clock) { g_clock = clock; }

// Used in place of kAnswerTimeoutMs for the log-in, the screen-test command and the removal of the
// logo.
int Tcplink::SlowAnswerWaitMs() { return VLinkSettings::Get().timeout_ms; }

int Tcplink::BootLogoWaitMs(qint64 bytes) { return VLinkSettings::Get().DiskWaitMs(bytes); }

// Null before the first link is made and again after StopWorker.
QThread* Tcplink::WorkerThread() {
    QMutexLocker lock(&g_worker_mutex);
    return g_worker;
}

// Turns an id into a file path inside the work directory. An id of ASCII letters, digits, '_' and
// '-' is used as it is; another one becomes the hex of its UTF-8 bytes, so "A-1" stays "A-1" while
// "a/b" becomes "612f62" and brings no separator into the path. An empty id gives an empty path,
// which GetDevBrightSlot reports as a failure.
QString Tcplink::BrightFilePath(const QString& id) {
    bool plain = !id.isEmpty();
    for (const QChar c : id) {
        const ushort u = c.unicode();
        plain = plain && ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                          u == '_' || u == '-');
    }
    const QString name = plain ? id : QString::fromLatin1(id.toUtf8().toHex());
    if (name.isEmpty())
        return QString();
    const QDir work(Vl::VAppConfig::WorkDir());
    const QString base = QDir::cleanPath(work.absolutePath()) + QLatin1Char('/');
    const QString path = QDir::cleanPath(work.absoluteFilePath(name));
    // The slash at the end of base matters: with base "/work/" the path "/work2/x" is turned down,
    // though it begins with "/work".
    return path.startsWith(base) && path.size() > base.size() ? path : QString();
}

// Takes effect at once instead of being queued, so it also covers requests already under way.
// While it is set, Report emits no Failed and Transit no signal at all; Result is held back only
// for failures passed with quiet_when_closing.
void Tcplink::SetCloseFlag(bool closing) { closing_ = closing; }

// The returned 1 says nothing about the outcome, which comes by signal. The arguments are captured
// by value because the lambda runs after this call has returned; it is discarded if the link is
// deleted first.
int Tcplink::SetDevBright(const QString& id, const QString& file) {
    QMetaObject::invokeMethod(
        this, [this, id, file] { SetDevBrightSlot(id, file); }, Qt::QueuedConnection);
    return 1;
}

// The returned string is always empty. The path of the saved table comes with GetDevBrightSuccess.
QString Tcplink::GetDevBright(const QString& id) {
    QMetaObject::invokeMethod(
        this, [this, id] { GetDevBrightSlot(id); }, Qt::QueuedConnection);
    return QString();
}

void Tcplink::SetTime(const QString& id, const QDateTime& time) {
    QMetaObject::invokeMethod(
        this, [this, id, time] { SetTimeSlot(id, time); }, Qt::QueuedConnection);
}

// The returned 0 is not a time. The card's clock arrives through the signal that is also called
// GetTime, with the id and a QDateTime.
int Tcplink::GetTime(const QString& id) {
    QMetaObject::invokeMethod(
        this, [this, id] { GetTimeSlot(id); }, Qt::QueuedConnection);
    return 0;
}

// Starts the screen test. Wait for ConnectSuccess before calling SendDebugData, which drops its
// data until the test port is connected.
void Tcplink::SetDevId(const QString& id) {
    QMetaObject::invokeMethod(
        this, [this, id] { SetDevIdSlot(id); }, Qt::QueuedConnection);
}

int Tcplink::SendDebugData(const QByteArray& data) {
    QMetaObject::invokeMethod(
        this, [this, data] { SendDebugDataSlot(data); }, Qt::QueuedConnection);
    return 0;
}

void Tcplink::SetBootScreenId(const QString& id, quint32 kind) {
    QMetaObject::invokeMethod(
        this, [this, id, kind] { SetBootScreenIdSlot(id, kind); }, Qt::QueuedConnection);
}

// Takes no id: the logo goes to the card the link is on or is connecting to, normally the one
// named by SetBootScreenId.
void Tcplink::SendBootScreen(const QString& filename) {
    QMetaObject::invokeMethod(
        this, [this, filename] { SendBootScreenSlot(filename); }, Qt::QueuedConnection);
}

void Tcplink::RemoveBootScreen() {
    QMetaObject::invokeMethod(
        this, [this] { RemoveBootScreenSlot(); }, Qt::QueuedConnection);
}

void Tcplink::SetRebootPloy(const QString& id, const QByteArray& plan) {
    QMetaObject::invokeMethod(
        this, [this, id, plan] { SetRebootPloySlot(id, plan); }, Qt::QueuedConnection);
}

void Tcplink::GetRebootPloy(const QString& id) {
    QMetaObject::invokeMethod(
        this, [this, id] { GetRebootPloySlot(id); }, Qt::QueuedConnection);
}

// Deletion is left to the worker's event loop, so calls queued before the owner went are still
// run.
void Tcplink::DeleteLater(QObject*) { deleteLater(); }

// ---------------------------------------------------------------- requests

void Tcplink::SetDevBrightSlot(const QString& id, const QString& file) {
    Ensure();
    // Set before connecting, because the connection can fail within WithCard and Transit chooses
    // the failure signal by pending_.
    pending_ = kSetBright;
    WithCard(id, [this, file] {
        // Await has to come before the sending. A failed write ends the request and stops the
        // timer at once; arming it afterwards would leave it running on a closed link.
        Await(kAnswerTimeoutMs, VAnswerAssembler::kMessage);
        // No file: nothing is sent and the time-out reports it.
        if (!file.isEmpty())
            SendFile(file, Vl::Wire::kSetLuminanceFile);
    });
}

void Tcplink::GetDevBrightSlot(const QString& id) {
    Ensure();
    pending_ = kGetBright;
    bright_path_ = BrightFilePath(id);
    WithCard(id, [this, id] {
        // Emptied first, so that no earlier card's table stays under the name.
        QString why;
        if (bright_path_.isEmpty() || !Vl::VWholeFile::Save(bright_path_, QByteArray(), &why)) {
            qDebug() << "Tcplink: no place for the brightness file of" << id << why;
            // An empty cause makes Report skip the Failed signal; Result and GetDevBrightFailure
            // are still emitted.
            Fail(bright_path_.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(bright_path_, why));
            return;
        }
        // The file comes as raw bytes and not as a settings message, so the assembler has to be
        // told beforehand how to find its length.
        Await(kAnswerTimeoutMs, VAnswerAssembler::kFile);
        if (!SendPacket(Command(Vl::Wire::kSetReadLuminanceFile)))
            qDebug() << "send fail";
    });
}

void Tcplink::SetTimeSlot(const QString& id, const QDateTime& time) {
    Ensure();
    pending_ = kSetTime;
    // Read before connecting, so the time sent is the caller's and does not depend on how long the
    // connection takes. The count starts at the UTC epoch, so the time zone of the QDateTime is
    // already accounted for.
    const qint64 ms = time.toMSecsSinceEpoch();
    WithCard(id, [this, ms] {
        Await(kAnswerTimeoutMs, VAnswerAssembler::kMessage);
        SendPacket(Bytes(Vl::Wire::SettingsTimeMessage(Vl::Wire::kSetClock, ms).Encode()));
    });
}

void Tcplink::GetTimeSlot(const QString& id) {
    Ensure();
    pending_ = kGetTime;
    WithCard(id, [this] {
        Await(kAnswerTimeoutMs, VAnswerAssembler::kMessage);
        SendPacket(Command(Vl::Wire::kSetReadClock));
    });
}

void Tcplink::SetDevIdSlot(const QString& id) {
    Ensure();
    // A repeated call for the same card is ignored while its test is starting or open, since going
    // on would drop that connection. pending_ stays kScreenTest for as long as the test port is in
    // use, which is what makes this check work.
    if (id == id_ && pending_ == kScreenTest && link_ != Link::kClosed)
        return;
    pending_ = kScreenTest;
    WithCard(id, [this] {
        Await(SlowAnswerWaitMs(), VAnswerAssembler::kMessage);
        SendPacket(Command(Vl::Wire::kSetScreenTest));
    });
}

void Tcplink::SendDebugDataSlot(const QByteArray& data) {
    Ensure();
    // Data that comes before the test port is ready, or after it closed, is dropped without a
    // signal. No answer is awaited for data that is sent.
    if (pending_ != kScreenTest || !screen_test_port_ || link_ != Link::kReady)
        return;
    SendPacket(data);
}

void Tcplink::SetBootScreenIdSlot(const QString& id, quint32 kind) {
    Ensure();
    pending_ = kBootScreen;
    // Chooses the pair of signals in Transit: 0 means sending a logo, any other value removing it.
    boot_kind_ = kind;
    // The empty step sends nothing: the aim is just an open connection for the SendBootScreen or
    // RemoveBootScreen that follows. If that call comes while the link is still connecting, its
    // step replaces this one.
    WithCard(id, [] {});
}

void Tcplink::SendBootScreenSlot(const QString& filename) {
    Ensure();
    pending_ = kBootScreen;
    boot_kind_ = 0;
    // This counts as a failed operation, so the connection is closed and the card forgotten;
    // SetBootScreenId is needed again before the next try.
    if (filename.isEmpty()) {
        Report(false);
        return;
    }
    OnCurrent([this, filename] {
        // The card answers once the logo is on its disk.
        Await(BootLogoWaitMs(QFileInfo(filename).size()), VAnswerAssembler::kMessage);
        SendFile(filename, Vl::Wire::kSetBootLogo);
    });
}

void Tcplink::RemoveBootScreenSlot() {
    Ensure();
    pending_ = kBootScreen;
    boot_kind_ = 1;
    OnCurrent([this] {
        Await(SlowAnswerWaitMs(), VAnswerAssembler::kMessage);
        SendPacket(Command(Vl::Wire::kSetRemoveBootLogo));
    });
}

void Tcplink::SetRebootPloySlot(const QString& id, const QByteArray& plan) {
    Ensure();
    pending_ = kSetPlan;
    // The request has a fixed length. A plan 2 bytes short leaves the last 2 bytes at zero, and
    // bytes beyond the length are cut off.
    std::array<uint8_t, Vl::Wire::kRebootSessionLength> bytes{};
    std::copy_n(plan.constData(), qMin(plan.size(), int(bytes.size())), bytes.begin());
    const QByteArray request = Bytes(Vl::Wire::SettingsRebootPlanRequest(bytes).Encode());
    WithCard(id, [this, request] {
        Await(kAnswerTimeoutMs, VAnswerAssembler::kMessage);
        SendPacket(request);
    });
}

void Tcplink::GetRebootPloySlot(const QString& id) {
    Ensure();
    pending_ = kGetPlan;
    WithCard(id, [this] {
        Await(kAnswerTimeoutMs, VAnswerAssembler::kMessage);
        SendPacket(Command(Vl::Wire::kSetReadRebootPlan));
    });
}

// ---------------------------------------------------------------- connection

void Tcplink::Ensure() {
    // timer_ also serves as the mark that the set-up is done. The request slots call this first,
    // because Await and AfterAnswer use the timers without checking for null.
    if (timer_)
        return;
    // Made here, in the worker thread, where they run.
    timer_ = clock_->NewTimer(this);
    timer_->SetSingleShot(true);
    connect(timer_, &Vl::VClockTimer::Timeout, this, &Tcplink::TimeOut);
    quiet_ = clock_->NewTimer(this);
    quiet_->SetSingleShot(true);
    connect(quiet_, &Vl::VClockTimer::Timeout, this, &Tcplink::Quiet);
}

// Runs the step on a connection to this card. A ready link to the same card is reused; if that
// link is still connecting or logging in, the step replaces the waiting one, whose request is then
// never sent and gets no signal of its own. Another card, a closed link or an open test port means
// a new connection.
void Tcplink::WithCard(const QString& id, std::function<void()> then) {
    if (id == id_ && link_ != Link::kClosed && !screen_test_port_) {
        if (link_ == Link::kReady)
            AfterAnswer(std::move(then));
        else
            then_ = std::move(then);
        return;
    }
    // Has to come before Connect, which overwrites wrapped_: Framed still needs the old value for
    // the end command to the previous card.
    Drop(true);
    id_ = id;
    then_ = std::move(then);
    Connect(false);
}

// For requests that name no card. Unlike WithCard it opens no connection, so a closed link is
// reported as a failure.
void Tcplink::OnCurrent(std::function<void()> then) {
    if (link_ == Link::kReady && !screen_test_port_)
        AfterAnswer(std::move(then));
    else if (link_ == Link::kConnecting || link_ == Link::kLoggingIn)
        then_ = std::move(then);
    else
        Report(false);
}

void Tcplink::AfterAnswer(std::function<void()> then) {
    // The card answers every request, also one that was replaced: that
    // answer is read and dropped before the next request goes out, or it
    // would be taken for the next one's.
    if (timer_->IsActive()) {
        // A running timer on a ready link means an answer is still due. If SetTime is followed at
        // once by GetTime, the clock request waits in then_ until the SetTime answer has been read
        // and dropped. The timer goes on running, so if the old answer stays out, the new request
        // is the one that fails, as pending_ already names it.
        stale_ = true;
        then_ = std::move(then);
    } else {
        then();
    }
}

// Returns true if the finished answer belonged to a replaced request; the caller must then not
// judge it, because pending_ already stands for the next one.
bool Tcplink::DropStaleAnswer() {
    if (!stale_)
        return false;
    stale_ = false;
    // Stopped before the waiting step runs: that step arms the timer again through Await, and a
    // later stop would leave it without a time-out.
    timer_->Stop();
    quiet_->Stop();
    if (auto then = std::move(then_)) {
        // A std::function that was moved from has no specified content, so it is emptied
        // explicitly before the step runs.
        then_ = nullptr;
        then();
    }
    return true;
}

void Tcplink::Connect(bool screen_test) {
    VSettingsTarget target;
    if (!VSettingsTarget::Find(directory_, id_, screen_test, &target)) {
        Fail(VLinkFault::NotListed());
        return;
    }
    ip_ = target.ip;
    local_ip_ = target.local_ip;
    port_ = target.port;
    wrapped_ = target.wrapped;
    screen_test_port_ = screen_test;
    // Reset here and not in StartSocket, which SocketError calls for the second try; a reset there
    // would let a refusing card be tried without end.
    retried_ = false;
    StartSocket();
}

void Tcplink::StartSocket() {
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &Tcplink::Connected);
    connect(socket_, &QTcpSocket::readyRead, this, &Tcplink::ReadyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, &Tcplink::SocketError);
    // Progress on a long file keeps the operation alive.
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        // Restarts the wait only while an answer is due. Starting an idle timer would later report
        // a time-out for a request that does not exist.
        if (link_ == Link::kReady && timer_->IsActive())
            timer_->Start(answer_wait_ms_);
    });
    link_ = Link::kConnecting;
    // Counted per connection: TimeOut uses it to tell a card that answered nothing at all from one
    // that left a single request open.
    heard_ = false;
    timer_->Start(kConnectTimeoutMs);
    // Ties the connection to the local address listed for this card; port 0 lets the system choose
    // a free port.
    if (!socket_->bind(QHostAddress(local_ip_), 0, QAbstractSocket::ReuseAddressHint)) {
        qDebug() << "Tcplink::Init" << __LINE__ << "bind" << local_ip_ << socket_->errorString();
        Drop(false);
        Fail(VLinkFault::LocalAddress(local_ip_));
        return;
    }
    socket_->connectToHost(QHostAddress(ip_), port_);
}

void Tcplink::Drop(bool say_end) {
    // Unhooked first: a failing write reports its error at once.
    if (QTcpSocket* socket = socket_) {
        socket_ = nullptr;
        socket->disconnect(this);
        // The end command is for a settings connection that is ready, not for the test port. It is
        // written directly because SendPacket would find socket_ already null and report a
        // failure.
        if (say_end && link_ == Link::kReady && !screen_test_port_) {
            socket->write(Framed(Command(Vl::Wire::kSetEnd)));
            socket->flush();
        }
        socket->close();
        // Drop can be reached from one of this socket's own signals, so the socket may not be
        // deleted on the spot.
        socket->deleteLater();
    }
    // Reset only after the end command, whose condition reads link_ and screen_test_port_. id_ is
    // left alone, since Judge calls Connect(true) for the same card right after a Drop.
    link_ = Link::kClosed;
    screen_test_port_ = false;
    stale_ = false;
    // The timers are missing if the link is destroyed before its first request.
    if (timer_) {
        timer_->Stop();
        quiet_->Stop();
    }
}

void Tcplink::Connected() {
    // A signal from a socket that has since been replaced must not change the state of the current
    // connection.
    if (sender() != socket_)
        return;
    if (wrapped_) {
        link_ = Link::kLoggingIn;
        login_.clear();
        // The card took the connection: its answer may wait while it is busy.
        timer_->Start(SlowAnswerWaitMs());
        const auto login = Vl::Wire::EncodeSessionLogIn(Vl::Wire::kSubTypeSettings);
        // Written directly: SendPacket demands kReady and would wrap the log-in like a settings
        // message.
        socket_->write(reinterpret_cast<const char*>(login.data()), int(login.size()));
        socket_->flush();
        return;
    }
    link_ = Link::kReady;
    timer_->Stop();
    // On the test port no step is waiting. pending_ stays kScreenTest, so a later break is
    // reported as SendDebugDataFailure.
    if (screen_test_port_) {
        emit ConnectSuccess(id_);
        return;
    }
    if (auto then = std::move(then_)) {
        then_ = nullptr;
        then();
    }
}

void Tcplink::ReadyRead() {
    if (sender() != socket_)
        return;
    const QByteArray data = socket_->readAll();
    heard_ = heard_ || !data.isEmpty();
    if (link_ == Link::kLoggingIn) {
        // TCP may deliver the log-in answer in pieces, so it is collected until
        // kSessionLogInLength bytes are there. No request has gone out before that point.
        login_ += data;
        if (login_.size() < int(Vl::Wire::kSessionLogInLength))
            return;
        uint8_t status = 0;
        if (!Vl::Wire::DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(login_.constData()),
                                              Vl::Wire::kSessionLogInLength, &status) ||
            status == Vl::Wire::kLogInRefused) {
            qDebug() << "Tcplink::Init" << __LINE__ << "log-in refused by" << id_;
            Drop(false);
            Fail(VLinkFault::LogInRefused());
            return;
        }
        link_ = Link::kReady;
        // The log-in wait has to end before the step runs, because the step starts its own wait on
        // the same timer.
        timer_->Stop();
        if (auto then = std::move(then_)) {
            then_ = nullptr;
            then();
        }
        return;
    }
    // The test port's own traffic is not ours to judge.
    if (screen_test_port_)
        return;
    switch (answer_->Feed(data)) {
    case VAnswerAssembler::kComplete:
        quiet_->Stop();
        if (!DropStaleAnswer())
            Judge(answer_->answer());
        break;
    case VAnswerAssembler::kFailed:
        qDebug() << "Tcplink: brightness file too long from" << id_;
        // The failure closes the connection, so the rest of the long answer cannot be read as the
        // answer to a later request.
        Fail(VLinkFault::BadAnswer());
        break;
    case VAnswerAssembler::kMaybeNoFile:
        // Two zero bytes may also be the first half of a four-byte length. If more bytes come in
        // time, the state changes and the quiet timer is stopped; if not, Quiet takes them as the
        // whole answer.
        quiet_->Start(kNoFileQuietMs);
        break;
    case VAnswerAssembler::kNeedMore:
        quiet_->Stop();
        break;
    }
}

void Tcplink::SocketError() {
    if (sender() != socket_)
        return;
    // Read before Drop, which sets socket_ to null.
    const QAbstractSocket::SocketError error = socket_->error();
    if (link_ == Link::kConnecting && error == QAbstractSocket::ConnectionRefusedError && !retried_) {
        // One more try: a card may refuse for a moment.
        retried_ = true;
        // Only the socket is replaced: pending_ and then_ stay, so the request goes on as soon as
        // the second try connects. StartSocket also starts the connect wait afresh.
        socket_->disconnect(this);
        socket_->deleteLater();
        socket_ = nullptr;
        StartSocket();
        return;
    }
    qDebug() << error << "Tcplink::SocketError" << __LINE__;
    Drop(false);
    // The last argument of Fail keeps Result back when the connection breaks while closing_ is
    // set.
    if (pending_ != kNone) {
        Fail(error == QAbstractSocket::ConnectionRefusedError ? VLinkFault::Refused() : VLinkFault::Broken(),
             true);
    } else {
        // Closed while idle: the next request connects again.
        id_.clear();
    }
}

void Tcplink::TimeOut() {
    // One timer serves connecting, log-in and the answer, so link_ tells which wait has run out. A
    // wait of 1500 ms is logged as 1.5 s.
    const int ms = link_ == Link::kReady       ? answer_wait_ms_
                   : link_ == Link::kLoggingIn ? SlowAnswerWaitMs()
                                               : kConnectTimeoutMs;
    qDebug().noquote() << "Tcplink: no answer from" << id_ << "within" << ms / 1000.0 << "s";
    // After this link_ is kClosed, so a time-out during connecting or log-in gives Silent even if
    // part of a log-in answer was heard.
    if (link_ != Link::kReady)
        Drop(false);
    // A card that never answered on this connection (an old one has no
    // log-in to answer) has logged nothing about the request either.
    Fail(link_ == Link::kReady && heard_ ? VLinkFault::Unanswered(ms) : VLinkFault::Silent(ms));
}

void Tcplink::Quiet() {
    // The state is tested first because DropStaleAnswer has an effect: it starts the waiting
    // request. If the two zeros answered a replaced request, nothing is judged here.
    if (answer_->state() == VAnswerAssembler::kMaybeNoFile && !DropStaleAnswer()) {
        qDebug() << "Tcplink:" << id_ << "has no brightness file";
        // Nothing failed: the card's file is empty, and so is ours.
        Judge(QByteArray());
    }
}

void Tcplink::Await(int ms, int answer_kind) {
    // Kept so that bytesWritten can restart the same wait and TimeOut can name its length.
    answer_wait_ms_ = ms;
    timer_->Start(ms);
    answer_->Start(VAnswerAssembler::Kind(answer_kind));
}

// Expects the answer of the current request; ReadyRead and Quiet sort out those of replaced ones
// before calling.
void Tcplink::Judge(const QByteArray& answer) {
    timer_->Stop();
    SettingsMessage m;
    switch (pending_) {
    case kSetBright:
        Judged(IsFileStored(answer, Vl::Wire::kSetLuminanceFile), answer, Vl::Wire::kSetLuminanceFile);
        break;
    case kSetTime:
        if (IsShortAnswer(answer, Vl::Wire::kSetClock)) {
            // This success bypasses Report, so SetTimeSuccess is the only signal: no Result
            // follows, and closing_ does not hold it back. The GetTime case does the same.
            pending_ = kNone;
            emit SetTimeSuccess();
        } else {
            Judged(false, answer, Vl::Wire::kSetClock);
        }
        break;
    case kGetTime: {
        int64_t ms = 0;
        // The payload holds milliseconds since the UTC epoch at offset 0; the QDateTime made from
        // them is in local time.
        if (Answer(answer, Vl::Wire::kSetReadClock, Vl::Wire::kSettingsTimeAnswerLength, &m) &&
            m.S64At(0, &ms)) {
            pending_ = kNone;
            emit GetTime(id_, QDateTime::fromMSecsSinceEpoch(ms));
        } else {
            Judged(false, answer, Vl::Wire::kSetReadClock);
        }
        break;
    }
    case kScreenTest:
        // pending_ stays kScreenTest across the change of port, so a failing second connection
        // still ends in SendDebugDataFailure.
        if (IsShortAnswer(answer, Vl::Wire::kSetScreenTest)) {
            // The card now serves its test port: move there, unwrapped.
            Drop(false);
            Connect(true);
        } else {
            Judged(false, answer, Vl::Wire::kSetScreenTest);
        }
        break;
    case kBootScreen:
        // Either form of success is accepted; boot_kind_ only picks the command AnswerFault
        // compares with when neither fits.
        Judged(IsFileStored(answer, Vl::Wire::kSetBootLogo) ||
                   IsShortAnswer(answer, Vl::Wire::kSetRemoveBootLogo),
               answer, boot_kind_ == 0 ? Vl::Wire::kSetBootLogo : Vl::Wire::kSetRemoveBootLogo);
        break;
    case kGetBright: {
        QString why;
        // Success is reported only after the table is written, so receivers of GetDevBrightSuccess
        // can open the path. An empty answer from Quiet is saved as an empty file.
        if (Vl::VWholeFile::Save(bright_path_, answer, &why))
            Report(true);
        else
            Fail(QStringLiteral("%1: %2").arg(bright_path_, why));
        break;
    }
    case kGetPlan:
        if (Answer(answer, Vl::Wire::kSetReadRebootPlan, Vl::Wire::kSettingsRebootPlanAnswerLength, &m)) {
            // The plan goes out ahead of Result, and this is its only signal: Transit has none for
            // kGetPlan.
            emit GetRebootPloyBack(Bytes(m.payload));
            Report(true);
        } else {
            Judged(false, answer, Vl::Wire::kSetReadRebootPlan);
        }
        break;
    case kSetPlan:
        Judged(IsShortAnswer(answer, Vl::Wire::kSetWriteRebootPlan), answer, Vl::Wire::kSetWriteRebootPlan);
        break;
    // Bytes that follow a finished answer leave the assembler complete and lead here again; with
    // pending_ at kNone nothing is reported a second time.
    default:
        break;
    }
}

// False means that the failure has already been reported and the connection closed, so the caller
// just stops and must not report it again.
bool Tcplink::SendPacket(const QByteArray& message) {
    if (!socket_ || link_ != Link::kReady) {
        Fail(VLinkFault::Broken());
        return false;
    }
    const QByteArray out = Framed(message);
    if (socket_->write(out) != out.size()) {
        Fail(VLinkFault::Broken());
        return false;
    }
    socket_->flush();
    // A write the card refused has been reported through SocketError.
    return socket_ != nullptr;
}

// Adds the session wrapping the card expects after a log-in. Cards reached without one, and the
// test port, get the bytes unchanged.
QByteArray Tcplink::Framed(const QByteArray& message) const {
    if (!wrapped_ || screen_test_port_)
        return message;
    return Bytes(Vl::Wire::WrapSessionMessage(Vl::Wire::kSubTypeSettings,
                                              reinterpret_cast<const uint8_t*>(message.constData()),
                                              size_t(message.size())));
}

// Sends the file as blocks of at most kSettingsMaxFileBlock bytes and then an end message. A file
// one byte longer than two blocks goes out as three blocks and the end; an empty file as the end
// alone.
void Tcplink::SendFile(const QString& path, quint32 command) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Tcplink: cannot read" << path;
        Report(false);
        return;
    }
    for (;;) {
        const QByteArray chunk = file.read(int(Vl::Wire::kSettingsMaxFileBlock));
        if (chunk.isEmpty()) {
            // An empty read means either the end of the file or a read error. After an error no
            // end message is sent, so the card is not told that a partial file is complete.
            if (file.error() != QFileDevice::NoError) {
                Report(false);
                return;
            }
            break;
        }
        const auto block = SettingsMessage::FileBlock(
            command, reinterpret_cast<const uint8_t*>(chunk.constData()), size_t(chunk.size()));
        if (!SendPacket(Bytes(block.Encode())))
            return;
    }
    SendPacket(Bytes(SettingsMessage::FileEnd(command).Encode()));
}

void Tcplink::Report(bool status, bool quiet_when_closing) {
    // Why comes before the result: a window shows the two together. A
    // cause is told once at most, and never with a later failure.
    const QString why = std::exchange(why_, QString());
    if (!status && !closing_ && pending_ != kNone && !why.isEmpty())
        emit Failed(id_, why);
    if (!(quiet_when_closing && closing_))
        emit Result(status);
    // Comes last because it clears pending_ and id_, which the Failed signal above still needs.
    Transit(status);
}

void Tcplink::Fail(const QString& why, bool quiet_when_closing) {
    why_ = why;
    Report(false, quiet_when_closing);
}

void Tcplink::Judged(bool ok, const QByteArray& answer, quint32 command) {
    if (ok)
        Report(true);
    else
        Fail(AnswerFault(answer, command));
}

void Tcplink::Transit(bool status) {
    if (timer_) {
        timer_->Stop();
        quiet_->Stop();
    }
    // Copied because the failure path clears both before the signals that depend on them are
    // emitted.
    const int op = pending_;
    const QString id = id_;
    const bool say = !closing_;
    if (status) {
        // A success leaves the connection open, so the next request for the same card can reuse it
        // through WithCard.
        if (op != kScreenTest)
            pending_ = kNone;
        if (!say)
            return;
        switch (op) {
        case kSetBright:
            emit SetDevBrightSuccess();
            break;
        case kSetTime:
            emit SetTimeSuccess();
            break;
        case kBootScreen:
            if (boot_kind_ == 0)
                emit SendBootScreenSuccess(id);
            else
                emit CleanBootScreenSuccess(id);
            break;
        case kGetBright:
            qDebug() << "Get Light File Success: " << bright_path_;
            emit GetDevBrightSuccess(id, bright_path_);
            break;
        default:
            break;
        }
        return;
    }
    // Every failure closes the connection and forgets the card.
    pending_ = kNone;
    id_.clear();
    // A step still waiting is given up unsent. Its request gets the failure signal below, because
    // its slot has already put its operation into pending_.
    then_ = nullptr;
    Drop(false);
    if (op != kNone)
        qDebug() << "Tcplink::Transit" << __LINE__ << op << bright_path_;
    if (!say)
        return;
    switch (op) {
    case kSetBright:
        emit SetDevBrightFailure(0);
        break;
    case kSetTime:
        emit SetTimeFailure(0);
        break;
    case kGetTime:
        emit GetTimeFailure(0);
        break;
    case kScreenTest:
        emit SendDebugDataFailure(id, 0);
        break;
    case kBootScreen:
        if (boot_kind_ == 0)
            emit SendBootScreenFailure(id, 0);
        else
            emit CleanBootScreenFailure(id, 0);
        break;
    case kGetBright:
        qDebug() << "Get Light File Fail: " << bright_path_;
        emit GetDevBrightFailure(bright_path_);
        break;
    // The two reboot-plan operations have no failure signal of their own; their callers learn of
    // it through Result and Failed.
    default:
        break;
    }
}

void TcplinkCauses::Watch(Tcplink* link) {
    // The link emits from the worker. With this object as the receiver the lambda runs in this
    // object's thread, so causes_ needs no lock there. A newer cause replaces the older one for
    // the same id.
    connect(link, &Tcplink::Failed, this, [this](const QString& id, const QString& why) {
        causes_.insert(id, why);
        last_ = id;
    });
}

QString TcplinkCauses::With(const QString& text, const QString& id, QChar separator) {
    // Taking the cause out means it is shown once: the next call for this id returns the text
    // unchanged unless another failure came in between.
    const QString why = causes_.take(id);
    return why.isEmpty() ? text : text + separator + why;
}
