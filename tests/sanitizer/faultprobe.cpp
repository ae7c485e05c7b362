// A program with one chosen fault, to show that a sanitizer report from a
// program a test starts fails that test.
//   vl-faultprobe parent <fault>   starts "vl-faultprobe <fault>", ignores
//                                  how it ended and exits 0
//   vl-faultprobe <fault>          commits the fault and exits 0
// Faults: none, use-after-free, overflow, leak, race.
#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// volatile: the compiler must neither see through the fault nor drop it.
int useAfterFree() {
    int* volatile p = new int[4]{1, 2, 3, 4};
    delete[] p;
    return p[1];
}

int overflow(int by) {
    volatile int v = INT_MAX;
    return v + by;
}

int leak() {
    int* volatile p = new int[64];
    p[0] = 1;
    p = nullptr;
    return 0;
}

int race() {
    int shared = 0;
    std::atomic<bool> written{false};
    // Relaxed order hands over no happens-before: the two writes race.
    std::thread t([&] {
        shared = 1;
        written.store(true, std::memory_order_relaxed);
    });
    while (!written.load(std::memory_order_relaxed)) {
    }
    shared = 2;
    t.join();
    return shared == 2 ? 0 : 1;
}

int commit(const char* fault, int argc) {
    if (!std::strcmp(fault, "none"))
        return 0;
    if (!std::strcmp(fault, "use-after-free"))
        return useAfterFree() == -1 ? 1 : 0;
    if (!std::strcmp(fault, "overflow"))
        return overflow(argc) == 0 ? 1 : 0;
    if (!std::strcmp(fault, "leak"))
        return leak();
    if (!std::strcmp(fault, "race"))
        return race();
    std::fprintf(stderr, "unknown fault %s\n", fault);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "parent")) {
        QCoreApplication app(argc, argv);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLocal8Bit(argv[2])});
        child.waitForFinished(60000);
        std::printf("parent: child ended with %d\n", child.exitCode());
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: vl-faultprobe [parent] none|use-after-free|overflow|leak|race\n");
        return 2;
    }
    const int rc = commit(argv[1], argc);
    std::printf("fault %s committed\n", argv[1]);
    return rc;
}
