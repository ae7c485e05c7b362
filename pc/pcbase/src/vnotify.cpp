/*
 * Gives callers one shared VNotify, created on the first instance() call.
 */
#include "vnotify.h"

namespace Vl {

VNotify::VNotify() {}

VNotify* VNotify::instance() {
    static VNotify* notify = new VNotify;
    return notify;
}

}  // namespace Vl
