#include "vbackgroundjob.h"

#include "vdialogs.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "vtranslation.h"

namespace Vl {

namespace {

int g_running = 0;
VBackgroundJob::Group* g_group = nullptr;
// Read in a child between fork and exec too: a plain flag.
std::atomic_bool g_stopped{false};
// What StopAll reaches: the cancel flags of the jobs running (on any thread)
// and every process object that may lead a group.
std::mutex g_live_mutex;
std::set<VBackgroundJob::CancelFlag*> g_live_jobs;
std::set<VGroupProcess*> g_live_processes;
// What KillGroupsNow reaches from a signal handler, where no lock may be
// taken: the leaders' ids in a fixed table, a slot 0 when free.
constexpr int kMostGroups = 256;
std::atomic<pid_t> g_groups[kMostGroups];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic_bool::is_always_lock_free, "set in a signal handler");
// The editor's id as its children see it before exec.
std::atomic<pid_t> g_editor{0};
constexpr int kPollMs = 50;
constexpr int kKillWaitMs = 5000;
// Work done sooner shows no progress at all: a box that flashes up and
// goes tells the user nothing.
int g_show_progress_after_ms = 500;

// Jobs never run on Qt's global pool: the window's thread waits there for
// short picture work (the effect engine's frames, Qt's own split of large
// picture operations), which must never queue behind a job of seconds.
// Their threads mostly wait on child processes, and a job can start while
// another waits in the window's loop: room for several at once.
// Its idle threads wait 30 s for more work: the pool ends with the
// application object, before exit frees what they read.
std::mutex g_job_pool_mutex;
QThreadPool* g_job_pool = nullptr;
QThreadPool* JobPool() {
    std::lock_guard<std::mutex> lock(g_job_pool_mutex);
    if (!g_job_pool) {
        g_job_pool = new QThreadPool;
        g_job_pool->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        qAddPostRoutine([] {
            std::lock_guard<std::mutex> ended(g_job_pool_mutex);
            delete g_job_pool;
            g_job_pool = nullptr;
        });
    }
    return g_job_pool;
}

QString Tr(const char* text) { return VTranslation::instance()->translate("VBackgroundJob", text); }

// The window the progress shows over; none without a shown window (the
// batch send, hidden test widgets). A preview on the canvas lives in a
// graphics scene: its own top level is no window of the desktop.
QWidget* WindowFor(QWidget* parent) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    QWidget* window = parent ? parent->window() : QApplication::activeWindow();
    // Without a parent or an active window: the application's main window.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!window && qobject_cast<QMainWindow*>(top) && top->isVisible())
            window = top;
    window = VDialogs::DesktopWindow(window);
    return window && window->isVisible() ? window : nullptr;
}

}  // namespace

void VBackgroundJob::SetProgressDelayMs(int ms) { g_show_progress_after_ms = ms; }

bool VBackgroundJob::Running() { return g_running > 0; }

VBackgroundJob::Group::Group() : outer_(g_group) { g_group = this; }

VBackgroundJob::Group::~Group() { g_group = outer_; }

void VBackgroundJob::StopAll() {
    std::lock_guard<std::mutex> lock(g_live_mutex);
    g_stopped = true;
    for (CancelFlag* cancel : g_live_jobs)
        *cancel = true;
    for (VGroupProcess* process : g_live_processes) {
        // Qt's own view of a process is read in the thread it lives in only;
        // a job's process elsewhere is also ended by its cancel flag.
        if (process->thread() == QThread::currentThread())
            process->KillGroup();
        else
            process->KillKnownGroup();
    }
}

bool VBackgroundJob::Stopped() { return g_stopped; }

void VBackgroundJob::KillGroupsNow() {
    // Children forked from now on end before exec (setupChildProcess).
    g_stopped = true;
    for (std::atomic<pid_t>& slot : g_groups) {
        const pid_t group = slot.load();
        if (group > 0)
            ::kill(-group, SIGKILL);
    }
}

