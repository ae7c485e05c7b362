// Any bytes as an earlier setting file: the reader takes what it may, and
// the writer's luminance limit and gamma table, worked out from it, stay in
// range; what the writer makes of it reads back.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "vsmartsettingfile.h"

namespace File = SmartSettingFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VCommandTable table;
    File::InstallDefaults(&table);
    // The page answers, as a run records them.
    table.Add(14, 0x10101010, 2176);
    table.Add(4, size > 0 ? 1u + data[0] % 16u : 2u, 2160);
    table.Add(22, 0, 2152);
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const File::LoadResult result = File::Load(bytes, &table);
    if (result == File::LoadResult::kRefused && table.Value(12) != 6)
        std::abort();  // a refused file must change nothing
    for (unsigned kind : {0u, 9u}) {
        const quint32 limit = File::LuminanceLimit(table, kind);
        if (limit < 1 || limit > File::kMaxLuminance)
            std::abort();
        if (File::CurrentLuminance(table, limit) > limit)
            std::abort();
    }
    for (quint32 i = 0; i < 256; ++i)
        if (File::GammaEntry(i, table.Value(18), table.Value(255)) >> 16 != i)
            std::abort();
    std::vector<Vl::Wire::SettingRecord> points;
    for (quint32 i = 0; i < 256; ++i)
        points.push_back({File::kPointKey, i << 16 | i});
    const QByteArray written = File::Compose(table, 0, points);
    if (written.size() != int(File::kPointsAt + 8 * points.size()))
        std::abort();
    VCommandTable again;
    File::InstallDefaults(&again);
    if (File::Load(written, &again) != File::LoadResult::kLoaded || again.Value(12) != table.Value(12) ||
        again.Value(255) != table.Value(255))
        std::abort();
    return 0;
}
