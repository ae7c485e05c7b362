// ModemProtocol: the 3G session (sub-type 4) between the PC's 3G dialog and
// the card, and the AT command lines the card and the modem tools write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vl {
namespace Wire {

// Request kinds (PC to card) and answer kinds (card to PC) share one numbering.
enum T3GCMDTYPE : uint32_t {
    k3GStatus = 1,
    k3GOperatorQuery = 2,
    k3GSendSms = 3,
    k3GReadSms = 4,
    k3GOwnNumber = 5,
    k3GDeleteSms = 6,
    k3GSimStatus = 8,
    k3GSignal = 9,
    k3GRegistration = 10,
    k3GSimNumber = 11,
    k3GMessage = 12,
    k3GFailed = 13,
    k3GSucceeded = 14,
};

constexpr size_t kModemAnswerLength = 1024;
constexpr size_t kModemAnswerTextLimit = kModemAnswerLength - 8;
// The dialog's text-message request: u32 length, then this fixed field.
constexpr size_t kModemSmsFieldLength = 512;
constexpr size_t kModemSmsRequestLength = 4 + kModemSmsFieldLength;
// What the card sends as one text message.
constexpr size_t kModemSmsTextLimit = 24;
constexpr size_t kModemSmsNumberDigits = 20;

// {u32 total length, text}.
std::vector<uint8_t> EncodeModemRequest(const std::string& text);
// {u32 516, "3" number "$" text NUL, zero padding}; empty when the request
// does not fit its field.
std::vector<uint8_t> EncodeModemSmsRequest(const std::string& number, const std::string& text);
// The request text: from byte 4 up to a NUL or the total length (bounded by
// len). False when the length word is missing or below 4.
bool DecodeModemRequest(const uint8_t* data, size_t len, std::string* text);

// A kind-3 request's text split at its first "$". False without a "$".
bool SplitSmsRequest(const std::string& request, std::string* number, std::string* text);
// An optional "+" and 1 to 20 digits.
bool IsSafeSmsNumber(const std::string& number);
// Printable ASCII without the double quote: nothing that could end the AT
// command's quoted number, end the message (Ctrl-Z) or cancel it (ESC).
bool IsSafeSmsText(const std::string& text);

struct ModemAnswer {
    uint32_t kind = 0;
    std::string text;  // at most kModemAnswerTextLimit bytes go out

    std::array<uint8_t, kModemAnswerLength> Encode() const;
    // The text runs to its length word or its first NUL, whichever is first.
    static bool Decode(const uint8_t* data, size_t len, ModemAnswer* out);
};

// The answer kind of a modem reply: the first of "+CPIN", "+CSQ", "+CREG",
// "+CNUM", "ERROR", "OK" found in it, else k3GMessage.
uint32_t ModemAnswerKind(const std::string& reply);

// One read from the modem line can hold several replies when the card reads
// late (the three status commands are written at once). Cut it into the
// replies a slow read would have seen: each information response with its
// final "OK" or "ERROR", a "+CMTI" notice alone, and a "+CMGR" header apart
// from the message body line after it. Each part keeps its own bytes; text
// holding one reply comes back whole.
std::vector<std::string> ModemReplies(const std::string& text);

// Operator table: service number and balance-query text by index 0..2.
struct ModemOperator {
    const char* number;
    const char* query;
};
constexpr int kModemOperatorCount = 3;
const ModemOperator& ModemOperatorAt(int index);

// AT command lines.
extern const char kAtEchoOff[];         // "\r\nATE0\r\n"
extern const char kAtNewMessageMode[];  // "AT+CNMI=1,1,2\r\n"
extern const char kAtSimStatus[];       // "\r\nAT+CPIN?\r\n"
extern const char kAtSignal[];          // "\r\nAT+CSQ\r\n"
extern const char kAtRegistration[];    // "\r\nAT+CREG?\r\n"
extern const char kAtOwnNumber[];       // "AT+CNUM\r\n"
extern const char kAtDeleteAll[];       // "AT+CMGD=1, 4\r\n"
extern const char kAtTextMode[];        // "\r\nAT+CMGF=1\r\n"
constexpr char kAtEndOfMessage = 0x1A;
std::string AtSendTo(const std::string& number);  // AT+CMGS="number"\r
std::string AtReadMessage(int index);             // AT+CMGR=index\r\n
// The storage index of a "+CMTI" notice: up to five characters after its
// first ",", read as a decimal number; -1 when there is none.
int NewMessageIndex(const std::string& reply);

// A console word as a command line: "\r\n" word "\r\n".
std::string AtFramedLine(const std::string& word);

}  // namespace Wire
}  // namespace Vl
