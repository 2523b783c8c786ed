// The tray menu: its items for three instrument windows, its commands on the
// event frame, the control window where the desktop has no system tray, and
// the tray icon where it has one. On a private X server, since the test
// plays the system tray's owner.
#include "own_xserver.h"
#include "event_frame_util.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include <wx/menu.h>
#include <wx/rawbmp.h>

#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commterm.h"
#include "comm/commtest.h"
#include "comm/commtray.h"
#include "comm/dialframe.h"

using vt_test::pump;
using vt_test::pump_until;

namespace {

// Checks the tray menu as data, then its two carriers: a control window where no system tray
// exists, and a tray icon where one does. Menus are flattened into Item records for comparison,
// while commands are sent as menu events to the window or the tray object and read back from the
// ids recorded in commands. The fixture's event frame creates the tray through InitTrayIcon, which
// picks the carrier at that moment, so FakeTray has to own the selection before it.
struct Item {
    int id;
    std::string label, help;
};

std::vector<Item> items(wxMenu *menu) {
    std::vector<Item> out;
    // A separator is recorded as id 0, whatever id wxWidgets gives it, so the expected lists can
    // name it simply. Labels keep their "&" mnemonic marks.
    for (wxMenuItem *it : menu->GetMenuItems())
        out.push_back({it->IsSeparator() ? 0 : it->GetId(), it->GetItemLabel().utf8_string(),
                       it->GetHelp().utf8_string()});
    return out;
}

// A top-level window below parent by its id.
wxWindow *child(wxWindow *parent, int id) {
    for (wxWindow *w : parent->GetChildren())
        if (w->GetId() == id) return w;
    return nullptr;
}

class Tray : public vt_test::EventFrameTest {
protected:
    // Instrument windows with these names.
    void dials(std::initializer_list<const char *> names) {
        for (const char *n : names) {
            dialAddFrame();
            // The frame just added is the last one, so its index is the count less one.
            dialRenameFrame(commGlobal.dial_frame_count - 1, n);
        }
    }
    void run(wxEvtHandler *target, int id) {
        wxCommandEvent ev(wxEVT_MENU, id);
        // ProcessEvent runs the handler before it returns; the pump then handles what the handler
        // has queued.
        target->ProcessEvent(ev);
        pump();
    }
};

// The owner of the system-tray selection, as a tray would be.
struct FakeTray {
    // A connection of its own: the selection belongs to this client, and closing the connection
    // gives it up.
    Display *dpy = XOpenDisplay(nullptr);
    Window win = 0;
    FakeTray() {
        if (!dpy) return;
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        // The selection is named per screen, for example _NET_SYSTEM_TRAY_S0 on screen 0.
        std::string sel = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy));
        XSetSelectionOwner(dpy, XInternAtom(dpy, sel.c_str(), False), win, CurrentTime);
        // Xlib buffers requests; without the sync the test could ask for a tray before the server
        // knows the owner.
        XSync(dpy, False);
    }
    ~FakeTray() {
        if (dpy) XCloseDisplay(dpy);
    }
};

} // namespace

TEST_F(Tray, MenuForThreeInstrumentWindows) {
    dials({"Default", "Wind", "Depth"});
    std::unique_ptr<wxMenu> menu(commTrayBuildMenu());
    // Instrument windows take ids from 5018 upwards by index, so "Depth" at index 2 is 5020 with
    // the mnemonic 2.
    std::vector<Item> want = {
        {ID_COMM_ABOUT, "&About", "About"},
        {ID_COMM_CONFIG, "&Configure", ""},
        {ID_COMM_ALARMS, "A&larms", ""},
        {ID_COMM_CONSOLE, "NMEA &Terminal", ""},
        {0, "", ""},
        {5018, "&0 - Default", "Restore instrument panel"},
        {5019, "&1 - Wind", "Restore instrument panel"},
        {5020, "&2 - Depth", "Restore instrument panel"},
        {0, "", ""},
        {ID_COMM_QUIT, "&Quit", "Quit Vantrel"},
    };
    std::vector<Item> got = items(menu.get());
    // Fatal, because the loop below indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_EQ(got[i].label, want[i].label);
        EXPECT_EQ(got[i].help, want[i].help);
    }
    // Rebuilt on every opening: without instrument windows the list ends
    // with the separator, before Quit.
    while (commGlobal.dial_frame_count > 0) dialDeleteFrame(0);
    menu.reset(commTrayBuildMenu());
    got = items(menu.get());
    // Four commands, one separator and Quit: the three windows and the second separator are gone
    // from the ten items.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[4].id, 0);
    EXPECT_EQ(got[5].id, ID_COMM_QUIT);
}

