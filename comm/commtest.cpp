// Test hooks of the application, driven by environment variables.
#include "comm/commtest.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "comm/alarmframe.h"
#include "comm/commconfig.h"
#include "comm/commdialogs.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/commhotkeys.h"
#include "comm/commquit.h"
#include "comm/commtray.h"
#include "comm/dialframe.h"
#include "comm/mxutil.h"
#include "comm/winroot.h"
#include "gps/nmead.h"
#include "gps/shipnav.h"
#include "util/rc_thread.h"

namespace {

void say(const std::string &line) {
    printf("vantrel-test: %s\n", line.c_str());
    fflush(stdout);
}

const char *env(const char *name) {
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

// Every thread made through thr_create from now on fails as at the user's
// thread limit.
void noThreadsFromNowOn() {
    thr_set_create([](pthread_t *, thr_fun_t, void *) { return EAGAIN; });
}

// Acts on a modal dialog once it has been on screen for a few polls (it is
// then mapped and painted).
class DialogDriver : public wxTimer {
public:
    DialogDriver(wxDialog *dlg, std::string answer) : dlg_(dlg), answer_(std::move(answer)) { Start(50); }
    void Notify() override {
        if (!dlg_->IsShownOnScreen() || ++polls_ < 6) return;
        Stop();
        if (const char *dir = env("VANTREL_TEST_SHOTS"))
            commTestScreenshot(dlg_, wxString::Format("%s/dialog-%d.png", dir, dlg_->GetId()));
        if (answer_ == "accept" || answer_ == "decline") {
            // The close box and keys must not end the agreement.
            dlg_->Close();
            wxKeyEvent key(wxEVT_CHAR);
            key.m_keyCode = WXK_ESCAPE;
            dlg_->GetEventHandler()->ProcessEvent(key);
            wxCommandEvent click(wxEVT_BUTTON, answer_ == "accept" ? ID_LICENSE_ACCEPT : ID_LICENSE_DECLINE);
            click.SetEventObject(dlg_);
            dlg_->GetEventHandler()->ProcessEvent(click);
        }
    }

private:
    wxDialog *dlg_;
    std::string answer_;
    int polls_ = 0;
};

class TestDialogHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog *dlg) override {
        say("dialog \"" + dlg->GetTitle().utf8_string() + "\"");
        // A message box is reported with its text and answered at once,
        // unless a person is to see it.
        if (auto *box = dynamic_cast<wxMessageDialogBase *>(dlg)) {
            say("message \"" + box->GetMessage().utf8_string() + "\"");
            if (strcmp(env("VANTREL_TEST_DIALOG"), "show") != 0) return wxID_OK;
        }
        driver_ = std::make_unique<DialogDriver>(dlg, env("VANTREL_TEST_DIALOG"));
        return wxID_NONE;
    }
    void Exit(wxDialog *) override { driver_.reset(); }

private:
    std::unique_ptr<DialogDriver> driver_;
};

std::vector<wxTopLevelWindow *> shownWindows();

// The control with this id in the shown windows, the newest first (ids of
// different windows may be the same).
wxWindow *findControl(int id) {
    auto shown = shownWindows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (wxWindow *w = (*it)->FindWindow(id)) return w;
    return nullptr;
}

// What a click or a choice of the control with this id sends, as a person's
// would (the control's own state changes first).
void clickControl(int id) {
    wxWindow *w = findControl(id);
    if (!w) {
        say("no control " + std::to_string(id));
        return;
    }
    if (auto *box = dynamic_cast<wxCheckBox *>(w)) {
        box->SetValue(!box->GetValue());
        wxCommandEvent e(wxEVT_CHECKBOX, id);
        e.SetInt(box->GetValue());
        e.SetEventObject(box);
        box->HandleWindowEvent(e);
    } else {
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(w);
        w->HandleWindowEvent(e);
    }
}

