// Helper of bench/usb_firmware.sh: one firmware upload through the PC's
// upgrade session, or the card's two digests over a file, each timed here so
// that process start-up does not count.
//
//   vl-fwbench upload ADDRESS PORT ARCHIVE  -> "upload SECONDS ok|failed MESSAGE"
//   vl-fwbench digest FILE                  -> "md5 SECONDS HEX" and "crc32 SECONDS HEX"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

#include "vfwupdate.h"
#include "vl/wire/upgrade.h"
#include "vmd5.h"

namespace {

int Upload(const QString& address, int port, const QString& archive) {
    VFwupdate session;
    session.SetDeviceId(QStringLiteral("bench"));
    session.SetMultiplex(true, true);
    session.SetDeviceAddress(address, address, port);
    session.SetPackagePath(archive);
    QElapsedTimer timer;
    bool ok = false;
    QObject::connect(&session, &VFwupdate::Result, qApp, [&](QString, bool done, QString message) {
        printf("upload %.3f %s %s\n", timer.nsecsElapsed() / 1e9, done ? "ok" : "failed",
               qPrintable(message));
        ok = done;
        qApp->quit();
    });
    timer.start();
    session.start();
    qApp->exec();
    // The session then waits to be asked for its test connection.
    session.quit();
    session.wait();
    return ok ? 0 : 1;
}

int Digest(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    VMD5 md5;
    const char* text = md5.digestFile(QFile::encodeName(path).constData());
    printf("md5 %.3f %s\n", timer.nsecsElapsed() / 1e9, text ? text : "-");
    QFile f(path);
    if (!text || !f.open(QIODevice::ReadOnly))
        return 1;
    timer.restart();
    uint32_t crc = 0;
    for (QByteArray block; !(block = f.read(1 << 16)).isEmpty();)
        crc = Vl::Wire::Crc32(crc, reinterpret_cast<const uint8_t*>(block.constData()), size_t(block.size()));
    printf("crc32 %.3f %08x\n", timer.nsecsElapsed() / 1e9, crc);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "upload")
        return Upload(args[2], args[3].toInt(), args[4]);
    if (args.size() == 3 && args[1] == "digest")
        return Digest(args[2]);
    fprintf(stderr, "usage: %s upload ADDRESS PORT ARCHIVE | digest FILE\n", argv[0]);
    return 2;
}
