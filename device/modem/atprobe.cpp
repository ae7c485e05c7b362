// atprobe [--card-root R]
// Sends one "AT" to the modem on "/dev/ttyACM0" and logs what has come back
// by the time it asks, without waiting for an answer.
#include <QCoreApplication>
#include <QSerialPort>
#include <QtDebug>

#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"

namespace {

const char kUsage[] =
    "usage: atprobe [--card-root DIR]\n"
    "Sends one AT to the modem on /dev/ttyACM0 and logs what has come back.\n"
    "  --card-root DIR  the folder that holds the whole card (default: /)\n"
    "  --help           print this and end\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, nullptr, true}))
        return *end;
    Vl::Card::VCardRoot::ParseArgs(argc, argv);
    QCoreApplication app(argc, argv);
    QSerialPort port(QString::fromStdString(Vl::Card::VCardRoot::Path("/dev/ttyACM0")));
    port.setBaudRate(QSerialPort::Baud115200);
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.setParity(QSerialPort::NoParity);
    port.setDataBits(QSerialPort::Data8);
    port.setStopBits(QSerialPort::OneStop);
    // Qt's serial port has no unbuffered mode; nothing is read before asking.
    const bool open = port.open(QIODevice::ReadWrite);
    qDebug("is open: %d", int(open));
    if (!open)
        qDebug("%s", qPrintable(port.errorString()));
    if (!open)
        return 0;
    port.write("\r\nAT\r\n");
    port.waitForBytesWritten(500);
    port.waitForReadyRead(0);  // takes what is there, waits for nothing
    const qint64 numBytes = port.bytesAvailable();
    const QByteArray got = port.read(qMin<qint64>(numBytes, 1024));
    // The bytes as they came, zero bytes and all, not up to the first zero.
    qDebug("read buf = [%s], numBytes = [%d], i = [%d]\n", got.constData(), int(numBytes), int(got.size()));
    port.close();
    return 0;
}
