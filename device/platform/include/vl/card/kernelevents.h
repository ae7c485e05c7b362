// Kernel notifications the server watches (network links for now).
#pragma once

namespace Vl {
namespace Card {

class VKernelEvents {
public:
    virtual ~VKernelEvents() = default;
    // A descriptor the loop can wait on, or -1.
    virtual int Open() = 0;
    // Takes one notification off fd; -2 when there is nothing to act on.
    virtual int Read(int fd) = 0;
};

}  // namespace Card
}  // namespace Vl
