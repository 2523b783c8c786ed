// Instrument panes and windows on the test display: cells and rows of a
// pane, the window list and the names it hands to the chart-plotter link,
// closing, the popup menu, and showing, hiding and cycling the windows.
#include "own_xserver.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <glib-object.h>

#include "comm/analogdial.h"
#include "comm/basedial.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/dialcat.h"
#include "comm/dialframe.h"
#include "comm/dials.h"
#include "comm/digidial.h"
#include "dial_window_util.h"
#include "gui_test_util.h"
#include "gps/nmead.h"
#include "tests/comm/wx_test_env.h"
#include "util/objset.h"
#include "util/strutil.h"

namespace {

using vt_test::pump;
using vt_test::pump_for;
using vt_test::pump_until;

int dial(const char *name) { return findDialByName(name); }

// The global context with an event frame as the windows' parent.
class DialWindows : public DialWindowTest {
protected:
    // The names the chart-plotter link would send.
    static std::vector<std::string> sentNames() {
        nmea_conf_st &c = commGlobal.conf;
        std::vector<std::string> out;
        pthread_mutex_lock(&c.lock);
        for (uint32_t i = 0; i < c.window_names.count; i++) {
            auto *b = static_cast<data_buf_st *>(obj_set_get(&c.window_names, sizeof(data_buf_st), i));
            out.emplace_back(reinterpret_cast<const char *>(b->data), b->len);
        }
        pthread_mutex_unlock(&c.lock);
        return out;
    }
    // One window with its pane, shown at a known size.
    dialPane *paneOfNewWindow() {
        dialAddFrame();
        dialFrame *f = frame(commGlobal.dial_frame_count - 1);
        f->SetClientSize(500, 400);
        pump();
        return f->pane;
    }
    // Shown states and on-top flags of all windows as "101" strings.
    static std::string shown() {
        std::string s;
        for (int i = 0; i < commGlobal.dial_frame_count; i++) s += frame(i)->IsShown() ? '1' : '0';
        return s;
    }
    static std::string onTop() {
        std::string s;
        for (int i = 0; i < commGlobal.dial_frame_count; i++) s += frame(i)->on_top ? '1' : '0';
        return s;
    }
    // n hidden windows.
    static void hiddenWindows(int n) {
        for (int i = 0; i < n; i++) dialAddFrame();
        for (int i = 0; i < n; i++) frame(i)->Hide();
    }
};

int rowProportion(dialPane *p, int row) { return p->main_sizer->GetItem((size_t)row)->GetProportion(); }

TEST_F(DialWindows, PlacingTheSameInstrumentChangesNothingAnotherReplacesIt) {
    dialPane *p = paneOfNewWindow();
    ASSERT_EQ(0, p->setDial(dial("SOG"), 1, 2));
    wxPanel *first = p->grid[2][1]->getPanel();
    EXPECT_EQ(0, p->setDial(dial("SOG"), 1, 2));
    EXPECT_EQ(first, p->grid[2][1]->getPanel());
    EXPECT_EQ(1, p->active_count);
    EXPECT_EQ(1u, p->row_sizers[1]->GetItemCount());

    EXPECT_EQ(0, p->setDial(dial("COG"), 1, 2));
    EXPECT_STREQ("COG", p->grid[2][1]->name);
    EXPECT_EQ(1, p->active_count);
    EXPECT_EQ(p->grid[2][1], p->active[0]);
    EXPECT_EQ(1u, p->row_sizers[1]->GetItemCount());
    // One child window for the one instrument (the hint is gone).
    EXPECT_EQ(1u, p->GetChildren().GetCount());
}

TEST_F(DialWindows, TheHintLeavesWithTheFirstInstrumentAndComesBackWithTheLast) {
    dialPane *p = paneOfNewWindow();
    ASSERT_NE(p->empty_text, nullptr);
    wxString label = p->empty_text->GetLabel();
    label.Replace("\n", " ");  // broken into lines to fit the pane
    EXPECT_EQ(DIAL_HINT_TEXT, label);
    EXPECT_EQ(ID_DIAL_HINT, p->empty_text->GetId());
    ASSERT_EQ(0, p->setDial(dial("POS"), 0, 0));
    ASSERT_EQ(0, p->setDial(dial("SOG"), 2, 4));
    EXPECT_EQ(p->empty_text, nullptr);
    ASSERT_EQ(0, p->setDial(-1, 0, 0));
    EXPECT_EQ(p->empty_text, nullptr);  // SOG is still there
    ASSERT_EQ(0, p->setDial(-1, 2, 4));
    ASSERT_NE(p->empty_text, nullptr);
    EXPECT_EQ(0, p->active_count);
    EXPECT_EQ(0, p->setDial(-1, 3, 3));  // emptying an empty cell
    EXPECT_NE(p->empty_text, nullptr);

    ASSERT_EQ(0, p->setDial(dial("POS"), 1, 0));
    ASSERT_EQ(0, p->setDial(dial("TDAY"), 1, 1));
    EXPECT_EQ(0, p->clearDials());
    EXPECT_NE(p->empty_text, nullptr);
    EXPECT_EQ(0, p->active_count);
    EXPECT_EQ(",,,,", rowNames(p, 1));
    EXPECT_EQ(-1, p->clearDialRow(4));
    EXPECT_EQ(-1, p->clearDialRow(-1));
}

// The hint of an empty window shows whole in the window of the default size
// and in narrower and wider ones: every line fits the pane's width and all
// of them its height.
TEST_F(DialWindows, TheHintShowsWholeAtEveryWidth) {
    dialAddFrame();
    dialFrame *f = frame(0);
    ASSERT_TRUE(pump_until([&] { return f->IsShownOnScreen(); }));
    pump();
    wxStaticText *hint = f->pane->empty_text;
    ASSERT_NE(nullptr, hint);
    const wxSize start = f->GetClientSize();
    for (int width : {start.x, 220, 300, 700}) {
        if (width != start.x) f->SetClientSize(width, start.y);
        ASSERT_TRUE(pump_until([&] { return f->pane->GetClientSize().x == width; }));
        pump();
        SCOPED_TRACE(width);
        wxString shown = hint->GetLabel(), joined = shown;
        joined.Replace("\n", " ");
        EXPECT_EQ(DIAL_HINT_TEXT, joined);
        wxRect room = hint->GetRect();
        EXPECT_TRUE(wxRect(f->pane->GetClientSize()).Contains(room)) << "the hint reaches beyond the pane";
        for (const wxString &line : wxSplit(shown, '\n', '\0'))
            EXPECT_LE(hint->GetTextExtent(line).x, room.width) << "\"" << line << "\" is cut";
        wxClientDC dc(hint);
        dc.SetFont(hint->GetFont());
        EXPECT_LE(dc.GetMultiLineTextExtent(shown).y, room.height);
        if (width == start.x) {
            if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
            pump_for(300);
            EXPECT_TRUE(screen_of(f->pane).SaveFile("dial_window_hint.png", wxBITMAP_TYPE_PNG));
        }
    }
    EXPECT_GE(start.x, 400) << "default window size";
}

// COGA alone in a window wider than high, as at start-up: the needle's hub
// stands in the middle of the window, where the scale's centre is.
TEST_F(DialWindows, AnAnalogInstrumentAloneInAWideWindowPivotsInItsMiddle) {
    dialAddFrame();
    dialFrame *f = frame(0);
    ASSERT_EQ(0, f->pane->setDial(dial("COGA"), 0, 0));
    f->SetClientSize(430, 190);
    ASSERT_TRUE(pump_until([&] { return f->IsShownOnScreen() && f->pane->GetClientSize() == wxSize(430, 190); }));
    auto *coga = dynamic_cast<analogDial *>(f->pane->grid[0][0]->getPanel());
    ASSERT_NE(nullptr, coga);
    ASSERT_TRUE(pump_until([&] {
        return coga->drawn && coga->image && cairo_image_surface_get_width(coga->image) == 430 &&
               cairo_image_surface_get_height(coga->image) == 190;
    }));
    cairo_surface_flush(coga->image);
    // The hub: needle colour beside the centre dot, in the window's middle
    // and nowhere near the left end.
    EXPECT_TRUE(px_is(coga->image, 215 + 0.02 * 190, 95, blend(VTR_COL_NEEDLE)));
    EXPECT_FALSE(px_is(coga->image, 95 + 0.02 * 190, 95, blend(VTR_COL_NEEDLE)));
    // Nothing is drawn in the sides left and right of the round dial.
    int drawn = 0;
    for (int y = 3; y < 187; y++)
        for (int x = 3; x < 430 - 3; x++)
            if (x < 118 || x > 312) drawn += !px_near(pixel_at(coga->image, x, y), blend(VTR_COL_BACKGROUND), 2);
    EXPECT_EQ(0, drawn);
}

TEST_F(DialWindows, CellsOutsideTheGridAndInstrumentsThatCannotBeMadeAreRefused) {
    dialPane *p = paneOfNewWindow();
    struct { int index, row, col; } bad[] = {{dial("SOG"), 4, 0}, {dial("SOG"), 0, 5}, {dial("SOG"), -1, 0},
                                             {dial("SOG"), 0, -1}, {-1, 4, 4}};
    for (auto &b : bad) EXPECT_EQ(-1, p->setDial(b.index, b.row, b.col)) << b.row << "," << b.col;
    EXPECT_EQ(0, p->active_count);
    EXPECT_NE(p->empty_text, nullptr);

    // A heading row of the catalogue makes no instrument. The cell's old
    // instrument is gone all the same; the row closes up and the hint returns.
    ASSERT_EQ(0, p->setDial(dial("SOG"), 0, 0));
    ASSERT_EQ(0, p->setDial(dial("COG"), 0, 1));
    EXPECT_EQ(-1, p->setDial(0, 0, 0));
    EXPECT_EQ(",COG,,,", rowNames(p, 0));
    EXPECT_EQ(1u, p->row_sizers[0]->GetItemCount());
    EXPECT_EQ(60, rowProportion(p, 0));
    EXPECT_EQ(-1, p->setDial(NMEA_DIAL_ROWS - 1, 0, 1));
    EXPECT_EQ(",,,,", rowNames(p, 0));
    EXPECT_EQ(0, p->active_count);
    EXPECT_EQ(0u, p->row_sizers[0]->GetItemCount() - (p->empty_text ? 1 : 0));
    EXPECT_EQ(0, rowProportion(p, 0));
    ASSERT_NE(p->empty_text, nullptr);
    EXPECT_EQ(-1, p->setDial(999, 1, 1));
    EXPECT_NE(p->empty_text, nullptr);
}

TEST_F(DialWindows, RowsWithFewerInstrumentsAreTallerAndEmptyRowsCollapse) {
    dialPane *p = paneOfNewWindow();
    const char *five[] = {"SOG", "COG", "STW", "HDG", "DBT"};
    for (int c = 0; c < 5; c++) ASSERT_EQ(0, p->setDial(dial(five[c]), 3, c));
    ASSERT_EQ(0, p->setDial(dial("POS"), 0, 2));
    pump();
    struct { int count, proportion; } table[] = {{0, 0}, {1, 60}, {2, 40}, {3, 30}, {4, 24}, {5, 20}};
    for (auto &t : table) {
        for (int c = 0; c < 5; c++) ASSERT_EQ(0, p->setDial(c < t.count ? dial(five[c]) : -1, 1, c));
        EXPECT_EQ(t.proportion, rowProportion(p, 1)) << t.count << " instruments";
        EXPECT_EQ((size_t)t.count, p->row_sizers[1]->GetItemCount());
    }
    // Row 0 (one instrument) against row 3 (five); rows 1 and 2 are empty.
    p->Layout();
    int h0 = p->grid[2][0]->getPanel()->GetSize().y, h3 = p->grid[0][3]->getPanel()->GetSize().y;
    EXPECT_EQ(0, p->row_sizers[2]->GetSize().y);
    EXPECT_NEAR(3.0, (double)h0 / h3, 0.1) << h0 << " against " << h3;
    // The instruments of a row sit in column order.
    for (int c = 0; c < 4; c++)
        EXPECT_LT(p->grid[c][3]->getPanel()->GetPosition().x, p->grid[c + 1][3]->getPanel()->GetPosition().x);
}

TEST_F(DialWindows, TheSatelliteViewTakes18PartsOfItsRow) {
    dialPane *p = paneOfNewWindow();
    ASSERT_EQ(0, p->setDial(dial("SOG"), 0, 3));
    ASSERT_EQ(0, p->setDial(dial("GPSSAT"), 0, 1));
    EXPECT_EQ(",GPSSAT,,SOG,", rowNames(p, 0));
    EXPECT_EQ(18, p->row_sizers[0]->GetItem((size_t)0)->GetProportion());
    EXPECT_EQ(10, p->row_sizers[0]->GetItem((size_t)1)->GetProportion());
    p->Layout();
    double ratio = (double)p->grid[1][0]->getPanel()->GetSize().x / p->grid[3][0]->getPanel()->GetSize().x;
    EXPECT_NEAR(1.8, ratio, 0.05);
}

TEST_F(DialWindows, EmptyingACellMovesTheLastInstrumentIntoItsPlaceInTheList) {
    dialPane *p = paneOfNewWindow();
    for (const char *n : {"SOG", "COG", "STW"}) ASSERT_EQ(0, p->setDial(dial(n), 0, (int)p->active_count));
    ASSERT_EQ(0, p->setDial(-1, 0, 0));
    ASSERT_EQ(2, p->active_count);
    EXPECT_STREQ("STW", p->active[0]->name);
    EXPECT_STREQ("COG", p->active[1]->name);
}

TEST_F(DialWindows, AnEleventhWindowCannotBeAdded) {
    for (int i = 0; i < 11; i++) dialAddFrame();
    ASSERT_EQ(10, commGlobal.dial_frame_count);
    std::vector<std::string> want;
    for (int i = 0; i < 10; i++) want.push_back("Instruments [" + std::to_string(i) + "]");
    EXPECT_EQ(want, sentNames());
    dialFrame *f = frame(9);
    EXPECT_TRUE(f->IsShown());
    EXPECT_EQ("Vantrel - Instruments [9]", f->GetTitle());
    EXPECT_EQ(commGlobal.event_frame, f->GetParent());
    EXPECT_EQ(&commGlobal.conf, f->pane->conf);
    EXPECT_FALSE(f->HasFlag(wxMINIMIZE_BOX));
    EXPECT_TRUE(f->HasFlag(wxFRAME_NO_TASKBAR));
    EXPECT_TRUE(f->HasFlag(wxMAXIMIZE_BOX));
}

TEST_F(DialWindows, TheListSentToTheChartPlotterFollowsAdditionsDeletionsAndRenamings) {
    using V = std::vector<std::string>;
    for (int i = 0; i < 3; i++) dialAddFrame();
    EXPECT_EQ(V({"Instruments [0]", "Instruments [1]", "Instruments [2]"}), sentNames());
    dialFrame *second = frame(1);
    dialDeleteFrame(0);
    ASSERT_EQ(2, commGlobal.dial_frame_count);
    EXPECT_EQ(second, frame(0));
    EXPECT_EQ(nullptr, commGlobal.dial_frames[2]);
    // The numbers stay those of the slots the windows were made in.
    EXPECT_EQ(V({"Instruments [1]", "Instruments [2]"}), sentNames());
    dialRenameFrame(1, wxString::FromUTF8("Wind \xc3\xa5"));
    EXPECT_EQ(V({"Instruments [1]", "Wind \xc3\xa5 [1]"}), sentNames());
    EXPECT_EQ(wxString::FromUTF8("Vantrel - Wind \xc3\xa5 [1]"), frame(1)->GetTitle());
    for (int bad : {-1, 2}) {
        dialDeleteFrame(bad);
        dialRenameFrame(bad, "x");
    }
    EXPECT_EQ(2, commGlobal.dial_frame_count);
    dialAddFrame();
    EXPECT_EQ(V({"Instruments [1]", "Wind \xc3\xa5 [1]", "Instruments [2]"}), sentNames());
    while (commGlobal.dial_frame_count) dialDeleteFrame(0);
    EXPECT_EQ(V(), sentNames());
}

// Shows the window and waits for its first paint: by then the X server has
// mapped it (the toolkit marks a window shown again when a late map arrives).
void showAndWait(dialFrame *f) {
    bool painted = false;
    auto onPaint = [&](wxPaintEvent &e) {
        painted = true;
        e.Skip();
    };
    f->pane->Bind(wxEVT_PAINT, onPaint);
    f->Show();
    EXPECT_TRUE(pump_until([&] { return painted; }));
    f->pane->Unbind(wxEVT_PAINT, onPaint);
}

TEST_F(DialWindows, ClosingAndCtrlWOnlyHide) {
    dialAddFrame();
    dialFrame *f = frame(0);
    f->Hide();
    showAndWait(f);
    f->Close(true);
    pump();
    EXPECT_FALSE(f->IsShown());
    EXPECT_FALSE(f->IsBeingDeleted());
    EXPECT_EQ(f, frame(0));
    showAndWait(f);
    // Ctrl+W is the window's accelerator for command 5101.
    ASSERT_NE(f->GetAcceleratorTable(), nullptr);
    EXPECT_TRUE(f->GetAcceleratorTable()->IsOk());
    wxCommandEvent cancel(wxEVT_MENU, ID_COMM_CLOSE);
    f->GetEventHandler()->ProcessEvent(cancel);
    pump();
    EXPECT_FALSE(f->IsShown());
    EXPECT_EQ(1, commGlobal.dial_frame_count);
}

TEST_F(DialWindows, ThePopupsCheckMarksShowTheWindowsState) {
    dialAddFrame();
    dialFrame *f = frame(0);
    for (int bits = 0; bits < 8; bits++) {
        f->on_top = bits & 1;
        f->transparent = bits & 2;
        f->cycle = bits & 4;
        std::unique_ptr<wxMenu> m(f->makePopupMenu());
        EXPECT_EQ(f->on_top, m->IsChecked(ID_DIAL_ONTOP));
        EXPECT_EQ(f->transparent, m->IsChecked(ID_DIAL_TRANSPARENT));
        EXPECT_EQ(f->cycle, m->IsChecked(ID_DIAL_CYCLE));
        ASSERT_EQ(7u, m->GetMenuItemCount());
        EXPECT_EQ("Stay On &Top", m->GetLabel(ID_DIAL_ONTOP));
        EXPECT_EQ("Keep this window on top", m->GetHelpString(ID_DIAL_ONTOP));
        EXPECT_EQ("C&ycle", m->GetLabel(ID_DIAL_CYCLE));
        EXPECT_TRUE(m->FindItemByPosition(2)->IsSeparator());
        EXPECT_TRUE(m->FindItemByPosition(5)->IsSeparator());
    }
    // The items' commands set what the next menu shows.
    struct { int id; bool on; } steps[] = {{ID_DIAL_ONTOP, true}, {ID_DIAL_TRANSPARENT, true}, {ID_DIAL_CYCLE, true},
                                           {ID_DIAL_ONTOP, false}, {ID_DIAL_TRANSPARENT, false}, {ID_DIAL_CYCLE, false}};
    for (auto &s : steps) {
        wxCommandEvent e(wxEVT_MENU, s.id);
        e.SetInt(s.on);
        f->GetEventHandler()->ProcessEvent(e);
        std::unique_ptr<wxMenu> m(f->makePopupMenu());
        EXPECT_EQ(s.on, m->IsChecked(s.id)) << s.id;
    }
    EXPECT_FALSE(f->on_top);
    EXPECT_FALSE(mxWindowIsOnTop(f));
}

// Opens the popup by a mouse event on the pane; the menu is cancelled as
// soon as it is on screen (GTK's own cancel signal of a menu, no keys through
// the shared X display).
TEST_F(DialWindows, ARightClickOrACtrlClickOnThePaneOpensThePopup) {
    dialAddFrame();
    dialFrame *f = frame(0);
    ASSERT_TRUE(pump_until([&] { return f->IsShownOnScreen(); }));
    int opened = 0;
    bool checked_on_top = false;
    f->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent &e) {
        wxMenu *menu = e.GetMenu();
        if (e.IsPopup() && menu) {
            opened++;
            checked_on_top = menu->IsChecked(ID_DIAL_ONTOP);
            // The menu may close by itself (a grab GTK could not get on a
            // busy display) and be deleted before this runs: the GTK menu is
            // held here, not the wxMenu. Cancelling a closed menu does nothing.
            gpointer gtk_menu = g_object_ref(menu->m_menu);
            wxTheApp->CallAfter([gtk_menu] {
                g_signal_emit_by_name(gtk_menu, "cancel");
                g_object_unref(gtk_menu);
            });
        }
        e.Skip();
    });
    f->setOnTop(true);
    struct { wxEventType type; bool ctrl; bool opens; } table[] = {
        {wxEVT_RIGHT_DOWN, false, true}, {wxEVT_LEFT_DOWN, true, true}, {wxEVT_LEFT_DOWN, false, false},
        {wxEVT_MOTION, true, false}};
    for (auto &t : table) {
        opened = 0;
        wxMouseEvent m(t.type);
        m.SetControlDown(t.ctrl);
        m.SetEventObject(f->pane);
        f->pane->GetEventHandler()->ProcessEvent(m);
        EXPECT_EQ(t.opens ? 1 : 0, opened) << "event " << t.type << " ctrl " << t.ctrl;
    }
    EXPECT_TRUE(checked_on_top);
}

