// The layout editor on the test display, driven by the events of its list,
// grid, choice and buttons: the hint without windows, adding, deleting and
// renaming windows, choosing instruments for cells of the live windows, and
// what the configuration file then holds of the windows.
#include <gtest/gtest.h>

#include <mxml.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/grid.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "comm/basedial.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commtest.h"
#include "comm/configframe.h"
#include "comm/dialcat.h"
#include "comm/dialframe.h"
#include "comm/dialpaneconfig.h"
#include "dial_window_util.h"
#include "tests/comm/shot_test_util.h"
#include "tests/comm/wx_test_env.h"

namespace {

using vt_test::pump;

// The editor on a page of its own frame, inside the page's 5-pixel margin.
class DialPaneConfigTest : public DialWindowTest {
protected:
    void SetUp() override {
        DialWindowTest::SetUp();
        host = new wxFrame(nullptr, wxID_ANY, "Vantrel Configuration", wxPoint(0, 0), wxSize(720, 420));
        auto *page = new wxPanel(host, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
        editor = new dialPaneConfig(page, ID_DIAL_EDITOR);
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(editor, 1, wxEXPAND | wxALL, 5);
        page->SetSizer(sizer);
        host->Show();
        host->Layout();
        pump();
    }
    void TearDown() override {
        host->Destroy();
        pump();
        DialWindowTest::TearDown();
    }

    template <class T> T *ctl(int id) { return wxDynamicCast(editor->FindWindow(id), T); }
    wxListCtrl *list() { return ctl<wxListCtrl>(ID_DPANE_LIST); }
    wxGrid *grid() { return ctl<wxGrid>(ID_DPANE_GRID); }
    wxChoice *choice() { return ctl<wxChoice>(ID_DPANE_CHOICE); }

    void click(int id) {
        auto *b = ctl<wxButton>(id);
        ASSERT_NE(nullptr, b);
        wxCommandEvent ev(wxEVT_BUTTON, id);
        ev.SetEventObject(b);
        b->ProcessWindowEvent(ev);
        pump();
    }
    // The user picks a list row (a click raises the same selection event).
    void selectRow(long row) {
        list()->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        pump();
    }
    long selectedRow() { return list()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }
    void selectCell(int row, int col) {
        grid()->SetGridCursor(row, col);
        pump();
    }
    // Picks the choice item with this text; false when there is none.
    bool choose(const wxString &text) {
        int i = choice()->FindString(text, true);
        if (i == wxNOT_FOUND) return false;
        choice()->SetSelection(i);
        return true;
    }
    // The editor's grid row as "POS,SOG,,," (compare rowNames of a pane).
    std::string gridRow(int row) {
        std::string s;
        for (int c = 0; c < DIAL_COLS; c++) s += (c ? "," : "") + grid()->GetCellValue(row, c).utf8_string();
        return s;
    }
    bool hintShown() {
        return editor->FindWindow(ID_DPANE_HINT)->IsShown() && !editor->FindWindow(ID_DPANE_LAYOUT)->IsShown();
    }
    bool layoutShown() {
        return !editor->FindWindow(ID_DPANE_HINT)->IsShown() && editor->FindWindow(ID_DPANE_LAYOUT)->IsShown();
    }
    wxString nameLabel() { return ctl<wxStaticText>(ID_DPANE_NAME)->GetLabel(); }
    std::vector<std::string> listRows() {
        std::vector<std::string> rows;
        for (int i = 0; i < list()->GetItemCount(); i++) rows.push_back(list()->GetItemText(i).utf8_string());
        return rows;
    }
    // Windows with their names and the given first-row layouts.
    void makeWindows(const std::vector<std::pair<const char *, const char *>> &windows) {
        for (auto &[name, first] : windows) {
            dialAddFrame();
            int i = commGlobal.dial_frame_count - 1;
            dialRenameFrame(i, wxString::FromUTF8(name));
            if (first) frame(i)->pane->setDial(findDialByName(first), 0, 0);
        }
        editor->RefreshList(true);
        pump();
    }

    wxFrame *host = nullptr;
    dialPaneConfig *editor = nullptr;
};

TEST_F(DialPaneConfigTest, WithoutWindowsTheHintShowsAndTheChoiceHoldsTheCatalogue) {
    EXPECT_EQ(0, list()->GetItemCount());
    EXPECT_EQ(-1, selectedRow());
    EXPECT_TRUE(hintShown());
    EXPECT_TRUE(editor->FindWindow(ID_DPANE_HINT)->IsShownOnScreen());
    // The grid has its 4 x 5 shape anyway, and no cell is selected.
    EXPECT_EQ(4, grid()->GetNumberRows());
    EXPECT_EQ(5, grid()->GetNumberCols());
    EXPECT_EQ(-1, editor->selRow);
    EXPECT_EQ(-1, editor->selCol);

    // "<empty>" and one item per catalogue row, none chosen.
    ASSERT_EQ(41u, choice()->GetCount());
    EXPECT_EQ(wxNOT_FOUND, choice()->GetSelection());
    EXPECT_EQ("<empty>", choice()->GetString(0));
    EXPECT_EQ("---------- GPS & Position ----------", choice()->GetString(1));
    int coga = findDialByName("COGA");
    ASSERT_GE(coga, 0);
    EXPECT_EQ("COGA - Course/Speed Over Ground (Analog)", choice()->GetString(coga + 1));
    for (unsigned i = 1; i < choice()->GetCount(); i++) EXPECT_FALSE(choice()->GetString(i).empty()) << i;
}

TEST_F(DialPaneConfigTest, AddListsANewEmptyWindowAndKeepsTheSelectedRow) {
    click(ID_DPANE_ADD);
    ASSERT_EQ(1, commGlobal.dial_frame_count);
    EXPECT_TRUE(frame(0)->IsShown());
    EXPECT_EQ(std::vector<std::string>{"Instruments"}, listRows());
    EXPECT_EQ(0, selectedRow());
    EXPECT_TRUE(layoutShown());
    EXPECT_EQ("Instruments [0]", nameLabel());
    for (int r = 0; r < DIAL_ROWS; r++) EXPECT_EQ(",,,,", gridRow(r)) << r;

    // A second one is listed, the first stays selected.
    click(ID_DPANE_ADD);
    EXPECT_EQ((std::vector<std::string>{"Instruments", "Instruments"}), listRows());
    EXPECT_EQ(0, selectedRow());
    selectRow(1);
    click(ID_DPANE_ADD);
    EXPECT_EQ(1, selectedRow());
    EXPECT_EQ("Instruments [1]", nameLabel());

    // Ten at most: a further Add changes nothing.
    while (commGlobal.dial_frame_count < 10) click(ID_DPANE_ADD);
    EXPECT_EQ(10, list()->GetItemCount());
    click(ID_DPANE_ADD);
    EXPECT_EQ(10, commGlobal.dial_frame_count);
    EXPECT_EQ(10, list()->GetItemCount());
    EXPECT_EQ(1, selectedRow());
}

TEST_F(DialPaneConfigTest, SelectingACellSetsTheChoiceToItsInstrument) {
    makeWindows({{"Helm", "COGA"}});
    dialPane *pane = frame(0)->pane;
    pane->setDial(findDialByName("SOG"), 2, 3);
    editor->RefreshDialTable(false);
    EXPECT_EQ("COGA,,,,", gridRow(0));
    EXPECT_EQ(",,,SOG,", gridRow(2));

    selectCell(0, 0);
    EXPECT_EQ(0, editor->selRow);
    EXPECT_EQ(0, editor->selCol);
    EXPECT_EQ("COGA - Course/Speed Over Ground (Analog)", choice()->GetStringSelection());
    EXPECT_EQ(*wxLIGHT_GREY, grid()->GetCellBackgroundColour(0, 0));

    // An empty cell: "<empty>"; the cell before goes back to white.
    selectCell(1, 4);
    EXPECT_EQ(0, choice()->GetSelection());
    EXPECT_EQ(*wxWHITE, grid()->GetCellBackgroundColour(0, 0));
    EXPECT_EQ(*wxLIGHT_GREY, grid()->GetCellBackgroundColour(1, 4));
    selectCell(2, 3);
    EXPECT_EQ(findDialByName("SOG") + 1, choice()->GetSelection());
}

TEST_F(DialPaneConfigTest, ChangePutsTheChosenInstrumentIntoTheLiveWindow) {
    makeWindows({{"Helm", "COGA"}, {"Nav", nullptr}});
    dialPane *pane = frame(0)->pane;

    // "<empty>" empties the cell in the window and in the grid.
    selectCell(0, 0);
    ASSERT_TRUE(choose("<empty>"));
    click(ID_DPANE_CHANGE);
    EXPECT_EQ(nullptr, pane->grid[0][0]);
    EXPECT_EQ(",,,,", rowNames(pane, 0));
    EXPECT_EQ(",,,,", gridRow(0));
    // The cell stays selected.
    EXPECT_EQ(0, editor->selRow);
    EXPECT_EQ(*wxLIGHT_GREY, grid()->GetCellBackgroundColour(0, 0));

    // An instrument goes into the selected cell (row 2, column 1).
    selectCell(2, 1);
    ASSERT_TRUE(choose("COGA - Course/Speed Over Ground (Analog)"));
    click(ID_DPANE_CHANGE);
    EXPECT_EQ(",COGA,,,", rowNames(pane, 2));
    EXPECT_EQ(",COGA,,,", gridRow(2));
    baseDial *coga = pane->grid[1][2];
    // The same instrument again keeps the one there.
    click(ID_DPANE_CHANGE);
    EXPECT_EQ(coga, pane->grid[1][2]);

    // Headings change nothing.
    ASSERT_TRUE(choose("---------- GPS & Position ----------"));
    click(ID_DPANE_CHANGE);
    EXPECT_EQ(coga, pane->grid[1][2]);

    // Another window selected: no cell is, and Change does nothing there.
    selectRow(1);
    EXPECT_EQ(-1, editor->selRow);
    EXPECT_EQ(-1, editor->selCol);
    EXPECT_EQ("Nav [1]", nameLabel());
    EXPECT_EQ(*wxWHITE, grid()->GetCellBackgroundColour(2, 1));
    ASSERT_TRUE(choose("COGA - Course/Speed Over Ground (Analog)"));
    click(ID_DPANE_CHANGE);
    for (int r = 0; r < DIAL_ROWS; r++) EXPECT_EQ(",,,,", rowNames(frame(1)->pane, r));
    EXPECT_EQ(",COGA,,,", rowNames(pane, 2));

    // The grid's cursor stays on (2, 1); a click there selects that cell.
    selectRow(0);
    EXPECT_EQ(-1, editor->selRow);
    wxGridEvent onCursor(ID_DPANE_GRID, wxEVT_GRID_CELL_LEFT_CLICK, grid(), 2, 1);
    grid()->GetEventHandler()->ProcessEvent(onCursor);
    pump();
    EXPECT_EQ(2, editor->selRow);
    EXPECT_EQ(1, editor->selCol);
    EXPECT_EQ(*wxLIGHT_GREY, grid()->GetCellBackgroundColour(2, 1));
    ASSERT_TRUE(choose("<empty>"));
    click(ID_DPANE_CHANGE);
    EXPECT_EQ(",,,,", rowNames(pane, 2));
}

// States the page cannot reach today, kept harmless: no choice item, and a
// list row whose window is gone.
TEST_F(DialPaneConfigTest, ChangeWithoutAChoiceOrWithAStaleRowDoesNothing) {
    makeWindows({{"Helm", "COGA"}, {"Nav", "SOG"}});
    selectCell(0, 0);
    choice()->SetSelection(wxNOT_FOUND);
    click(ID_DPANE_CHANGE);
    EXPECT_EQ("COGA,,,,", rowNames(frame(0)->pane, 0));

    // Window 1 deleted behind the editor's back while its row is selected.
    selectRow(1);
    selectCell(0, 0);
    dialDeleteFrame(1);
    ASSERT_TRUE(choose("<empty>"));
    click(ID_DPANE_CHANGE);
    EXPECT_EQ("COGA,,,,", rowNames(frame(0)->pane, 0));
    editor->RefreshDialTable(true);
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(",,,,", gridRow(0));
    // A label edit ending on a row that is no window's renames nothing.
    wxListEvent ev(wxEVT_LIST_END_LABEL_EDIT, ID_DPANE_LIST);
    ev.SetEventObject(list());
    ev.m_itemIndex = 1;
    ev.m_item.SetText("Ghost");
    list()->GetEventHandler()->ProcessEvent(ev);
    EXPECT_EQ(1, commGlobal.dial_frame_count);
    EXPECT_EQ("Helm", frame(0)->name);
}

TEST_F(DialPaneConfigTest, DeleteSelectsTheNextWindowAndTheLastLeavesTheHint) {
    makeWindows({{"A", "COGA"}, {"B", "SOG"}, {"C", nullptr}});
    dialFrame *b = frame(1), *c = frame(2);
    selectRow(0);
    click(ID_DPANE_DELETE);
    EXPECT_EQ(2, commGlobal.dial_frame_count);
    EXPECT_EQ((std::vector<std::string>{"B", "C"}), listRows());
    EXPECT_EQ(b, frame(0));
    EXPECT_EQ(0, selectedRow());
    EXPECT_EQ("SOG,,,,", gridRow(0));

    // The last row: nothing selected, the hint instead of the grid.
    selectRow(1);
    click(ID_DPANE_DELETE);
    EXPECT_EQ(std::vector<std::string>{"B"}, listRows());
    EXPECT_EQ(-1, selectedRow());
    EXPECT_TRUE(hintShown());
    EXPECT_EQ(",,,,", gridRow(0));
    EXPECT_TRUE(vt_test::pump_until([&] {
        for (wxWindow *w : wxTopLevelWindows)
            if (w == c) return false;
        return true;
    })) << "the deleted window is still there";

    // Without a selection Delete does nothing.
    click(ID_DPANE_DELETE);
    EXPECT_EQ(1, commGlobal.dial_frame_count);
    selectRow(0);
    click(ID_DPANE_DELETE);
    EXPECT_EQ(0, commGlobal.dial_frame_count);
    EXPECT_EQ(0, list()->GetItemCount());
    EXPECT_TRUE(hintShown());
}

TEST_F(DialPaneConfigTest, RenamingThroughTheListsLabelEdit) {
    makeWindows({{"Helm", "COGA"}, {"Nav", nullptr}});
    selectRow(1);
    auto edit = [&](long row, const char *text, bool cancel) {
        wxTextCtrl *t = list()->EditLabel(row);
        ASSERT_NE(nullptr, t);
        t->SetValue(wxString::FromUTF8(text));
        list()->EndEditLabel(cancel);
        pump();
    };

    edit(1, "Chart table", false);
    EXPECT_EQ("Chart table", frame(1)->name);
    EXPECT_EQ("Vantrel - Chart table [1]", frame(1)->GetTitle());
    EXPECT_EQ((std::vector<std::string>{"Helm", "Chart table"}), listRows());
    EXPECT_EQ(1, selectedRow());
    EXPECT_EQ("Chart table [1]", nameLabel());

    // A cancelled edit keeps the name.
    edit(1, "Galley", true);
    EXPECT_EQ("Chart table", frame(1)->name);
    EXPECT_EQ((std::vector<std::string>{"Helm", "Chart table"}), listRows());

    // The empty name: a blank row and only the index beside "Name:".
    edit(1, "", false);
    EXPECT_EQ("", frame(1)->name);
    EXPECT_EQ(" [1]", frame(1)->display_name);
    EXPECT_EQ((std::vector<std::string>{"Helm", ""}), listRows());
    EXPECT_EQ(" [1]", nameLabel());
    EXPECT_TRUE(layoutShown());
}

// What the configuration file gets after a session in the editor.
TEST_F(DialPaneConfigTest, TheSavedFrameSetFollowsTheEdits) {
    makeWindows({{"Helm", "COGA"}, {"Nav", "SOG"}, {"Spare", nullptr}});
    selectRow(0);
    selectCell(0, 1);
    ASSERT_TRUE(choose("COGA - Course/Speed Over Ground (Analog)"));
    click(ID_DPANE_CHANGE);
    selectCell(0, 0);
    ASSERT_TRUE(choose("<empty>"));
    click(ID_DPANE_CHANGE);
    selectRow(2);
    click(ID_DPANE_DELETE);
    wxTextCtrl *t = list()->EditLabel(1);
    ASSERT_NE(nullptr, t);
    t->SetValue("");
    list()->EndEditLabel(false);
    pump();

    mxml_node_t *fs = mxmlNewElement(MXML_NO_PARENT, "CFrameSet");
    ASSERT_EQ(0, dialConfSave(fs));
    std::vector<std::string> names;
    std::vector<std::string> firstRows;
    for (mxml_node_t *f = mxmlFindElement(fs, fs, "CDialFrame", nullptr, nullptr, MXML_DESCEND_FIRST); f;
         f = mxmlFindElement(f, fs, "CDialFrame", nullptr, nullptr, MXML_NO_DESCEND)) {
        names.push_back(mxmlElementGetAttr(f, "name"));
        mxml_node_t *row = mxmlFindElement(f, f, "DialRow", nullptr, nullptr, MXML_DESCEND_FIRST);
        std::string s;
        int n = 0;
        for (mxml_node_t *d = mxmlFindElement(row, row, "Dial", nullptr, nullptr, MXML_DESCEND_FIRST); d;
             d = mxmlFindElement(d, row, "Dial", nullptr, nullptr, MXML_NO_DESCEND)) {
            const char *name = mxmlElementGetAttr(d, "name");
            s += std::string(n++ ? "," : "") + (name ? name : "");
        }
        firstRows.push_back(s);
    }
    mxmlDelete(fs);
    EXPECT_EQ((std::vector<std::string>{"Helm", ""}), names);
    EXPECT_EQ((std::vector<std::string>{",COGA,,,", "SOG,,,,"}), firstRows);
}

// A picture of the page for a person to look at.
TEST_F(DialPaneConfigTest, Screenshot) {
    makeWindows({{"Helm", "COGA"}, {"Nav", "POS"}, {"Mast", nullptr}});
    dialPane *pane = frame(0)->pane;
    pane->setDial(findDialByName("SOG"), 0, 1);
    pane->setDial(findDialByName("DBT"), 1, 0);
    pane->setDial(findDialByName("GPSSAT"), 3, 4);
    editor->RefreshList(true);
    selectCell(1, 0);
    host->Raise();
    ASSERT_TRUE(vt_test::pump_until([&] { return host->IsShownOnScreen(); }));
    auto cellRect = [&](int row, int col) {
        wxRect r = grid()->CellToRect(row, col);
        r.Offset(vt_test::rect_in_shot(host, grid()->GetGridWindow()).GetPosition());
        r.Deflate(2);
        return r;
    };
    wxImage shot;
    auto ink = [&](int row, int col) { return vt_test::dark_pixels(shot, cellRect(row, col)); };
    const char *names[4][DIAL_COLS] = {{"COGA", "SOG", "", "", ""},
                                       {"DBT", "", "", "", ""},
                                       {"", "", "", "", ""},
                                       {"", "", "", "", "GPSSAT"}};
    // The page is looked at once it is drawn: names in the list and in
    // every cell that holds an instrument.
    vt_test::pump_until([&] {
        shot = commTestWindowImage(host);
        if (!shot.IsOk() || vt_test::dark_pixels(shot, vt_test::rect_in_shot(host, list())) <= 100) return false;
        for (int row = 0; row < 4; row++)
            for (int col = 0; col < DIAL_COLS; col++)
                if (*names[row][col] && ink(row, col) <= 20) return false;
        return true;
    });
    EXPECT_TRUE(commTestScreenshot(host, "dial_layout_editor.png"));

    // The picture is the whole page: the windows listed with the first one
    // chosen, its layout in the grid with the chosen cell marked, and the
    // cell's instrument in the choice.
    shot = vt_test::read_png("dial_layout_editor.png");
    ASSERT_TRUE(shot.IsOk());
    EXPECT_EQ(host->GetSize(), shot.GetSize());
    EXPECT_EQ((std::vector<std::string>{"Helm", "Nav", "Mast"}), listRows());
    EXPECT_EQ(0, selectedRow());
    EXPECT_EQ("Helm [0]", nameLabel());
    EXPECT_TRUE(choice()->GetStringSelection().StartsWith("DBT"));
    EXPECT_GT(vt_test::dark_pixels(shot, vt_test::rect_in_shot(host, list())), 100) << "the list's names";
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < DIAL_COLS; col++) {
            SCOPED_TRACE(testing::Message() << "cell " << row << "," << col);
            EXPECT_EQ(names[row][col], grid()->GetCellValue(row, col).utf8_string());
            if (*names[row][col]) {
                EXPECT_GT(ink(row, col), 20);
            } else {
                EXPECT_EQ(0, ink(row, col));
            }
        }
    // The chosen cell's background differs from the others'.
    EXPECT_EQ(1, grid()->GetGridCursorRow());
    EXPECT_EQ(0, grid()->GetGridCursorCol());
    wxRect chosen = cellRect(1, 0), other = cellRect(1, 1);
    wxColour a(shot.GetRed(chosen.x + 2, chosen.y + 2), shot.GetGreen(chosen.x + 2, chosen.y + 2),
               shot.GetBlue(chosen.x + 2, chosen.y + 2));
    wxColour b(shot.GetRed(other.x + 2, other.y + 2), shot.GetGreen(other.x + 2, other.y + 2),
               shot.GetBlue(other.x + 2, other.y + 2));
    EXPECT_NE(a, b);
}

} // namespace

