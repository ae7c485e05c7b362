/*
 * Small helpers for a fleet run: an address prefix, regex matching, two statistics and figures
 * read from /proc.
 */
#include "fleetfigures.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <unistd.h>

namespace VlTest {

// Process id 4321 gives 4321 % 20 = 1 and 216 % 254 = 216, hence "127.231.217"; ids 5080 apart
// share a network.
QString FleetNetwork() {
    const int pid = int(::getpid());
    return QStringLiteral("127.%1.%2").arg(230 + pid % 20).arg(1 + (pid / 20) % 254);
}

QList<QRegularExpressionMatch> AllMatches(const QString& pattern, const QString& text) {
    QList<QRegularExpressionMatch> all;
    for (auto it = QRegularExpression(pattern).globalMatch(text); it.hasNext();)
        all << it.next();
    return all;
}

// Sorts its own copy, so the caller's order stays; 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double Median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Max(const QList<double>& values) {
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Yields -1 when the file cannot be opened or has no VmHWM line.
long long PeakRssKib() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const auto m =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+)")).match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

LoadSample LoadSample::Now() {
    QFile f(QStringLiteral("/proc/loadavg"));
    LoadSample s;
    if (f.open(QIODevice::ReadOnly))
        s.text = QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
    return s;
}

}  // namespace VlTest
