// What a stand-in program leaves running after it ended: whether a process
// it started still runs, and the clean-up of one that a failed check left
// behind (only a process that still runs the stand-in's own command line
// is signalled, never one that took its number since).
#pragma once

#include <signal.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace VlTest {

// True while the process runs (a zombie has ended).
inline bool ProcessRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold spaces.
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// cmdline: the arguments, each ended by a 0 byte, as /proc shows them.
inline void KillLeftover(qint64 pid, const QByteArray& cmdline) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (ProcessRuns(pid) && file.open(QIODevice::ReadOnly) && file.readAll() == cmdline)
        ::kill(pid_t(pid), SIGKILL);
}

// The command line of "sleep 300", the stand-ins' helper that outlives them.
inline QByteArray SleeperCmdline() {
    return QByteArray(
        "sleep\0"
        "300\0",
        10);
}

}  // namespace VlTest
