#include "vanswerassembler.h"

#include <vl/wire/bytes.h>

void VAnswerAssembler::Start(Kind kind) {
    kind_ = kind;
    state_ = kNeedMore;
    buffer_.clear();
    answer_.clear();
}

VAnswerAssembler::State VAnswerAssembler::Feed(const char* data, int n) {
    if (n <= 0)
        return state_;
    if (kind_ == kNothing || state_ == kComplete || state_ == kFailed) {
        dropped_ += n;
        return state_;
    }
    buffer_.append(data, n);
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer_.constData());
    const int have = buffer_.size();
    int head = 0;
    qint64 need = 0;
    if (kind_ == kMessage) {
        need = qint64(bytes[0]) + 1;
    } else {
        if (have < 4) {
            state_ = have == 2 && bytes[0] == 0 && bytes[1] == 0 ? kMaybeNoFile : kNeedMore;
            return state_;
        }
        const quint32 length = Vl::Wire::GetU32(bytes);
        if (length > quint32(max_file_)) {
            dropped_ += have;
            buffer_.clear();
            state_ = kFailed;
            return state_;
        }
        head = 4;
        need = 4 + qint64(length);
    }
    if (have < need) {
        state_ = kNeedMore;
        return state_;
    }
    answer_ = buffer_.mid(head, int(need) - head);
    dropped_ += have - need;
    buffer_.clear();
    state_ = kComplete;
    return state_;
}
