// libFuzzer target: the 3G service's byte handling without a modem thread.
// The first byte picks the direction: a session message from the PC (the
// request decoder and the text-message checks), or a modem reply (its
// replies cut from one read, its kind, a new-message index, and an answer
// record built and read back).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vl/wire/modem.h"

using namespace Vl::Wire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t* body = data + 1;
    const size_t len = size - 1;
    if (data[0] & 1) {
        std::string request;
        if (!DecodeModemRequest(body, len, &request))
            return 0;
        std::string number, text;
        if (SplitSmsRequest(request, &number, &text) && IsSafeSmsNumber(number) && IsSafeSmsText(text)) {
            // What passes the checks can only ever form one command line.
            const std::string line = AtSendTo(number) + text;
            if (line.find_first_of("\n\x1a\x1b") != std::string::npos ||
                number.find('"') != std::string::npos)
                abort();
        }
        return 0;
    }
    const std::string reply(reinterpret_cast<const char*>(body), len);
    // Every reply cut from a read is a non-empty piece of it.
    for (const std::string& part : ModemReplies(reply))
        if (part.empty() || reply.find(part) == std::string::npos)
            abort();
    ModemAnswer a;
    a.kind = ModemAnswerKind(reply);
    a.text = reply;
    NewMessageIndex(reply);
    const auto record = a.Encode();
    ModemAnswer back;
    if (!ModemAnswer::Decode(record.data(), record.size(), &back) || back.kind != a.kind ||
        back.text.size() > kModemAnswerTextLimit)
        abort();
    return 0;
}
