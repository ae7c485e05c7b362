// A file system of a test's own that really fails: a tmpfs of a few
// hundred kilobytes mounted on a folder, which the test fills up (writes
// then end in ENOSPC), leaves room for only a few more entries (ENOSPC
// while bytes are free, as on a stick whose folders' entries take room of
// their own) or turns read-only (EROFS, which binds root too, unlike a
// folder's mode bits). Tests that use it are registered with
// vl_add_test(... MOUNT_NS): they run in a mount namespace of their own
// (cmake/own-mounts; inside a user namespace of their own where the runner
// may not mount), so nothing they mount outlives them, even when they crash. Where no such
// namespace can be made, Mount says why and the test skips; the reason also
// goes to the runner's report (VL_SMALLFS_REPORT), which fails the test
// where the failure tests must run (CI).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

namespace VlTest {

class SmallFs {
public:
    SmallFs() = default;
    SmallFs(const SmallFs&) = delete;
    SmallFs& operator=(const SmallFs&) = delete;
    ~SmallFs() { Unmount(); }

    // Mounts a tmpfs of `bytes` on `dir` (made if missing).
    bool Mount(const QString& dir, qint64 bytes, QString* why = nullptr) {
        Unmount();
        QDir().mkpath(dir);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        // Outside a namespace of its own a mount would outlive a crash.
        const char* no_namespace = getenv("VL_SMALLFS_NO_NS");
        if (no_namespace && *no_namespace)
            return Refused(QStringLiteral("cannot mount a tmpfs on %1: no mount namespace of its own (%2)")
                               .arg(dir, QString::fromLocal8Bit(no_namespace)),
                           why);
        if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) != 0)
            return Refused(QStringLiteral("cannot mount a tmpfs on %1: %2")
                               .arg(dir, QString::fromLocal8Bit(strerror(errno))),
                           why);
        dir_ = dir;
        return true;
    }

    // Mounts over a folder that holds files already, with a copy of them;
    // the folder itself is moved aside to `dir`.made.
    bool MountOver(const QString& dir, qint64 bytes, QString* why = nullptr) {
        const QString made = dir + QStringLiteral(".made");
        if (::rename(QFile::encodeName(dir).constData(), QFile::encodeName(made).constData()) != 0)
            return Refused(
                QStringLiteral("cannot move %1 aside: %2").arg(dir, QString::fromLocal8Bit(strerror(errno))),
                why);
        if (!Mount(dir, bytes, why))
            return false;
        if (QProcess::execute(QStringLiteral("cp"),
                              {QStringLiteral("-a"), made + QStringLiteral("/."), dir}) != 0)
            return Refused(QStringLiteral("cannot copy %1 onto its small file system").arg(made), why);
        return true;
    }

    // Takes every free byte but `leave` with a filler file; false if the
    // file system did not end in ENOSPC.
    bool Fill(qint64 leave = 0) {
        QFile filler(dir_ + QStringLiteral("/.filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        if (leave > 0)
            filler.resize(qMax<qint64>(0, filler.size() - leave));
        return true;
    }

    // Gives the filler's bytes back.
    void Unfill() { QFile::remove(dir_ + QStringLiteral("/.filler")); }

    // Lets `leave` more files or folders be made, whatever bytes are free.
    bool LimitEntries(qint64 leave) {
        struct statvfs now;
        if (dir_.isEmpty() || ::statvfs(QFile::encodeName(dir_).constData(), &now) != 0)
            return false;
        const QByteArray options =
            "nr_inodes=" + QByteArray::number(qint64(now.f_files - now.f_ffree) + leave);
        return ::mount(nullptr, QFile::encodeName(dir_).constData(), nullptr, MS_REMOUNT,
                       options.constData()) == 0;
    }

    bool ReadOnly() { return Remount(MS_RDONLY); }
    bool ReadWrite() { return Remount(0); }

    // The file system also at `at` (made if missing), as a desktop mounts a
    // stick: Pull takes it away from there as a stick pulled out does, its
    // files kept, and Plug puts it back.
    bool ShowAt(const QString& at) {
        QDir().mkpath(at);
        at_ = at;
        return Plug();
    }
    bool Pull() { return !at_.isEmpty() && ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH) == 0; }
    bool Plug() {
        return !dir_.isEmpty() && !at_.isEmpty() &&
               ::mount(QFile::encodeName(dir_).constData(), QFile::encodeName(at_).constData(), nullptr,
                       MS_BIND, nullptr) == 0;
    }

    void Unmount() {
        if (!at_.isEmpty())
            ::umount2(QFile::encodeName(at_).constData(), MNT_DETACH);
        at_.clear();
        if (dir_.isEmpty())
            return;
        ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
        dir_.clear();
    }

    const QString& dir() const { return dir_; }

private:
    // The test skips on false; the runner hears why (one line each), so
    // that no way of not mounting passes where the failure tests must run.
    static bool Refused(const QString& reason, QString* why) {
        if (why)
            *why = reason;
        const char* report = getenv("VL_SMALLFS_REPORT");
        if (report && *report) {
            const int fd = ::open(report, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const QByteArray line = reason.toLocal8Bit() + '\n';
                const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
                (void)written;
                ::close(fd);
            }
        }
        return false;
    }

    bool Remount(unsigned long flags) {
        if (dir_.isEmpty())
            return false;
        return ::mount(nullptr, QFile::encodeName(dir_).constData(), nullptr, MS_REMOUNT | flags, nullptr) ==
               0;
    }

    QString dir_;
    QString at_;
};

}  // namespace VlTest
