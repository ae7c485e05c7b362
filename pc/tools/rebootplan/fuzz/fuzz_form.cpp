// Any 21 bytes read back from a card: the form shows every field in range
// and writes a record the card accepts unchanged.
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>

#include <cstdlib>

#include "vdevicedirectory.h"
#include "vrebootplan.h"

// Runs each input through one dialog kept across calls, so widget state from earlier inputs
// carries over; a failed check aborts, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static because QApplication refers to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "fuzz_rebootplan_form";
    static char* argv[] = {name, nullptr};
    // The platform variable must be set before the application is built, and the application
    // before any widget.
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    static VDeviceDirectory directory;
    static VRebootplan* dialog = new VRebootplan(&directory, nullptr);
    (void)app;
    Vl::Wire::VRebootSession s;
    if (!Vl::Wire::VRebootSession::Decode(data, size, &s))
        return 0;
    dialog->MemoryToUI(&s);
    Vl::Wire::VRebootSession out;
    dialog->UIToMemory(&out);
    // Only bits 1 to 7 may be set in week_mask: 0x82 passes, 0x01 aborts.
    const bool ok = out.enable <= 1 && out.zone_index < VRebootplan::kZoneRows &&
                    out.zone_offset == VRebootplan::GetTimeZoneCorrection(out.zone_index) && out.hour <= 23 &&
                    out.minute <= 59 && out.second <= 59 && out.reserved == 0 && out.plan_type <= 1 &&
                    out.day_interval >= 1 && out.day_interval <= 62 && (out.week_mask & ~0xFEu) == 0;
    if (!ok)
        std::abort();
    return 0;
}
