/*
 * Cuts messages or plain runs of bytes off the front of a buffer; a call that finds too few bytes
 * takes nothing, so it can be repeated after the next Append().
 */
#include "messagestream.h"

#include "vl/wire/dravo.h"

namespace Vl {

bool VMessageStream::Next(QByteArray* message) {
    if (broken_ || buffer_.size() < 4)
        return false;
    uint32_t length = 0;
    Wire::DravoMessage::PeekLength(reinterpret_cast<const uint8_t*>(buffer_.constData()),
                                   size_t(buffer_.size()), &length);
    // Judged before waiting for the body, since a wild length might never fill up. Next() then
    // refuses until Clear().
    if (length < uint32_t(kMinMessage) || length > uint32_t(kMaxMessage)) {
        broken_ = true;
        return false;
    }
    if (uint32_t(buffer_.size()) < length)
        return false;
    *message = buffer_.left(int(length));
    buffer_.remove(0, int(length));
    return true;
}

bool VMessageStream::Take(int n, QByteArray* bytes) {
    if (buffer_.size() < n)
        return false;
    *bytes = buffer_.left(n);
    buffer_.remove(0, n);
    return true;
}

}  // namespace Vl
