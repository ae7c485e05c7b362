// What a stand-in program leaves running after it ended: whether a process
// it started still runs, and the clean-up of one that a failed check left
// behind (only a process that still runs the stand-in's own command line
// is signalled, never one that took its number since). And the age of a
// file left behind.
#pragma once

#include <signal.h>
#include <time.h>
#include <utime.h>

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

// Makes the file or folder at path look last written `seconds` ago: what a
// writer killed that long ago left.
inline bool SetAge(const QString& path, int seconds) {
    const time_t then = ::time(nullptr) - seconds;
    const utimbuf times{then, then};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

}  // namespace VlTest
