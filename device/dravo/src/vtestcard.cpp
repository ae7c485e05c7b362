/*
 * Makes the shared hand-over object on first use and keeps it.
 */
#include "vtestcard.h"

namespace Vl {

VTestcard* VTestcard::instance() {
    static VTestcard* card = new VTestcard;
    return card;
}

}  // namespace Vl
