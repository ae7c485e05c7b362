// Where the player's window has to be copied for the screen to show it.
//
// On a real card the window system draws straight into "/dev/fb0", so no
// copies are wanted. A simulated card's sink (vl/card/simdevices.h) takes
// copies into its file-backed fb0.
#pragma once

#include "vl/card/framebuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Vl {
namespace Card {

class VFrameSink {
public:
    virtual ~VFrameSink() = default;

    // False when the window reaches the screen without copies.
    virtual bool TakesCopies() const = 0;
    // Opens the target; false (and *error) when it cannot be used.
    virtual bool Open(std::string* error = nullptr) = 0;
    virtual bool IsOpen() const = 0;
    virtual const FbGeometry& geometry() const = 0;
    // Start of line y of the open target (geometry().line_length bytes).
    virtual uint8_t* Line(int y) = 0;
};

// The window system owns fb0: nothing to copy.
class VWindowSystemFrameSink : public VFrameSink {
public:
    bool TakesCopies() const override { return false; }
    bool Open(std::string* error = nullptr) override;
    bool IsOpen() const override { return false; }
    const FbGeometry& geometry() const override { return geometry_; }
    uint8_t* Line(int) override { return nullptr; }

private:
    FbGeometry geometry_;
};

}  // namespace Card
}  // namespace Vl
