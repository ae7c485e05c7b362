// What the fleet runs share: a /24 of loopback addresses of their own, and
// the figures they print.
#pragma once

#include <QList>
#include <QRegularExpressionMatch>
#include <QString>

namespace VlTest {

// "127.a.b" with a in 230..249, away from the per-process addresses of the
// other tests (their first byte stays low), chosen by process id.
QString FleetNetwork();

// Every match of pattern in text, in order.
QList<QRegularExpressionMatch> AllMatches(const QString& pattern, const QString& text);

double Median(QList<double> values);
double Max(const QList<double>& values);
// This process's peak resident memory.
long long PeakRssKib();

// The machine's load averages, as /proc/loadavg gives them.
struct LoadSample {
    QString text;
    static LoadSample Now();
};

}  // namespace VlTest
