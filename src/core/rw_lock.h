// A read/write lock that lets a waiting writer in before new readers.
#pragma once

#include <pthread.h>

namespace tallowmere {

// Lookups take it shared and briefly; configuration changes take it exclusively. The standard shared mutex
// prefers readers here, so a steady stream of lookups could hold a change off indefinitely.
class rwLock {
public:
    rwLock() {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock_, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~rwLock() { pthread_rwlock_destroy(&lock_); }
    rwLock(const rwLock&) = delete;
    rwLock& operator=(const rwLock&) = delete;

    void lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    pthread_rwlock_t lock_;
};

}  // namespace tallowmere
