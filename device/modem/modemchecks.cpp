/*
 * Turns a modem's raw reply text into pass or fail, and builds the two tables that drive the
 * watchdog. Each table pairs a command with its tries and its reply test, in the order Check3G in
 * modemd.cpp runs them. The tests keep no state and search for a mark anywhere in the text.
 */
#include "modemchecks.h"

#include <cstdlib>
#include <cstring>

#include "vl/card/cardconfig.h"

using Vl::Card::VCardConfig;

namespace {

// The number behind mark, read as atoi does; false without the mark.
bool NumberAfter(const char* reply, const char* mark, int* value) {
    const char* at = std::strstr(reply, mark);
    if (!at)
        return false;
    *value = std::atoi(at + std::strlen(mark));
    return true;
}

}  // namespace

int ATE0_handle(const char* reply) { return std::strstr(reply, "OK") ? 1 : 0; }

int ATQSS_handle(const char* reply) { return std::strstr(reply, "#QSS: 0,1") ? 1 : 0; }

// atoi stops at the comma: "+CSQ: 7,99" gives 7 and fails, "+CSQ: 8,99" passes. 99 is refused
// although it is above 7.
int ATCSQ_handle(const char* reply) {
    int level = 0;
    return NumberAfter(reply, "+CSQ:", &level) && level > 7 && level != 99 ? 1 : 0;
}

int ZTE_SIMCardReady(const char* reply) { return std::strstr(reply, "CPIN: READY,") ? 1 : 0; }

// There is no upper bound here, so 99 passes, unlike in ATCSQ_handle.
int ZTE_SignalQuality(const char* reply) {
    int level = 0;
    return NumberAfter(reply, "+CSQ: ", &level) && level > 2 ? 1 : 0;
}

ModemModel FirstModel() {
    return {"first",
            VCardConfig::Get("modem_first_port", "/dev/ttyACM0"),
            {{"killall", "-9", "pppd"}, {"pppd", "call", "telit-wcdma"}},
            {{"\r\nAT#QSS?\r\n", 5, ATQSS_handle}, {"\r\nAT+CSQ\r\n", 90, ATCSQ_handle}}};
}

ModemModel SecondModel() {
    return {"second",
            VCardConfig::Get("modem_second_port", "/dev/ttyUSB0"),
            {{"killall", "-9", "pppd"}, {"pppd", "call", "zte-wcdma"}},
            {{"AT+CPIN?\r\n", 5, ZTE_SIMCardReady}, {"AT+CSQ\r\n", 90, ZTE_SignalQuality}}};
}
