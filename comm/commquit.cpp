// The last guard of a quit.
#include "comm/commquit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex g_guard_mutex;
std::condition_variable g_guard_wake;
void (*g_expire)(void) = nullptr;
int g_interval_ms = COMM_QUIT_GUARD_MS;
bool g_armed = false;

void disarm();

// The guard's thread; one still running when the process ends normally is
// stopped and waited for.
struct GuardThread {
    std::thread thread;
    ~GuardThread() { disarm(); }
} g_guard;

// The guard's thread: the action runs holding the mutex, so a disarm that
// comes at the same moment waits for the process to end instead of saving
// what the action saves at the same time.
void watch(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(g_guard_mutex);
    if (g_guard_wake.wait_until(lock, deadline, [] { return !g_armed; })) return;
    if (g_expire) g_expire();
}

void disarm() {
    {
        std::lock_guard<std::mutex> lock(g_guard_mutex);
        g_armed = false;
    }
    g_guard_wake.notify_all();
    if (g_guard.thread.joinable()) g_guard.thread.join();
}

} // namespace

void commQuitGuardSetAction(void (*expire)(void)) {
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    g_expire = expire;
}

void commQuitGuardSetInterval(int ms) {
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    g_interval_ms = ms < 1 ? 1 : ms;
}

void commQuitGuardArm() {
    std::lock_guard<std::mutex> lock(g_guard_mutex);
    if (g_armed || !g_expire || g_guard.thread.joinable()) return;
    g_armed = true;
    g_guard.thread = std::thread(watch, std::chrono::steady_clock::now() + std::chrono::milliseconds(g_interval_ms));
}

void commQuitGuardDisarm() { disarm(); }
