/*
 * Builds and reads the messages that carry work to a modem and answers back, and makes sense of
 * the text a modem prints. A request is a 4-byte total length followed by text, while an SMS
 * request is a fixed-size block whose text packs number and message around a '$'. Raw modem output
 * goes through ModemReplies, which cuts it into separate replies, and ModemAnswerKind can then
 * classify a reply before it travels in a ModemAnswer. No function keeps state between calls.
 */
#include "vl/wire/modem.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

const char kAtEchoOff[] = "\r\nATE0\r\n";
const char kAtNewMessageMode[] = "AT+CNMI=1,1,2\r\n";
const char kAtSimStatus[] = "\r\nAT+CPIN?\r\n";
const char kAtSignal[] = "\r\nAT+CSQ\r\n";
const char kAtRegistration[] = "\r\nAT+CREG?\r\n";
const char kAtOwnNumber[] = "AT+CNUM\r\n";
const char kAtDeleteAll[] = "AT+CMGD=1, 4\r\n";
const char kAtTextMode[] = "\r\nAT+CMGF=1\r\n";

// The length counts its own four bytes, so the two characters "AT" give a total of 6.
std::vector<uint8_t> EncodeModemRequest(const std::string& text) {
    std::vector<uint8_t> out(4 + text.size());
    PutU32(out.data(), uint32_t(out.size()));
    std::memcpy(out.data() + 4, text.data(), text.size());
    return out;
}

std::vector<uint8_t> EncodeModemSmsRequest(const std::string& number, const std::string& text) {
    const std::string body = "3" + number + "$" + text;
    // One byte more than the body is asked for, so that a zero from the zero-filled block can
    // follow it. A body that does not fit gives an empty vector, never a cut message.
    if (body.size() + 1 > kModemSmsFieldLength)
        return {};
    std::vector<uint8_t> out(kModemSmsRequestLength, 0);
    PutU32(out.data(), uint32_t(kModemSmsRequestLength));
    std::memcpy(out.data() + 4, body.data(), body.size());
    return out;
}

bool DecodeModemRequest(const uint8_t* data, size_t len, std::string* text) {
    if (len < 4)
        return false;
    size_t total = GetU32(data);
    if (total < 4)
        return false;
    // A total beyond the received bytes is cut to them, so a short read still decodes: total 20
    // with len 10 leaves at most 6 bytes of text.
    if (total > len)
        total = len;
    *text = GetText(data + 4, total - 4);
    return true;
}

// Undoes the body made by EncodeModemSmsRequest: "3123$hi" gives number "123" and text "hi". The
// first '$' divides, so later ones stay in the text.
bool SplitSmsRequest(const std::string& request, std::string* number, std::string* text) {
    const size_t dollar = request.find('$');
    if (request.empty() || dollar == std::string::npos)
        return false;
    *number = request.substr(1, dollar - 1);
    *text = request.substr(dollar + 1);
    return true;
}

bool IsSafeSmsNumber(const std::string& number) {
    // A leading '+' does not count as a digit, so an empty string and a lone "+" both have zero
    // digits and fail.
    size_t start = !number.empty() && number[0] == '+' ? 1 : 0;
    const size_t digits = number.size() - start;
    if (digits < 1 || digits > kModemSmsNumberDigits)
        return false;
    for (size_t i = start; i < number.size(); ++i)
        if (number[i] < '0' || number[i] > '9')
            return false;
    return true;
}

// Accepts printable ASCII without the double quote. The control range holds CR, Ctrl-Z and ESC,
// which a modem acts on while it takes message text. Empty text passes.
bool IsSafeSmsText(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E || c == '"')
            return false;
    return true;
}

std::array<uint8_t, kModemAnswerLength> ModemAnswer::Encode() const {
    std::array<uint8_t, kModemAnswerLength> out{};
    // Longer text is cut without notice; shorter text is followed by zeros from the initialised
    // array.
    const size_t n = text.size() < kModemAnswerTextLimit ? text.size() : kModemAnswerTextLimit;
    PutU32(&out[0], uint32_t(n));
    PutU32(&out[4], kind);
    std::memcpy(&out[8], text.data(), n);
    return out;
}

