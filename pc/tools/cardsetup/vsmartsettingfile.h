// The smart-setting file: the defaults a run starts from, the reader that
// seeds a run from an earlier file, the records the writer lays out, and the
// brightest luminance the module can show without flicker.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "cardsetup_global.h"
#include "vcommandtable.h"
#include "vl/luminance/luminancelimit.h"
#include "vl/wire/setting.h"

namespace SmartSettingFile {

// Byte positions of the records the writer places by key.
constexpr quint32 kPageRecordsAt = 2128;
constexpr quint32 kPassThroughAt = 2200;  // keys 35, 36, 37
constexpr quint32 kTimingAt = 2224;       // keys 39 to 45
constexpr quint32 kExtendedAt = 2280;     // keys 46 to 88
constexpr quint32 kPointsAt = 2624;       // point records (key 16)
constexpr quint32 kPointKey = 16;
constexpr quint32 kGammaKey = 19;
constexpr int kMaxTableSide = 64;
// Indexes of the clock table and bit depths above this are not the card's.
constexpr quint32 kMaxClockIndex = 15;
constexpr quint32 kMaxDepth = 15;
constexpr quint32 kMaxLuminance = 1000;

using VClockEntry = Vl::Luminance::ClockEntry;
using Vl::Luminance::kClockTable;

// What a refresh test is worked out from.
struct VRefreshInput {
    quint32 t = 0;      // clock period of key 12
    quint32 w = 0;      // screen width, or height when key 70 is 1
    quint32 h = 0;      // lines driven by one RGB data
    quint32 s = 0;      // scan
    quint32 n = 0;      // bit planes
    quint32 extra = 0;  // key 74: time added to each plane, in units of 8
    unsigned card_kind = 0;
};

CARDSETUP_EXPORT bool ComputeRefresh(const VRefreshInput& in, quint32 luminance);
// The largest luminance 1..1000 that passes, 0 when even 1 fails.
CARDSETUP_EXPORT quint32 ComputeMaxLuminance(const VRefreshInput& in);
// The inputs as the table holds them.
CARDSETUP_EXPORT VRefreshInput RefreshInput(const VCommandTable& table, unsigned card_kind);
// The limit the writer records: the search's result, 1 for 0 or above 1000.
CARDSETUP_EXPORT quint32 LuminanceLimit(const VCommandTable& table, unsigned card_kind);
// The current luminance recorded: key 9 (1 for 0 or above 1000), at most limit.
CARDSETUP_EXPORT quint32 CurrentLuminance(const VCommandTable& table, quint32 limit);

// Gamma entry i (0..255) for bit depth key 18 and gamma key 255.
CARDSETUP_EXPORT quint32 GammaEntry(quint32 i, quint32 depth, quint32 gamma);

// The values every run starts from (existing entries are overwritten).
CARDSETUP_EXPORT void InstallDefaults(VCommandTable* table);

enum class LoadResult { kLoaded, kUnreadable, kRefused };
// Takes the loadable keys of an earlier file into the table. A file whose
// header does not describe its own size is refused whole; a clock index or a
// bit depth the card has no table for is skipped.
CARDSETUP_EXPORT LoadResult Load(const QByteArray& data, VCommandTable* table);
CARDSETUP_EXPORT LoadResult LoadFile(const QString& path, VCommandTable* table);

// Every record of a file written from the table, in file order; points are
// the traced cells' records.
CARDSETUP_EXPORT std::vector<Vl::Wire::SettingRecord> Records(
    const VCommandTable& table, unsigned card_kind, const std::vector<Vl::Wire::SettingRecord>& points);
CARDSETUP_EXPORT QByteArray Compose(const VCommandTable& table, unsigned card_kind,
                                    const std::vector<Vl::Wire::SettingRecord>& points);

}  // namespace SmartSettingFile
