// One card of the PC's device table, as the search or the relay server
// reported it.
#pragma once

#include "linkcore_global.h"

#include <QString>

struct LINKCORE_EXPORT VDeviceInfo {
    QString id;
    QString name;
    QString ip;        // where the answer came from; "" for relay entries
    QString port;      // the answer's UDP port in decimal; "" for relay entries
    QString local_ip;  // the PC address whose searcher heard the card
    QString mask;
    QString gateway;
    QString mac;
    char mac_raw[17] = {};
    quint32 live_count = 0;
    quint32 port_live_count = 0;
    quint32 width = 0;
    quint32 height = 0;
    quint32 light = 0;
    quint32 dravo = 0;  // player version bytes a, b, c, d in memory order
    quint32 fpga = 0;
    QString model;
    QString color;
    quint32 boot_screen_flag = 0;
    quint32 usb_size = 0;
    bool remote = false;

    // Player version packed for comparison (a.b.c.d, a in the top byte).
    quint32 DravoVersion() const;
    // Heard by the search on a local network. A card known only through the
    // relay server takes program sends alone: the relay carries no settings
    // session, no 3G session and no network query.
    bool OnLocalNetwork() const { return !ip.isEmpty() && !local_ip.isEmpty(); }
};

// Player versions from this one on are reached through the session service.
constexpr quint32 MultiplexVersion = 0x0100030A;
