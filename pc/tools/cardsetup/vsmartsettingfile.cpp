/*
 * Converts between the wizard's command table and the bytes of a setting file. Load checks a file
 * as a whole and then takes over selected keys, while Records lists the table's values together
 * with the luminance limit and gamma entries it works out, and Compose encodes that list. A
 * record's place in the file follows from its place in the list, so the order in Records has to
 * agree with the byte positions in the header.
 */
#include "vsmartsettingfile.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace SmartSettingFile {

using Vl::Wire::SettingRecord;

namespace {

// The largest file whose count still fits the header's 16 bits.
constexpr qint64 kMaxFileSize = qint64(Vl::Wire::kSettingHeaderLength) + 8 * 0xFFFF;

Vl::Luminance::LimitInputs LimitInputs(const VRefreshInput& in) {
    return Vl::Luminance::WizardInputs(in.t, in.w, in.h, in.s, in.n, in.extra, in.card_kind);
}

}  // namespace

bool ComputeRefresh(const VRefreshInput& in, quint32 luminance) {
    return Vl::Luminance::RefreshPasses(LimitInputs(in), luminance);
}

quint32 ComputeMaxLuminance(const VRefreshInput& in) {
    qDebug() << "t, w, h, s, n: " << in.t << in.w << in.h << in.s << in.n;
    return Vl::Luminance::MaxLuminance(LimitInputs(in));
}

// The screen size packs two 16-bit halves: 0x00400080 gives w = 128, or 64 when key 70 is 1. A
// clock index beyond the table gives period 0 instead of reading past its end. Key 18 counts from
// zero, so 7 means 8 bit planes.
VRefreshInput RefreshInput(const VCommandTable& table, unsigned card_kind) {
    VRefreshInput in;
    const quint32 clock = table.Value(12);
    in.t = clock <= kMaxClockIndex ? kClockTable[clock].period : 0;
    const quint32 size = table.Value(kScreenSize);
    in.w = table.Value(70) == 1 ? size >> 16 : size & 0xFFFF;
    in.h = table.Value(14) & 0xFF;
    in.s = table.Value(4);
    in.n = table.Value(18) + 1;
    in.extra = table.Value(74);
    in.card_kind = card_kind;
    return in;
}

quint32 LuminanceLimit(const VCommandTable& table, unsigned card_kind) {
    const quint32 limit = ComputeMaxLuminance(RefreshInput(table, card_kind));
    return limit == 0 || limit > kMaxLuminance ? 1 : limit;
}

// With a limit from LuminanceLimit, which is at least 1, the result lies between 1 and that limit:
// 500 under a limit of 300 gives 300, and 0 gives 1.
quint32 CurrentLuminance(const VCommandTable& table, quint32 limit) {
    quint32 value = table.Value(9);
    if (value == 0 || value > kMaxLuminance)
        value = 1;
    return std::min(value, limit);
}

// The input value i is in the upper 16 bits and the scaled output in the lower. Gamma is stored in
// tenths above 1, so 10 means 2.0. At depth 7, m and step are both 256: i = 128 gives trunc(256 *
// 0.252) = 64, times 256 is 0x4000, so the entry is 0x00804000.
quint32 GammaEntry(quint32 i, quint32 depth, quint32 gamma) {
    // Without this cap kMaxDepth - depth would wrap around, and the shift below would be
    // undefined.
    depth = std::min(depth, kMaxDepth);
    const double g = gamma / 10.0 + 1.0;
    const double m = std::ldexp(1.0, int(depth) + 1);
    const quint32 step = 1u << (kMaxDepth - depth);
    // At i = 255 the power is 1 and q would be m itself, which times step is 65536 and masks to 0.
    // Using m - 1 keeps the brightest entry at the top, 0xFF00 at depth 7.
    const double q = i == 255 ? std::trunc(m - 1) : std::trunc(m * std::pow(i / 255.0, g));
    return (i << 16) | ((quint32(q) * step) & 0xFFFF);
}

// Each row is key, value and offset. The offsets given for keys 35 to 37, 73 and 74 are their byte
// positions in the file: key 73 is at 2280 + 8 * 27 = 2496.
void InstallDefaults(VCommandTable* table) {
    static const quint32 kDefaults[][3] = {
        {18, 7, 0},      {255, 10, 0},  {11, 0, 0},    {12, 6, 0},    {kScreenSize, 0x00800080, 0},
        {9, 1, 0},       {254, 29, 0},  {253, 100, 0}, {26, 0, 0},    {27, 0, 0},
        {70, 0, 0},      {35, 0, 2200}, {36, 1, 2208}, {37, 1, 2216}, {73, 0, 2496},
        {74, 100, 2504}, {39, 0, 0},    {40, 6, 0},    {41, 43, 0},   {42, 43, 0},
        {43, 43, 0},     {44, 0, 0},    {45, 0, 0},
    };
    for (const auto& d : kDefaults)
        table->Add(d[0], d[1], d[2]);
}

