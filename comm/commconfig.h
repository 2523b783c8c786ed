// The configuration file vantrel.xml as a whole: the root CVantrel with the
// shell's display keys, the engine's CNmea element and the instrument
// windows' CFrameSet element, over the global context commGlobal.
#pragma once
#include <mxml.h>

#define COMM_CONF_FILE "vantrel.xml"
#define COMM_ODO_FILE "vantrel.odo"
#define COMM_APP_VERSION "1.9.6"

// Loads <dir>/vantrel.xml (the built-in default text when the file cannot be
// opened or dir is NULL). A file that opens but does not parse is renamed to
// vantrel.xml.bad and nothing is loaded. 0; -1 without a CVantrel root; -17
// when the text does not parse or the root has no CNmea; otherwise the
// engine part's error (the instrument windows are loaded all the same).
int commConfigLoad(const char *dir);
// Writes the whole configuration to <dir>/vantrel.xml through a temporary
// file that is synced and renamed over it. 0; -1 without dir; -9 when an
// element cannot be created; -18 when the file cannot be written (the old
// file is then untouched); otherwise the engine part's error (nothing
// written).
int commConfigSave(const char *dir);

// The instrument windows' part of the file (CFrameSet). Until a loader and
// saver are installed, the CFrameSet element of the loaded file is kept as it
// was and written back unchanged.
typedef int (*comm_frameset_fn)(mxml_node_t *element);
void commConfigSetFrameSetIO(comm_frameset_fn load, comm_frameset_fn save);

// A display key's number: the decimal digits after optional blanks and an
// optional sign, whatever follows ignored; 0 without digits.
long commConfigNumber(const char *text);
