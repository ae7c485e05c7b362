// The card's virtual terminals: the screen test takes a free one into
// graphics mode, so that no console text is drawn over its patterns, and
// gives it back when it ends. The platform object gives the console; only a
// real card's touches terminals.
#pragma once

namespace Vl {
namespace Card {

class VConsole {
public:
    virtual ~VConsole() = default;
    // Switches to a free terminal in graphics mode.
    virtual void Take() = 0;
    // Back to text mode and the terminal that was shown before.
    virtual void GiveBack() = 0;
    // True between a Take that got a terminal and its GiveBack.
    virtual bool Taken() const = 0;
};

}  // namespace Card
}  // namespace Vl
