// libFuzzer target: the media report readers and the converter's status
// reader must take any text; what they return stays within its range.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "videoprobe.h"
#include "vtranscoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    if (Vl::Videozone::ParseBitRate(text) < 0)
        abort();
    Vl::Videozone::HasAudioSection(text);
    const QString digits = Vl::Videozone::ParseDimension(text);
    if (digits.contains(QLatin1Char(' ')))
        abort();
    if (Vl::Videozone::VTranscoder::ParseProgress(bytes) < -1)
        abort();
    return 0;
}
