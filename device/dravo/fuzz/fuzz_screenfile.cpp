// libFuzzer target: a screen file as the player takes it (from a send or a
// stick) at any instant: the reader, then the time switch and every
// program's day rule and daily period. The first 8 bytes are the instant,
// the rest is the file. An open period must close within a day.
#include "fuzzcheck.h"
#include "programschedule.h"
#include "vnode.h"
#include "vxmldataaccess.h"

#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using FuzzCheck::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCheck::Silence();
    if (size < 8)
        return 0;
    uint64_t raw;
    std::memcpy(&raw, data, sizeof raw);
    // Any instant of the card's clock, 1970 to 2099.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(raw % 4102444800000ULL), Qt::UTC);
    QByteArray bytes(reinterpret_cast<const char*>(data + 8), int(size - 8));

    Vl::VXmlDataAccess reader;
    std::unique_ptr<Vl::VNode> screen(reader.ReadNode(bytes, nullptr));
    // The player drops a file that broke off.
    if (!screen || !reader.ReadComplete())
        return 0;

    const int zone = screen->GetAttributeToInt(QStringLiteral("TimeZone"));
    Vl::TimeSwitchPeriod periods[Vl::VProgramSchedule::kPeriods];
    const bool open = Vl::VProgramSchedule::LoadTimeSwitch(*screen, zone, periods);
    bool any = false;
    const QTime t = now.time().addSecs(zone % (24 * 60 * 60));
    for (const Vl::TimeSwitchPeriod& p : periods) {
        any = any || p.enabled;
        if (!Vl::VProgramSchedule::PeriodOpen(p, t))
            continue;
        const int left = Vl::VProgramSchedule::SecondsToClose(p, t);
        if (left < 0 || left > 24 * 60 * 60)
            Fail("an open period closes outside the day", left);
    }
    if (open == any)
        Fail("the switch's start disagrees with its periods", int(open));
    for (const Vl::VNode* program : screen->children())
        Vl::VProgramSchedule::ProgramDue(*program, now, zone);
    return 0;
}