void selectItem(int id, int item) {
    wxWindow *w = findControl(id);
    if (auto *list = dynamic_cast<wxListCtrl *>(w)) {
        // The list raises its selection event itself.
        list->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                           wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        return;
    }
    auto *choice = dynamic_cast<wxChoice *>(w);
    if (!choice) {
        say("no choice " + std::to_string(id));
        return;
    }
    choice->SetSelection(item);
    wxCommandEvent e(wxEVT_CHOICE, id);
    e.SetInt(item);
    e.SetEventObject(choice);
    choice->HandleWindowEvent(e);
}

std::vector<wxTopLevelWindow *> shownWindows() {
    std::vector<wxTopLevelWindow *> out;
    for (wxWindow *w : wxTopLevelWindows) {
        auto *tlw = wxDynamicCast(w, wxTopLevelWindow);
        // The tray's control window belongs to the shell, as the event frame does.
        if (tlw && tlw->IsShown() && !tlw->IsBeingDeleted() && tlw != (wxWindow *)commGlobal.event_frame &&
            tlw->GetId() != ID_TRAY_WINDOW)
            out.push_back(tlw);
    }
    return out;
}

// "windows N title|title|...": the shown windows, oldest first.
std::string windowsLine() {
    auto shown = shownWindows();
    std::string line = "windows " + std::to_string(shown.size());
    for (size_t i = 0; i < shown.size(); i++) line += (i ? "|" : " ") + shown[i]->GetTitle().utf8_string();
    return line;
}

// "size ID X Y W H ...": where the control with this id lies in its
// window's client area, and its size; for a window, its client size and the
// client size its layout asks for ("fit W H"); for a text, the height of its
// characters and its lines joined by '|' ("char C text "A|B"").
std::string sizeLine(int id) {
    std::string line = "size " + std::to_string(id);
    wxWindow *w = findControl(id);
    if (!w) return line + " none";
    wxWindow *top = wxGetTopLevelParent(w);
    const bool window = w == top;
    const wxPoint at = window ? wxPoint(0, 0) : top->ScreenToClient(w->GetScreenPosition());
    const wxSize size = window ? w->GetClientSize() : w->GetSize();
    line += wxString::Format(" %d %d %d %d", at.x, at.y, size.x, size.y).utf8_string();
    if (window && w->GetSizer()) {
        const wxSize fit = w->GetSizer()->ComputeFittingClientSize(w);
        line += wxString::Format(" fit %d %d", fit.x, fit.y).utf8_string();
    }
    if (auto *text = dynamic_cast<wxStaticText *>(w)) {
        wxString shown = text->GetLabelText();
        shown.Replace("\n", "|");
        line += " char " + std::to_string(text->GetCharHeight()) + " text \"" + shown.utf8_string() + "\"";
    }
    return line;
}

// The popup menu on screen (its GtkMenu), or NULL.
GtkWidget *openPopupMenu() {
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l && !found; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (!GTK_IS_WINDOW(w) || gtk_window_get_window_type(GTK_WINDOW(w)) != GTK_WINDOW_POPUP ||
            !gtk_widget_get_mapped(w))
            continue;
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(w));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_visible(child)) found = child;
    }
    g_list_free(all);
    return found;
}

// The text of the first label in a widget (without mnemonic marks), or "".
std::string labelText(GtkWidget *w) {
    if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
    if (!GTK_IS_CONTAINER(w)) return "";
    std::string text;
    GList *children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = children; l && text.empty(); l = l->next) text = labelText(GTK_WIDGET(l->data));
    g_list_free(children);
    return text;
}

// Chooses the item of the open popup menu with this label, as a click on it
// does.
bool pickMenuItem(const std::string &label) {
    GtkWidget *menu = openPopupMenu();
    if (!menu) return false;
    GtkWidget *item = nullptr;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l && !item; l = l->next)
        if (GTK_IS_MENU_ITEM(l->data) && labelText(GTK_WIDGET(l->data)) == label) item = GTK_WIDGET(l->data);
    g_list_free(items);
    if (item) gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
    return item != nullptr;
}

