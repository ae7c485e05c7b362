// What drives the card's sensor board from outside: remote-control key
// presses and light readings. On a simulated card they go to the sensor
// library's socket under the card root; a card's own board has no such
// input, so there is only the simulated backend.
#pragma once

namespace Vl {
namespace Card {

class VSensorFeed {
public:
    virtual ~VSensorFeed() = default;
    // A remote key, code 1 to 26. False when the code is out of range or
    // nobody listens.
    virtual bool PressKey(int code) = 0;
    // A light reading, level 0 to 65535; false as above.
    virtual bool SetLuminance(int level) = 0;
};

// Feeds the sensor library of the current card root.
class VSimSensorFeed : public VSensorFeed {
public:
    bool PressKey(int code) override;
    bool SetLuminance(int level) override;
};

}  // namespace Card
}  // namespace Vl
