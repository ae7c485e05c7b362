// Counts the waits of the calling thread on a QSemaphore that Qt GUI makes,
// as it does when it splits an image operation over its thread pool. The
// test program's definition of QSemaphore::acquire comes before Qt Core's
// for Qt GUI's calls; it counts and passes the call on. Include in one file
// of a test program only.
#pragma once

#include <QSemaphore>

#include <dlfcn.h>

namespace SemaphoreWaits {

inline thread_local int count = 0;

}  // namespace SemaphoreWaits

void QSemaphore::acquire(int n) {
    using Acquire = void (*)(QSemaphore*, int);
    static const auto qt_acquire = reinterpret_cast<Acquire>(dlsym(RTLD_NEXT, "_ZN10QSemaphore7acquireEi"));
    ++SemaphoreWaits::count;
    qt_acquire(this, n);
}