// "menuitem X Y W H "label"": where each item of the open popup menu lies on
// the screen, for a click on it as a person's.
void sayMenuItems() {
    GtkWidget *menu = openPopupMenu();
    GtkWidget *top = menu ? gtk_widget_get_toplevel(menu) : nullptr;
    GdkWindow *window = top ? gtk_widget_get_window(top) : nullptr;
    if (!window) return say("no menu");
    int ox = 0, oy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = items; l; l = l->next) {
        GtkWidget *item = GTK_WIDGET(l->data);
        int x = 0, y = 0;
        if (!GTK_IS_MENU_ITEM(item) || !gtk_widget_translate_coordinates(item, top, 0, 0, &x, &y)) continue;
        GtkAllocation a{};
        gtk_widget_get_allocation(item, &a);
        say("menuitem " + std::to_string(ox + x) + " " + std::to_string(oy + y) + " " + std::to_string(a.width) + " " +
            std::to_string(a.height) + " \"" + labelText(item) + "\"");
    }
    g_list_free(items);
}

// Opens a popup menu as a person does ("dial:I", "control", "tray"); returns
// once it has closed.
void openMenu(const std::string &which) {
    say("menu " + which);
    if (which.compare(0, 5, "dial:") == 0) {
        int i = atoi(which.c_str() + 5);
        dialFrame *frame = i >= 0 && i < commGlobal.dial_frame_count ? commGlobal.dial_frames[i] : nullptr;
        wxWindow *target = frame && frame->pane ? static_cast<wxWindow *>(frame->pane) : frame;
        if (!target) return say("no instrument window " + which.substr(5));
        wxMouseEvent right(wxEVT_RIGHT_DOWN);
        right.SetEventObject(target);
        target->HandleWindowEvent(right);
    } else if (which == "control") {
        // The control window's Menu button.
        wxWindow *window = commGlobal.tray ? commGlobal.tray->window : nullptr;
        std::vector<wxWindow *> todo;
        if (window) todo.push_back(window);
        for (size_t k = 0; k < todo.size(); k++) {
            wxWindow *w = todo[k];
            if (auto *button = dynamic_cast<wxButton *>(w); button && button->GetLabel() == "Menu") {
                wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                click.SetEventObject(button);
                button->HandleWindowEvent(click);
                return;
            }
            for (wxWindow *c : w->GetChildren()) todo.push_back(c);
        }
        say("no control window");
    } else if (which == "tray") {
        // What the tray icon's menu request does.
        commTrayIcon *tray = commGlobal.tray;
        if (!tray || !tray->IsIconInstalled()) return say("no tray icon");
        wxTaskBarIconEvent request(wxEVT_TASKBAR_CLICK, tray);
        tray->SafelyProcessEvent(request);
    } else if (which == "stuck" || which == "hung") {
        // A popup menu whose loop ignores the request to close: "stuck" goes
        // on running the toolkit's events, "hung" runs none once the quit has
        // been asked for.
        wxMenu menu;
        menu.Append(wxID_ANY, "Stuck");
        const bool hung = which == "hung";
        commPopupMenu(&menu, [hung] {
            for (;;) {
                gtk_main_iteration();
                commEventFrame *frame = commGlobal.event_frame;
                if (hung && frame && frame->QuitRequested())
                    for (;;) pause();
            }
            return true;
        });
    } else {
        say("no menu " + which);
    }
}

