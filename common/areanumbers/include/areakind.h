// The area kinds: the node type of each area (level 3) as the screen file
// stores it.
#pragma once

namespace Vl {
namespace Area {

enum Kind : int {
    kVideo = 0,
    kPicture = 1,
    kText = 2,
    kClock = 3,
    kTemperature = 4,
    kHumidity = 7,
    kSheet = 8,
};

}  // namespace Area
}  // namespace Vl
