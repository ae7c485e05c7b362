// The byte stream from the control server cut into whole messages by their
// length words. A read may end inside a message or hold several of them.
#pragma once

#include <QByteArray>

namespace Vl {

class VMessageStream {
public:
    // The longest message the server sends is 16 bytes; anything claiming
    // more than this cannot be a message of the link.
    static constexpr int kMaxMessage = 1024;
    static constexpr int kMinMessage = 12;

    void Append(const char* data, int len) { buffer_.append(data, len); }
    // Takes the next whole message off the front. False when none is complete
    // yet, or when the stream is broken (see broken()).
    bool Next(QByteArray* message);
    // Takes n bytes off the front (the session's log-in answer, which has
    // no length word of a message). False while fewer have arrived.
    bool Take(int n, QByteArray* bytes);
    // A length word outside kMinMessage..kMaxMessage: the stream cannot be
    // followed any more.
    bool broken() const { return broken_; }
    void Clear() {
        buffer_.clear();
        broken_ = false;
    }
    int pending() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    bool broken_ = false;
};

}  // namespace Vl
