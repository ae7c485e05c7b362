// A program the test starts under ptrace, which runs until it is about to
// rename a file into place (a save's temporary file written, the rename not
// yet made), or to remove one, and then waits there, stopped, until the
// test kills it or lets it go on: the moment a writer that is killed leaves
// its temporary file behind, or a step of its work at which something
// else happens to its disk. While it waits it holds whatever it held, as a
// process at work does. Every thread is watched; Linux only.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace VlTest {

// How StoppedAtRename starts its program.
struct StoppedAtRenameOptions {
    // Where its error output goes; empty: the test's own.
    QString error_output;
    // Its renames cannot exchange two names (RENAME_EXCHANGE fails with
    // EINVAL), as on a file system that cannot.
    bool no_exchange = false;
};

class StoppedAtRename {
public:
    // A call the program is about to make.
    struct Call {
        enum Kind { kRename, kExchange, kUnlink, kRmdir, kWrite };
        Kind kind = kRename;
        QString path;  // the new name of a rename, what is removed, what pwrite writes
        QString from;  // the old name of a rename
    };
    using Wanted = std::function<bool(const Call&)>;
    using Options = StoppedAtRenameOptions;

    StoppedAtRename() = default;
    ~StoppedAtRename() { Kill(); }
    StoppedAtRename(const StoppedAtRename&) = delete;
    StoppedAtRename& operator=(const StoppedAtRename&) = delete;

    // Starts program with args and lets it run up to a rename whose new
    // name `wanted` takes. False, with why, when it ended before.
    bool Start(const QString& program, const QStringList& args,
               const std::function<bool(const QString&)>& wanted, QString* why) {
        return Start(
            program, args,
            [&wanted](const Call& call) {
                return (call.kind == Call::kRename || call.kind == Call::kExchange) && wanted(call.path);
            },
            why);
    }

    // Starts program with args and lets it run up to a call `wanted` takes.
    bool Start(const QString& program, const QStringList& args, const Wanted& wanted, QString* why,
               const Options& options = Options()) {
        std::vector<QByteArray> words{QFile::encodeName(program)};
        for (const QString& arg : args)
            words.push_back(arg.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const QByteArray errors = QFile::encodeName(options.error_output);
        pid_ = ::fork();
        if (pid_ == 0) {
            // A group of its own: the waits below then see it and its
            // threads only, never another child of the test (a QProcess's).
            ::setpgid(0, 0);
            if (!errors.isEmpty()) {
                const int fd = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0 || ::dup2(fd, 2) < 0)
                    ::_exit(126);
            }
            if (options.no_exchange && !NoExchange())
                ::_exit(125);
            ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
            ::raise(SIGSTOP);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ < 0) {
            *why = QStringLiteral("cannot fork");
            return false;
        }
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) {
            *why = QStringLiteral("the program did not stop before it ran");
            return Ended();
        }
        ::ptrace(PTRACE_SETOPTIONS, pid_, nullptr,
                 reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_TRACECLONE |
                                         PTRACE_O_EXITKILL));
        held_ = pid_;
        return Follow(wanted, why);
    }

    // Lets it go on from the call it waits at up to the next call `wanted`
    // takes. False, with why, when it ended before.
    bool Resume(const Wanted& wanted, QString* why) { return Follow(wanted, why); }

    // Lets it run to its end, stopping nowhere; its exit status, or minus
    // the signal that ended it; -1000 when it had not ended after
    // timeout_ms (it is killed then).
    int RunToEnd(int timeout_ms = 60000) {
        QElapsedTimer clock;
        clock.start();
        Go(held_, 0);
        held_ = -1;
        while (pid_ > 0) {
            int status = 0;
            const pid_t who = ::waitpid(-pid_, &status, __WALL | WNOHANG);
            if (who == 0) {
                if (clock.elapsed() > timeout_ms) {
                    Kill();
                    return -1000;
                }
                Nap();
                continue;
            }
            if (who < 0)
                break;
            if (int end = 0; Ends(who, status, &end))
                return end;
            Go(who, Passed(status));
        }
        return -1000;
    }

    // The thread that waits at its call stays there; the program's other
    // threads run on, stopping nowhere, until done() or timeout_ms has
    // passed. Whether done() came. Only Kill or RunToEnd may follow.
    bool RunOthersUntil(const std::function<bool()>& done, int timeout_ms) {
        QElapsedTimer clock;
        clock.start();
        while (pid_ > 0 && clock.elapsed() < timeout_ms) {
            if (done())
                return true;
            int status = 0;
            const pid_t who = ::waitpid(-pid_, &status, __WALL | WNOHANG);
            if (who == 0) {
                Nap();
                continue;
            }
            if (who < 0)
                return false;
            if (int end = 0; Ends(who, status, &end))
                return done();
            Go(who, Passed(status));
        }
        return done();
    }

    // Kills it where it stands and waits until it is gone.
    void Kill() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        // Every traced thread is reaped before the leader is reported gone.
        int status = 0;
        for (pid_t who; (who = ::waitpid(-pid_, &status, __WALL)) > 0;)
            if (who == pid_ && (WIFEXITED(status) || WIFSIGNALED(status)))
                break;
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }
    // The call it waits at, and the new name of that rename.
    const Call& call() const { return call_; }
    const QString& target() const { return call_.path; }

