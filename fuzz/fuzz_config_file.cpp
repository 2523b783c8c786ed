// The configuration file vantrel.xml as the application loads it at start-up,
// and the save of whatever was loaded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/commconfig.h"
#include "comm/commglobal.h"
#include "gps/nmead.h"
#include "s57/palette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = [] {
        PaletteVTRInit();
        // In memory when the system has it: every save syncs its file.
        struct stat st;
        std::string tmpl = stat("/dev/shm", &st) == 0 ? "/dev/shm/vt_fuzz_conf_XXXXXX" : "/tmp/vt_fuzz_conf_XXXXXX";
        return std::string(mkdtemp(&tmpl[0]));
    }();
    std::string file = dir + "/vantrel.xml";
    FILE *f = fopen(file.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    comm_global_st &g = commGlobal;
    memset(static_cast<void *>(&g), 0, sizeof g);
    nmeaInit(&g.portmgr, &g.conf);
    g.cycle_ticks = 25;
    commConfigLoad(dir.c_str());
    if (g.palette_index < 0 || g.palette_index > 3 || g.digit_weight < 0 || g.digit_weight > 3 ||
        g.hotkey_mods < 0 || g.hotkey_mods > 5 || g.cycle_ticks < 5 || g.cycle_ticks > 4995)
        abort();
    commConfigSave(dir.c_str());
    nmeaCleanup(&g.portmgr, &g.conf);
    free(g.eula_version);
    g.eula_version = nullptr;
    unlink((file + ".bad").c_str());
    return 0;
}