TEST_F(Tray, WithoutASystemTrayAControlWindowOffersTheMenu) {
    ASSERT_FALSE(wxTaskBarIcon::IsAvailable());
    frame->InitTrayIcon();
    commTrayIcon *tray = commGlobal.tray;
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(tray->IsIconInstalled());
    wxWindow *win = child(frame, ID_TRAY_WINDOW);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win, tray->window);
    // The window must be on screen before the picture, since commTestScreenshot fails for a hidden
    // one.
    ASSERT_TRUE(pump_until([&] { return win->IsShownOnScreen(); }));
    EXPECT_TRUE(commTestScreenshot(win, "tray-control-window.png"));

    // Its menu commands reach the event frame: the terminal opens.
    run(win, ID_COMM_CONSOLE);
    EXPECT_TRUE(pump_until([&] { return commTermFind(frame) != nullptr; }));
    for (int id : {5014, 5015, 5016}) run(win, id);
    // The leading 5017 is the terminal command sent above; the list shows each command arriving
    // once and in order.
    EXPECT_EQ(commands, (std::vector<int>{5017, 5014, 5015, 5016}));

    // Closing it quits the application.
    win->Close();
    EXPECT_TRUE(pump_until([] { return commGlobal.event_frame == nullptr; }));
    EXPECT_EQ(commGlobal.tray, nullptr) << "the event frame removes the tray object";
}

TEST_F(Tray, WithASystemTrayTheIconCarriesTheMenu) {
    // Declared first, so the selection is owned before InitTrayIcon looks for a tray and until the
    // test ends.
    FakeTray owner;
    ASSERT_NE(owner.dpy, nullptr);
    ASSERT_TRUE(wxTaskBarIcon::IsAvailable());
    frame->InitTrayIcon();
    commTrayIcon *tray = commGlobal.tray;
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(tray->IsIconInstalled());
    EXPECT_EQ(tray->window, nullptr);
    EXPECT_EQ(child(frame, ID_TRAY_WINDOW), nullptr);
    // Added after the icon, yet listed: CreatePopupMenu builds from the windows present when it is
    // called. Called directly, it leaves the menu to the test to delete.
    dials({"Default"});
    std::unique_ptr<wxMenu> menu(tray->CreatePopupMenu());
    EXPECT_EQ(menu->FindItem(5018)->GetItemLabel(), "&0 - Default");

    run(tray, ID_COMM_CONSOLE);
    EXPECT_TRUE(pump_until([&] { return commTermFind(frame) != nullptr; }));
    run(tray, ID_COMM_ALARMS);
    run(tray, ID_COMM_CONFIG);
    EXPECT_EQ(commands, (std::vector<int>{5017, 5016, 5015}));
    run(tray, ID_COMM_QUIT);
    EXPECT_EQ(commGlobal.event_frame, nullptr);
}

TEST_F(Tray, CommandsDoNothingOnceTheEventFrameIsGone) {
    frame->InitTrayIcon();
    commTrayIcon *tray = commGlobal.tray;
    // Only the global pointer is cleared. The frame itself lives on, so a command that still
    // reached it would show in commands or open a terminal.
    commGlobal.event_frame = nullptr;
    for (int id : {5006, 5014, 5015, 5016, 5017, 5018})
        run(tray, id);
    EXPECT_EQ(commTermFind(frame), nullptr);
    EXPECT_TRUE(commands.empty());
    // Put back before the fixture's own teardown runs.
    commGlobal.event_frame = frame;
}

TEST(TrayIcon, DrawnOfOurOwn) {
    wxBitmap bmp = commTrayIconBitmap(32);
    ASSERT_TRUE(bmp.IsOk());
    EXPECT_EQ(bmp.GetWidth(), 32);
    EXPECT_EQ(bmp.GetHeight(), 32);
    wxAlphaPixelData data(bmp);
    ASSERT_TRUE(data);
    wxAlphaPixelData::Iterator p(data);
    EXPECT_EQ(p.Alpha(), 0) << "the corner is transparent";
    // Offset is relative; from the top left corner it leads to x 16, y 6, the middle column near
    // the top.
    p.Offset(data, 16, 6);
    EXPECT_EQ(p.Alpha(), 255) << "the dial face is opaque";
}
