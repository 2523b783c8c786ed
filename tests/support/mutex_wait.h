// Whether a thread of this process waits for a given mutex: it sleeps in the
// kernel on the mutex's futex word. A test that holds a lock can tell from
// this that another thread has come to the lock and waits there, without
// waiting for a while in the hope that it has.
#pragma once
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vt_test {

// The calling thread's kernel id, for waits_on_mutex() in another thread.
inline pid_t thread_id() { return (pid_t)syscall(SYS_gettid); }

// The thread tid sleeps in a futex wait on m's lock word (glibc keeps it at
// the start of the mutex).
inline bool waits_on_mutex(pid_t tid, const pthread_mutex_t *m)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    FILE *f = fopen(path.c_str(), "re");
    if (!f) return false;
    long nr = -1;
    uintptr_t addr = 0;
    const bool read = fscanf(f, "%ld %" SCNxPTR, &nr, &addr) == 2;
    fclose(f);
    return read && nr == SYS_futex && addr == reinterpret_cast<uintptr_t>(m);
}

}  // namespace vt_test