class ScriptRunner : public wxTimer {
public:
    explicit ScriptRunner(const std::string &script) {
        size_t start = 0;
        while (start <= script.size()) {
            size_t end = script.find(';', start);
            if (end == std::string::npos) end = script.size();
            if (end > start) steps_.push_back(script.substr(start, end - start));
            start = end + 1;
        }
        // The script's own window for its round trips through the X server:
        // input-only, off the screen, never managed nor listed with the
        // application's windows.
        probe_ = gtk_invisible_new();
        gtk_widget_add_events(probe_, GDK_PROPERTY_CHANGE_MASK);
        gtk_widget_realize(probe_);
        g_signal_connect(probe_, "property-notify-event", G_CALLBACK(onProbeChanged), this);
    }
    // The first step comes due a tick after this.
    void Begin() {
        if (begun_) return;
        begun_ = true;
        StartOnce(250);
    }
    // A step that reads or puts what the sailor's input sets (the keyboard
    // focus, a field's text) runs once the application has handled every event the X
    // server had for it when the step came due: a key the test typed, a
    // click, a window given the keyboard by the window manager. Such a step first
    // changes a property of the script's window, and goes on when the
    // toolkit dispatches the PropertyNotify that change brings: the server
    // sends a client's events in the order it makes them, and the toolkit
    // dispatches them in the order they came, so every event made before the
    // change has been handled by then (however long the application was
    // held up meanwhile). The next step comes due a tick after this one.
    void Notify() override {
        if (next_ >= steps_.size() || changes_ != changes_seen_) return;
        if (!round_tripped_ && readsInput(steps_[next_])) {
            changeProbe();
            return;
        }
        round_tripped_ = false;
        StartOnce(250);
        // What earlier steps posted is handled before this one looks.
        wxTheApp->ProcessPendingEvents();
        const std::string step = steps_[next_++];
        if (step.compare(0, 5, "shot:") == 0) {
            run(step);
            return;
        }
        // A step that acts on the windows runs from a timer of its own: a
        // modal dialog it opens holds that timer, not the script's.
        if (step.find("click:") != std::string::npos || step.find("select:") != std::string::npos ||
            step.find("signal:") != std::string::npos || step.compare(0, 5, "menu:") == 0 || step == "loop") {
            actions_.push_back(std::make_unique<StepTimer>(this, step));
            return;
        }
        runAll(step);
    }

    // Actions joined by '+' run in this one step, in order.
    void runAll(const std::string &step) {
        size_t start = 0;
        while (start <= step.size()) {
            size_t end = std::min(step.find('+', start), step.size());
            if (end > start) run(step.substr(start, end - start));
            start = end + 1;
        }
    }

private:
    class StepTimer : public wxTimer {
    public:
        StepTimer(ScriptRunner *script, std::string step) : script_(script), step_(std::move(step)) { StartOnce(1); }
        void Notify() override { script_->runAll(step_); }

    private:
        ScriptRunner *script_;
        std::string step_;
    };

