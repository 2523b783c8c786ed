// The configuration file vantrel.xml as a whole: the root CVantrel with the
// shell's display keys, the engine's CNmea element and the instrument
// windows' CFrameSet element, over the global context commGlobal.
#pragma once
#include <mxml.h>

#include <string>

#define COMM_CONF_FILE "vantrel.xml"
#define COMM_ODO_FILE "vantrel.odo"
#define COMM_APP_VERSION "1.9.6"
#define COMM_LOCK_FILE "vantrel.lock"

// Loads <dir>/vantrel.xml; the built-in default text when the file is missing
// or dir is NULL. A file that exists but cannot be opened or read (no
// permission, a directory, a named pipe: opening never blocks) loads nothing,
// gives -12, and every save of this run is refused. A file that does not
// parse, has no CVantrel root, no CNmea or ports that cannot be loaded is
// moved aside byte for byte to vantrel.xml.bad (vantrel.xml.bad.2, ... when
// that name is taken); what it held that could be applied is. When it cannot
// be moved, saves are refused too. 0; -1 without a CVantrel root; -17 when the
// text does not parse or the root has no CNmea; otherwise the engine part's
// error (the instrument windows are loaded all the same). Every problem goes
// to the log (errors and warnings) and to commConfigProblem.
int commConfigLoad(const char *dir);
// True when this run must not write the configuration file (see above).
bool commConfigWriteRefused();
// The message of the last load, save or lock that had something to report,
// one line naming the file and the reason; empty when none.
const std::string &commConfigProblem();
// Writes the whole configuration to <dir>/vantrel.xml through a temporary
// file that is synced and renamed over it. 0; -1 without dir; -9 when an
// element cannot be created; -18 when the file cannot be written (the old
// file is then untouched, the reason logged and in commConfigProblem); -20
// when the load refused saves for this run; otherwise the engine part's error
// (nothing written).
int commConfigSave(const char *dir);

// One running instance per configuration folder: an exclusive lock on
// <dir>/vantrel.lock that the kernel releases when the process ends, however
// it ends. 0 with the open descriptor in *fd (kept for the process's life);
// -23 when another process holds it; -12 when it cannot be opened or locked
// (the reason in commConfigProblem). *created (may be NULL): true when this
// call made the lock file and holds the lock on it; a call that loses the
// lock to another process never counts the file as its own.
int commConfigLock(const char *dir, int *fd, bool *created = nullptr);
// The step between the open of the lock file and its lock: nothing, or what
// a test puts in (another process taking the lock there); NULL takes it out.
typedef void (*comm_lock_step_fn)(const char *lock_path);
void commConfigSetLockStep(comm_lock_step_fn fn);
// Removes the temporary files that saves cut short by a crash left in dir
// (vantrel.xml.tmp*, vantrel.odo.tmp*) and, where vantrel.xml or vantrel.odo
// is a symbolic link, those of the file it leads to, beside that file (see
// misc_replace_leftovers_remove); how many. Only with the lock held.
int commConfigRemoveTemporaries(const char *dir);

// The step that gives a damaged file its second name when it is kept aside:
// link(2), or what a test puts in (NULL puts link(2) back). Where it fails
// for another reason than a name already taken (a file system without hard
// links), a copy is made and checked instead.
typedef int (*comm_link_fn)(const char *from, const char *to);
void commConfigSetLinkStep(comm_link_fn fn);

// The instrument windows' part of the file (CFrameSet). Until a loader and
// saver are installed, the CFrameSet element of the loaded file is kept as it
// was and written back unchanged.
typedef int (*comm_frameset_fn)(mxml_node_t *element);
void commConfigSetFrameSetIO(comm_frameset_fn load, comm_frameset_fn save);

// A step that every save runs first, on the thread that saves: the windows
// put in the values still being typed, so that the file holds what the user
// sees. NULL takes it out.
typedef void (*comm_before_save_fn)(void);
void commConfigSetBeforeSave(comm_before_save_fn fn);

// A display key's number: the decimal digits after optional blanks and an
// optional sign, whatever follows ignored; 0 without digits.
long commConfigNumber(const char *text);
