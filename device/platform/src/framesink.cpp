/*
 * Refuses to open fb0, because the window system draws it itself.
 */
#include "vl/card/framesink.h"

namespace Vl {
namespace Card {

bool VWindowSystemFrameSink::Open(std::string* error) {
    if (error)
        *error = "the window system draws fb0 itself";
    return false;
}

}  // namespace Card
}  // namespace Vl
