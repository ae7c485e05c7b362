// Thread-sanitized builds only. Qt 5 is not built with the thread sanitizer:
// QMutex::lock() and unlock() live in libQt5Core and wait on futexes the
// sanitizer cannot see, so to it nothing a QMutex guards was ever ordered,
// and it reported such accesses as races whenever nothing else happened to
// order them. Every program of the build links this library ahead of Qt:
// these definitions of Qt's lock calls run Qt's own and tell the sanitizer
// what they did.
#include <QMutex>
#include <QWaitCondition>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

template <typename F>
F InQt(const char* symbol) {
    void* f = dlsym(RTLD_NEXT, symbol);
    if (!f) {
        std::fprintf(stderr, "tsanqtsync: %s not found in Qt\n", symbol);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

}  // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT {
    static const auto qt = InQt<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    qt(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT {
    static const auto qt = InQt<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = qt(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept {
    static const auto qt = InQt<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    qt(this);
}

// The inline lock of a QBasicMutex takes its fast path with atomics the
// sanitizer sees; a lock that has to wait goes through these.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT {
    static const auto qt = InQt<void (*)(QBasicMutex*)>("_ZN11QBasicMutex12lockInternalEv");
    qt(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT {
    static const auto qt = InQt<bool (*)(QBasicMutex*, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = qt(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept {
    static const auto qt = InQt<void (*)(QBasicMutex*)>("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    qt(this);
}

// A wait gives the mutex up and takes it again inside Qt.
bool QWaitCondition::wait(QMutex* mutex, QDeadlineTimer deadline) {
    static const auto qt = InQt<bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer)>(
        "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(mutex);
    const bool woken = qt(this, mutex, deadline);
    __tsan_acquire(mutex);
    return woken;
}

bool QWaitCondition::wait(QMutex* mutex, unsigned long time) {
    static const auto qt =
        InQt<bool (*)(QWaitCondition*, QMutex*, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(mutex);
    const bool woken = qt(this, mutex, time);
    __tsan_acquire(mutex);
    return woken;
}