bool ModemAnswer::Decode(const uint8_t* data, size_t len, ModemAnswer* out) {
    if (len < kModemAnswerLength)
        return false;
    size_t n = GetU32(data);
    if (n > kModemAnswerTextLimit)
        n = kModemAnswerTextLimit;
    out->kind = GetU32(data + 4);
    out->text = GetText(data + 8, n);
    return true;
}

uint32_t ModemAnswerKind(const std::string& reply) {
    static const struct {
        const char* mark;
        uint32_t kind;
    } kMarks[] = {
        {"+CPIN", k3GSimStatus}, {"+CSQ", k3GSignal},  {"+CREG", k3GRegistration},
        {"+CNUM", k3GSimNumber}, {"ERROR", k3GFailed}, {"OK", k3GSucceeded},
    };
    // Table order decides when several marks occur: "+CSQ: 20,99" followed by "OK" holds two marks
    // and counts as k3GSignal. "+CME ERROR: 10" matches through "ERROR".
    for (const auto& m : kMarks)
        if (reply.find(m.mark) != std::string::npos)
            return m.kind;
    return k3GMessage;
}

namespace {

bool IsFinalResult(const std::string& line) {
    return line == "OK" || line == "ERROR" || line.rfind("+CME ERROR", 0) == 0 ||
           line.rfind("+CMS ERROR", 0) == 0;
}

}  // namespace

// Lines collect into one part until a final result closes it, so "+CSQ: 20,99", a blank line and
// "OK" come back as one string with the line breaks inside. Lines starting with +CMTI or +CMGR,
// and the message body after a +CMGR, become parts of their own.
std::vector<std::string> ModemReplies(const std::string& text) {
    std::vector<std::string> parts;
    size_t partBegin = std::string::npos, partEnd = 0;
    auto flush = [&] {
        if (partBegin != std::string::npos)
            parts.push_back(text.substr(partBegin, partEnd - partBegin));
        partBegin = std::string::npos;
    };
    bool bodyNext = false;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        const std::string line = text.substr(at, end - at);
        if (!line.empty()) {
            const bool alone = line.rfind("+CMTI", 0) == 0 || line.rfind("+CMGR", 0) == 0;
            // A body line is kept apart so that its words cannot merge with the "OK" behind it. A
            // final result right after +CMGR means there was no body.
            if (alone || (bodyNext && !IsFinalResult(line))) {
                flush();
                parts.push_back(line);
                bodyNext = line.rfind("+CMGR", 0) == 0;
            } else {
                bodyNext = false;
                if (partBegin == std::string::npos)
                    partBegin = at;
                partEnd = end;
                if (IsFinalResult(line))
                    flush();
            }
        }
        // Steps over one CR or LF; the pair yields an empty line, which is dropped above.
        at = end + 1;
    }
    // Output that ends without a final result is still returned as a last part.
    flush();
    return parts;
}

const ModemOperator& ModemOperatorAt(int index) {
    static const ModemOperator kTable[kModemOperatorCount] = {
        {"10086", "CXGLL"},
        {"10010", "CXLL"},
        {"10001", "1081"},
    };
    return kTable[index < 0 || index >= kModemOperatorCount ? 0 : index];
}

// The number is not escaped, so it must hold no quote; IsSafeSmsNumber lets through digits after
// an optional '+' and nothing else.
std::string AtSendTo(const std::string& number) { return "AT+CMGS=\"" + number + "\"\r"; }

std::string AtReadMessage(int index) { return "AT+CMGR=" + std::to_string(index) + "\r\n"; }

int NewMessageIndex(const std::string& reply) {
    const size_t at = reply.find("+CMTI");
    if (at == std::string::npos)
        return -1;
    const size_t comma = reply.find(',', at);
    if (comma == std::string::npos)
        return -1;
    // Five characters bound the value to 99999, and atoi stops at the first non-digit: +CMTI:
    // "SM",3 gives 3.
    const std::string digits = reply.substr(comma + 1, 5);
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0])))
        return -1;
    return std::atoi(digits.c_str());
}

std::string AtFramedLine(const std::string& word) { return "\r\n" + word + "\r\n"; }

}  // namespace Wire
}  // namespace Vl