VBackgroundJob::Outcome VBackgroundJob::Run(QWidget* parent, const QString& label, const Job& job) {
    if ((g_group && g_group->cancelled_) || g_stopped)
        return Outcome::kCancelled;
    Group* group = g_group;
    CancelFlag cancel{false};
    {
        std::lock_guard<std::mutex> lock(g_live_mutex);
        g_live_jobs.insert(&cancel);
    }
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    ++g_running;
    watcher.setFuture(QtConcurrent::run(JobPool(), [&job, &cancel] { job(cancel); }));

    std::unique_ptr<QProgressDialog> dialog;
    QTimer show_later;
    QWidget* window = WindowFor(parent);
    if (window) {
        dialog.reset(new QProgressDialog(label, Tr("Cancel"), 0, 0, window));
        dialog->setObjectName(QStringLiteral("background_job_progress"));
        dialog->setWindowTitle(Tr("Please wait"));
        // Nothing else of the editor may change what the job works on.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        dialog->setMinimumDuration(g_show_progress_after_ms);
        QProgressDialog* shown = dialog.get();
        QObject::connect(shown, &QProgressDialog::canceled, shown, [shown, &cancel] {
            cancel = true;
            shown->setLabelText(Tr("Stopping..."));
            // The dialog hides itself on Cancel; it stays until the job
            // has stopped, which may take a while (what it wrote goes
            // again), so that the window takes no input meanwhile and the
            // user sees the work is not over yet.
            shown->show();
        });
        show_later.setSingleShot(true);
        QObject::connect(&show_later, &QTimer::timeout, &loop, [shown, &loop] {
            shown->show();
            loop.quit();
        });
        show_later.start(g_show_progress_after_ms);
    }
    if (!watcher.isFinished() && window) {
        // Until the modal box is up, the window keeps painting but takes no
        // input: nothing may change what the job works on.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    {
        std::lock_guard<std::mutex> lock(g_live_mutex);
        g_live_jobs.erase(&cancel);
    }
    --g_running;
    if (!cancel)
        return Outcome::kDone;
    if (group && group == g_group)
        group->cancelled_ = true;
    return Outcome::kCancelled;
}

VBackgroundJob::Wait VBackgroundJob::WaitForProcess(QProcess* process, int timeout_ms,
                                                    const CancelFlag* cancel) {
    QElapsedTimer clock;
    clock.start();
    while (process->state() != QProcess::NotRunning) {
        if (process->waitForFinished(kPollMs))
            break;
        const bool cancelled = cancel && *cancel;
        if (cancelled || clock.elapsed() > timeout_ms) {
            if (auto* group = dynamic_cast<VGroupProcess*>(process))
                group->KillGroup();
            process->kill();
            process->waitForFinished();
            return cancelled ? Wait::kCancelled : Wait::kTimedOut;
        }
    }
    return Wait::kFinished;
}

VGroupProcess::VGroupProcess(QObject* parent) : QProcess(parent) {
    g_editor = ::getpid();
    {
        std::lock_guard<std::mutex> lock(g_live_mutex);
        g_live_processes.insert(this);
    }
    // The child made its group before exec, and the start is only reported
    // once exec went through.
    connect(this, &QProcess::started, this, [this] { group_ = processId(); });
    // First of the finish slots: whoever hears of the end finds the group
    // gone already.
    connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this] { LeaderEnded(); });
    connect(this, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Forget();
    });
}

void VGroupProcess::start(const QString& program, const QStringList& arguments, OpenMode mode) {
    QProcess::start(program, arguments, mode);
    Record();
}

void VGroupProcess::start(OpenMode mode) {
    QProcess::start(mode);
    Record();
}

void VGroupProcess::Record() {
    Forget();
    const pid_t leader = pid_t(processId());
    if (leader <= 0)
        return;
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t free = 0;
        if (slot.compare_exchange_strong(free, leader)) {
            recorded_ = leader;
            return;
        }
    }
    qWarning("%d process groups at once: a second stop signal may leave this one running", kMostGroups);
}

void VGroupProcess::Forget() {
    const pid_t leader = pid_t(recorded_);
    recorded_ = 0;
    for (std::atomic<pid_t>& slot : g_groups) {
        pid_t held = leader;
        if (leader > 0 && slot.compare_exchange_strong(held, 0))
            return;
    }
}

VGroupProcess::~VGroupProcess() {
    if (state() != QProcess::NotRunning) {
        KillGroup();
        waitForFinished(kKillWaitMs);
    }
    LeaderEnded();
    std::lock_guard<std::mutex> lock(g_live_mutex);
    g_live_processes.erase(this);
}

void VGroupProcess::setupChildProcess() {
    // Forked while the editor stops: nothing new runs past it.
    if (g_stopped)
        ::_exit(127);
    // An editor that ends before it has recorded this child (a second stop
    // signal right after the fork) takes it along; so does any end of the
    // thread that started it, which waits for it or kills it anyway.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != g_editor)
        ::_exit(127);
    ::setpgid(0, 0);
}

void VGroupProcess::KillGroup() {
    KillKnownGroup();
    // Started, but its start not yet reported: the group bears its id once
    // the child made it, and before that the child is alone in it.
    if (group_ == 0 && processId() > 0)
        ::kill(-pid_t(processId()), SIGKILL);
    // Killed before it made its group, the process itself still goes.
    kill();
}

void VGroupProcess::KillKnownGroup() {
    const qint64 group = group_;
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
}

void VGroupProcess::LeaderEnded() {
    // The leader's id stays taken while its group has members, so it names
    // no one else's group; once the group is empty it is forgotten.
    const qint64 group = group_.exchange(0);
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    Forget();
}

}  // namespace Vl
