// libFuzzer target: datagrams reaching one row's channel of the network
// dialog, after the status query and a set request. Only this card's whole
// status answer, echo or refusal may report, each at most once per datagram.
#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "setfixedip.h"
#include "vdevicedirectory.h"
#include "vl/time/vclock.h"
#include "vl/wire/search.h"

namespace {

const char kId[] = "Z6-0000000001";

// The input's bytes with, when the first byte asks, this card's id put
// where a status answer (41 bytes) or an echo (49) or refusal (53) keeps it.
QByteArray Datagram(const uint8_t* data, size_t size) {
    if (size == 0)
        return QByteArray();
    const uint8_t mode = data[0];
    QByteArray d(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const int at = (mode & 2) ? 35 : 27;  // behind the header and five fields, or three
    if ((mode & 1) && d.size() >= at + 13)
        std::memcpy(d.data() + at, kId, 13);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // The device table's settings store goes to a folder of this run.
    static const bool folder = [] {
        char dir[] = "/tmp/fuzz-setdeviceip.XXXXXX";
        return mkdtemp(dir) && qputenv("VL_APP_DIR", dir);
    }();
    static QCoreApplication app(argc, argv);
    (void)folder;
    static Vl::VManualClock clock;
    static VDeviceDirectory directory;

    clock.Advance(0);  // the clock forgets the timers of the last run's channel
    const QByteArray datagram = Datagram(data, size);
    Vl::VSetDeviceIP channel(&directory, &clock);
    int reports = 0;
    QObject::connect(&channel, &Vl::VSetDeviceIP::DHCPStatus, [&](bool, int) { ++reports; });
    QObject::connect(&channel, &Vl::VSetDeviceIP::SetFixedIPStatus, [&](bool) { ++reports; });
    QObject::connect(&channel, &Vl::VSetDeviceIP::SetFixedIPFailed, [&](int) { ++reports; });
    // The card is not in the table: nothing is sent, the id is kept.
    channel.SetStaticAddress(QString::fromLatin1(kId), QStringLiteral("10.0.0.2"),
                             QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"), 12000);
    channel.DisposeReply(datagram);
    if (reports > 1)
        abort();
    if (reports == 1 && datagram.size() != int(Vl::Wire::kDeviceStatusAnswerLength) &&
        datagram.size() != int(Vl::Wire::kUpdateLocalIPLength) &&
        datagram.size() != int(Vl::Wire::kUpdateLocalIPFailedLength))
        abort();
    return 0;
}
