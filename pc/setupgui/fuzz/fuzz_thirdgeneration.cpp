// libFuzzer target: answer records as the 3G dialog reads them, cut into
// pieces the input decides, each turned into the dialog's log line.
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "thirdgeneration.h"
#include "vl/wire/modem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (size - at >= Vl::Wire::kModemAnswerLength) {
        Vl::Wire::ModemAnswer a;
        Vl::Wire::ModemAnswer::Decode(data + at, Vl::Wire::kModemAnswerLength, &a);
        const QString text = QString::fromLatin1(a.text.data(), int(a.text.size()));
        Vl::ThirdGeneration::AnswerLine(a.kind, text);
        at += Vl::Wire::kModemAnswerLength;
    }
    // Short inputs still reach the text handling directly.
    const QString rest = QString::fromLatin1(reinterpret_cast<const char*>(data + at), int(size - at));
    for (uint32_t kind = 8; kind <= 14; ++kind)
        Vl::ThirdGeneration::AnswerLine(kind, rest);
    return 0;
}
