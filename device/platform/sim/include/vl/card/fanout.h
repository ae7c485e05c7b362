// A simulated kernel channel: every reader binds a Unix datagram socket in
// one folder under the card root, and a sender writes each message to all of
// them. The display tick and the link notifications of a simulated card
// travel this way.
#pragma once

#include <cstddef>
#include <string>

namespace Vl {
namespace Card {

class VDatagramFanout {
public:
    // card_dir: a card path such as "/run/vltick".
    explicit VDatagramFanout(std::string card_dir) : cardDir_(std::move(card_dir)) {}

    // A bound reader socket; -1 on failure.
    int Open();
    // Closes a reader and removes its socket file.
    void Close(int fd);
    // Hands data to every reader; the number reached.
    int Send(const void* data, size_t len);

private:
    // Resolved on every call: tests move the card root between cases.
    std::string Dir() const;

    std::string cardDir_;
    int counter_ = 0;
};

}  // namespace Card
}  // namespace Vl
