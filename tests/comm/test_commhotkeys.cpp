// The global hot keys on a private X server: key presses made with xdotool
// (another X client, as a person's keyboard would be) reach the hot-key
// handler with every modifier pair, once per press, also with CapsLock and
// NumLock on; a pair switch takes effect at once; a combination another
// client holds stays unregistered while the other keys work.
#include "own_xserver.h"
#include "event_frame_util.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commhotkeys.h"
#include "comm/dialframe.h"

using vt_test::pump;
using vt_test::pump_for;
using vt_test::pump_until;

namespace {

// xdotool's names of the six modifier pairs, by hotkey_mods.
const char *const kPairs[6] = {"shift+alt", "shift+ctrl", "shift+super", "alt+ctrl", "ctrl+super", "alt+super"};
const char *const kKeys[COMM_HOTKEYS] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "c"};

void xdotool(const std::string &args) {
    std::string cmd = "xdotool " + args;
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

class HotKeys : public vt_test::EventFrameTest {
protected:
    void TearDown() override {
        commHotKeysFree(false);
        commGlobal.hotkey_mods = 0;
        EventFrameTest::TearDown();
    }
    void use(int hm) {
        commHotKeysFree(false);
        commGlobal.hotkey_mods = hm;
        commHotKeysInit();
    }
    // Presses pair+key; true when the handler got exactly one press of id.
    bool press(const std::string &pair, int id) {
        uint64_t before = commHotKeyPresses(id);
        xdotool("key " + pair + "+" + kKeys[id]);
        pump_until([&] { return commHotKeyPresses(id) > before; });
        pump();
        return commHotKeyPresses(id) == before + 1;
    }
    // Presses pair+key of a key that must not reach the handler; a press of
    // a working key after it shows that it would have come by then.
    bool pressIgnored(const std::string &pair, int id, const std::string &workingPair, int workingId) {
        uint64_t before = commHotKeyPresses(id);
        xdotool("key " + pair + "+" + kKeys[id]);
        if (!press(workingPair, workingId)) return false;
        return commHotKeyPresses(id) == before;
    }
};

} // namespace

TEST(HotKeyPairs, ModifierMasks) {
    struct Case {
        int hm, bits;
        unsigned mask;
    } cases[] = {
        {0, 5, ShiftMask | Mod1Mask},   {1, 6, ShiftMask | ControlMask}, {2, 12, ShiftMask | Mod4Mask},
        {3, 3, Mod1Mask | ControlMask}, {4, 10, ControlMask | Mod4Mask}, {5, 9, Mod1Mask | Mod4Mask},
        {-1, 0, 0},                     {6, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hm);
        EXPECT_EQ(commHotKeyModBits(c.hm), c.bits);
        EXPECT_EQ(commHotKeyModMask(c.hm), c.mask);
    }
}

TEST_F(HotKeys, EveryKeyReachesTheEventFrame) {
    use(0);
    for (int i = 0; i < COMM_HOTKEYS; i++) {
        SCOPED_TRACE(kKeys[i]);
        EXPECT_TRUE(commHotKeyRegistered(i));
        EXPECT_TRUE(press(kPairs[0], i));
    }
    // Keys 0 to 9 toggle instrument windows directly; A and C go on as the
    // alarm and settings commands.
    EXPECT_EQ(commands, (std::vector<int>{ID_COMM_ALARMS, ID_COMM_CONFIG}));
}

// Presses that wait on the X connection while the application runs no
// event (held up, as this test is while xdotool types) come to their net
// effect: the alarm window's key three times shows it once, twice leaves it
// as it was; the settings key twice opens the settings window once.
TEST_F(HotKeys, PressesQueuedWhileHeldComeToTheirNetEffect) {
    use(0);
    const struct {
        const char *keys;
        int id, presses;
        std::vector<int> commands;
    } rows[] = {
        {"a", 10, 3, {ID_COMM_ALARMS}},
        {"a", 10, 2, {}},
        {"c", 11, 2, {ID_COMM_CONFIG}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.keys) + " " + std::to_string(r.presses));
        commands.clear();
        const uint64_t before = commHotKeyPresses(r.id);
        std::string keys;
        for (int i = 0; i < r.presses; i++) keys += std::string(" ") + kPairs[0] + "+" + r.keys;
        xdotool("key" + keys);
        ASSERT_TRUE(pump_until([&] { return commHotKeyPresses(r.id) == before + r.presses; }));
        pump();
        EXPECT_EQ(commands, r.commands);
    }
}

