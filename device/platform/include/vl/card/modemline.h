// The command port of a 3G modem. A simulated card's modem is a
// pseudo-terminal that vl-fakemodem links at the card path.
#pragma once

#include <string>

namespace Vl {
namespace Card {

class VModemLine {
public:
    virtual ~VModemLine() = default;
    // A non-blocking descriptor for the modem's port at card_path (e.g.
    // "/dev/ttyUSB3"), or -1 with errno set.
    virtual int Open(const std::string& card_path) = 0;
};

}  // namespace Card
}  // namespace Vl
