// A program the test starts under ptrace, which runs until it is about to
// rename a file into place (a save's temporary file written, the rename not
// yet made) and then waits there, stopped, until the test kills it: the
// moment a writer that is killed leaves its temporary file behind. While it
// waits it holds whatever it held, as a process at work does. Every thread
// is watched; Linux only.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace VlTest {

class StoppedAtRename {
public:
    StoppedAtRename() = default;
    ~StoppedAtRename() { Kill(); }
    StoppedAtRename(const StoppedAtRename&) = delete;
    StoppedAtRename& operator=(const StoppedAtRename&) = delete;

    // Starts program with args and lets it run up to a rename whose new
    // name `wanted` takes. False, with why, when it ended before.
    bool Start(const QString& program, const QStringList& args,
               const std::function<bool(const QString&)>& wanted, QString* why) {
        std::vector<QByteArray> words{QFile::encodeName(program)};
        for (const QString& arg : args)
            words.push_back(arg.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // A group of its own: the waits below then see it and its
            // threads only, never another child of the test (a QProcess's).
            ::setpgid(0, 0);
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
        // Every thread is followed: work done beside the window (a copy onto
        // a stick) renames on a thread of its own.
        pid_t who = pid_;
        long deliver = 0;
        bool resume = true;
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
                *why = QStringLiteral("the program ended (%1) before it renamed such a file")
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
            quint64 name = 0;
#ifdef SYS_rename
            if (info.entry.nr == SYS_rename)
                name = info.entry.args[1];
#endif
            if (info.entry.nr == SYS_renameat || info.entry.nr == SYS_renameat2)
                name = info.entry.args[3];
            if (name == 0)
                continue;
            target_ = ReadString(name);
            // That thread stays stopped at its rename; the others stop at
            // their next call, as nothing resumes them.
            if (wanted(target_))
                return true;
        }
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

    // The new name of the rename it waits at.
    const QString& target() const { return target_; }

private:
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
    QList<pid_t> seen_;
    QString target_;
};

}  // namespace VlTest
