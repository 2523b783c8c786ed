// The alarm window: six alarm lights with status texts, info icons and
// Dismiss buttons on its "Alarms" page, driven by the GUI timer from the
// ship record's alarm records, with a looping alarm sound and a chime; and
// the alarm limits and modes on its "Settings" page.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include <wx/frame.h>

#include "comm/commframe.h"
#include "comm/vtsound.h"

struct ship_st;
class wxNotebook;
class wxSpinEvent;
class wxClipboardTextEvent;
class wxFocusEvent;
class wxBookCtrlEvent;

// One blinking light.
struct alarm_blink_st {
    int32_t icons[5];   // AlarmIcons slots, one per phase
    int32_t count;      // phases in use; 0: not blinking
    int32_t current;    // index into icons of the phase shown
    int32_t window_id;  // the light control
    int32_t tick;       // ticks since the last phase change
    int32_t period;     // ticks per phase
};

// The six alarms in the order the window handles them.
enum { ALARM_ARRIVAL = 0, ALARM_DEPTH, ALARM_ANCHOR, ALARM_XTE, ALARM_CPA, ALARM_DATA, ALARM_COUNT };

// Light states.
enum { ALARM_STATE_OFF = 0, ALARM_STATE_ALARM = 1, ALARM_STATE_NOTIFY = 2 };

// Window ids (the window itself is ID_ALARM_FRAME, Ctrl+W ID_COMM_CLOSE).
enum {
    ID_ALARM_PANEL = 11849,
    ID_ALARM_NOTEBOOK = 11800,
    ID_ALARM_PAGE = 11801,
    ID_ALARM_SETTINGS_PAGE = 11802,
    ID_ALARM_ONTOP = 11824,
    // Alarms page: info icon, light, status, Dismiss per alarm.
    ID_ARRIVAL_ICON = 11820, ID_ARRIVAL_LIGHT = 11821, ID_ARRIVAL_STATUS = 11822, ID_ARRIVAL_DISMISS = 11823,
    ID_DEPTH_ICON = 11811, ID_DEPTH_LIGHT = 11813, ID_DEPTH_STATUS = 11825, ID_DEPTH_DISMISS = 11826,
    ID_ANCHOR_ICON = 11827, ID_ANCHOR_LIGHT = 11828, ID_ANCHOR_STATUS = 11829, ID_ANCHOR_DISMISS = 11831,
    ID_XTE_ICON = 11832, ID_XTE_LIGHT = 11833, ID_XTE_STATUS = 11834, ID_XTE_DISMISS = 11835,
    ID_CPA_ICON = 11845, ID_CPA_LIGHT = 11846, ID_CPA_STATUS = 11847, ID_CPA_DISMISS = 11848,
    ID_DATA_ICON = 11852, ID_DATA_LIGHT = 11853, ID_DATA_STATUS = 11854, ID_DATA_DISMISS = 11855,
    // Settings page.
    ID_LIM_ARRIVAL_NOTIFY = 11803,
    ID_LIM_ARRIVAL_NEXT = 11804,
    ID_LIM_ARRIVAL_DIST = 11805,
    ID_LIM_ARRIVAL_UNITS = 11806,
    ID_LIM_ARRIVAL_MODE = 11850,
    ID_LIM_DEPTH_ALARM = 11807,
    ID_LIM_MINDEPTH = 11808,
    ID_LIM_DEPTH_UNITS = 11809,
    ID_LIM_DRAFT = 11810,
    ID_LIM_SNDOFFT = 11812,
    ID_LIM_SNDOFFT_FROM = 11851,
    ID_LIM_ANCHOR_ALARM = 11814,
    ID_LIM_ANCHOR_DIST = 11815,
    ID_LIM_ANCHOR_UNITS = 11816,
    ID_LIM_ANCHOR_LAT = 11857,
    ID_LIM_ANCHOR_LON = 11858,
    ID_LIM_ANCHOR_SET = 11859,
    ID_LIM_XTE_ALARM = 11819,
    ID_LIM_XTE_DIST = 11817,
    ID_LIM_XTE_UNITS = 11818,
    ID_LIM_CPA_ALARM = 11836,
    ID_LIM_CPA = 11837,
    ID_LIM_CPA_UNITS = 11838,
    ID_LIM_TCPA = 11839,
    ID_LIM_DIM_UNITS = 11844,
    ID_LIM_BOW = 11840,
    ID_LIM_STERN = 11841,
    ID_LIM_PORT = 11842,
    ID_LIM_STBD = 11843,
    ID_LIM_IGNORE_MMSI = 11860,
    ID_LIM_DATA_ALARM = 11856
};

