// The one patience of every wait of a test (no gtest here: the benchmarks
// share the socket helpers that wait with it).
#pragma once
#include <chrono>
#include <thread>

namespace vt_test {

// The ceiling a test runs under, in seconds: ctest ends it then (set in
// CMake; 300 for the benchmarks, which share these helpers).
constexpr int ceiling_s()
{
#ifdef VT_TEST_CEILING_S
    return VT_TEST_CEILING_S;
#else
    return 300;
#endif
}

// A wait of the product that only the event a test waits for may end lasts
// this long (ms): past the ceiling, so a test that saw it end within its
// patience saw the event end it, not the time run out.
constexpr int beyond_patience_ms() { return (ceiling_s() > 600 ? ceiling_s() : 600) * 1000; }

// Most of the ceiling the test runs under (set in CMake, where ctest takes
// it too), so that a condition that never comes fails with the test's own
// message before ctest ends it. A slow machine makes a test slower, never
// wrong.
inline int patience_ms()
{
    return ceiling_s() * 1000 * 4 / 5;
}

// The moment the patience of a wait that starts now runs out.
inline std::chrono::steady_clock::time_point patience_end()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms());
}

namespace detail {
// Polls pred every few milliseconds until it holds or ms pass.
template <class F>
bool poll_for(int ms, F pred)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace detail

// Waits until pred holds, for as long as the test's patience allows.
template <class F>
bool wait_for(F pred)
{
    return detail::poll_for(patience_ms(), pred);
}

// Whether pred comes to hold within a short step of ms. Only for checks that
// something does NOT happen (a wrong answer is a false "true", which a slow
// machine never causes) or for a bounded look inside a loop that waits with
// the patience; never for a condition the test needs. Each use says why.
template <class F>
bool happens_within(int ms, F pred)
{
    return detail::poll_for(ms, pred);
}

} // namespace vt_test