LoadResult Load(const QByteArray& data, VCommandTable* table) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const size_t size = size_t(data.size());
    Vl::Wire::SettingFile file;
    // Every check comes before the first Add, so a refused file leaves the table untouched.
    if (qint64(size) > kMaxFileSize || !Vl::Wire::SettingFile::Decode(bytes, size, &file) ||
        !file.Consistent(size))
        return LoadResult::kRefused;
    for (const SettingRecord& r : file.records) {
        switch (r.key) {
        case 12:
        case 18:
            // Leaves only the switch: the table keeps the value it had, and the remaining records
            // are still read.
            if (r.value > kMaxClockIndex)
                break;
            table->Add(r.key, r.value, 0);
            break;
        case kScreenSize:
        case 9:
        case 11:
        case 26:
        case 27:
        case 70:
        case 253:
        case kLuminance:
        case 255:
            table->Add(r.key, r.value, 0);
            break;
        case 35:
        case 36:
        case 37:
            table->Add(r.key, r.value, kPassThroughAt + 8 * (r.key - 35));
            break;
        case 73:
        case 74:
            table->Add(r.key, r.value, kExtendedAt + 8 * (r.key - 46));
            break;
        default:
            // Keys 70, 73 and 74 have cases of their own above and do not get here. Key 41, for
            // example, gets offset 2224 + 8 * 2 = 2240.
            if (r.key >= 39 && r.key <= 45)
                table->Add(r.key, r.value, kTimingAt + 8 * (r.key - 39));
            else if (r.key >= 46 && r.key <= 88)
                table->Add(r.key, r.value, 0);
            // Page answers, gamma and points are asked or worked out again.
            break;
        }
    }
    return LoadResult::kLoaded;
}

LoadResult LoadFile(const QString& path, VCommandTable* table) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadResult::kUnreadable;
    // Checked before readAll so that an oversized file is not read into memory.
    if (file.size() > kMaxFileSize)
        return LoadResult::kRefused;
    return Load(file.readAll(), table);
}

std::vector<SettingRecord> Records(const VCommandTable& table, unsigned card_kind,
                                   const std::vector<SettingRecord>& points) {
    // The limit is worked out afresh from the table; a kLuminance value loaded from an earlier
    // file is not written back.
    const quint32 limit = LuminanceLimit(table, card_kind);
    const quint32 lines = table.Value(14) & 0xFF;
    const quint32 scan = table.Value(4);
    // Key 26 is written as 0 for more than 8 lines, a scan above 8, or scan 4 with key 5 at 0.
    // With 8 lines, scan 4 and key 5 at 1 it is kept. The table itself is not changed.
    const bool keep26 = !(lines > 8 || scan > 8 || (scan == 4 && table.Value(5) == 0));
    const bool keep27 = table.Value(22) != 1;
    const quint32 depth = table.Value(18);
    const quint32 gamma = table.Value(255);

    std::vector<SettingRecord> out;
    // 9 leading records, 256 gamma entries, 9 page records and 53 from the last loop make 327.
    out.reserve(327 + points.size());
    auto put = [&out, &table](quint32 key) { out.push_back({key, table.Value(key)}); };
    put(11);
    put(12);
    put(18);
    put(kScreenSize);
    out.push_back({9, CurrentLuminance(table, limit)});
    out.push_back({kLuminance, limit});
    out.push_back({26, keep26 ? table.Value(26) : 0});
    out.push_back({27, keep27 ? table.Value(27) : 0});
    put(255);
    for (quint32 i = 0; i < 256; ++i)
        out.push_back({kGammaKey, GammaEntry(i, depth, gamma)});
    // The order is positional, not numeric. The 265 records before these take 2120 bytes, which
    // with 8 bytes of header gives kPageRecordsAt, 2128.
    for (quint32 key : {5, 6, 7, 22, 4, 8, 14, 13, 38})
        put(key);
    // These 53 records run from 2200 to 2200 + 53 * 8 = 2624, where the points start. Adding or
    // dropping a key would shift every later record.
    for (quint32 key = 35; key <= 88; ++key)
        if (key != kVitrualPixels)  // among the page records
            put(key);
    out.insert(out.end(), points.begin(), points.end());
    return out;
}

QByteArray Compose(const VCommandTable& table, unsigned card_kind, const std::vector<SettingRecord>& points) {
    Vl::Wire::SettingFile file;
    file.records = Records(table, card_kind, points);
    const std::vector<uint8_t> bytes = file.Encode();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

}  // namespace SmartSettingFile