    static bool readsInput(const std::string &step) {
        return step.find("focus") != std::string::npos || step.find("value:") != std::string::npos ||
               step.compare(0, 8, "laidout:") == 0;
    }
    // The window's frame clock has finished a frame.
    static void onFrameDrawn(GdkFrameClock *clock, gpointer data) {
        static_cast<ScriptRunner *>(data)->drawn_ = true;
        g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(onFrameDrawn), data);
    }
    // A new value of the script's property on its window: the X server
    // answers with a PropertyNotify behind every event it had made for the
    // application before.
    void changeProbe() {
        GdkWindow *window = gtk_widget_get_window(probe_);
        const long value = ++changes_;
        gdk_property_change(window, gdk_atom_intern_static_string("_VANTREL_TEST_STEP"),
                            gdk_atom_intern_static_string("INTEGER"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar *>(&value), 1);
        gdk_display_flush(gdk_window_get_display(window));
    }
    // Every change is answered by one PropertyNotify, in order: the last
    // one answered, the step that asked runs.
    static gboolean onProbeChanged(GtkWidget *, GdkEventProperty *event, gpointer data) {
        auto *self = static_cast<ScriptRunner *>(data);
        if (event->atom != gdk_atom_intern_static_string("_VANTREL_TEST_STEP") || self->changes_seen_ >= self->changes_)
            return FALSE;
        // The step goes on once the application is idle: every event come
        // by then (the X server's, those its threads posted) has been handled
        // in the application's own order, the X server's first.
        if (++self->changes_seen_ == self->changes_)
            self->CallAfter([self] {
                self->round_tripped_ = true;
                self->StartOnce(1);
            });
        return TRUE;
    }

    void run(const std::string &step) {
        if (step.compare(0, 4, "cmd:") == 0) {
            commEventFrame::PostCommand(atoi(step.c_str() + 4));
        } else if (step.compare(0, 6, "click:") == 0) {
            clickControl(atoi(step.c_str() + 6));
        } else if (step.compare(0, 7, "select:") == 0) {
            size_t colon = step.find(':', 7);
            selectItem(atoi(step.c_str() + 7), colon == std::string::npos ? 0 : atoi(step.c_str() + colon + 1));
        } else if (step.compare(0, 7, "signal:") == 0) {
            int sig = atoi(step.c_str() + 7);
            say("signal " + std::to_string(sig) + " with " + windowsLine());
            // The X server has every request made so far (a window closed
            // in this step) before the signal stops the application.
            if (GdkDisplay *display = gdk_display_get_default()) gdk_display_flush(display);
            kill(getpid(), sig);
        } else if (step.compare(0, 5, "menu:") == 0) {
            openMenu(step.substr(5));
        } else if (step == "menuwait") {
            // Again at the next step's time until a popup menu is on screen:
            // the test's own ceiling ends a wait that never ends.
            if (!openPopupMenu()) {
                next_--;
                return;
            }
            say("menu open");
        } else if (step == "menuitems") {
            sayMenuItems();
        } else if (step.compare(0, 8, "laidout:") == 0) {
            // "laidout ID": the window of the control with this id has drawn
            // a frame begun after the step came due (again at the next
            // step's time until then): the toolkit lays out every size asked
            // of it before it draws. "laidout ID none" when the window is not
            // on the screen.
            wxWindow *w = findControl(atoi(step.c_str() + 8));
            wxWindow *top = w ? wxGetTopLevelParent(w) : nullptr;
            GtkWidget *widget = top ? static_cast<GtkWidget *>(top->GetHandle()) : nullptr;
            GdkFrameClock *clock = widget && gtk_widget_get_mapped(widget) ? gtk_widget_get_frame_clock(widget) : nullptr;
            if (!clock) {
                framing_ = false;
                say("laidout " + step.substr(8) + " none");
            } else if (!framing_) {
                framing_ = true;
                drawn_ = false;
                g_signal_connect(clock, "after-paint", G_CALLBACK(onFrameDrawn), this);
                gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
                next_--;
            } else if (!drawn_) {
                next_--;
            } else {
                framing_ = false;
                say("laidout " + step.substr(8));
            }
        } else if (step.compare(0, 5, "wait:") == 0) {
            // Again at the next step's time until the file exists: the test
            // makes it once what it waits for on its side is there.
            // However long that takes on a busy machine: the test's own
            // ceiling ends a wait that never ends.
            const std::string path = step.substr(5);
            if (access(path.c_str(), F_OK) != 0) {
                next_--;
                return;
            }
        } else if (step.compare(0, 5, "pick:") == 0) {
            if (!pickMenuItem(step.substr(5))) say("no menu item " + step.substr(5));
        } else if (step.compare(0, 6, "guard:") == 0) {
            commQuitGuardSetInterval(atoi(step.c_str() + 6));
            size_t colon = step.find(':', 6);
            if (colon != std::string::npos) {
                size_t next = step.find(':', colon + 1);
                int config_ms = atoi(step.c_str() + colon + 1);
                commQuitGuardSetSaveWaits(config_ms, next == std::string::npos ? config_ms : atoi(step.c_str() + next + 1));
            }
        } else if (step == "threads:none") {
            noThreadsFromNowOn();
        } else if (step == "odo:stuck") {
            // The odometer's writer held in a save that never ends: every
            // other save of the odometer waits for its turn.
            shipOdoSetHook([](ship_st *, int at) {
                if (at == SHIP_ODO_AT_WRITE)
                    for (;;) pause();
            });
            say(shipOdoSaveInBackground(&commGlobal.ship) == 0 ? "odometer save held" : "no odometer save");
        } else if (step == "gui:held") {
            // The GUI thread held from here on, as a starved one is: it runs
            // no event any more, a stop signal's included.
            say("gui held");
            for (;;) pause();
        } else if (step == "loop") {
            // An event loop that nothing ends, as a toolkit's own loop that
            // the quit does not know would be.
            say("loop");
            for (;;) gtk_main_iteration();
        } else if (step == "quit") {
            commEventFrame::PostCommand(ID_COMM_QUIT);
        } else if (step.compare(0, 5, "size:") == 0) {
            say(sizeLine(atoi(step.c_str() + 5)));
        } else if (step == "windows") {
            say(windowsLine());
        } else if (step == "ontop") {
            // "ontop N title|title|...": the shown windows kept above the
            // ordinary ones, as the application has asked, oldest first.
            std::string line;
            int n = 0;
            for (wxTopLevelWindow *w : shownWindows())
                if (mxWindowIsOnTop(w)) line += (n++ ? "|" : " ") + w->GetTitle().utf8_string();
            say("ontop " + std::to_string(n) + line);
        } else if (step.compare(0, 6, "focus:") == 0) {
            // The keyboard focus inside the application, as a click there puts it.
            if (wxWindow *w = findControl(atoi(step.c_str() + 6))) w->SetFocus();
            else say("no control " + step.substr(6));
        } else if (step.compare(0, 6, "value:") == 0) {
            // "value ID "text"": what a text field holds.
            wxWindow *w = findControl(atoi(step.c_str() + 6));
            auto *text = dynamic_cast<wxTextCtrl *>(w);
            say("value " + step.substr(6) + (text ? " \"" + text->GetValue().utf8_string() + "\"" : " none"));
        } else if (step == "focused") {
            // "focused ID "title"": the control with the keyboard focus and its window.
            wxWindow *w = wxWindow::FindFocus();
            wxWindow *top = w ? wxGetTopLevelParent(w) : nullptr;
            say("focused " + std::to_string(w ? w->GetId() : 0) + " \"" +
                (top ? top->GetLabel().utf8_string() : std::string()) + "\"");
        } else if (step.compare(0, 11, "alarmstate:") == 0) {
            // "alarmstate:K:R": again at the next step's time until alarm
            // record K (0 arrival .. 5 lost data) is raised (R 1) or not
            // (R 0) and the alarm window has acted on it; then "alarm K R".
            const int k = atoi(step.c_str() + 11);
            const size_t colon = step.find(':', 11);
            const bool raised = colon != std::string::npos && atoi(step.c_str() + colon + 1) != 0;
            ship_st &ship = commGlobal.ship;
            const ship_alarm_st *recs[] = {&ship.alarm_arrival, &ship.alarm_depth, &ship.alarm_anchor,
                                           &ship.alarm_xte, &ship.alarm_cpa, &ship.alarm_data};
            if (k < 0 || k > 5) {
                say("no alarm " + std::to_string(k));
                return;
            }
            ShipLockGuard lock(&ship);
            const bool is = (recs[k]->flags & 0x2) != 0;
            const uint32_t seq = recs[k]->event_seq;
            lock.unlock();
            alarmFrame *frame = commGlobal.alarm_frame;
            const bool seen = !frame || frame->eventSeq[k] == seq;
            if (is != raised || !seen) {
                next_--;
                return;
            }
            say("alarm " + std::to_string(k) + (is ? " 1" : " 0"));
        } else if (step.compare(0, 5, "page:") == 0) {
            // "page ID N": the page a notebook shows.
            auto *book = dynamic_cast<wxBookCtrlBase *>(findControl(atoi(step.c_str() + 5)));
            say("page " + step.substr(5) + " " + std::to_string(book ? book->GetSelection() : -1));
        } else if (step.compare(0, 5, "tabs:") == 0) {
            // "tabs ID x y w h ...": where each tab of a notebook stands in
            // its window's client area.
            wxWindow *w = findControl(atoi(step.c_str() + 5));
            auto *book = w ? static_cast<GtkWidget *>(w->GetHandle()) : nullptr;
            std::string line = "tabs " + step.substr(5);
            if (book && GTK_IS_NOTEBOOK(book)) {
                GtkWidget *top = gtk_widget_get_toplevel(book);
                for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(book)); i++) {
                    GtkWidget *label =
                        gtk_notebook_get_tab_label(GTK_NOTEBOOK(book), gtk_notebook_get_nth_page(GTK_NOTEBOOK(book), i));
                    int x = 0, y = 0;
                    GtkAllocation a{};
                    if (!label || !gtk_widget_translate_coordinates(label, top, 0, 0, &x, &y)) continue;
                    gtk_widget_get_allocation(label, &a);
                    line += " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(a.width) + " " +
                            std::to_string(a.height);
                }
            }
            say(line);
        } else if (step == "alarms") {
            // "alarms F F F F F F": the flags of the six alarm records, in the
            // order arrival, depth, anchor, cross-track error, CPA, lost data.
            ship_st &ship = commGlobal.ship;
            ShipLockGuard lock(&ship);
            std::string line = "alarms";
            for (const ship_alarm_st *a : {&ship.alarm_arrival, &ship.alarm_depth, &ship.alarm_anchor, &ship.alarm_xte,
                                           &ship.alarm_cpa, &ship.alarm_data})
                line += " " + std::to_string(a->flags);
            lock.unlock();
            say(line);
        } else if (step.compare(0, 5, "shot:") == 0) {
            // The newest window, once it has been on screen for a few ticks.
            auto shown = shownWindows();
            if (!shown.empty() && (!shown.back()->IsShownOnScreen() || ++shot_polls_ < 3)) {
                next_--;
                return;
            }
            shot_polls_ = 0;
            if (!shown.empty()) commTestScreenshot(shown.back(), wxString::FromUTF8(step.substr(5)));
        } else if (step == "close" || step.compare(0, 6, "close:") == 0) {
            // The newest window (or the one with this title), as its close
            // box would.
            wxTopLevelWindow *window = nullptr;
            for (wxTopLevelWindow *w : shownWindows())
                if (step == "close" || w->GetTitle().utf8_string() == step.substr(6)) window = w;
            if (window) window->Close();
            else say("no window to close");
        } else if (step == "dials") {
            for (int i = 0; i < commGlobal.dial_frame_count; i++) say(dialDescribe(i));
        } else if (step == "forward") {
            nmeaFlagsSet(&commGlobal.conf, NMEA_CONF_FORWARD_LINES, 1);
        } else if (step == "stats") {
            comm_event_stats_st st{};
            commEventStats(&st);
            nmea_disp_stats_st ds{};
            nmeaDispStats(&ds);
            say("stats posted " + std::to_string(st.posted) + " dropped " + std::to_string(st.dropped_lines) +
                " handled " + std::to_string(st.handled) + " ticks " + std::to_string(st.ticks) + " lost " +
                std::to_string(ds.lost) + " taken " + std::to_string(ds.taken));
        }
    }

