// The layout editor of the settings window's "Instruments" page: lists the
// instrument windows, adds, deletes and renames them, and edits the 4 x 5
// layout of the selected one cell by cell in the live window. It keeps no
// copy of a layout: every refresh reads commGlobal.dial_frames, and every
// change goes through the instrument-window operations of dialframe.h.
#pragma once
#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include <cstdint>

class dialFrame;

// Window ids of the editor's controls (unique within the editor).
enum {
    ID_DPANE_LIST = 11401,
    ID_DPANE_ADD = 11402,
    ID_DPANE_DELETE = 11403,
    ID_DPANE_GRID = 11404,
    ID_DPANE_CHOICE = 11405,
    ID_DPANE_CHANGE = 11406,
    ID_DPANE_NAME = 11407,
    ID_DPANE_CELLS = 11408,
    ID_DPANE_LAYOUT = 11409,
    ID_DPANE_HINT = 11410
};

#define DPANE_HINT_TEXT "Select or add instrument panel to edit. "

class dialPaneConfig : public wxPanel {
public:
    dialPaneConfig();
    dialPaneConfig(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
                   const wxSize &size = wxDefaultSize, long style = wxNO_BORDER);

    bool Create(wxWindow *parent, wxWindowID id = wxID_ANY, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = wxNO_BORDER);
    void Init();
    void CreateControls();

    // Fills the choice: "<empty>" and one item per catalogue row.
    void InitList();
    // Rebuilds the list of windows, keeps the selected row (row 0 when none)
    // and with alsoTable redraws the grid.
    void RefreshList(bool alsoTable);
    // Sizes the grid to its area and fills it for the selected window; with
    // reset also drops the cell selection.
    void RefreshDialTable(bool reset);

    static bool ShowToolTips() { return true; }
    wxBitmap GetBitmapResource(const wxString &name);
    wxIcon GetIconResource(const wxString &name);

    void OnSize(wxSizeEvent &event);
    void OnDpaneListSelected(wxListEvent &event);
    void OnDpaneListDeselected(wxListEvent &event);
    void OnDpaneListEndLabelEdit(wxListEvent &event);
    void OnDpaneAddClick(wxCommandEvent &event);
    void OnDpaneDeleteClick(wxCommandEvent &event);
    void OnSelectCell(wxGridEvent &event);
    void OnCellLeftClick(wxGridEvent &event);
    void OnDialModifyClick(wxCommandEvent &event);

    int32_t gridCols = 0;
    int32_t gridRows = 0;
    int32_t selCol = -1;
    int32_t selRow = -1;

private:
    // The selected list row, -1 for none.
    int selectedRow() const;
    // The instrument window of the selected row; NULL when none is selected
    // or the row is no window's.
    dialFrame *selectedFrame() const;
    void sizeGrid(int colAdjust);
    // Marks the cell selected and sets the choice to its instrument.
    void selectCell(int row, int col);
    // Set while the grid takes its 4 x 5 shape.
    bool reshaping = false;

    wxDECLARE_DYNAMIC_CLASS(dialPaneConfig);
    wxDECLARE_EVENT_TABLE();
};
