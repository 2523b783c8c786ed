// The process-wide context: zero at load time, filled by start-up.
#include "comm/commglobal.h"

#include <chrono>

comm_global_st commGlobal;

int64_t commSteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