private:
    std::vector<std::string> steps_;
    std::vector<std::unique_ptr<StepTimer>> actions_;
    size_t next_ = 0;
    int shot_polls_ = 0;
    GtkWidget *probe_ = nullptr;
    long changes_ = 0, changes_seen_ = 0;
    bool round_tripped_ = false;
    bool begun_ = false;
    // A "laidout:" step waits for a frame of its window's; it has come.
    bool framing_ = false, drawn_ = false;
};

std::unique_ptr<TestDialogHook> g_hook;
std::unique_ptr<ScriptRunner> g_script;

// The start is complete: the test is told, and the script begins.
void startComplete() {
    say("ready");
    if (g_script) g_script->Begin();
}

gboolean readyOnFirstMap(GtkWidget *widget, GdkEvent *, gpointer) {
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(readyOnFirstMap), nullptr);
    startComplete();
    return FALSE;
}

} // namespace

void commTestInstallDialogHook() {
    if (g_hook || !env("VANTREL_TEST_DIALOG")) return;
    g_hook = std::make_unique<TestDialogHook>();
    g_hook->Register();
}

void commTestInstallLockStep() {
    if (!env("VANTREL_TEST_LOCK_GATE")) return;
    commConfigSetLockStep([](const char *) {
        say("lock opened");
        int fd = open(env("VANTREL_TEST_LOCK_GATE"), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        char c;
        while (read(fd, &c, 1) < 0 && errno == EINTR) {
        }
        close(fd);
    });
}

void commTestInstallThreadLimit() {
    const char *threads = env("VANTREL_TEST_THREADS");
    if (threads && strcmp(threads, "none") == 0) noThreadsFromNowOn();
}

void commTestStart() {
    // The control window's first show waits for the test's file.
    if (env("VANTREL_TEST_CONTROL_GATE"))
        commTrayHoldFirstShow([] { return access(env("VANTREL_TEST_CONTROL_GATE"), F_OK) != 0; });
    if (const char *script = env("VANTREL_TEST_SCRIPT")) g_script = std::make_unique<ScriptRunner>(script);
    // A test of a window manager that never acts waits less for it.
    if (const char *ms = env("VANTREL_TEST_HOTKEY_WAIT_MS")) commHotKeySetWaitMost(atoi(ms));
    if (const char *ms = env("VANTREL_TEST_ANSWER_MS")) winRootSetAnswerWait(static_cast<unsigned>(atoi(ms)));
    if (!env("VANTREL_TEST_SCRIPT") && !env("VANTREL_TEST_DIALOG")) return;
    // The script acts once the start is complete (a quit before it would
    // end a start half done), unless the test holds the control window's
    // first show to act before it on purpose.
    if (g_script && env("VANTREL_TEST_CONTROL_GATE")) g_script->Begin();
    // The start is complete once the control window (where the desktop has
    // no tray) is on the screen, its place asked for: a test acts on a
    // screen that the start no longer changes.
    commTrayWindow *control = commGlobal.tray ? commGlobal.tray->window : nullptr;
    auto *widget = control ? static_cast<GtkWidget *>(control->GetHandle()) : nullptr;
    if (!widget || gtk_widget_get_mapped(widget)) return startComplete();
    gtk_widget_add_events(widget, GDK_STRUCTURE_MASK);
    // After the handlers of its first map: the place it asks for then is asked.
    g_signal_connect_after(widget, "map-event", G_CALLBACK(readyOnFirstMap), nullptr);
}

bool commTestScreenshot(wxWindow *window, const wxString &path) {
    if (!window) return false;
    wxImage img = commTestWindowImage(window);
    if (!img.IsOk()) return false;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    return img.SaveFile(path, wxBITMAP_TYPE_PNG);
}

// The window draws itself (and its children) into an image of its own: what
// other windows show over it on the screen does not matter.
wxImage commTestWindowImage(wxWindow *window) {
    if (!window) return wxImage();
    auto *widget = static_cast<GtkWidget *>(window->GetHandle());
    if (!widget || !gtk_widget_is_drawable(widget)) return wxImage();
    // Without animations the widgets draw the state they are in, not a step
    // of a transition to it (a box just ticked, a control just disabled).
    if (GtkSettings *settings = gtk_settings_get_default()) {
        gboolean animated = FALSE;
        g_object_get(settings, "gtk-enable-animations", &animated, nullptr);
        if (animated) g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
    }
    window->Update();
    // Sizes asked for since the last layout are given now, as the toolkit's
    // own layout step would give them: a widget waiting for its sizes draws
    // nothing.
    if (GTK_IS_CONTAINER(widget)) gtk_container_check_resize(GTK_CONTAINER(widget));
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    if (w < 1 || h < 1) return wxImage();
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(s);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    // The window paints its whole background; an image left clear was not drawn.
    wxImage img(w, h);
    bool drawn = false;
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t v = *reinterpret_cast<const uint32_t *>(data + (size_t)y * stride + (size_t)x * 4);
            drawn |= (v >> 24) != 0;
            img.SetRGB(x, y, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
        }
    cairo_surface_destroy(s);
    return drawn ? img : wxImage();
}
