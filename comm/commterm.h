// The NMEA terminal: the ports' traffic as it happens, one line per received
// line or NMEA 2000 frame and per generated sentence, coloured by direction,
// optionally limited to one port, with a Pause toggle.
#pragma once
#include <wx/choice.h>
#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "gps/cevent.h"

enum {
    ID_TERM_PANEL = 19001,
    ID_TERM_TEXT = 19002,
    ID_TERM_PORT = 19003,
    ID_TERM_PAUSE = 19004
};

class commTerm : public wxFrame {
public:
    commTerm(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &pos = wxDefaultPosition,
             const wxSize &size = wxSize(700, 400), long style = wxDEFAULT_FRAME_STYLE);
    // Line forwarding ends with the terminal.
    ~commTerm() override;

    // Shows one event (received or generated) when its colour rule and the
    // port filter let it through; may blank NUL bytes of the event's text.
    void AppendLine(comm_event_st *e);
    // The same decision as AppendLine, taken now (port filter, window on
    // screen), but the control changes only at the next FlushLines, which
    // puts in what is to be seen of everything gathered since. Takes the
    // event (the GUI's own copy) and frees it when it is no longer needed.
    // After the same lines, AppendLine one by one and QueueLine with
    // FlushLines leave the control with the same text in the same colours.
    void QueueLine(comm_event_st *e);
    void FlushLines();
    void SetOnTop(bool on);
    void PopLines(int) {}

    void OnCloseWindow(wxCloseEvent &event);
    void OnTermStopClick(wxCommandEvent &event);
    void OnTermPort(wxCommandEvent &event);
    void OnCancel(wxCommandEvent &event);

    // The colour an event gets under a port filter (-1 all ports); false
    // when it is not shown.
    static bool LineColour(int32_t filter, const comm_event_st *e, wxColour *colour);

    std::deque<wxString> shown_lines;  // what the text control holds, oldest first
    int32_t shown_count = 0;
    int32_t line_limit = 50;           // at most line_limit - 1 lines are shown
    int32_t port_filter = -1;
    std::vector<int> port_slots;
    wxColour last_colour;

    // Lines gathered since the last flush, oldest first; only the newest
    // line_limit - 1 are kept, older ones could not be seen.
    struct queued_line_st {
        comm_event_st *e;
        wxColour colour;
    };
    std::deque<queued_line_st> queued_lines;

    wxTextCtrl *text = nullptr;
    wxChoice *port_choice = nullptr;
    wxToggleButton *pause = nullptr;

private:
    void CreateControls();
    void UseColour(const wxColour &colour);
    // Removes the oldest n shown lines from the control and from shown_lines.
    void DropOldest(size_t n);
    void FillPorts();
    wxDECLARE_CLASS(commTerm);
    wxDECLARE_EVENT_TABLE();
};

// The terminal (window 19000) below parent, leaving out one being closed;
// NULL when there is none.
commTerm *commTermFind(wxWindow *parent);