TEST_F(DialWindows, ToggleShowsOnTopOrHidesAsATable) {
    hiddenWindows(3);
    commEventFrame *ef = commGlobal.event_frame;
    auto ui = [&](int code) {
        wxCommandEvent e(wxEVT_MENU, ID_COMM_UIEVENT + code);
        ef->OnUIEvent(e);
    };
    struct { std::function<void()> act; const char *shown, *on_top; } table[] = {
        {[&] { ef->ToggleDialFrame(1); }, "010", "010"},
        {[&] { ef->ToggleDialFrame(1); }, "000", "000"},
        {[&] { ef->ToggleDialFrame(3); }, "000", "000"},
        {[&] { ef->ToggleDialFrame(-1); }, "000", "000"},
        {[&] { ef->OnHotKey(0); }, "100", "100"},
        {[&] { ef->OnHotKey(3); }, "100", "100"},
        {[&] { ui(UI_EVT_DIAL_FIRST + 2); }, "101", "101"},
        {[&] { ui(UI_EVT_DIAL_LAST); }, "101", "101"},
        {[&] { ui(UI_EVT_DIAL_FIRST); }, "001", "001"},
    };
    int step = 0;
    for (auto &t : table) {
        t.act();
        EXPECT_EQ(t.shown, shown()) << "step " << step;
        EXPECT_EQ(t.on_top, onTop()) << "step " << step;
        step++;
    }
    // The toolkit's own on-top state follows the flag.
    EXPECT_TRUE(mxWindowIsOnTop(frame(2)));
    EXPECT_FALSE(mxWindowIsOnTop(frame(0)));
}

