// A lock held for a scope, whatever kind of lock it is.
#pragma once
#include <pthread.h>

// Lock(obj) when it is made, Unlock(obj) when the scope ends, however it
// ends. A null object holds nothing.
template <class T, void (*Lock)(T *), void (*Unlock)(T *)>
class ScopedHold {
public:
    explicit ScopedHold(T *obj) : obj_(obj)
    {
        if (obj_) Lock(obj_);
    }
    ~ScopedHold()
    {
        if (obj_) Unlock(obj_);
    }
    ScopedHold(const ScopedHold &) = delete;
    ScopedHold &operator=(const ScopedHold &) = delete;

private:
    T *obj_;
};

inline void rc_mutex_lock(pthread_mutex_t *m) { pthread_mutex_lock(m); }
inline void rc_mutex_unlock(pthread_mutex_t *m) { pthread_mutex_unlock(m); }

// A POSIX mutex held for a scope.
using MutexHold = ScopedHold<pthread_mutex_t, rc_mutex_lock, rc_mutex_unlock>;
