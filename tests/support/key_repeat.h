// Whether a key held down on a test's X display types itself again, read
// from its X server. On its own: a test's helpers that type include it
// before any header of Xlib's or the toolkit's.
#pragma once
#include <string>

namespace vt_test {

// Empty when no key held down on the display repeats itself; else what the
// X server says of its repeat ("on, 500 ms delay, 30 ms interval"), or that
// the display could not be asked.
std::string key_repeat_on(const std::string &display);

// Turns the display's key repeat off, as the X server's keyboard control and
// its keyboard's repeat control both say; false when the display could not
// be opened.
bool key_repeat_off(const std::string &display);

// Types one Shift on the display through the X server's test extension, as
// a test's typing tool types. The server's first such key moves its keyboard
// over to the test extension's and tells every client that the keyboard's
// map changed; a window manager then drops and makes again all its key
// bindings, and a key typed meanwhile (the Tab of Alt+Tab) goes past them to
// the window with the keyboard. Typed once as the display starts, before
// any window manager or program is on it; false when the display could not
// be opened or has no test extension.
bool first_key_typed(const std::string &display);

} // namespace vt_test