// soundRequests: the alarm bits (the lights that blink) and the chime bits.
enum : uint32_t { ALARM_SOUND_LOOP_MASK = 0x3F, ALARM_SOUND_CHIME_MASK = 0x880 };

class alarmFrame : public wxFrame {
    wxDECLARE_DYNAMIC_CLASS(alarmFrame);
    wxDECLARE_EVENT_TABLE();

public:
    alarmFrame();
    alarmFrame(wxWindow *parent, wxWindowID id = ID_ALARM_FRAME, const wxString &caption = _("Alarms"),
               const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
               long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~alarmFrame() override;

    bool Create(wxWindow *parent, wxWindowID id = ID_ALARM_FRAME, const wxString &caption = _("Alarms"),
                const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void Init();
    void CreateControls();

    // Sounds "<base>/audio/vt_alarm.wav" and "<base>/audio/vt_chime.wav".
    // 0, -1 for a NULL base, -9 when memory is short.
    int InitSoundPath(const char *base);

    // The 200 ms step on the ship record; the caller holds the ship mutex.
    void processAlarms(ship_st *ship);
    // The same on a copy of the record (ship_view_st) with the alarm flags
    // taken with it; no lock is needed.
    void processAlarms(const ship_st *ship, uint32_t alarm_flags);
    // activate false: brought forward without taking the keyboard focus (an
    // alarm that comes up); the window floats all the same.
    void SetOnTop(bool on, bool fromCheckbox, bool activate = true);

    // Info icons, with the ring when the alarm is switched on.
    void SetInfoIcons();
    void SetArrivalIcon();
    void SetDepthIcon();
    void SetAnchorIcon();
    void SetXTEIcon();
    void SetCPAIcon();
    void SetDataIcon();

    // Reload the anchor controls of the Settings page (anchor changed
    // elsewhere; position format changed).
    void updateAnchor();
    void updateUnits();

    // Lights (state ALARM_STATE_*) and status texts.
    void SetArrivalLight(int state);
    void SetDepthLight(int state);
    void SetAnchorLight(int state);
    void SetXTELight(int state);
    void SetCPALight(int state);
    void SetDataLight(int state);
    void SetArrivalStatus(const char *text);
    void SetDepthStatus(const char *text);
    void SetAnchorStatus(const char *text);
    void SetXTEStatus(const char *text);
    void SetCPAStatus(const char *text);
    void SetDataStatus(const char *text);

    void InitAlarmViews();
    void ShowAlarms();
    void doBlink(alarm_blink_st *blink);
    void UpdateSound();

    // Settings page.
    void InitValues();
    void GetUnits();
    void SetArrivalDist();
    void SetXTEDist();
    void SetAnchorDist();
    void SetCPADist();
    void SetDimBow();
    void SetDimStern();
    void SetDimPort();
    void SetDimStbd();
    void SetDepthMindepth();
    void SetDepthDraft();
    void SetDepthSounder();
    void SetIgnoreMMSI();
    void SetAnchorPos();
    // The text "Set" proposes, and what it does with an entered text (false:
    // the position parser refused it and nothing changed).
    wxString anchorProposal();
    bool applyAnchorText(const wxString &text);
    // A value typed into a field of the Settings page takes effect when the
    // entry ends: the field is left, Return is pressed, the page changes, the
    // window closes or hides, or the configuration is saved (any save runs
    // this first). Until then the value the field had stays in effect, so a
    // number half typed is never a limit. Puts in every such value now.
    void CommitLimTexts();

    wxBitmap GetBitmapResource(const wxString &name);
    wxIcon GetIconResource(const wxString &name);
    static bool ShowToolTips();

    // The Dismiss buttons: each asks the engine to acknowledge its alarm.
    void OnAlarmArrivalButtonClick(wxCommandEvent &event);
    void OnAlarmDepthButtonClick(wxCommandEvent &event);
    void OnAlarmAnchorButtonClick(wxCommandEvent &event);
    void OnAlarmXteButtonClick(wxCommandEvent &event);
    void OnAlarmCpaButtonClick(wxCommandEvent &event);
    void OnAlarmDataButtonClick(wxCommandEvent &event);

    // State, per alarm in the order ALARM_ARRIVAL .. ALARM_DATA.
    alarm_blink_st blinks[ALARM_COUNT];
    uint32_t textSeq[ALARM_COUNT];
    uint32_t eventSeq[ALARM_COUNT];
    std::unique_ptr<vtSound> alarmSound;
    std::unique_ptr<vtSound> chimeSound;
    uint32_t soundRequests;
    bool alarmPlaying;
    bool settingsChanged;
    bool ready;

private:
    void CreateAlarmsPage(wxNotebook *book);
    void CreateSettingsPage(wxNotebook *book);
    void SetLight(int alarm, int state);
    void SetStatus(int alarm, const char *text);
    void SetInfoIcon(int alarm);
    void SetLength(int id, double metres, int unit);
    void SetDepthValue(int id, double metres);

    void OnCloseWindow(wxCloseEvent &event);
    void OnCancel(wxCommandEvent &event);
    void OnKeyDown(wxKeyEvent &event);
    void Dismiss(int alarm);
    void OnAlarmsOntopClick(wxCommandEvent &event);

    void OnLimArrivalNotifySelected(wxCommandEvent &event);
    void OnLimArrivalNextSelected(wxCommandEvent &event);
    void OnLimArrivalModeSelected(wxCommandEvent &event);
    void OnLimDepthAlarmClick(wxCommandEvent &event);
    void OnLimSndofftFromSelected(wxCommandEvent &event);
    void OnLimAnchorAlarmClick(wxCommandEvent &event);
    void OnLimAnchorSetClick(wxCommandEvent &event);
    void OnLimXteAlarmClick(wxCommandEvent &event);
    void OnLimCpaAlarmClick(wxCommandEvent &event);
    void OnLimTcpaUpdated(wxSpinEvent &event);
    void OnLimValueTextUpdated(wxCommandEvent &event);
    void OnLimValueKeyDown(wxKeyEvent &event);
    void OnLimValueChar(wxKeyEvent &event);
    void OnLimValuePaste(wxClipboardTextEvent &event);
    void OnLimValueKillFocus(wxFocusEvent &event);
    void OnBookPageChanged(wxBookCtrlEvent &event);
    bool LimTextValue(int id, const wxString &text, double *value);
    bool LimTextAccepted(int id, const wxString &text);
    void ShowLimText(int id, const wxString &text);
    void RestoreLimText(int id, double stored, void (alarmFrame::*setter)());
    void TakeLimText(int id, const wxString &text);
    void CommitLimText(int id);
    bool TypingOnSettings() const;
    void OnLimDataAlarmSelected(wxCommandEvent &event);
    void OnLimUnitsSelected(wxCommandEvent &event);

    // The last text each number field took (by id): a refused text goes
    // back to it.
    std::map<int, wxString> limTexts;
    // The fields whose text is taken but not yet in effect.
    std::set<int> limPending;
    // A field as a key found it, before the toolkit's input method removed
    // its selection to put the key's character in its place.
    struct lim_key_state_st {
        wxString text;
        long from = 0, to = 0;
        wxString last;   // limTexts then
        bool pending = false;
        bool valid = false;
    };
    std::map<int, lim_key_state_st> limKeyStates;
};