TEST_F(DialWindows, CyclingThreeWindowsAsATable) {
    hiddenWindows(3);
    for (int i = 0; i < 3; i++) frame(i)->cycle = true;
    commEventFrame *ef = commGlobal.event_frame;
    // shown, on top, cycle_front after each step
    struct { const char *shown, *on_top, *front; } table[] = {
        {"100", "100", "100"}, {"010", "010", "010"}, {"001", "001", "001"}, {"100", "100", "100"},
        {"010", "010", "010"}};
    for (auto &t : table) {
        ef->CycleFrames();
        std::string front;
        for (int i = 0; i < 3; i++) front += frame(i)->cycle_front ? '1' : '0';
        EXPECT_EQ(t.shown, shown());
        EXPECT_EQ(t.on_top, onTop());
        EXPECT_EQ(t.front, front);
    }
    // Window 1 leaves cycling while in front: it stays shown and marked,
    // and the next step brings 2 forward beside it.
    frame(1)->cycle = false;
    ef->CycleFrames();
    EXPECT_EQ("011", shown());
    EXPECT_TRUE(frame(1)->cycle_front);
    EXPECT_TRUE(frame(2)->cycle_front);
}

TEST_F(DialWindows, CyclingWithNoneOrOneWindowTakingPart) {
    hiddenWindows(3);
    commEventFrame *ef = commGlobal.event_frame;
    ef->CycleFrames();
    EXPECT_EQ("000", shown());
    frame(1)->cycle = true;
    for (int i = 0; i < 3; i++) {
        ef->CycleFrames();
        EXPECT_EQ("010", shown()) << "step " << i;
        EXPECT_TRUE(frame(1)->cycle_front);
    }
}

