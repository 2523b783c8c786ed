// The alarm window: six alarm lights with status texts, info icons and
// Dismiss buttons on its "Alarms" page, driven by the GUI timer from the
// ship record's alarm records, with a looping alarm sound and a chime; and
// the alarm limits and modes on its "Settings" page.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include <wx/frame.h>

#include "comm/alarmids.h"
#include "comm/alarmlimits.h"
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
    void SetOnTop(bool on, bool fromCheckbox);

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
    // Shown at the height the work area of its screen holds.
    bool Show(bool show = true) override;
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
    // entry ends: the field is left, Return or keypad Enter is pressed, the
    // page changes, the window closes or hides, or the configuration is saved
    // (any save runs this first). Until then the value the field had stays in
    // effect, so a number half typed is never a limit. Puts in every such
    // value now (see alarmLimits).
    void CommitLimTexts();
    // The Settings page's typed limits: what is being typed, and the hook
    // called when an entry ends.
    alarmLimits &Limits() { return *limits; }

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
    void PasteLimText(int id);
    alarm_limit_text_st LimField(int id) const;
    void PutLimText(int id, const alarm_limit_text_st &text);
    bool TypingOnSettings() const;
    void ShowAlarmsPageAfterEntry(int id);
    void ShowAlarmsPageKeyboardOnTab();
    void OnLimDataAlarmSelected(wxCommandEvent &event);
    void OnLimUnitsSelected(wxCommandEvent &event);

    // The typed limits of the Settings page, and whether a text they asked
    // for is being put in.
    std::unique_ptr<alarmLimits> limits;
    bool puttingLim;
    // An alarm came up while a value was typed on the Settings page: the
    // Alarms page is shown once the entry ends.
    bool alarmsPageDue;
};
