#include "vcorefunctions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>

#include "vappconfig.h"

namespace Vl {

QString ExportFile(const QString& source, const QString& dir) {
    const QFileInfo info(source);
    if (source.isEmpty() || !info.isFile())
        return source;
    if (QDir(info.absolutePath()) == QDir(dir))
        return source;
    QDir().mkpath(dir);
    const QString target = VAppConfig::GetUniqueName(dir, info.fileName(), 0);
    if (!QFile::copy(source, target))
        return source;
    return target;
}

QTime UTC2Local(const QTime& utc, const QTimeZone& zone, const QDate& utc_date) {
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
    return Local2UTC(local, zone, QDateTime::currentDateTimeUtc().toTimeZone(zone).date());
}

}  // namespace Vl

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
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    for (const QString& part : name.split(QLatin1Char('.'))) {
        if (!label.match(part).hasMatch())
            return 2;
    }
    return 0;
}
