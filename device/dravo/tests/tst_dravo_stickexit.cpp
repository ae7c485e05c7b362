// The stick monitor's thread ends with the application: it reads the card
// root and the settings, which the process's static destructors free once
// main() has returned. A thread still scanning then reads freed memory.
// Exit status 0 when the thread has ended by the time the application is
// gone.
#include "vltestsupport.h"
#include "vappconfig.h"
#include "vmonitorusb.h"

#include "vl/card/commandrunner.h"
#include "vl/card/simdevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    VlTest::TempCardRoot root(QStringLiteral("Z6-0000000001"));
    if (!root.isValid())
        return 2;
    // Scans close together, so the thread is busy when the application ends.
    root.setSetting("usb_scan_ms", "1");
    root.activate();
    Vl::VMonitorUsb* monitor = nullptr;
    {
        QCoreApplication app(argc, argv);
        monitor = Vl::VMonitorUsb::instance();
        monitor->UseStick(std::make_unique<Vl::Card::VSimUsbStick>(), Vl::VAppConfig::instance(),
                          &Vl::Card::VCommandRunner::instance());
        QElapsedTimer waited;
        waited.start();
        while (!monitor->isRunning() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!monitor->isRunning()) {
            std::fprintf(stderr, "the monitor's thread did not start\n");
            return 2;
        }
    }
    if (monitor->isRunning()) {
        std::fprintf(stderr, "FAIL: the monitor's thread outlives the application\n");
        return 1;
    }
    std::printf("PASS: the monitor's thread ended with the application\n");
    return 0;
}
