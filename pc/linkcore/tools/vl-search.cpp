// Prints the device table as it fills: one line per change, then the table.
//
//   vl-search [--seconds N] [--count N] [--add ip:port]...
// --count N ends the search once N cards are listed and prints how long it
// took. The search uses the link settings of the environment (VL_LINK_*).
#include "vsearchpools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariant>
#include <cstdio>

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
    const QStringList args = app.arguments();
    int seconds = 0;
    int count = 0;
    VSearchPools* pools = VSearchPools::GetInstance();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
            seconds = args[++i].toInt();
        } else if (args[i] == QLatin1String("--count") && i + 1 < args.size()) {
            count = args[++i].toInt();
        } else if (args[i] == QLatin1String("--add") && i + 1 < args.size()) {
            const QStringList ipport = args[++i].split(QLatin1Char(':'));
            pools->AddSpecifyIPAndPort(ipport.value(0), ipport.value(1));
        } else {
            fprintf(stderr, "usage: vl-search [--seconds N] [--count N] [--add ip:port]...\n");
            return 2;
        }
    }
    QElapsedTimer started;
    started.start();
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
