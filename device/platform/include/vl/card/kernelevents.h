// Kernel notifications the server watches: network link changes. A real
// card reads them from route netlink; a simulated one from a channel that
// vl-linksim writes (the host's own links are none of its business). Either
// way one read gives the route netlink messages of one notification.
#pragma once

#include <cstddef>

namespace Vl {
namespace Card {

class VKernelEvents {
public:
    virtual ~VKernelEvents() = default;
    // A descriptor the loop can wait on and read, or -1.
    virtual int Open() = 0;
    virtual void Close(int fd) = 0;
};

}  // namespace Card
}  // namespace Vl
