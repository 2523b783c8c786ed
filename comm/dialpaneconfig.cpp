/*
 * Builds a panel with a list of the frames in commGlobal.dial_frames and a grid that shows the
 * dials of the selected one by name. A list selection, an added or deleted frame and a changed
 * cell all lead to RefreshDialTable, which reads the frame again and fills the grid. A click in
 * the grid goes to selectCell, which keeps the cell in selRow and selCol and presets the choice;
 * the Change button then writes the chosen dial to that cell. Controls are looked up by window id
 * at each use, so CreateControls has to run before the other steps have an effect.
 */
#include "dialpaneconfig.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "basedial.h"
#include "commglobal.h"
#include "dialcat.h"
#include "dialframe.h"

// Creation by class name uses the default constructor, which runs Init alone; Create must follow
// before the panel has any controls.
wxIMPLEMENT_DYNAMIC_CLASS(dialPaneConfig, wxPanel);

// The grid and the Change button sit in nested panels; their events are command events and travel
// up to this table.
wxBEGIN_EVENT_TABLE(dialPaneConfig, wxPanel)
    EVT_SIZE(dialPaneConfig::OnSize)
    EVT_LIST_ITEM_SELECTED(ID_DPANE_LIST, dialPaneConfig::OnDpaneListSelected)
    EVT_LIST_ITEM_DESELECTED(ID_DPANE_LIST, dialPaneConfig::OnDpaneListDeselected)
    EVT_LIST_END_LABEL_EDIT(ID_DPANE_LIST, dialPaneConfig::OnDpaneListEndLabelEdit)
    EVT_BUTTON(ID_DPANE_ADD, dialPaneConfig::OnDpaneAddClick)
    EVT_BUTTON(ID_DPANE_DELETE, dialPaneConfig::OnDpaneDeleteClick)
    EVT_GRID_SELECT_CELL(dialPaneConfig::OnSelectCell)
    EVT_GRID_CELL_LEFT_CLICK(dialPaneConfig::OnCellLeftClick)
    EVT_BUTTON(ID_DPANE_CHANGE, dialPaneConfig::OnDialModifyClick)
wxEND_EVENT_TABLE()

dialPaneConfig::dialPaneConfig() { Init(); }

dialPaneConfig::dialPaneConfig(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
    // Init has to come first: Create ends with the grid's real shape in gridCols and gridRows, and
    // a later Init would set them back to 0.
    Init();
    Create(parent, id, pos, size, style);
}

void dialPaneConfig::Init() {
    // With 0 columns or rows sizeGrid returns early, which keeps it from dividing by zero; -1 in
    // selCol and selRow means that no cell is selected.
    gridCols = 0;
    gridRows = 0;
    selCol = -1;
    selRow = -1;
}

bool dialPaneConfig::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size, long style) {
    wxPanel::Create(parent, id, pos, size, style, "panel");
    CreateControls();
    // The size hints are taken while the choice still holds its wide placeholder, so this stays
    // ahead of InitList.
    if (GetSizer()) GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    InitList();
    RefreshList(true);
    return true;
}