namespace {

// The editor on the settings window's "Instruments" page.
class SettingsInstrumentsPage : public DialWindowTest {
protected:
    configFrame *open() {
        wxCommandEvent cmd(wxEVT_MENU, ID_COMM_CONFIG);
        commGlobal.event_frame->GetEventHandler()->ProcessEvent(cmd);
        configFrame *f = configFrame::Find(commGlobal.event_frame);
        if (f) vt_test::pump_until([f] { return f->IsShownOnScreen(); });
        return f;
    }
    static dialPaneConfig *editorOf(configFrame *f) {
        return wxDynamicCast(f->FindWindow(ID_DIAL_EDITOR), dialPaneConfig);
    }
    static std::vector<std::string> rows(dialPaneConfig *e) {
        auto *l = wxDynamicCast(e->FindWindow(ID_DPANE_LIST), wxListCtrl);
        std::vector<std::string> out;
        for (int i = 0; i < l->GetItemCount(); i++) out.push_back(l->GetItemText(i).utf8_string());
        return out;
    }
};

TEST_F(SettingsInstrumentsPage, ListsTheWindowsAsTheyAreEachTimeItOpens) {
    dialAddFrame();
    dialRenameFrame(0, "Helm");
    commGlobal.dial_frames[0]->pane->setDial(findDialByName("COGA"), 0, 2);
    configFrame *f = open();
    ASSERT_NE(nullptr, f);
    dialPaneConfig *e = editorOf(f);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(std::vector<std::string>{"Helm"}, rows(e));
    wxNotebook *nb = wxDynamicCast(f->FindWindow(ID_CONF_BOOK), wxNotebook);
    ASSERT_NE(nullptr, nb);
    nb->SetSelection(1);
    auto *grid = wxDynamicCast(e->FindWindow(ID_DPANE_GRID), wxGrid);
    auto spread = [&] {
        return grid->GetColSize(0) > 20 &&
               grid->GetColSize(0) * 5 >= e->FindWindow(ID_DPANE_CELLS)->GetClientSize().x - 5;
    };
    vt_test::pump_until(spread);
    EXPECT_EQ("COGA", grid->GetCellValue(0, 2));
    // The grid takes the page's size: five columns across its area.
    EXPECT_GT(grid->GetColSize(0), 20);
    EXPECT_GE(grid->GetColSize(0) * 5, e->FindWindow(ID_DPANE_CELLS)->GetClientSize().x - 5);
    EXPECT_TRUE(commTestScreenshot(f, "settings_instruments_page.png"));
    f->Close();
    vt_test::pump_until([] { return configFrame::Find(commGlobal.event_frame) == nullptr; });

    // Changed while the settings window was closed.
    dialAddFrame();
    dialRenameFrame(0, "Wheel");
    f = open();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ((std::vector<std::string>{"Wheel", "Instruments"}), rows(editorOf(f)));
    EXPECT_EQ(configFrame::lastBookSelection, 1);
    f->Close();
    vt_test::pump_until([] { return configFrame::Find(commGlobal.event_frame) == nullptr; });
}

} // namespace
