/*
 * Keeps named locks, one per name, that threads take and give back through shared references. A
 * name must be pushed before GetLocker can find its lock; Lock, TryLock and Unlock then work on
 * that reference without the registry's guard. Copies share one registry.
 */
#include "vfilelockvector.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>

struct VFileLock {
    QMutex mutex;
    std::atomic<Qt::HANDLE> owner{nullptr};
};

struct VFileLockVector::Registry {
    QMutex guard;
    QHash<QString, VFileLockRef> locks;
};

VFileLockVector g_file_locks;

VFileLockVector::VFileLockVector() : registry_(std::make_shared<Registry>()) {}
VFileLockVector::VFileLockVector(const VFileLockVector& other) = default;
VFileLockVector& VFileLockVector::operator=(const VFileLockVector& other) = default;
VFileLockVector::~VFileLockVector() = default;

bool VFileLockVector::PushName(const QString& name) {
    QMutexLocker lock(&registry_->guard);
    VFileLockRef& slot = registry_->locks[name];
    if (slot)
        return false;
    slot = std::make_shared<VFileLock>();
    return true;
}

VFileLockRef VFileLockVector::GetLocker(const QString& name) const {
    QMutexLocker lock(&registry_->guard);
    return registry_->locks.value(name);
}

void VFileLockVector::Init() {
    QMutexLocker lock(&registry_->guard);
    registry_->locks.clear();
}

void VFileLockVector::Lock(const VFileLockRef& m) {
    if (!m)
        return;
    m->mutex.lock();
    m->owner = QThread::currentThreadId();
}

bool VFileLockVector::TryLock(const VFileLockRef& m) {
    if (!m || !m->mutex.tryLock())
        return false;
    m->owner = QThread::currentThreadId();
    return true;
}

void VFileLockVector::Unlock(const VFileLockRef& m) {
    // The owner check turns an Unlock by a thread that does not hold the mutex into a no-op.
    if (!m || m->owner != QThread::currentThreadId())
        return;
    // Cleared while the mutex is still held, or it could wipe the id the next holder has just
    // written.
    m->owner = nullptr;
    m->mutex.unlock();
}
