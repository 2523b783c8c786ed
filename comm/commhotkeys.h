// The twelve system-wide hot keys: 0 to 9 show or hide instrument windows 0
// to 9, A the alarm window, C opens the settings window, all with the
// modifier pair chosen by hotkey_mods of the global context. On X11 each key
// is grabbed on the root window (also with CapsLock and NumLock on); a press
// reaches the event frame's OnHotKey on the GUI thread once the presses that
// came with it are read: presses queued while the application was held up
// are carried out as their net effect (commHotKeyNet), in the order the
// sailor pressed them (commHotKeyOrder).
#pragma once
#include <cstdint>
#include <vector>

enum { COMM_HOTKEYS = 12 };

// Registers the 12 keys with the current modifier pair (hotkey_mods outside
// 0..5 becomes 0). A key that another program holds stays unregistered; the
// others work. The key filter is installed on the first call only.
void commHotKeysInit(void);
// Releases every registered key; the argument is not used.
void commHotKeysFree(bool unused = false);

// The modifier pair of hotkey_mods as a bit set: 1 Option (Mod1), 2 Control,
// 4 Shift, 8 Command (Mod4); 0 for a value outside 0..5.
int commHotKeyModBits(int hotkey_mods);
// The X11 modifier mask of that pair.
unsigned commHotKeyModMask(int hotkey_mods);
// 1 when key i (0..11) is registered now.
int commHotKeyRegistered(int i);
// Presses of key i taken for the event frame since start (0 for a bad i).
uint64_t commHotKeyPresses(int i);
// How often the event frame carries out key `id` for `presses` presses
// that came together: a key that shows its window or puts it away (0 to 9,
// A) once for an odd count and not at all for an even one (the window stays
// as it was); the settings key (C) once.
int commHotKeyNet(int id, int presses);
// The keys the event frame carries out for presses that came together,
// `pressed` being their keys (0..11) in the order pressed: each key as often
// as commHotKeyNet says for its count, in the order of each key's last
// press. The window asked for last is then the last to come up. Keys out of
// range are left out.
std::vector<int> commHotKeyOrder(const std::vector<int> &pressed);
// How long a key pressed with others waits at most for the window manager
// to act on the key before it (30 s unless set; ms of 0 or less is ignored).
void commHotKeySetWaitMost(int ms);
