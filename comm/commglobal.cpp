// The process-wide context: zero at load time, filled by start-up.
#include "comm/commglobal.h"

comm_global_st commGlobal;