// Presses that came together are carried out in the order of each key's
// last press, each key as its count says: the window asked for last comes up
// last. Keys by number: 0 to 9 the instrument windows, 10 the alarm window,
// 11 the settings window.
TEST(HotKeyOrder, KeysComeInTheOrderOfTheirLastPressAsTheirCountsSay) {
    const struct {
        const char *what;
        std::vector<int> pressed, carried;
    } rows[] = {
        {"none", {}, {}},
        {"settings then alarms", {11, 10}, {11, 10}},
        {"alarms then settings", {10, 11}, {10, 11}},
        {"alarms twice around settings", {10, 11, 10}, {11}},
        {"settings twice around alarms", {11, 10, 11}, {10, 11}},
        {"settings three times, alarms once first", {10, 11, 11, 11}, {10, 11}},
        {"alarms three times around settings", {10, 10, 11, 10}, {11, 10}},
        {"alarms twice, settings twice", {10, 11, 11, 10}, {11}},
        {"instrument window 1 three times among the others", {1, 10, 1, 11, 1}, {10, 11, 1}},
        {"instrument windows 2 then 0, then 2 again twice", {2, 0, 2, 2}, {0, 2}},
        {"high keys first", {11, 10, 9, 0}, {11, 10, 9, 0}},
        {"the same key only, even", {3, 3, 3, 3}, {}},
        {"the same key only, odd", {3, 3, 3}, {3}},
        {"keys out of range left out", {-1, 10, 12, 11, 99}, {10, 11}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(commHotKeyOrder(r.pressed), r.carried);
    }
}

// Presses of several keys that wait on the X connection while the
// application runs no event come in the order the sailor pressed them.
TEST_F(HotKeys, PressesQueuedWhileHeldComeInTheOrderPressed) {
    use(0);
    const struct {
        const char *keys;
        std::vector<int> commands;
    } rows[] = {
        {"c a", {ID_COMM_CONFIG, ID_COMM_ALARMS}},
        {"a c", {ID_COMM_ALARMS, ID_COMM_CONFIG}},
        {"a c a a", {ID_COMM_CONFIG, ID_COMM_ALARMS}},
        {"c a a", {ID_COMM_CONFIG}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.keys);
        commands.clear();
        const uint64_t before = commHotKeyPresses(10) + commHotKeyPresses(11);
        std::string keys;
        int n = 0;
        for (const char *k = r.keys; *k; k++)
            if (*k != ' ') {
                keys += std::string(" ") + kPairs[0] + "+" + *k;
                n++;
            }
        xdotool("key" + keys);
        ASSERT_TRUE(pump_until([&] { return commHotKeyPresses(10) + commHotKeyPresses(11) == before + n; }));
        ASSERT_TRUE(pump_until([&] { return commands.size() >= r.commands.size(); })) << commands.size();
        pump();
        EXPECT_EQ(commands, r.commands);
    }
}

TEST_F(HotKeys, EveryModifierPairWorksAndSwitchingTakesEffectAtOnce) {
    for (int hm = 0; hm < 6; hm++) {
        SCOPED_TRACE(kPairs[hm]);
        use(hm);
        EXPECT_EQ(commGlobal.hotkey_mods, hm);
        EXPECT_TRUE(press(kPairs[hm], 1));
        // The previous pair no longer works.
        if (hm > 0) {
            EXPECT_TRUE(pressIgnored(kPairs[hm - 1], 2, kPairs[hm], 3));
        }
    }
    // A value out of range falls back to the first pair.
    use(17);
    EXPECT_EQ(commGlobal.hotkey_mods, 0);
    EXPECT_TRUE(press(kPairs[0], 4));
}

TEST_F(HotKeys, OncePerPressAlsoWithCapsLockAndNumLock) {
    use(0);
    // A key held past the server's auto-repeat delay repeats its press:
    // one press for the handler. The test servers repeat no key (a starved
    // typing tool would type twice): this server repeats again, as a
    // desktop's does, after 300 ms.
    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    ASSERT_TRUE(XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, 300, 40));
    XSync(dpy, False);
    XCloseDisplay(dpy);
    uint64_t before = commHotKeyPresses(5);
    xdotool("keydown shift+alt+5 sleep 1 keyup 5 keyup shift+alt");
    ASSERT_TRUE(press(kPairs[0], 6));
    EXPECT_EQ(commHotKeyPresses(5), before + 1);
    EXPECT_TRUE(press(kPairs[0], 5));

    xdotool("key Num_Lock");
    EXPECT_TRUE(press(kPairs[0], 7));
    xdotool("key Caps_Lock");
    EXPECT_TRUE(press(kPairs[0], 8));
    xdotool("key Num_Lock");
    EXPECT_TRUE(press(kPairs[0], 10));
    xdotool("key Caps_Lock");
    EXPECT_TRUE(press(kPairs[0], 11));
}

