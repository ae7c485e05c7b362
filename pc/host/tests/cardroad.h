// The editor's tests against a card of the server kit: the PC's device
// link is pointed at the card's ports and its device table hears the
// card's own search answer, as the search would.
#pragma once

#include <QByteArray>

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

}  // namespace CardRoad
