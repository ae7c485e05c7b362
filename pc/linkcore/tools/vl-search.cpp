// Prints the device table as it fills: one line per change, then the table.
//
//   vl-search [--seconds N] [--count N] [--add ip:port]...
// --count N ends the search once N cards are listed and prints how long it
// took. The search uses the link settings of the environment (VL_LINK_*).
#include "vsearchpools.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariant>
#include <cstdio>

// Keeps the table locked for the whole walk, because the entries are pointers that the running
// search could otherwise change or drop. The version is one number with a byte per part:
// 0x01000310 prints as 1.0.3.16.
static void PrintTable() {
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    for (const VDeviceInfo* e : *pools->GetDeviceTable()) {
        printf("  %s \"%s\" ip %s port %s via %s model %s %ux%u version %u.%u.%u.%u%s\n", qPrintable(e->id),
               qPrintable(e->name), qPrintable(e->ip), qPrintable(e->port), qPrintable(e->local_ip),
               qPrintable(e->model), e->width, e->height, e->DravoVersion() >> 24,
               (e->DravoVersion() >> 16) & 0xFF, (e->DravoVersion() >> 8) & 0xFF, e->DravoVersion() & 0xFF,
               e->remote ? " relay" : "");
    }
    pools->UnLockDeviceTable();
    fflush(stdout);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption seconds_option("seconds", "Search this long, then print the table and end.",
                                            "N");
    const QCommandLineOption count_option("count", "End once N cards are listed.", "N");
    const QCommandLineOption add_option("add", "Also search this card address (repeatable).", "ip:port");
    parser.addOptions({seconds_option, count_option, add_option});
    // parse() only reports errors, where process() would print and exit by itself; this way the
    // usage text and exit status 2 stay in the program's hands.
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        fprintf(stderr, "usage: vl-search [--seconds N] [--count N] [--add ip:port]...\n");
        return 2;
    }
    // A missing or non-numeric value becomes 0, which switches that limit off. With both at 0 the
    // search runs until it is interrupted.
    const int seconds = parser.value(seconds_option).toInt();
    const int count = parser.value(count_option).toInt();
    VSearchPools* pools = VSearchPools::GetInstance();
    for (const QString& address : parser.values(add_option)) {
        const QStringList ipport = address.split(QLatin1Char(':'));
        pools->AddSpecifyIPAndPort(ipport.value(0), ipport.value(1));
    }
    QElapsedTimer started;
    started.start();
    // Connected before start() so that no early card is missed. The queued call runs in the main
    // thread and outside the emitting call, so it can take the table lock itself. The table may
    // have moved on by then and list more than the line just printed.
    QObject::connect(
        pools, &VSearchPools::DeviceStatusInfo, &app,
        [&](QString id, QString name, int status) {
            if (status == 0)
                return;
            printf("%s %s \"%s\"\n", status == 1 ? "found" : "gone", qPrintable(id), qPrintable(name));
            PrintTable();
            pools->LockDeviceTable();
            const int listed = pools->GetDeviceTable()->size();
            pools->UnLockDeviceTable();
            // Calls already queued can still run after quit(), and the property keeps them from
            // printing the summary twice.
            if (count > 0 && listed >= count && !app.property("done").toBool()) {
                app.setProperty("done", true);
                printf("%d cards listed in %lld ms\n", listed, started.elapsed());
                fflush(stdout);
                app.quit();
            }
        },
        Qt::QueuedConnection);
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    pools->start();
    const int rc = app.exec();
    VSearchPools::Shutdown();
    return rc;
}