TEST_F(HotKeys, ACombinationAnotherClientHoldsLeavesTheOthersWorking) {
    Display *other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    Window root = DefaultRootWindow(other);
    KeyCode three = XKeysymToKeycode(other, XK_3);
    XGrabKey(other, three, ShiftMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);

    use(0);
    EXPECT_FALSE(commHotKeyRegistered(3));
    for (int i = 0; i < COMM_HOTKEYS; i++)
        if (i != 3) {
            EXPECT_TRUE(commHotKeyRegistered(i)) << i;
        }
    EXPECT_TRUE(press(kPairs[0], 2));
    EXPECT_TRUE(pressIgnored(kPairs[0], 3, kPairs[0], 4));

    // Released keys are free for other clients again; the other client's
    // own grab was never touched.
    commHotKeysFree(false);
    for (int i = 0; i < COMM_HOTKEYS; i++) EXPECT_FALSE(commHotKeyRegistered(i));
    static int errors;
    errors = 0;
    XErrorHandler old = XSetErrorHandler([](Display *, XErrorEvent *) {
        errors++;
        return 0;
    });
    XGrabKey(other, XKeysymToKeycode(other, XK_1), ShiftMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    EXPECT_EQ(errors, 0);
    XGrabKey(other, three, ShiftMask | Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    EXPECT_EQ(errors, 0) << "a client may grab again what it holds";
    XSetErrorHandler(old);
    XCloseDisplay(other);
}

TEST_F(HotKeys, NothingHappensOnceQuittingHasBegun) {
    use(0);
    commGlobal.event_frame = nullptr;
    uint64_t before = commHotKeyPresses(10);
    xdotool("key shift+alt+a");
    pump_for(300);
    EXPECT_EQ(commHotKeyPresses(10), before);
    EXPECT_TRUE(commands.empty());
    commGlobal.event_frame = frame;
}

// What a person sees: the hot key with the configured pair shows and hides
// the instrument window "Default" (checked by another X client).
TEST_F(HotKeys, TheConfiguredPairTogglesTheDefaultInstrumentWindow) {
    dialAddFrame();
    dialRenameFrame(0, "Default");
    dialFrame *w = commGlobal.dial_frames[0];
    ASSERT_TRUE(pump_until([&] { return w->IsShownOnScreen(); }));
    auto visible = [] {
        std::string out;
        if (FILE *p = popen("xdotool search --onlyvisible --name 'Vantrel - Default'", "r")) {
            char buf[128];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return !out.empty();
    };
    EXPECT_TRUE(visible());
    use(2);  // Shift + Command
    ASSERT_TRUE(press(kPairs[2], 0));
    EXPECT_FALSE(w->IsShown());
    EXPECT_TRUE(pump_until([&] { return !visible(); }));
    ASSERT_TRUE(press(kPairs[2], 0));
    EXPECT_TRUE(w->IsShown());
    EXPECT_TRUE(pump_until(visible));
    // Key 1 with a single instrument window: nothing.
    EXPECT_TRUE(press(kPairs[2], 1));
    EXPECT_TRUE(w->IsShown());
}
