// The editor's tests against a card of the server kit: the PC's device
// link is pointed at the card's ports and its device table hears the
// card's own search answer, as the search would.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

#include <vector>

#include "serverkit.h"
#include "vlinksettings.h"
#include "vsearchpools.h"

namespace CardRoad {

inline void HearCard(ServerKit* kit) {
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = kit->udpPort();
    s.session_port = kit->tcpPort();
    const std::vector<uint8_t> answer = kit->search().Encode();
    VSearchPools::GetInstance()->RecvPacket(
        QByteArray(reinterpret_cast<const char*>(answer.data()), int(answer.size())),
        kit->address().toString(), kit->address().toString(), QString::number(kit->udpPort()));
}

// Starts the kit's card as it plays: its server with the device plug-ins,
// the display tick and the player, logged in. False when one does not.
inline bool StartPlaying(ServerKit* kit, VlTest::Child* ticks, VlTest::Child* dravo) {
    kit->root().setSetting("server_address", kit->address().toString());
    kit->root().setSetting("device_plugin_dir", qEnvironmentVariable("VL_DEVICE_PLUGIN_DIR"));
    if (!kit->start())
        return false;
    const QProcessEnvironment env = VlTest::cardEnvironment(kit->root().path());
    return ticks->start(VlTest::binary("vl-ticksim"), {"--card-root", kit->root().path(), "--hz", "30"},
                        env) &&
           dravo->start(VlTest::binary("dravo"), {}, env) &&
           dravo->waitForOutput("Login server success", 10000);
}

// The arguments of a vleditor --batch that sends project to the kit's card
// (searched at its own address), the editor's folder being app.
inline QStringList BatchArguments(ServerKit* kit, const QString& project, const QString& app, int search_ms,
                                  int timeout_ms) {
    const QString pc = kit->address().toString();
    return {"--batch",
            "--project",
            project,
            "--output",
            app,
            "--cards",
            kCardId,
            "--search-ms",
            QString::number(search_ms),
            "--timeout-ms",
            QString::number(timeout_ms),
            "--adapters",
            pc + "/255.0.0.0",
            "--broadcast",
            pc,
            "--search-port",
            QString::number(VlTest::freePort(kit->address())),
            "--card-port",
            QString::number(kit->udpPort()),
            "--session-port",
            QString::number(kit->tcpPort()),
            "--search-address",
            pc + ":" + QString::number(kit->udpPort())};
}

}  // namespace CardRoad