private:
    static void Nap() {
        const timespec pause{0, 2 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }

    // In the child before it runs the program: renameat2 with
    // RENAME_EXCHANGE fails with EINVAL.
    static bool NoExchange() {
#if defined(__x86_64__)
        const __u32 arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
        const __u32 arch = AUDIT_ARCH_AARCH64;
#else
        return false;
#endif
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 3),
            // The flags' low word (little-endian).
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 4 * sizeof(__u64)),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }

    // Resumes a thread in a stop, stopping nowhere further.
    static void Go(pid_t who, int signal) {
        if (who > 0)
            ::ptrace(PTRACE_CONT, who, nullptr, reinterpret_cast<void*>(long(signal)));
    }

    // Whether that report was the program's end (its status in *end); a
    // thread that ended is only forgotten.
    bool Ends(pid_t who, int status, int* end) {
        if (!WIFEXITED(status) && !WIFSIGNALED(status))
            return false;
        if (who != pid_)
            return false;
        pid_ = -1;
        *end = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return true;
    }

    // The signal a stop is to pass on: the program's own ones, not ours.
    int Passed(int status) {
        if (!WIFSTOPPED(status))
            return 0;
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        if (signal == (SIGTRAP | 0x80) || (signal == SIGTRAP && event != 0))
            return 0;
        // A new thread's first stop.
        if (signal == SIGSTOP && event == 0)
            return 0;
        return signal;
    }

    bool Follow(const Wanted& wanted, QString* why) {
        // Every thread is followed: work done beside the window (a copy onto
        // a stick) renames on a thread of its own.
        pid_t who = held_;
        held_ = -1;
        long deliver = 0;
        bool resume = true;
        int status = 0;
        for (;;) {
            if (resume && ::ptrace(PTRACE_SYSCALL, who, nullptr, reinterpret_cast<void*>(deliver)) != 0 &&
                who == pid_) {
                *why = QStringLiteral("the program cannot be followed");
                return Ended();
            }
            deliver = 0;
            resume = true;
            who = ::waitpid(-pid_, &status, __WALL);
            if (who <= 0) {
                *why = QStringLiteral("the program cannot be followed");
                return Ended();
            }
            if (WIFEXITED(status) || WIFSIGNALED(status)) {
                if (who != pid_) {
                    // A thread that ended: nothing to resume.
                    resume = false;
                    continue;
                }
                pid_ = -1;
                *why = QStringLiteral("the program ended (%1) before it made such a call")
                           .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status));
                return false;
            }
            const int signal = WSTOPSIG(status);
            const int event = status >> 16;
            if (signal == SIGTRAP && (event == PTRACE_EVENT_EXEC || event == PTRACE_EVENT_CLONE))
                continue;
            if (signal == SIGSTOP && !seen_.contains(who) && who != pid_) {
                // A new thread's first stop, not the program's signal.
                seen_ << who;
                continue;
            }
            if (signal != (SIGTRAP | 0x80)) {
                deliver = signal;  // the program's own
                continue;
            }
            __ptrace_syscall_info info{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, who, reinterpret_cast<void*>(sizeof(info)), &info) <= 0 ||
                info.op != PTRACE_SYSCALL_INFO_ENTRY)
                continue;
            if (!Read(who, info, &call_))
                continue;
            // That thread stays stopped at its call; the others stop at
            // their next one, as nothing resumes them.
            if (wanted(call_)) {
                held_ = who;
                return true;
            }
        }
    }

    // The call that entry makes, if it is one of those watched.
    bool Read(pid_t who, const __ptrace_syscall_info& info, Call* call) const {
        const auto* a = info.entry.args;
        const auto at = [&](quint64 dir, quint64 name) {
            return At(who, int(qint64(dir)), ReadString(name));
        };
        const quint64 nr = info.entry.nr;
        *call = Call();
#ifdef SYS_rename
        if (nr == SYS_rename) {
            call->from = at(AT_FDCWD, a[0]);
            call->path = at(AT_FDCWD, a[1]);
            return true;
        }
#endif
#ifdef SYS_unlink
        if (nr == SYS_unlink || nr == SYS_rmdir) {
            call->kind = nr == SYS_unlink ? Call::kUnlink : Call::kRmdir;
            call->path = at(AT_FDCWD, a[0]);
            return true;
        }
#endif
        if (nr == SYS_renameat || nr == SYS_renameat2) {
            call->kind = nr == SYS_renameat2 && (a[4] & RENAME_EXCHANGE) ? Call::kExchange : Call::kRename;
            call->from = at(a[0], a[1]);
            call->path = at(a[2], a[3]);
            return true;
        }
        if (nr == SYS_pwrite64) {
            call->kind = Call::kWrite;
            call->path =
                QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(who).arg(qint64(a[0]))).symLinkTarget();
            return true;
        }
        if (nr == SYS_unlinkat) {
            call->kind = a[2] & AT_REMOVEDIR ? Call::kRmdir : Call::kUnlink;
            call->path = at(a[0], a[1]);
            return true;
        }
        return false;
    }

    // A name relative to a folder the program holds open, made whole.
    QString At(pid_t who, int dir, const QString& name) const {
        if (name.startsWith(QLatin1Char('/')))
            return name;
        const QString folder =
            dir == AT_FDCWD ? QFileInfo(QStringLiteral("/proc/%1/cwd").arg(who)).symLinkTarget()
                            : QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(who).arg(dir)).symLinkTarget();
        return folder + QLatin1Char('/') + name;
    }

    bool Ended() {
        Kill();
        return false;
    }

    QString ReadString(quint64 address) const {
        QFile memory(QStringLiteral("/proc/%1/mem").arg(pid_));
        if (!memory.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !memory.seek(qint64(address)))
            return QString();
        const QByteArray bytes = memory.read(4096);
        return QFile::decodeName(bytes.left(bytes.indexOf('\0')));
    }

    pid_t pid_ = -1;
    pid_t held_ = -1;  // the thread stopped at call_
    QList<pid_t> seen_;
    Call call_;
};

}  // namespace VlTest
