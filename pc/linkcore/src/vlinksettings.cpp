/*
 * Holds the ports, intervals and time-outs of the card link as one shared object, built from its
 * defaults and overridden by VL_LINK_ environment variables. Get reads the environment on its
 * first call; Reload reads it again into the same object, so references taken earlier see the new
 * values.
 */
#include "vlinksettings.h"

#include <limits>

namespace {

int EnvInt(const char* name, int def) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    // A variable that is unset or no number keeps the default.
    return ok ? v : def;
}

VLinkSettings FromEnvironment() {
    VLinkSettings s;
    s.search_port = quint16(EnvInt("VL_LINK_SEARCH_PORT", s.search_port));
    s.card_port = quint16(EnvInt("VL_LINK_CARD_PORT", s.card_port));
    s.session_port = quint16(EnvInt("VL_LINK_SESSION_PORT", s.session_port));
    s.direct_port = quint16(EnvInt("VL_LINK_DIRECT_PORT", s.direct_port));
    s.settings_port = quint16(EnvInt("VL_LINK_SETTINGS_PORT", s.settings_port));
    s.test_port = quint16(EnvInt("VL_LINK_TEST_PORT", s.test_port));
    // Tested for being set, so an empty value replaces the default too.
    if (qEnvironmentVariableIsSet("VL_LINK_BROADCAST"))
        s.broadcast = qEnvironmentVariable("VL_LINK_BROADCAST");
    s.fast_ms = EnvInt("VL_LINK_FAST_MS", s.fast_ms);
    s.slow_ms = EnvInt("VL_LINK_SLOW_MS", s.slow_ms);
    s.age_first_ms = EnvInt("VL_LINK_AGE_FIRST_MS", s.age_first_ms);
    s.age_ms = EnvInt("VL_LINK_AGE_MS", s.age_ms);
    s.scan_ms = EnvInt("VL_LINK_SCAN_MS", s.scan_ms);
    s.timeout_ms = EnvInt("VL_LINK_TIMEOUT_MS", s.timeout_ms);
    s.retry_ms = EnvInt("VL_LINK_RETRY_MS", s.retry_ms);
    s.relay_timeout_ms = EnvInt("VL_LINK_RELAY_TIMEOUT_MS", s.relay_timeout_ms);
    s.disk_rate = EnvInt("VL_LINK_DISK_RATE", s.disk_rate);
    s.adapters = qEnvironmentVariable("VL_LINK_ADAPTERS");
    return s;
}

}  // namespace

VLinkSettings& VLinkSettings::Get() {
    static VLinkSettings settings = FromEnvironment();
    return settings;
}

void VLinkSettings::Reload() { Get() = FromEnvironment(); }

int VLinkSettings::DiskWaitMs(qint64 bytes) const {
    // At least 1, as it is a divisor below.
    const qint64 rate = qMax(1, disk_rate);
    // Whole seconds and the remainder are counted apart so that part seconds are kept: timeout_ms
    // 5000, disk_rate 1000000 and 2500000 bytes give 5000 + 2000 + 500 = 7500.
    const qint64 ms = qint64(qMax(0, timeout_ms)) + qMax<qint64>(0, bytes) / rate * 1000 +
                      qMax<qint64>(0, bytes) % rate * 1000 / rate;
    return int(qMin<qint64>(ms, std::numeric_limits<int>::max()));
}
