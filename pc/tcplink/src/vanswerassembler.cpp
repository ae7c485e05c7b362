/*
 * Gathers the bytes of one expected answer until its full length is known and reached. Start sets
 * the form and clears the buffers; each Feed then appends, asks Needed for the length and waits,
 * fails or hands over the answer. The result stays readable until the next Start.
 */
#include "vanswerassembler.h"

#include <vl/wire/settings.h>

#include <string>

namespace {

const uint8_t* Bytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

}  // namespace

void VAnswerAssembler::Start(Kind kind) {
    kind_ = kind;
    state_ = kNeedMore;
    buffer_.clear();
    answer_.clear();
}

qint64 VAnswerAssembler::Needed() const {
    const size_t have = size_t(buffer_.size());
    switch (kind_) {
    case kMessage:
        return qint64(Vl::Wire::SettingsMessage::Length(Bytes(buffer_), have));
    case kFile:
        return qint64(Vl::Wire::SettingsFileReadLength(Bytes(buffer_), have));
    case kParameterBlock:
        return qint64(Vl::Wire::kSettingsParameterBlockLength);
    case kLuminanceBlock:
        return qint64(Vl::Wire::kSettingsLuminanceBlockLength);
    case kDump:
        return qint64(Vl::Wire::SettingsDumpLength(Bytes(buffer_), have));
    case kNothing:
        break;
    }
    return 0;
}

VAnswerAssembler::State VAnswerAssembler::Feed(const char* data, int n) {
    if (n <= 0)
        return state_;
    if (kind_ == kNothing || state_ == kComplete || state_ == kFailed) {
        dropped_ += n;
        return state_;
    }
    buffer_.append(data, n);
    const qint64 need = Needed();
    // The limit counts file bytes only, while need includes the 4-byte length field: with a limit
    // of 100, a need of 104 still passes.
    const qint64 limit = kind_ == kFile ? qint64(max_answer_) + 4 : qint64(max_answer_);
    // Checked as soon as the length is known, so an overlong answer is not collected first.
    if (need > limit) {
        dropped_ += buffer_.size();
        buffer_.clear();
        state_ = kFailed;
        return state_;
    }
    if (need == 0 || buffer_.size() < need) {
        // Judged anew on each delivery: a third byte ends kMaybeNoFile.
        const bool two_zeros = kind_ == kFile &&
                               buffer_.size() == int(Vl::Wire::kSettingsFileReadMissingLength) &&
                               buffer_.at(0) == '\0' && buffer_.at(1) == '\0';
        state_ = two_zeros ? kMaybeNoFile : kNeedMore;
        return state_;
    }
    if (kind_ == kFile) {
        std::string file;
        Vl::Wire::DecodeSettingsFileRead(Bytes(buffer_), size_t(need), &file);
        answer_ = QByteArray(file.data(), int(file.size()));
    } else {
        answer_ = buffer_.left(int(need));
    }
    dropped_ += buffer_.size() - need;
    buffer_.clear();
    state_ = kComplete;
    return state_;
}