TEST_F(DialWindows, RestoreCommandShowsWithoutChangingOnTop) {
    hiddenWindows(2);
    commEventFrame *ef = commGlobal.event_frame;
    for (int id : {(int)ID_COMM_DIALS + 2, (int)ID_COMM_DIALS_LAST, (int)ID_COMM_DIALS - 1}) {
        wxCommandEvent e(wxEVT_MENU, id);
        ef->GetEventHandler()->ProcessEvent(e);
    }
    EXPECT_EQ("00", shown());
    wxCommandEvent e(wxEVT_MENU, ID_COMM_DIALS + 1);
    ef->GetEventHandler()->ProcessEvent(e);
    EXPECT_EQ("01", shown());
    EXPECT_EQ("00", onTop());
}

TEST_F(DialWindows, OnlyWindowsMarkedForTheStartAreShownAtStart) {
    hiddenWindows(3);
    frame(0)->show_at_start = true;
    frame(2)->show_at_start = true;
    dialShowInitial();
    EXPECT_EQ("101", shown());
}

TEST_F(DialWindows, TheTickFeedsThePanesWhatTheShipRecordHolds) {
    dialPane *p = paneOfNewWindow();
    ASSERT_EQ(0, p->setDial(dial("SOG"), 0, 0));
    auto *sog = dynamic_cast<digiDial *>(p->grid[0][0]->getPanel());
    ASSERT_NE(sog, nullptr);
    std::string before = sog->line_count ? sog->lines[0].text : "";
    {
        ShipLockGuard lock(&commGlobal.ship);
        // Fresh by the clock that the engine's tick sets.
        commGlobal.ship.sog = 12.3;
        commGlobal.ship.sources[SRC_SOG].time = (int32_t)time(nullptr);
    }
    nmeaTimer tick;
    tick.Stop();
    tick.Notify();
    ASSERT_GT(sog->line_count, 0);
    EXPECT_NE(before, sog->lines[0].text);
    EXPECT_NE(std::string(sog->lines[0].text).find("12.3"), std::string::npos) << sog->lines[0].text;
}

