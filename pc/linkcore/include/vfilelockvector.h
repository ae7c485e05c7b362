// One lock per send folder, shared by every send of that folder: the first
// build of a batch counts the folder and records its size in "config.qvx",
// the others read the recorded size under the same lock.
//
// A lock is reference-counted: clearing the registry (Init) while a build
// still holds one keeps that lock alive until the build lets go. A lock is
// unlocked only by the thread that locked it.
#pragma once

#include "linkcore_global.h"

#include <QString>
#include <memory>

class QMutex;

struct VFileLock;
using VFileLockRef = std::shared_ptr<VFileLock>;

class LINKCORE_EXPORT VFileLockVector {
public:
    VFileLockVector();
    VFileLockVector(const VFileLockVector& other);             // shares the registry
    VFileLockVector& operator=(const VFileLockVector& other);  // shares the registry
    ~VFileLockVector();

    // False (and nothing changes) when name already has a lock.
    bool PushName(const QString& name);
    // The lock registered under name, or null.
    VFileLockRef GetLocker(const QString& name) const;
    // Forgets every lock; locks still held elsewhere stay alive for their holders.
    void Init();

    static void Lock(const VFileLockRef& m);
    static bool TryLock(const VFileLockRef& m);
    // Unlocks m when the calling thread holds it; otherwise nothing happens.
    static void Unlock(const VFileLockRef& m);

private:
    struct Registry;
    std::shared_ptr<Registry> registry_;
};

// The registry that every sender uses.
extern LINKCORE_EXPORT VFileLockVector g_file_locks;
