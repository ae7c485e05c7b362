// Slow work (outside programs such as office conversions, text pages, copies
// onto a stick, removing folders) done on a worker thread, so that the editor
// keeps painting and its timers run while the caller waits for the result.
#pragma once

#include <QProcess>
#include <QString>

#include <atomic>
#include <functional>

#include "pcbase_global.h"

class QWidget;

namespace Vl {

class VL_PCBASE_EXPORT VBackgroundJob {
public:
    enum class Outcome { kDone, kCancelled };
    // Set once the user cancelled; a job reads it while it waits on a
    // child process and stops early.
    using CancelFlag = std::atomic_bool;
    using Job = std::function<void(const CancelFlag& cancel)>;

    // Runs job on a worker thread of the jobs' own pool and returns once it
    // has returned. The calling thread's events are handled meanwhile. While
    // a window is up (parent's, else the active one) it takes no input, and
    // a job still running after half a second brings up a modal progress
    // dialog with label and a Cancel button: Cancel sets the flag and still
    // waits for job, so nothing it writes outlives the call.
    static Outcome Run(QWidget* parent, const QString& label, const Job& job);
    // True while some Run of this process waits.
    static bool Running();
    // How long a job runs before its progress dialog comes up (500 ms):
    // tests of the dialog itself make every job count as slow.
    static void SetProgressDelayMs(int ms);

    // The jobs run while a group lives are one piece of work for the user
    // (the conversions before a send): once one is cancelled, the later
    // ones are cancelled without running. Groups nest; the inner one
    // counts.
    class VL_PCBASE_EXPORT Group {
    public:
        Group();
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;
        bool cancelled() const { return cancelled_; }

    private:
        friend class VBackgroundJob;
        Group* outer_;
        bool cancelled_ = false;
    };

    // The editor is ending (a stop signal): every running job is cancelled
    // as its Cancel button would, later ones are cancelled without running,
    // and every process group a VGroupProcess started is killed; none is
    // started after this. For good: the process is about to end.
    static void StopAll();
    static bool Stopped();
    // The same for a process that ends at once (a second stop signal): every
    // process group a VGroupProcess started is killed and none starts after
    // this. Only what a signal handler may do: no lock, no allocation.
    static void KillGroupsNow();

    // Waits for process up to timeout_ms while watching cancel (may be
    // null); kills it when either ends the wait, with every process it
    // started when it is a VGroupProcess.
    enum class Wait { kFinished, kTimedOut, kCancelled };
    static Wait WaitForProcess(QProcess* process, int timeout_ms, const CancelFlag* cancel);
};

// A child process that leads a process group of its own, so that killing it
// also ends what it started (the office suite's launcher leaves its real
// program running otherwise).
//
// The group's id is kept from the start: once the leader has ended, Qt
// forgets its id, but what it started may still run in the group. When the
// leader ends, however it ends, the rest of its group is killed, so nothing
// of a run outlives it; so are the group and the leader when the object
// goes while the leader runs.
class VL_PCBASE_EXPORT VGroupProcess : public QProcess {
public:
    explicit VGroupProcess(QObject* parent = nullptr);
    ~VGroupProcess() override;
    // Kills the whole group, the leader too; also after the leader ended.
    void KillGroup();
    // QProcess::start, the group known to KillGroupsNow as soon as it is
    // forked.
    void start(const QString& program, const QStringList& arguments, OpenMode mode = ReadWrite);
    void start(OpenMode mode = ReadWrite);

protected:
    void setupChildProcess() override;

private:
    friend class VBackgroundJob;
    void LeaderEnded();
    void Record();
    void Forget();
    // Kills the group from any thread: what the owning thread has seen of it.
    void KillKnownGroup();

    std::atomic<qint64> group_{0};  // 0 when no group of ours is left
    qint64 recorded_ = 0;           // in KillGroupsNow's table
};

}  // namespace Vl
