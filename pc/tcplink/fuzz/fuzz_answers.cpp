// Answers of the card cut into pieces anywhere: whatever the cuts, the
// assembled answer, its state and the bytes dropped must be those of the
// same bytes fed at once.
//
// Input: byte 0 picks the kind of answer, byte 1 how many cut points follow
// (each one byte, a piece length), then the stream.
#include "vanswerassembler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const auto kind = VAnswerAssembler::Kind(VAnswerAssembler::kMessage + data[0] % 5);
    const size_t cuts = data[1] % 16;
    if (size < 2 + cuts)
        return 0;
    const uint8_t* pieces = data + 2;
    const char* stream = reinterpret_cast<const char*>(data + 2 + cuts);
    const int length = int(size - 2 - cuts);
    // A small limit, so that the fuzzer reaches files that are too long.
    constexpr int kLimit = 512;

    VAnswerAssembler whole(kLimit);
    whole.Start(kind);
    whole.Feed(stream, length);

    VAnswerAssembler cut(kLimit);
    cut.Start(kind);
    int at = 0;
    for (size_t i = 0; i < cuts && at < length; ++i) {
        const int n = qMin(int(pieces[i]), length - at);
        const VAnswerAssembler::State s = cut.Feed(stream + at, n);
        at += n;
        // Two zero bytes of a file read are reported while they are all there is.
        if (s == VAnswerAssembler::kMaybeNoFile && !(kind == VAnswerAssembler::kFile && at == 2))
            abort();
    }
    cut.Feed(stream + at, length - at);

    if (cut.state() != whole.state() || cut.answer() != whole.answer() || cut.dropped() != whole.dropped())
        abort();
    if (whole.state() == VAnswerAssembler::kComplete) {
        const int expected =
            kind == VAnswerAssembler::kMessage ? int(uint8_t(stream[0])) + 1 : int(whole.answer().size());
        if (whole.answer().size() != expected || whole.answer().size() > kLimit)
            abort();
    }
    return 0;
}
