/*
 * Helpers for waiting while events run, copying files between folders, converting times of day
 * between UTC and a zone, and sorting address texts. Both exports end in CopyWhole; the one with a
 * VFilesMoved record keeps the first error and the missing files there, so a caller can go through
 * many files and look once at the end.
 */
#include "vcorefunctions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>

#include "vappconfig.h"
#include "vl/file/vwholefile.h"
#include "vl/pc/pcnodeplugin.h"

namespace Vl {

void WaitForEvents(int ms, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait to look at the clock; it bounds how late `done` is seen.
    QTimer tick;
    tick.start(5);
    // The clock is asked first: with ms at 0 or below, no event runs and done is not called.
    while (clock.elapsed() < ms && !done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Returns the path to use from now on: the copy, or the source itself when there is nothing to
// copy or the copy failed. Only error tells a failure apart.
QString ExportFile(const QString& source, const QString& dir, QString* error) {
    const QFileInfo info(source);
    if (source.isEmpty() || !info.isFile())
        return source;
    // A file already in the folder is used in place, not copied beside itself.
    if (QDir(info.absolutePath()) == QDir(dir))
        return source;
    QDir().mkpath(dir);
    const QString target = VAppConfig::GetUniqueName(dir, info.fileName(), 0);
    QString why;
    if (!CopyWhole(source, target, &why)) {
        if (error)
            *error = why;
        return source;
    }
    return target;
}

QString ExportFile(const QString& source, const QString& dir, VFilesMoved* moved) {
    // After one failed copy the later calls copy nothing; a missing file is only noted and does
    // not stop the rest.
    if (!moved->error.isEmpty())
        return source;
    if (!source.isEmpty() && !QFileInfo(source).isFile()) {
        moved->missing << source;
        return source;
    }
    return ExportFile(source, dir, &moved->error);
}

QString ImportedName(const QString& dir, const QString& name, VFilesMoved* moved) {
    const QString file = QFileInfo(name).fileName();
    if (file.isEmpty())
        return QString();
    // Joined as it stands, so dir must end with a separator: "x/" and "a/b.png" give "x/b.png". A
    // missing file is noted, yet its path is still returned.
    const QString path = dir + file;
    if (!QFileInfo(path).isFile())
        moved->missing << path;
    return path;
}

bool CopyWhole(const QString& source, const QString& target, QString* error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(source, in.errorString());
        return false;
    }
    VWholeFile out(target);
    const auto fail = [&out, &target, error] {
        *error = QStringLiteral("%1: %2").arg(target, out.Reason());
        return false;
    };
    if (!out.Open())
        return fail();
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0) {
            *error = QStringLiteral("%1: %2").arg(source, in.errorString());
            return false;
        }
        if (got == 0)
            break;
        if (!out.Write(QByteArray::fromRawData(block.constData(), int(got))))
            return fail();
    }
    // A failed commit counts as a failed copy, even though each block was written.
    return out.Commit() || fail();
}

QTime UTC2Local(const QTime& utc, const QTimeZone& zone, const QDate& utc_date) {
    // The date picks the zone's offset for that day, and a change of day is dropped: 23:30 UTC at
    // two hours ahead gives 01:30.
    return QDateTime(utc_date, utc, Qt::UTC).toTimeZone(zone).time();
}

QTime Local2UTC(const QTime& local, const QTimeZone& zone, const QDate& local_date) {
    return QDateTime(local_date, local, zone).toUTC().time();
}

QTime UTC2Local(const QTime& utc) {
    return UTC2Local(utc, QTimeZone::systemTimeZone(), QDateTime::currentDateTimeUtc().date());
}

QTime Local2UTC(const QTime& local) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The zone's own date, which near midnight differs from the UTC one.
    return Local2UTC(local, zone, QDateTime::currentDateTimeUtc().toTimeZone(zone).date());
}

}  // namespace Vl

// Returns 1 for four dotted numbers up to 255, 0 for a host name and 2 for neither.
int IsValidIP(QString& text) {
    if (text.isEmpty())
        return 2;
    static const QRegularExpression dotted(QStringLiteral("^[0-9.]+$"));
    if (dotted.match(text).hasMatch()) {
        const QStringList parts = text.split(QLatin1Char('.'));
        if (parts.size() != 4)
            return 2;
        for (const QString& part : parts) {
            bool ok = false;
            const int value = part.toInt(&ok);
            if (part.isEmpty() || part.size() > 3 || !ok || value > 255)
                return 2;
        }
        return 1;
    }
    // Host names: dot-separated labels of letters, digits and hyphens, no
    // label longer than 63 or starting or ending with a hyphen.
    if (text.size() > 253)
        return 2;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    QString name = text;
    // One closing dot is allowed; an empty label elsewhere, as in "a..b", fails the pattern.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    for (const QString& part : name.split(QLatin1Char('.'))) {
        if (!label.match(part).hasMatch())
            return 2;
    }
    return 0;
}
