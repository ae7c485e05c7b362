// The command line of the 3G modem.
#pragma once

#include <string>

namespace Vl {
namespace Card {

class VModemLine {
public:
    virtual ~VModemLine() = default;
    // A descriptor for the modem's command port at path, or -1.
    virtual int Open(const std::string& path) = 0;
};

}  // namespace Card
}  // namespace Vl
