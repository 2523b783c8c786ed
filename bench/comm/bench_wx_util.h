// Start-up shared by the benchmarks of the instrument panel: the toolkit on
// the display of the run, the display palettes and fonts, the Day scheme.
#pragma once

#include <cstdio>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "comm/commglobal.h"
#include "s57/fonts.h"
#include "s57/palette.h"

// false (after saying why on standard error) when the toolkit, the palettes
// or the fonts cannot be had.
inline bool benchWxStart(const char *name) {
    static char prog[64];
    snprintf(prog, sizeof prog, "%s", name);
    static char *wx_argv[] = {prog, nullptr};
    int wx_argc = 1;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wx_argc, wx_argv)) {
        fprintf(stderr, "%s needs a display (run it under xvfb-run)\n", name);
        return false;
    }
    if (PaletteVTRInit() != 0 || FontsInit(VT_APP_DIR) != 0) {
        fprintf(stderr, "palettes or fonts of %s did not load\n", VT_APP_DIR);
        return false;
    }
    commGlobal.palette_index = PAL_VTR_DAY;
    commGlobal.palette = PalettesVTR.pal[PAL_VTR_DAY];
    commGlobal.digit_weight = 1;
    return true;
}

// Runs the events the toolkit has waiting (sizes, paints) on the active loop.
inline void benchSettle() {
    wxEventLoopBase *loop = wxEventLoopBase::GetActive();
    while (loop->Pending()) loop->Dispatch();
}
