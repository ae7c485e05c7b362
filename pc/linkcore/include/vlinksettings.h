// Ports, addresses and periods of the device link. The defaults are those of
// a real PC on a real network; tools and tests change them through the
// environment (read once, on first use) or through the setters, before the
// device search is started.
//
//   VL_LINK_SEARCH_PORT       local UDP port of the search        (8877)
//   VL_LINK_CARD_PORT         the card's UDP search port           (8878)
//   VL_LINK_SESSION_PORT      the card's session service port      (8870)
//   VL_LINK_DIRECT_PORT       old cards' direct transfer port      (8878)
//   VL_LINK_SETTINGS_PORT     old cards' direct settings port      (8879)
//   VL_LINK_TEST_PORT         the card's screen-test port          (8875)
//   VL_LINK_BROADCAST         where the search is broadcast        (255.255.255.255)
//   VL_LINK_FAST_MS / VL_LINK_SLOW_MS   search periods             (100 / 2000)
//   VL_LINK_AGE_FIRST_MS / VL_LINK_AGE_MS   ageing ticks           (2000 / 6000)
//   VL_LINK_SCAN_MS           adapter rescan period                (6000)
//   VL_LINK_TIMEOUT_MS        longest pause of a busy card: a transfer's
//                             send/receive time-out                (30000)
//   VL_LINK_DISK_RATE         bytes a second the slowest card disk stores,
//                             for the waits on what a card writes  (262144)
//   VL_LINK_RETRY_MS          wait before connecting again after a refusal (1000)
//   VL_LINK_RELAY_TIMEOUT_MS  how long a command through the relay server
//                             waits for its answer before the send gives up (60000)
//   VL_LINK_ADAPTERS          "ip/mask[,ip/mask...]": use these addresses
//                             instead of the machine's adapters
#pragma once

#include "linkcore_global.h"

#include <QString>

struct LINKCORE_EXPORT VLinkSettings {
    quint16 search_port = 8877;
    quint16 card_port = 8878;
    quint16 session_port = 8870;
    quint16 direct_port = 8878;
    quint16 settings_port = 8879;
    quint16 test_port = 8875;
    QString broadcast = QStringLiteral("255.255.255.255");
    int fast_ms = 100;
    int slow_ms = 2000;
    int age_first_ms = 2000;
    int age_ms = 6000;
    int scan_ms = 6000;
    int timeout_ms = 30000;
    int retry_ms = 1000;
    int relay_timeout_ms = 60000;
    int disk_rate = 256 * 1024;
    QString adapters;

    // How long a card may take to answer once it has bytes to put on its
    // disk: its longest pause and the time the slowest disk takes for them.
    int DiskWaitMs(qint64 bytes) const;

    // The process's settings (from the environment on first use).
    static VLinkSettings& Get();
    // Re-reads the environment over the defaults.
    static void Reload();
};