void dialPaneConfig::CreateControls() {
    auto *top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    auto *columns = new wxBoxSizer(wxHORIZONTAL);
    top->Add(columns, 1, wxEXPAND);

    // Left: the instrument windows with Add and Delete below.
    auto *left = new wxBoxSizer(wxVERTICAL);
    columns->Add(left, 0, wxEXPAND);
    // Single selection lets selectedRow take the first selected item as the only one.
    auto *list = new wxListCtrl(this, ID_DPANE_LIST, wxDefaultPosition, wxSize(100, 100),
                                wxLC_LIST | wxLC_EDIT_LABELS | wxLC_NO_HEADER | wxLC_SINGLE_SEL);
    left->Add(list, 1, wxEXPAND | wxALL, 5);
    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    left->Add(buttons, 0, wxALIGN_LEFT);
    buttons->Add(new wxButton(this, ID_DPANE_ADD, _("Add")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, ID_DPANE_DELETE, _("Delete")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // Right: the layout of the selected window, or the hint when none is.
    auto *box = new wxStaticBoxSizer(new wxStaticBox(this, wxID_ANY, _("Dial Layout")), wxVERTICAL);
    columns->Add(box, 1, wxEXPAND);
    // Windows inside the static box are its children, not the panel's; FindWindow searches all
    // levels below the panel and still finds them by id.
    wxWindow *boxWin = box->GetStaticBox();

    auto *layout = new wxPanel(boxWin, ID_DPANE_LAYOUT, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
    box->Add(layout, 1, wxEXPAND);
    auto *lsizer = new wxBoxSizer(wxVERTICAL);
    layout->SetSizer(lsizer);
    auto *nameRow = new wxBoxSizer(wxHORIZONTAL);
    lsizer->Add(nameRow, 0, wxEXPAND);
    nameRow->Add(new wxStaticText(layout, wxID_STATIC, _("Name:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    nameRow->Add(new wxStaticText(layout, ID_DPANE_NAME, wxEmptyString), 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    auto *cells = new wxPanel(layout, ID_DPANE_CELLS, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
    lsizer->Add(cells, 1, wxEXPAND);
    auto *csizer = new wxBoxSizer(wxVERTICAL);
    cells->SetSizer(csizer);
    auto *grid = new wxGrid(cells, ID_DPANE_GRID, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
    // The zero sizes are provisional: sizeGrid sets the real ones from the area of the cells
    // panel.
    grid->SetDefaultColSize(0);
    grid->SetDefaultRowSize(0);
    grid->SetColLabelSize(0);
    grid->SetRowLabelSize(0);
    grid->CreateGrid(1, 1, wxGrid::wxGridSelectCells);
    grid->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_NEVER);
    csizer->Add(grid, 1, wxEXPAND);
    // These two record the shape the grid was given. RefreshDialTable compares them, not the grid
    // itself, with DIAL_ROWS and DIAL_COLS, so they must change together with the grid.
    gridCols = 1;
    gridRows = 1;

    auto *changeRow = new wxBoxSizer(wxHORIZONTAL);
    lsizer->Add(changeRow, 0, wxEXPAND);
    // The placeholder sizes the choice for the longest item; InitList
    // replaces it.
    wxArrayString placeholder;
    placeholder.Add(wxString('X', 38));
    changeRow->Add(new wxChoice(layout, ID_DPANE_CHOICE, wxDefaultPosition, wxDefaultSize, placeholder), 0,
                   wxALIGN_CENTER_VERTICAL | wxALL, 5);
    changeRow->Add(new wxButton(layout, ID_DPANE_CHANGE, _("Change")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The hint and the layout panel fill the same box; RefreshDialTable shows one and hides the
    // other, and a hidden window takes no room in the sizer.
    auto *hint = new wxPanel(boxWin, ID_DPANE_HINT, wxDefaultPosition, wxDefaultSize, wxNO_BORDER);
    box->Add(hint, 1, wxEXPAND);
    auto *hsizer = new wxBoxSizer(wxVERTICAL);
    hint->SetSizer(hsizer);
    hsizer->AddStretchSpacer();
    hsizer->Add(new wxStaticText(hint, wxID_STATIC, _(DPANE_HINT_TEXT)), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    hsizer->AddStretchSpacer();
}

wxBitmap dialPaneConfig::GetBitmapResource(const wxString &) { return wxNullBitmap; }

wxIcon dialPaneConfig::GetIconResource(const wxString &) { return wxNullIcon; }

void dialPaneConfig::InitList() {
    auto *choice = wxDynamicCast(FindWindow(ID_DPANE_CHOICE), wxChoice);
    if (!choice) return;
    choice->Clear();
    // Item 0 stands for no dial, so catalogue row i is item i + 1. selectCell and
    // OnDialModifyClick convert with the same offset.
    choice->Append("<empty>");
    // A NULL name ends the catalogue. Rows with an empty name are headings or separators, but they
    // are appended too, since leaving one out would shift the items after it.
    for (int i = 0; const char *name = getDialName(i); i++) {
        const char *info = getDialInfo(i);
        wxString item;
        if (*name) {
            item = wxString::FromUTF8(name);
            if (info) item += " - " + wxString::FromUTF8(info);
        } else {
            item = info ? wxString::FromUTF8(info) : wxString("-----------------");
        }
        choice->Append(item);
    }
    choice->SetSelection(wxNOT_FOUND);
}

int dialPaneConfig::selectedRow() const {
    auto *list = wxDynamicCast(FindWindow(ID_DPANE_LIST), wxListCtrl);
    return list ? (int)list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
}

dialFrame *dialPaneConfig::selectedFrame() const {
    int row = selectedRow();
    const comm_global_st &g = commGlobal;
    // List rows are used directly as indexes into dial_frames, so the row is held below both the
    // count and the array size. The entry itself may be NULL, which callers test for.
    if (row < 0 || row >= g.dial_frame_count || row >= COMM_MAX_DIAL_FRAMES) return nullptr;
    return g.dial_frames[row];
}

void dialPaneConfig::RefreshList(bool alsoTable) {
    auto *list = wxDynamicCast(FindWindow(ID_DPANE_LIST), wxListCtrl);
    if (!list) return;
    // The selection must be read before DeleteAllItems, which removes the items that carry it.
    long sel = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    list->DeleteAllItems();
    const comm_global_st &g = commGlobal;
    // A NULL entry still gets a row, with an empty label, so that row numbers and array indexes
    // stay equal.
    for (int i = 0; i < g.dial_frame_count && i < COMM_MAX_DIAL_FRAMES; i++)
        list->InsertItem(i, g.dial_frames[i] ? g.dial_frames[i]->name : wxString());
    // A remembered row past the new end selects nothing: with sel = 2 and two items left, 2 < 2
    // fails.
    if (sel < 0) sel = 0;
    // The list raises its selection event for this as for a click.
    if (sel < list->GetItemCount())
        list->SetItemState(sel, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // An empty list raises no selection event, so this call is what then clears the grid and
    // brings up the hint.
    if (alsoTable) RefreshDialTable(false);
}

void dialPaneConfig::sizeGrid(int adjust) {
    auto *grid = wxDynamicCast(FindWindow(ID_DPANE_GRID), wxGrid);
    wxWindow *cells = FindWindow(ID_DPANE_CELLS);
    if (!grid || !cells || gridCols <= 0 || gridRows <= 0) return;
    wxSize size = cells->GetClientSize();
    grid->SetSize(size);
    // The division drops the remainder: 403 pixels over 4 columns give 100 each, or 99 with adjust
    // 1. Passing true resizes the existing columns as well as the default.
    grid->SetDefaultColSize(size.x / gridCols - adjust, true);
    grid->SetDefaultRowSize(size.y / gridRows - adjust, true);
    grid->SetColLabelSize(0);
    grid->SetRowLabelSize(0);
}

void dialPaneConfig::RefreshDialTable(bool reset) {
    auto *grid = wxDynamicCast(FindWindow(ID_DPANE_GRID), wxGrid);
    if (!grid) return;
    if (gridRows != DIAL_ROWS || gridCols != DIAL_COLS) {
        if (grid->GetNumberRows() > 0) grid->DeleteRows(0, grid->GetNumberRows());
        if (grid->GetNumberCols() > 0) grid->DeleteCols(0, grid->GetNumberCols());
        gridRows = DIAL_ROWS;
        gridCols = DIAL_COLS;
        // The grid puts its cursor back on a cell by itself here; that is
        // no cell the user selected.
        reshaping = true;
        grid->AppendRows(DIAL_ROWS);
        grid->AppendCols(DIAL_COLS);
        reshaping = false;
    }
    sizeGrid(0);

    dialFrame *frame = selectedFrame();
    dialPane *pane = frame ? frame->pane : nullptr;
    for (int r = 0; r < DIAL_ROWS; r++)
        for (int c = 0; c < DIAL_COLS; c++) {
            // pane->grid is indexed column first, while the wxGrid calls take the row first.
            baseDial *dial = pane ? pane->grid[c][r] : nullptr;
            // The cell text is more than display: selectCell looks the dial up in the catalogue by
            // this name.
            grid->SetCellValue(r, c, dial && dial->name ? wxString::FromUTF8(dial->name) : wxString());
            grid->SetReadOnly(r, c, true);
            grid->SetCellAlignment(r, c, wxALIGN_CENTRE, wxALIGN_CENTRE);
            // Without reset the grey mark of the selected cell stays, matching selRow and selCol,
            // which are then kept too.
            if (reset) grid->SetCellBackgroundColour(r, c, *wxWHITE);
        }
    if (auto *label = wxDynamicCast(FindWindow(ID_DPANE_NAME), wxStaticText))
        label->SetLabel(frame ? frame->display_name : wxString());
    if (reset) {
        selCol = -1;
        selRow = -1;
    }
    grid->ForceRefresh();

    wxWindow *layout = FindWindow(ID_DPANE_LAYOUT), *hint = FindWindow(ID_DPANE_HINT);
    if (layout && hint) {
        layout->Show(frame != nullptr);
        hint->Show(frame == nullptr);
    }
    Layout();
}

void dialPaneConfig::OnSize(wxSizeEvent &event) {
    // The sizers first, so that the cell area has its new size.
    if (GetSizer()) Layout();
    // A size event can arrive before CreateControls has run, so the sizer and the grid are both
    // tested.
    if (auto *grid = wxDynamicCast(FindWindow(ID_DPANE_GRID), wxGrid)) {
        sizeGrid(1);
        grid->ForceRefresh();
    }
    event.Skip();
}

// The selected cell belongs to the layout shown before, so a change of window drops it.
void dialPaneConfig::OnDpaneListSelected(wxListEvent &) { RefreshDialTable(true); }

void dialPaneConfig::OnDpaneListDeselected(wxListEvent &) { RefreshDialTable(true); }

void dialPaneConfig::OnDpaneListEndLabelEdit(wxListEvent &event) {
    // A cancelled edit keeps the name (the generic list reports it with the
    // old text anyway).
    if (event.IsEditCancelled()) return;
    long row = event.GetIndex();
    if (row < 0 || row >= commGlobal.dial_frame_count) return;
    dialRenameFrame((int)row, event.GetLabel());
    // Although false is passed, selecting the row again raises the selection event, which redraws
    // the grid and drops the cell selection.
    RefreshList(false);
}

void dialPaneConfig::OnDpaneAddClick(wxCommandEvent &) {
    dialAddFrame();
    // The row selected before stays selected, not the added window; with no selection row 0 is
    // taken.
    RefreshList(true);
}

void dialPaneConfig::OnDpaneDeleteClick(wxCommandEvent &) {
    int row = selectedRow();
    if (row < 0) return;
    dialDeleteFrame(row);
    RefreshList(true);
}

void dialPaneConfig::OnSelectCell(wxGridEvent &event) {
    if (!reshaping) selectCell(event.GetRow(), event.GetCol());
    event.Skip();
}

// The grid raises no selection for a click on its cursor cell, which stays
// where it was when a window was selected: such a click selects it here.
void dialPaneConfig::OnCellLeftClick(wxGridEvent &event) {
    auto *grid = wxDynamicCast(FindWindow(ID_DPANE_GRID), wxGrid);
    if (grid && event.GetRow() == grid->GetGridCursorRow() && event.GetCol() == grid->GetGridCursorCol() &&
        (event.GetRow() != selRow || event.GetCol() != selCol))
        selectCell(event.GetRow(), event.GetCol());
    // Skipping lets the grid handle the click itself and move its cursor, which raises the event
    // for OnSelectCell.
    event.Skip();
}

void dialPaneConfig::selectCell(int row, int col) {
    auto *grid = wxDynamicCast(FindWindow(ID_DPANE_GRID), wxGrid);
    if (!grid) return;
    auto inside = [&](int r, int c) { return r >= 0 && c >= 0 && r < grid->GetNumberRows() && c < grid->GetNumberCols(); };
    // The old cell must be whitened before selRow and selCol are overwritten. The bounds test
    // covers -1, when no cell was selected.
    if (inside(selRow, selCol)) grid->SetCellBackgroundColour(selRow, selCol, *wxWHITE);
    selRow = row;
    selCol = col;
    if (!inside(selRow, selCol)) return;
    grid->SetCellBackgroundColour(selRow, selCol, *wxLIGHT_GREY);
    int index = findDialByName(grid->GetCellValue(selRow, selCol).utf8_str());
    // Catalogue index 6 selects item 7, and an index of -1 selects item 0, "<empty>".
    if (auto *choice = wxDynamicCast(FindWindow(ID_DPANE_CHOICE), wxChoice)) choice->SetSelection(index + 1);
    grid->ForceRefresh();
}

void dialPaneConfig::OnDialModifyClick(wxCommandEvent &) {
    dialFrame *frame = selectedFrame();
    auto *choice = wxDynamicCast(FindWindow(ID_DPANE_CHOICE), wxChoice);
    if (!frame || !frame->pane || !choice) return;
    // No selection is -1 and becomes -2, which is refused below. Item 0 becomes -1, which skips
    // the name check and reaches setDial as "<empty>"; item 5 becomes catalogue row 4.
    int index = choice->GetSelection() - 1;
    // No item chosen, or a heading or separator: nothing to put in a cell.
    if (index < -1) return;
    if (index >= 0) {
        const char *name = getDialName(index);
        if (!name || !*name) return;
    }
    frame->pane->setDial(index, selRow, selCol);
    // Passing false keeps the cell marked, so another dial can be put in it without a new click.
    RefreshDialTable(false);
}