// A real SOG readout that notes, each time the tick hands it the record,
// whether the ship mutex could be had from another thread (the dispatcher's
// view) and what it was given, then draws as every instrument does.
class ProbeSOG : public dialSOG {
public:
    using dialSOG::dialSOG;
    void processData(ship_st *ship) override {
        calls++;
        given = ship;
        held_here = shipLockHeld(&commGlobal.ship);
        std::thread other([this] {
            if (pthread_mutex_trylock(&commGlobal.ship.lock) == 0) {
                free_elsewhere = true;
                pthread_mutex_unlock(&commGlobal.ship.lock);
            }
        });
        other.join();
        seen_sog = ship ? ship->sog : -1;
        dialSOG::processData(ship);
    }
    int calls = 0;
    const ship_st *given = nullptr;
    int held_here = -1;
    bool free_elsewhere = false;
    double seen_sog = -1;
};

TEST_F(DialWindows, TheTickDrawsFromACopyWithTheShipMutexFree) {
    dialPane *p = paneOfNewWindow();
    ASSERT_EQ(0, p->setDial(dial("GPSSAT"), 0, 0));
    auto *sat = dynamic_cast<satDial *>(p->grid[0][0]->getPanel());
    ASSERT_NE(sat, nullptr);
    // The probe takes the free cell beside it, as setDial would place it.
    auto *probe = static_cast<ProbeSOG *>(dialCreate<ProbeSOG>(p, -1, p->conf, dial("SOG"), 10, "SOG", "probe"));
    p->grid[1][0] = probe;
    p->active[p->active_count++] = probe;
    p->row_sizers[0]->Add(probe, 10, wxEXPAND | wxALL, 0);
    p->Layout();
    pump();
    ship_st &ship = commGlobal.ship;
    {
        ShipLockGuard lock(&ship);
        ship.sog = 7.4;
        ship.sources[SRC_SOG].time = (int32_t)time(nullptr);
        for (int prn : {4, 11, 23}) shipSatUpdate(&ship, prn, prn * 10, 40, 35);
        ship.sources[SRC_SATS].time = (int32_t)time(nullptr);
    }
    nmeaTimer tick;
    tick.Stop();
    tick.Notify();
    ASSERT_EQ(probe->calls, 1);
    // Drawn outside the mutex, from a copy that holds what the record held.
    EXPECT_TRUE(probe->free_elsewhere);
    EXPECT_EQ(probe->held_here, 0);
    EXPECT_NE(probe->given, &ship);
    EXPECT_EQ(probe->given, &tick.view->ship);
    EXPECT_EQ(probe->seen_sog, 7.4);
    ASSERT_GT(probe->line_count, 0);
    EXPECT_NE(std::string(probe->lines[0].text).find("7.4"), std::string::npos) << probe->lines[0].text;
    ASSERT_EQ(sat->sat_count, 3);
    EXPECT_EQ(sat->sats[2].prn, 23);
    EXPECT_FALSE(shipLockHeld(&ship));
    // The engine replaces the list (a new array) before the next tick: the
    // panel keeps its own copy until then, and the next tick shows the new one.
    {
        ShipLockGuard lock(&ship);
        shipSatReset(&ship);
        shipSatUpdate(&ship, 30, 90, 10, 20);
        shipSatReset(&ship);
    }
    EXPECT_EQ(sat->sat_count, 3);
    tick.Notify();
    ASSERT_EQ(sat->sat_count, 1);
    EXPECT_EQ(sat->sats[0].prn, 30);
    EXPECT_EQ(probe->calls, 2);
    EXPECT_TRUE(probe->free_elsewhere);
}

} // namespace
