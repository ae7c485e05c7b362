// libFuzzer target: any bytes read as a brightness file (from a stick or the
// network), then the schedule loaded, run round a whole day in minutes and
// stored back. Nothing may crash, and every percent that comes out is one
// the file holds.
#include "brightschedule.h"
#include "fuzzcheck.h"
#include "vnode.h"
#include "vxmldataaccess.h"

#include <QByteArray>
#include <QtGlobal>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using FuzzCheck::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCheck::Silence();
    // The first four bytes choose the time zone and the percent stored back.
    int32_t zone = 0;
    int32_t percent = 0;
    if (size >= 8) {
        std::memcpy(&zone, data, 4);
        std::memcpy(&percent, data + 4, 4);
        data += 8;
        size -= 8;
    }
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    Vl::VXmlDataAccess access;
    std::unique_ptr<Vl::VNode> file(access.ReadNode(bytes, nullptr));
    if (!file)
        return 0;

    QSet<int> held;
    for (const char* key : {"bs_default_brightness", "bs_custom_brightness_1", "bs_custom_brightness_2",
                            "bs_custom_brightness_3"})
        held.insert(file->GetAttributeToInt(QLatin1String(key)));

    Vl::VBrightSchedule schedule;
    const auto first = schedule.Load(file.get(), zone, QTime(12, 0));
    if (first && !held.contains(*first))
        Fail("load sent a percent the file does not hold", *first);
    for (int minute = 0; minute <= 24 * 60; ++minute) {
        const auto p = schedule.Check(QTime(0, 0).addSecs(minute * 60), minute % 97 == 0);
        if (p && !held.contains(*p))
            Fail("table sent a percent the file does not hold", *p);
        if (schedule.current() < -1 || schedule.current() >= Vl::VBrightSchedule::kEntries)
            Fail("current entry out of range", schedule.current());
    }
    schedule.Store(file.get(), percent, zone);
    QByteArray out;
    access.WriteNode(file.get(), out);

    const int up = Vl::VBrightSchedule::StepUp(percent);
    const int down = Vl::VBrightSchedule::StepDown(percent);
    if (up > 100 || down < 30)
        Fail("step out of range", percent);
    const int sensed = Vl::VBrightSchedule::FromSensor(uint32_t(percent));
    if (sensed < 30 || sensed > 100)
        Fail("sensor percent out of range", sensed);
    return 0;
}
