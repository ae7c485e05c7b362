// A program with one chosen out-of-bounds write, built as the product code
// is, to show that a hardened build stops it where it happens:
//   vl-hardenprobe stack N   writes N bytes into an 8-byte array on the stack
//   vl-hardenprobe copy N    copies N bytes into an 8-byte array (memcpy)
// It prints "survived" when nothing stopped it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// noinline: the frame, its array and its guard are this function's own.
__attribute__((noinline)) int Stack(int n) {
    char buffer[8];
    for (int i = 0; i < n; ++i)
        buffer[i] = char('a' + i % 26);
    return buffer[n / 2];
}

__attribute__((noinline)) int Copy(const char* from, size_t n) {
    char buffer[8];
    std::memcpy(buffer, from, n);
    return buffer[n / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vl-hardenprobe stack|copy N\n");
        return 2;
    }
    const int n = std::atoi(argv[2]);
    static char source[4096];
    std::memset(source, 'x', sizeof source);
    int r = 0;
    if (!std::strcmp(argv[1], "stack"))
        r = Stack(n);
    else if (!std::strcmp(argv[1], "copy"))
        r = Copy(source, size_t(n));
    else
        return 2;
    std::printf("survived %d\n", r);
    return 0;
}
