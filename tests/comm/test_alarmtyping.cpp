// Typing and pasting into the alarm settings with real key presses and
// mouse clicks (xdotool, another X client, as a person's keyboard and mouse
// would be) on a private X server: a refused keystroke or paste leaves the
// field as the user sees it, a decimal comma becomes the decimal point, every
// field stores the number the user meant, and the next start has it; a value
// nobody typed stays as it was. Each table row, or group of rows, is a test
// of its own, in a program with its own X server.
#include "own_xserver.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/choice.h>
#include <wx/eventfilter.h>
#include <wx/spinctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <vector>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/alarmframe.h"
#include "comm/commconfig.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "gps/nmea_config.h"
#include "gps/nmead.h"
#include "gps/shipnav.h"
#include "gps/uictl.h"
#include "s57/units.h"
#include "tests/comm/alarm_test_util.h"
#include "tests/comm/wx_test_env.h"
#include "tests/gps/port_test_util.h"

namespace {

// The clipboard held by this process: its text, and how often a paste
// asked for it.
struct OwnClipboard {
    static inline std::string text;
    static inline int asked = 0;
    static void give(GtkClipboard *, GtkSelectionData *data, guint, gpointer)
    {
        asked++;
        gtk_selection_data_set_text(data, text.c_str(), (gint)text.size());
    }
    static void set(const std::string &t)
    {
        text = t;
        GtkTargetList *list = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_text_targets(list, 0);
        gint n = 0;
        GtkTargetEntry *targets = gtk_target_table_new_from_list(list, &n);
        gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, (guint)n, give, nullptr, nullptr);
        gtk_target_table_free(targets, n);
        gtk_target_list_unref(list);
    }
};

// Another X client that holds the clipboard and answers only when told to,
// as a busy program would.
class LateClipboardOwner {
public:
    explicit LateClipboardOwner(const std::string &text) : text_(text)
    {
        d_ = XOpenDisplay(nullptr);
        if (!d_) return;
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        targets_ = XInternAtom(d_, "TARGETS", False);
        XSetSelectionOwner(d_, clipboard_, w_, CurrentTime);
        XSync(d_, False);
    }
    ~LateClipboardOwner()
    {
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ && XGetSelectionOwner(d_, clipboard_) == w_; }
    // Answers the requests that came so far; how many.
    int answer()
    {
        int n = 0;
        XSync(d_, False);
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type != SelectionRequest) continue;
            const XSelectionRequestEvent &r = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            reply.property = None;
            const Atom prop = r.property != None ? r.property : r.target;
            if (r.target != targets_) {
                XChangeProperty(d_, r.requestor, prop, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(text_.data()), (int)text_.size());
                reply.property = prop;
            } else {
                Atom list[] = {targets_, utf8_};
                XChangeProperty(d_, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(list), 2);
                reply.property = prop;
            }
            XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent *>(&reply));
            n++;
        }
        XSync(d_, False);
        return n;
    }
    // Whether a request waits for an answer.
    bool asked()
    {
        XSync(d_, False);
        XEvent e;
        return XCheckTypedEvent(d_, SelectionRequest, &e) && (XPutBackEvent(d_, &e), true);
    }

private:
    std::string text_;
    Display *d_ = nullptr;
    Window w_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
};

// Key releases of keys other than modifiers, wherever they land: a key's
// release comes after the key was handled.
class KeyUpCounter : public wxEventFilter {
public:
    int count = 0;
    int FilterEvent(wxEvent &event) override
    {
        if (event.GetEventType() == wxEVT_KEY_UP) {
            const int key = static_cast<wxKeyEvent &>(event).GetKeyCode();
            if (key != WXK_SHIFT && key != WXK_CONTROL && key != WXK_ALT && key != WXK_RAW_CONTROL) count++;
        }
        return Event_Skip;
    }
};

class AlarmTyping : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        alarm_test::suiteUp();
        ASSERT_EQ(0, nmeaInit(&commGlobal.portmgr, &commGlobal.conf));
        dir = vt_test::mkdtemp_dir();
        ASSERT_FALSE(dir.empty());
    }
    static void TearDownTestSuite()
    {
        vt_test::rm_tree(dir);
        nmeaCleanup(&commGlobal.portmgr, &commGlobal.conf);
        alarm_test::suiteDown();
    }
    void SetUp() override
    {
        nmea_conf_st &c = commGlobal.conf;
        c.arrival_unit = DIST_NM;
        c.xte_unit = DIST_NM;
        c.anchor_unit = DIST_M;
        c.depth_alarm_unit = DEPTH_M;
        c.dim_unit = DIST_M;
        c.cpa_unit = DIST_NM;
        c.sounder_offset = 0.5;
        c.cpa_ignore_mmsi = 0xFFFFFFFFu;
        c.cpa_time = 600;
        // Closing the window saves as the application does, into the test's
        // folder.
        commGlobal.save_config = [] { return commConfigSave(dir.c_str()); };
        frame = new alarmFrame(nullptr, ID_ALARM_FRAME, "Alarms");
        frame->Show();
        wxDynamicCast(frame->FindWindow(ID_ALARM_NOTEBOOK), wxNotebook)->SetSelection(1);
        ASSERT_TRUE(vt_test::pump_until([&] { return frame->IsShownOnScreen(); }));
        vt_test::pump();
        // No window manager on this server: the window takes the focus itself.
        GdkWindow *gw = gtk_widget_get_window(GTK_WIDGET(frame->GetHandle()));
        ASSERT_NE(nullptr, gw);
        xid = std::to_string(gdk_x11_window_get_xid(gw));
        wxEvtHandler::AddFilter(&keyUps);
    }
    void TearDown() override
    {
        wxEvtHandler::RemoveFilter(&keyUps);
        commGlobal.save_config = nullptr;
        frame->Destroy();
        vt_test::pump();
        setlocale(LC_ALL, "C");
    }

    // The window and the field have the keyboard focus.
    void focus(wxWindow *w)
    {
        if (w->HasFocus()) return;
        w->SetFocus();
        EXPECT_EQ(0, system(("xdotool windowfocus --sync " + xid).c_str()));
        EXPECT_TRUE(vt_test::pump_until([&] { return w->HasFocus(); }));
        vt_test::pump();
    }

    // Presses keys (xdotool's names; `releases` of them are keys other than
    // modifiers) and waits until the window has handled them.
    void press(const std::string &keys, int releases)
    {
        const int before = keyUps.count;
        EXPECT_EQ(0, system(("xdotool key --delay 10 " + keys).c_str()));
        EXPECT_TRUE(vt_test::pump_until([&] { return keyUps.count >= before + releases; })) << keys;
        vt_test::pump();
    }

    // The keys that type a text; '<' is the left arrow key.
    static std::string keysOf(const std::string &typed, int *count)
    {
        std::string keys;
        for (char c : typed) {
            const char *name = c == ',' ? "comma" : c == '.' ? "period" : c == '-' ? "minus" : c == '+' ? "plus"
                             : c == ' ' ? "space" : c == '<' ? "Left" : nullptr;
            keys += keys.empty() ? "" : " ";
            keys += name ? std::string(name) : std::string(1, c);
        }
        *count = (int)typed.size();
        return keys;
    }

    // Gives the field the keyboard focus, empties it and types the text key
    // by key, ends the entry with Return when asked, and returns what the
    // field shows.
    std::string typeInto(int id, const std::string &typed, bool enter = true)
    {
        auto *t = wxDynamicCast(frame->FindWindow(id), wxTextCtrl);
        EXPECT_NE(nullptr, t);
        if (!t) return "";
        focus(t);
        t->SetValue("");
        int n = 0;
        std::string keys = keysOf(typed, &n);
        if (enter) {
            keys += " Return";
            n++;
        }
        if (n > 0) press(keys, n);
        return t->GetValue().utf8_string();
    }

    // Selects the field's text with the keyboard and pastes the clipboard
    // over it (over nothing when it is empty); returns what the field shows
    // once the paste asked the clipboard and the field settled, and the
    // entry was ended with Return.
    std::string pasteOver(int id, const std::string &clip)
    {
        auto *t = wxDynamicCast(frame->FindWindow(id), wxTextCtrl);
        EXPECT_NE(nullptr, t);
        if (!t) return "";
        OwnClipboard::set(clip);
        const int asked = OwnClipboard::asked;
        press("ctrl+a ctrl+v", 2);
        EXPECT_TRUE(vt_test::pump_until([&] { return OwnClipboard::asked > asked; })) << "no paste";
        vt_test::pump();
        press("Return", 1);
        return t->GetValue().utf8_string();
    }

    // Loads the saved configuration as the next start does: a new process
    // loads the file into a fresh engine record and hands that record back.
    static nmea_conf_st loadFile()
    {
        nmea_conf_st loaded;
        memset(static_cast<void *>(&loaded), 0, sizeof loaded);
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe";
            return loaded;
        }
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            comm_global_st &g = commGlobal;
            memset(static_cast<void *>(&g), 0, sizeof g);
            nmeaInit(&g.portmgr, &g.conf);
            nmeaConfStartupDefaults(&g.conf);
            int rc = commConfigLoad(dir.c_str());
            ssize_t n = write(fds[1], &g.conf, sizeof g.conf);
            _exit(rc == 0 && n == (ssize_t)sizeof g.conf ? 0 : 3);
        }
        close(fds[1]);
        size_t got = 0;
        while (pid > 0 && got < sizeof loaded) {
            ssize_t n = read(fds[0], reinterpret_cast<char *>(&loaded) + got, sizeof loaded - got);
            if (n <= 0) break;
            got += (size_t)n;
        }
        close(fds[0]);
        int status = -1;
        EXPECT_TRUE(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the next start did not load the file";
        EXPECT_EQ(sizeof loaded, got);
        return loaded;
    }

    // Saves the configuration as the application does and starts again.
    static nmea_conf_st nextStart()
    {
        EXPECT_EQ(0, commConfigSave(dir.c_str()));
        return loadFile();
    }

    static bool useLocale(const char *locale)
    {
        if (setlocale(LC_ALL, locale)) return true;
        ADD_FAILURE() << locale << " not installed";
        return false;
    }

    alarmFrame *frame = nullptr;
    std::string xid;
    KeyUpCounter keyUps;
    static inline std::string dir;
};

// A value of the settings by the field's own measure: metres, the MMSI's
// number, the TCPA's seconds.
struct Stored {
    double nmea_conf_st::*metres = nullptr;
    uint32_t nmea_conf_st::*mmsi = nullptr;
    int32_t nmea_conf_st::*seconds = nullptr;
    double of(const nmea_conf_st &c) const
    {
        return metres ? c.*metres : mmsi ? (double)(c.*mmsi) : (double)(c.*seconds);
    }
};
const Stored kMetres(double nmea_conf_st::*m)
{
    Stored s;
    s.metres = m;
    return s;
}
const Stored kMMSI = [] {
    Stored s;
    s.mmsi = &nmea_conf_st::cpa_ignore_mmsi;
    return s;
}();
const Stored kTcpa = [] {
    Stored s;
    s.seconds = &nmea_conf_st::cpa_time;
    return s;
}();

// A test's name part of a locale.
std::string localeName(const char *locale) { return strcmp(locale, "C") == 0 ? "C" : "de_DE"; }

// A row of a table, or a group of its rows, in one of the locales.
struct LocaleRow {
    const char *locale;
    int index;
};
void PrintTo(const LocaleRow &r, std::ostream *os) { *os << localeName(r.locale) << " " << r.index; }

std::vector<LocaleRow> inEveryLocale(int rows)
{
    std::vector<LocaleRow> out;
    for (const char *locale : {"C", "de_DE.UTF-8"})
        for (int i = 0; i < rows; i++) out.push_back({locale, i});
    return out;
}

// Every number field, in feet and in metres, in the C and a comma-decimal
// locale: a decimal comma is taken as the decimal point whatever the size of
// the number. One test per field and locale.
struct CommaField {
    const char *name;
    int id;
    int32_t nmea_conf_st::*unit;
    bool depth;  // depth units, else distance units
    double nmea_conf_st::*stored;
};
const CommaField kCommaFields[] = {
    {"ArrivalDistance", ID_LIM_ARRIVAL_DIST, &nmea_conf_st::arrival_unit, false, &nmea_conf_st::arrival_dist},
    {"XteDistance", ID_LIM_XTE_DIST, &nmea_conf_st::xte_unit, false, &nmea_conf_st::xte_dist},
    {"AnchorRadius", ID_LIM_ANCHOR_DIST, &nmea_conf_st::anchor_unit, false, &nmea_conf_st::anchor_radius},
    {"MinimalCpa", ID_LIM_CPA, &nmea_conf_st::cpa_unit, false, &nmea_conf_st::cpa_dist},
    {"MinimumDepth", ID_LIM_MINDEPTH, &nmea_conf_st::depth_alarm_unit, true, &nmea_conf_st::min_depth},
    {"Draught", ID_LIM_DRAFT, &nmea_conf_st::depth_alarm_unit, true, &nmea_conf_st::draught},
    {"TransducerOffset", ID_LIM_SNDOFFT, &nmea_conf_st::depth_alarm_unit, true, &nmea_conf_st::sounder_offset},
    {"ToBow", ID_LIM_BOW, &nmea_conf_st::dim_unit, false, &nmea_conf_st::dim_bow},
    {"ToStern", ID_LIM_STERN, &nmea_conf_st::dim_unit, false, &nmea_conf_st::dim_stern},
    {"ToPort", ID_LIM_PORT, &nmea_conf_st::dim_unit, false, &nmea_conf_st::dim_port},
    {"ToStbd", ID_LIM_STBD, &nmea_conf_st::dim_unit, false, &nmea_conf_st::dim_stbd},
};

class AlarmTypingComma : public AlarmTyping, public ::testing::WithParamInterface<LocaleRow> {};

TEST_P(AlarmTypingComma, DecimalCommaStoresTheNumberMeant)
{
    nmea_conf_st &c = commGlobal.conf;
    const CommaField &f = kCommaFields[GetParam().index];
    ASSERT_TRUE(useLocale(GetParam().locale));
    struct Typed {
        const char *keys;
        double value;  // in the field's unit
        const char *shown;
    };
    const Typed typed[] = {
        {"25,5", 25.5, "25.5"}, {"12,5", 12.5, "12.5"}, {"10,5", 10.5, "10.5"},
        {"99,9", 99.9, "99.9"}, {"1,5", 1.5, "1.5"},    {"0,3", 0.3, "0.3"},
    };
    const double ft = 0.3048;
    for (bool feet : {true, false}) {
        c.*f.unit = f.depth ? (feet ? (int)DEPTH_FT : (int)DEPTH_M) : (feet ? (int)DIST_FT : (int)DIST_M);
        for (const Typed &k : typed) {
            SCOPED_TRACE(std::string(feet ? "ft" : "m") + " typed " + k.keys);
            EXPECT_EQ(k.shown, typeInto(f.id, k.keys));
            const double metres = k.value * (feet ? ft : 1.0);
            // The unit conversions' own factors may differ in the fifth digit.
            EXPECT_NEAR(metres, c.*f.stored, 1e-4 * metres);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, AlarmTypingComma,
                         ::testing::ValuesIn(inEveryLocale((int)(sizeof kCommaFields / sizeof kCommaFields[0]))),
                         [](const ::testing::TestParamInfo<LocaleRow> &info) {
                             return localeName(info.param.locale) + "_" + kCommaFields[info.param.index].name;
                         });

// Other refused keys: the text before the key stays, and so does the
// insertion point, also in the middle of the text; a separator that would
// make no number goes nowhere.
TEST_F(AlarmTyping, ARefusedKeystrokeLeavesTextAndInsertionPoint)
{
    nmea_conf_st &c = commGlobal.conf;
    struct Case {
        const char *field;
        int id;
        double nmea_conf_st::*stored;
        const char *typed;  // '<' is the left arrow key
        double metres;      // the stored value
        const char *shown;  // the field's text afterwards
    };
    const double nm = 1852;
    const Case cases[] = {
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, &nmea_conf_st::arrival_dist, "2x5", 25 * nm, "25"},
        {"To stbd.", ID_LIM_STBD, &nmea_conf_st::dim_stbd, "1a2", 12, "12"},
        {"XTE distance", ID_LIM_XTE_DIST, &nmea_conf_st::xte_dist, "25<x1", 215 * nm, "215"},
        {"Minimal CPA", ID_LIM_CPA, &nmea_conf_st::cpa_dist, "25<<,", 0.25 * nm, ".25"},
        {"Anchor radius", ID_LIM_ANCHOR_DIST, &nmea_conf_st::anchor_radius, ",5", 0.5, "0.5"},
        {"Anchor radius", ID_LIM_ANCHOR_DIST, &nmea_conf_st::anchor_radius, "2,5,5", 2.55, "2.55"},
        // A draught is never negative: the minus goes nowhere, the comma
        // still becomes the decimal point.
        {"Draught", ID_LIM_DRAFT, &nmea_conf_st::draught, "-,5", 0.5, "0.5"},
        {"Transducer offset", ID_LIM_SNDOFFT, &nmea_conf_st::sounder_offset, "-1,5", 1.5, "1.5"},
        {"To bow", ID_LIM_BOW, &nmea_conf_st::dim_bow, "10000", 1000, "1000"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.field) + " typed " + k.typed);
        EXPECT_EQ(k.shown, typeInto(k.id, k.typed));
        EXPECT_NEAR(k.metres, c.*k.stored, 1e-4 * std::fabs(k.metres));
    }
    SCOPED_TRACE("Ignore MMSI");
    EXPECT_EQ("123456789", typeInto(ID_LIM_IGNORE_MMSI, "12345678x9"));
    EXPECT_EQ(123456789u, c.cpa_ignore_mmsi);
    EXPECT_EQ("211234567", typeInto(ID_LIM_IGNORE_MMSI, "21,1234567"));
    EXPECT_EQ(211234567u, c.cpa_ignore_mmsi);
}

// What the loader of the configuration would refuse is refused as it is
// typed or pasted, by the rule the loader applies; a refused paste leaves the
// text the field had, and so does a refused key typed over the whole text
// selected (the usual way to replace a value): the text, its selection and
// the stored value stay. The configuration is then saved and loaded in a new
// run: the next start has the value the field showed.
enum How { TYPED, PASTED, OVER_ALL };
struct TakeRow {
    const char *field;
    int id;
    Stored stored;
    int depthUnit;       // for the depth fields
    const char *before;  // typed first; a paste or a key goes over it
    How how;
    std::string input;   // OVER_ALL: the key's name
    std::string shown;   // the field's text afterwards
    double value;        // the value stored
};

const std::vector<TakeRow> &takeRows()
{
    const double nm = 1852, ft = 0.30480370641307;
    const std::string overflowNm = "1" + std::string(306, '0');  // 1e306 nm: no double in metres
    const std::string largestNm = "1" + std::string(304, '0');   // 1e304 nm still is one
    const std::string nines(30, '9');
    const Stored minDepth = kMetres(&nmea_conf_st::min_depth), draught = kMetres(&nmea_conf_st::draught),
                 xte = kMetres(&nmea_conf_st::xte_dist), cpa = kMetres(&nmea_conf_st::cpa_dist),
                 arrival = kMetres(&nmea_conf_st::arrival_dist), anchor = kMetres(&nmea_conf_st::anchor_radius),
                 bow = kMetres(&nmea_conf_st::dim_bow), port = kMetres(&nmea_conf_st::dim_port),
                 offset = kMetres(&nmea_conf_st::sounder_offset);
    static const std::vector<TakeRow> rows = {
        // Negative depths.
        {"Minimum depth", ID_LIM_MINDEPTH, minDepth, DEPTH_M, "", TYPED, "-1,5", "1.5", 1.5},
        {"Minimum depth", ID_LIM_MINDEPTH, minDepth, DEPTH_M, "2", PASTED, "-1.5", "2", 2},
        {"Draught", ID_LIM_DRAFT, draught, DEPTH_FT, "", TYPED, "-1,5", "1.5", 1.5 * ft},
        {"Draught", ID_LIM_DRAFT, draught, DEPTH_FT, "3", PASTED, "-1.5", "3", 3 * ft},
        {"Draught", ID_LIM_DRAFT, draught, DEPTH_FT, "3", PASTED, "-0", "3", 3 * ft},
        // Metres beyond a double: the digits stop where the metres would.
        {"XTE distance", ID_LIM_XTE_DIST, xte, DEPTH_M, "", TYPED, overflowNm, largestNm, 1e304 * nm},
        {"XTE distance", ID_LIM_XTE_DIST, xte, DEPTH_M, "4", PASTED, overflowNm, "4", 4 * nm},
        {"Minimal CPA", ID_LIM_CPA, cpa, DEPTH_M, "0.5", PASTED, "1e306", "0.5", 0.5 * nm},
        // The ignored MMSI: 30 nines are no MMSI, nor is the file's value for none.
        {"Ignore MMSI", ID_LIM_IGNORE_MMSI, kMMSI, DEPTH_M, "", TYPED, nines, "999999999", 999999999},
        {"Ignore MMSI", ID_LIM_IGNORE_MMSI, kMMSI, DEPTH_M, "211234567", PASTED, nines, "211234567", 211234567},
        {"Ignore MMSI", ID_LIM_IGNORE_MMSI, kMMSI, DEPTH_M, "211234567", PASTED, "4294967295", "211234567",
         211234567},
        {"Ignore MMSI", ID_LIM_IGNORE_MMSI, kMMSI, DEPTH_M, "", PASTED, "4294967294", "4294967294", 4294967294.0},
        // A paste is read as typing would read it: no hexadecimal, no exponent.
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, arrival, DEPTH_M, "", TYPED, "0x10", "010", 10 * nm},
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, arrival, DEPTH_M, "7", PASTED, "0x10", "7", 7 * nm},
        {"Anchor radius", ID_LIM_ANCHOR_DIST, anchor, DEPTH_M, "", TYPED, "1e3", "13", 13},
        {"Anchor radius", ID_LIM_ANCHOR_DIST, anchor, DEPTH_M, "25", PASTED, "1e3", "25", 25},
        // Pastes the fields take, as a whole and in one change.
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, arrival, DEPTH_M, "7", PASTED, "12.5", "12.5", 12.5 * nm},
        {"To bow", ID_LIM_BOW, bow, DEPTH_M, "1", PASTED, "1000.5", "1", 1},
        // Blanks at either end of a paste are left out alike.
        {"To bow", ID_LIM_BOW, bow, DEPTH_M, "1", PASTED, " 999.5", "999.5", 999.5},
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, arrival, DEPTH_M, "7", PASTED, " 12.5", "12.5", 12.5 * nm},
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, arrival, DEPTH_M, "7", PASTED, "12.5 ", "12.5", 12.5 * nm},
        {"Minimum depth", ID_LIM_MINDEPTH, minDepth, DEPTH_M, "2", PASTED, "\t3.5\n", "3.5", 3.5},
        {"Ignore MMSI", ID_LIM_IGNORE_MMSI, kMMSI, DEPTH_M, "", PASTED, " 211234567 ", "211234567", 211234567},
        // The transducer offset stays signed; its sign is Keel or Waterline,
        // and a sign pasted into its text is refused as a typed one is.
        {"Transducer offset", ID_LIM_SNDOFFT, offset, DEPTH_FT, "2", PASTED, "-1.5", "2", 2 * ft},
        {"Transducer offset", ID_LIM_SNDOFFT, offset, DEPTH_M, "0.5", PASTED, "-1.5", "0.5", 0.5},
        {"Transducer offset", ID_LIM_SNDOFFT, offset, DEPTH_M, "0.5", PASTED, "+1.5", "0.5", 0.5},
        {"Transducer offset", ID_LIM_SNDOFFT, offset, DEPTH_M, "", PASTED, "1.5", "1.5", 1.5},
        // Select all, then a key the field refuses: nothing changes.
        {"Arrival distance", ID_LIM_ARRIVAL_DIST, arrival, DEPTH_M, "12.5", OVER_ALL, "x", "12.5", 12.5 * nm},
        {"XTE distance", ID_LIM_XTE_DIST, xte, DEPTH_M, "0.5", OVER_ALL, "minus", "0.5", 0.5 * nm},
        {"Anchor radius", ID_LIM_ANCHOR_DIST, anchor, DEPTH_M, "30", OVER_ALL, "m", "30", 30},
        {"Minimal CPA", ID_LIM_CPA, cpa, DEPTH_M, "0.5", OVER_ALL, "space", "0.5", 0.5 * nm},
        {"Minimum depth", ID_LIM_MINDEPTH, minDepth, DEPTH_M, "2.0", OVER_ALL, "x", "2.0", 2},
        {"Minimum depth", ID_LIM_MINDEPTH, minDepth, DEPTH_M, "2.0", OVER_ALL, "minus", "2.0", 2},
        {"Draught", ID_LIM_DRAFT, draught, DEPTH_FT, "6", OVER_ALL, "m", "6", 6 * ft},
        {"Transducer offset", ID_LIM_SNDOFFT, offset, DEPTH_M, "0.5", OVER_ALL, "minus", "0.5", 0.5},
        {"Transducer offset", ID_LIM_SNDOFFT, offset, DEPTH_M, "0.5", OVER_ALL, "x", "0.5", 0.5},
        {"To bow", ID_LIM_BOW, bow, DEPTH_M, "12", OVER_ALL, "x", "12", 12},
        {"To port", ID_LIM_PORT, port, DEPTH_M, "2.5", OVER_ALL, "minus", "2.5", 2.5},
        {"Ignore MMSI", ID_LIM_IGNORE_MMSI, kMMSI, DEPTH_M, "211234567", OVER_ALL, "x", "211234567", 211234567},
        {"Ignore MMSI", ID_LIM_IGNORE_MMSI, kMMSI, DEPTH_M, "211234567", OVER_ALL, "minus", "211234567",
         211234567},
    };
    return rows;
}

// The rows in groups that hold each field once at most, in the table's
// order: a group's rows end in one save, and the next start has the value
// of each of them.
const std::vector<std::vector<size_t>> &takeGroups()
{
    static const std::vector<std::vector<size_t>> groups = [] {
        std::vector<std::vector<size_t>> out;
        for (size_t i = 0; i < takeRows().size(); i++) {
            auto fits = [&](const std::vector<size_t> &g) {
                return std::none_of(g.begin(), g.end(), [&](size_t j) { return takeRows()[j].id == takeRows()[i].id; });
            };
            auto g = std::find_if(out.begin(), out.end(), fits);
            if (g == out.end()) out.push_back({i});
            else g->push_back(i);
        }
        return out;
    }();
    return groups;
}

class AlarmTypingTakes : public AlarmTyping, public ::testing::WithParamInterface<LocaleRow> {};

TEST_P(AlarmTypingTakes, WhatAFieldTakesIsWhatTheNextStartHas)
{
    nmea_conf_st &c = commGlobal.conf;
    ASSERT_TRUE(useLocale(GetParam().locale));
    auto *offsetFrom = wxDynamicCast(frame->FindWindow(ID_LIM_SNDOFFT_FROM), wxChoice);
    ASSERT_NE(nullptr, offsetFrom);
    std::vector<std::pair<const TakeRow *, double>> taken;
    for (size_t i : takeGroups()[GetParam().index]) {
        const TakeRow &r = takeRows()[i];
        SCOPED_TRACE(std::string(r.field) +
                     (r.how == TYPED ? " typed " : r.how == PASTED ? " pasted " : " all, then ") +
                     r.input.substr(0, 40));
        c.depth_alarm_unit = r.depthUnit;
        if (r.how == TYPED) {
            EXPECT_EQ(r.shown, typeInto(r.id, r.input));
        } else if (r.how == PASTED) {
            // Over an emptied field, the entry not ended: ended, it would
            // show its stored value again.
            EXPECT_EQ(r.before, typeInto(r.id, r.before, *r.before != 0));
            EXPECT_EQ(r.shown, pasteOver(r.id, r.input));
        } else {
            EXPECT_EQ(r.before, typeInto(r.id, r.before));
            auto *t = wxDynamicCast(frame->FindWindow(r.id), wxTextCtrl);
            ASSERT_NE(nullptr, t);
            press("ctrl+a " + r.input, 2);
            EXPECT_EQ(r.shown, t->GetValue().utf8_string());
            // The selection is whole again once the toolkit is done.
            long from = -1, to = -1;
            vt_test::pump_until([&] {
                t->GetSelection(&from, &to);
                return from == 0 && to == t->GetLastPosition();
            });
            EXPECT_EQ(0, from);
            EXPECT_EQ(t->GetLastPosition(), to);
            press("Return", 1);
            EXPECT_EQ(r.shown, t->GetValue().utf8_string());
        }
        if (r.id == ID_LIM_SNDOFFT) {
            EXPECT_EQ(1, offsetFrom->GetSelection()) << "Waterline";
        }
        const double stored = r.stored.of(c);
        EXPECT_NEAR(r.value, stored, 1e-12 * std::fabs(r.value));
        taken.emplace_back(&r, stored);
    }
    const nmea_conf_st next = nextStart();
    for (const auto &t : taken) {
        SCOPED_TRACE(t.first->field);
        // The file keeps four decimals of a metre.
        EXPECT_NEAR(t.second, t.first->stored.of(next), 5e-5 + 1e-15 * std::fabs(t.second));
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, AlarmTypingTakes, ::testing::ValuesIn(inEveryLocale((int)takeGroups().size())),
                         [](const ::testing::TestParamInfo<LocaleRow> &info) {
                             return localeName(info.param.locale) + "_Group" + std::to_string(info.param.index);
                         });

// A text put into a field by other means than a keystroke or the
// clipboard's paste (the selection pasted by the middle button, a text
// dropped on it: the toolkit inserts it as one change) is judged too; a
// refused one gives way to the text the field had, not to a rewrite from the
// stored value: after a value was taken, and while one is being typed.
TEST_F(AlarmTyping, ATextInsertedOtherwiseThatTheFieldRefusesLeavesItsText)
{
    nmea_conf_st &c = commGlobal.conf;
    auto *t = wxDynamicCast(frame->FindWindow(ID_LIM_ARRIVAL_DIST), wxTextCtrl);
    ASSERT_NE(nullptr, t);
    struct {
        const char *inserted;
        bool typing;  // the value is still being typed
        const char *shown;
        double nm;
    } const cases[] = {{"e3", false, "7", 7}, {"x", false, "7", 7}, {"5", false, "75", 75},
                       {"-", false, "7", 7},  {"x", true, "7", 7},  {"5", true, "75", 75}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.inserted) + (k.typing ? " while typing" : ""));
        c.arrival_dist = 0.5 * 1852;
        frame->SetArrivalDist();
        ASSERT_EQ("7", typeInto(ID_LIM_ARRIVAL_DIST, "7", !k.typing));
        gint at = 1;
        gtk_editable_insert_text(GTK_EDITABLE(t->GetHandle()), k.inserted, -1, &at);
        vt_test::pump();
        EXPECT_EQ(k.shown, t->GetValue().utf8_string());
        if (k.typing) {
            EXPECT_DOUBLE_EQ(0.5 * 1852, c.arrival_dist) << "the entry has not ended";
        }
        press("Return", 1);
        EXPECT_EQ(k.shown, t->GetValue().utf8_string());
        EXPECT_NEAR(k.nm * 1852, c.arrival_dist, 1e-6);
    }
    EXPECT_NEAR(c.arrival_dist, nextStart().arrival_dist, 5e-5);
}

// The program that holds the clipboard answers late: the window goes on
// meanwhile (a key typed after the paste lands at once), and the text, when
// it comes, is judged with the field as it is then.
TEST_F(AlarmTyping, APasteDoesNotWaitForTheClipboardsOwner)
{
    nmea_conf_st &c = commGlobal.conf;
    auto *t = wxDynamicCast(frame->FindWindow(ID_LIM_CPA), wxTextCtrl);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ("1", typeInto(ID_LIM_CPA, "1"));
    LateClipboardOwner owner(".5");
    ASSERT_TRUE(owner.ok());
    EXPECT_EQ(0, system("xdotool key --delay 20 ctrl+v"));
    ASSERT_TRUE(vt_test::pump_until([&] { return owner.asked(); })) << "the paste did not ask";
    EXPECT_EQ(0, system("xdotool type --delay 20 -- '2'"));
    EXPECT_TRUE(vt_test::pump_until([&] { return t->GetValue() == "12"; })) << t->GetValue();
    press("Return", 1);
    EXPECT_NEAR(12 * 1852, c.cpa_dist, 1e-6);
    EXPECT_GE(owner.answer(), 1);
    EXPECT_TRUE(vt_test::pump_until([&] { return t->GetValue() == "12.5"; })) << t->GetValue();
    press("Return", 1);
    EXPECT_NEAR(12.5 * 1852, c.cpa_dist, 1e-6);
}

// A paste into the TCPA minutes is judged as into the other fields: a text
// that is no minutes leaves the spin as it was, one that is takes effect
// when the entry ends.
TEST_F(AlarmTyping, APasteIntoTheTcpaMinutesIsJudgedAsTheFieldsAre)
{
    nmea_conf_st &c = commGlobal.conf;
    auto *spin = wxDynamicCast(frame->FindWindow(ID_LIM_TCPA), wxSpinCtrl);
    ASSERT_NE(nullptr, spin);
    focus(spin);
    struct {
        const char *clip;
        const char *shown;
        int seconds;
    } const cases[] = {{"x5", "10", 600}, {"61", "10", 600}, {" 15 ", "15", 900}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.clip);
        OwnClipboard::set(k.clip);
        const int asked = OwnClipboard::asked;
        press("ctrl+a ctrl+v", 2);
        EXPECT_TRUE(vt_test::pump_until([&] { return OwnClipboard::asked > asked; })) << "no paste";
        vt_test::pump();
        EXPECT_EQ(k.shown, spin->GetTextValue().utf8_string());
        EXPECT_EQ(600, c.cpa_time) << "the entry has not ended";
        press("Return", 1);
        EXPECT_EQ(k.seconds, c.cpa_time);
    }
    EXPECT_EQ(900, nextStart().cpa_time);
}

// GUI ticks so far.
uint64_t guiTicks()
{
    comm_event_stats_st st{};
    commEventStats(&st);
    return st.ticks;
}

// Waits until `n` more GUI ticks have run: the engine's check and the
// window's step have seen the state as it is now.
void waitTicks(int n)
{
    const uint64_t start = guiTicks();
    EXPECT_TRUE(vt_test::pump_until([&] { return guiTicks() >= start + (uint64_t)n; })) << "no tick";
}

// A limit typed at a person's pace while the application's 200 ms tick runs
// the engine's alarm check and the window between the keys: the XTE alarm
// is on, a route is active and the boat is 0.29 NM off the leg (limit
// 0.5 NM). Typing 0.4 over the selected limit, in the C locale and with the
// decimal comma of de_DE, never makes a limit of a part of it ("0" would be
// one the boat is beyond): the limit stays 0.5 NM until the entry ends, then
// is 0.4 NM; the Settings page stays with the field focused, also when
// another alarm comes up while the value is half typed; and no XTE alarm
// sounds.
TEST_F(AlarmTyping, ALimitBeingTypedIsNeverALimitOfItsOwn)
{
    comm_global_st &g = commGlobal;
    nmea_conf_st &c = g.conf;
    const double nm = 1852;
    auto *t = wxDynamicCast(frame->FindWindow(ID_LIM_XTE_DIST), wxTextCtrl);
    auto *book = wxDynamicCast(frame->FindWindow(ID_ALARM_NOTEBOOK), wxNotebook);
    ASSERT_TRUE(t && book);
    // A route northwards along 10 E, heading for its second point; the boat
    // is 0.29 NM east of the leg.
    {
        ShipLockGuard lock(&g.ship);
        ship_st &s = g.ship;
        s.route = static_cast<route_point_st *>(calloc(3, sizeof(route_point_st)));
        s.route[0].lon = s.route[1].lon = 10.0;
        s.route[0].lat = 54.0;
        s.route[1].lat = 54.1;
        s.route[0].kind = s.route[1].kind = 1;
        s.route[1].number = 1;
        s.route_count = 2;
        s.route_active = 1;
        s.route_serial++;
        s.flags |= 0x2 | 0x4;
    }
    const double lat = 54.05, lon = 10.0 + 0.29 * nm / (111120.0 * std::cos(lat * M_PI / 180.0));
    c.arrival_dist = 0;
    c.min_depth = 2;
    c.xte_unit = DIST_NM;
    c.depth_alarm_unit = DEPTH_M;
    ASSERT_EQ(0, frame->InitSoundPath(VT_APP_DIR));
    g.alarm_frame = frame;
    auto *timer = new nmeaTimer();
    struct Row {
        const char *locale;
        const char *keys;
        bool depthAlarm;  // the depth alarm comes up once the first key is in
    } const rows[] = {{"C", "0.4", false}, {"de_DE.UTF-8", "0,4", false}, {"C", "0.4", true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " typed " + r.keys + (r.depthAlarm ? ", depth alarm" : ""));
        if (!setlocale(LC_ALL, r.locale)) {
            ADD_FAILURE() << r.locale << " not installed";
            continue;
        }
        c.alarm_flags = 0x2;
        c.xte_dist = 0.5 * nm;
        frame->SetXTEDist();
        ASSERT_EQ("0.50", t->GetValue().utf8_string());
        double depth = NAN;
        alarm_test::fix(lon, lat, depth);
        waitTicks(2);
        ASSERT_NEAR(0.29 * nm, std::fabs(g.ship.xte), 5) << "the boat is off the leg";
        ASSERT_EQ(0u, g.ship.alarm_xte.flags & 0x2);
        alarm_test::sounds.clear();
        focus(t);
        press("ctrl+a", 1);
        const std::string full = "0.4";
        for (size_t k = 0; k < full.size(); k++) {
            SCOPED_TRACE("key " + std::to_string(k + 1));
            alarm_test::fix(lon, lat, depth);
            const std::string key(1, r.keys[k]);
            EXPECT_EQ(0, system(("xdotool type --delay 20 -- '" + key + "'").c_str()));
            const std::string shown = full.substr(0, k + 1);
            EXPECT_TRUE(vt_test::pump_until([&] { return t->GetValue().utf8_string() == shown; }))
                << t->GetValue();
            if (k == 0 && r.depthAlarm) {
                c.alarm_flags |= 0x8;
                depth = 1.0;
                alarm_test::fix(lon, lat, depth);
                EXPECT_TRUE(vt_test::pump_until([&] { return frame->blinks[ALARM_DEPTH].count > 0; }))
                    << "the depth alarm came up";
            }
            waitTicks(2);
            EXPECT_DOUBLE_EQ(0.5 * nm, c.xte_dist) << "a value half typed is no limit";
            EXPECT_EQ(0u, g.ship.alarm_xte.flags & 0x2);
            EXPECT_EQ(1, book->GetSelection());
            EXPECT_TRUE(t->HasFocus());
        }
        alarm_test::fix(lon, lat, depth);
        press("Return", 1);
        EXPECT_NEAR(0.4 * nm, c.xte_dist, 1e-6);
        waitTicks(3);
        EXPECT_EQ("0.4", t->GetValue().utf8_string());
        if (r.depthAlarm) {
            // The entry over, the Alarms page shows the alarm that came up.
            EXPECT_EQ(0, book->GetSelection());
        } else {
            EXPECT_EQ(1, book->GetSelection());
            EXPECT_TRUE(t->HasFocus());
        }
        EXPECT_EQ(0u, g.ship.alarm_xte.flags & 0x2);
        EXPECT_EQ(0, frame->blinks[ALARM_XTE].count);
        if (r.depthAlarm) {
            // The other alarm sounds and blinks all the same.
            EXPECT_EQ(2, frame->blinks[ALARM_DEPTH].count);
            EXPECT_TRUE(frame->alarmPlaying);
        } else {
            EXPECT_FALSE(frame->alarmPlaying);
            EXPECT_EQ(0, std::count(alarm_test::sounds.begin(), alarm_test::sounds.end(), "alarm:loop"));
        }
        EXPECT_NEAR(c.xte_dist, nextStart().xte_dist, 5e-5);
    }
    setlocale(LC_ALL, "C");
    delete timer;
    g.alarm_frame = nullptr;
    c.alarm_flags = 0;
    shipNavFree(&g.ship);
    {
        ShipLockGuard lock(&g.ship);
        g.ship.sources[SRC_DEPTH_TRANSDUCER].time = 0;
    }
}


// Every way an entry ends puts the typed value in, and nothing before: the
// field left by Tab, Return or keypad Enter, another page, the window closed
// (Ctrl+W: its save writes the value) or hidden, and a save of the
// configuration (the quit's among them) made while the value is still in
// the field.
struct EntryEnd {
    const char *name;
    std::function<void(AlarmTyping &, wxTextCtrl *, wxNotebook *)> action;  // empty: the save itself
    bool closeSaves;  // the action saved the file: it is read as it is
};

void PrintTo(const EntryEnd &e, std::ostream *os) { *os << e.name; }

class AlarmTypingEnds : public AlarmTyping, public ::testing::WithParamInterface<EntryEnd> {
public:
    void keys(const std::string &k, int releases) { press(k, releases); }
    alarmFrame *window() { return frame; }
};

TEST_P(AlarmTypingEnds, AValueTakesEffectWhenItsEntryEnds)
{
    const EntryEnd &r = GetParam();
    nmea_conf_st &c = commGlobal.conf;
    const double nm = 1852;
    auto *t = wxDynamicCast(frame->FindWindow(ID_LIM_XTE_DIST), wxTextCtrl);
    auto *book = wxDynamicCast(frame->FindWindow(ID_ALARM_NOTEBOOK), wxNotebook);
    ASSERT_TRUE(t && book);
    c.xte_unit = DIST_NM;
    c.xte_dist = 0.5 * nm;
    frame->SetXTEDist();
    // The file has the value before; nothing is left to save.
    EXPECT_NEAR(0.5 * nm, nextStart().xte_dist, 5e-5);
    frame->settingsChanged = false;
    EXPECT_EQ("0.4", typeInto(ID_LIM_XTE_DIST, "0.4", false));
    EXPECT_DOUBLE_EQ(0.5 * nm, c.xte_dist) << "the entry has not ended";
    if (r.action) {
        r.action(*this, t, book);
        EXPECT_NEAR(0.4 * nm, c.xte_dist, 1e-6);
    }
    EXPECT_NEAR(0.4 * nm, (r.closeSaves ? loadFile() : nextStart()).xte_dist, 5e-5);
    EXPECT_NEAR(0.4 * nm, c.xte_dist, 1e-6);
    EXPECT_EQ("0.4", t->GetValue().utf8_string());
}

INSTANTIATE_TEST_SUITE_P(
    Ends, AlarmTypingEnds,
    ::testing::Values(
        EntryEnd{"Return", [](AlarmTyping &a, wxTextCtrl *, wxNotebook *) {
                     static_cast<AlarmTypingEnds &>(a).keys("Return", 1);
                 }, false},
        EntryEnd{"KeypadEnter", [](AlarmTyping &a, wxTextCtrl *, wxNotebook *) {
                     static_cast<AlarmTypingEnds &>(a).keys("KP_Enter", 1);
                 }, false},
        EntryEnd{"Tab", [](AlarmTyping &a, wxTextCtrl *t, wxNotebook *) {
                     static_cast<AlarmTypingEnds &>(a).keys("Tab", 1);
                     EXPECT_TRUE(vt_test::pump_until([&] { return !t->HasFocus(); }));
                 }, false},
        EntryEnd{"AnotherPage", [](AlarmTyping &a, wxTextCtrl *, wxNotebook *book) {
                     static_cast<AlarmTypingEnds &>(a).keys("ctrl+Page_Up", 1);
                     EXPECT_TRUE(vt_test::pump_until([&] { return book->GetSelection() == 0; }));
                 }, false},
        EntryEnd{"CtrlW", [](AlarmTyping &a, wxTextCtrl *, wxNotebook *) {
                     auto &e = static_cast<AlarmTypingEnds &>(a);
                     // The window is gone before the key's release.
                     e.keys("ctrl+w", 0);
                     EXPECT_TRUE(vt_test::pump_until([&] { return !e.window()->IsShown(); }));
                 }, true},
        EntryEnd{"Hidden", [](AlarmTyping &a, wxTextCtrl *, wxNotebook *) {
                     static_cast<AlarmTypingEnds &>(a).window()->Hide();
                 }, false},
        EntryEnd{"Saved", nullptr, false}),
    [](const ::testing::TestParamInfo<EntryEnd> &info) { return std::string(info.param.name); });

// A value changes only when the sailor types one (or steps the TCPA spin).
// A key the field refuses over the whole text leaves the text and the value,
// the TCPA minutes among them; a text that is still the one the stored value shows stores nothing,
// not even the value as shown rounded; an emptied field left shows and
// keeps the value it had. The next start has the value as it was, to the
// last bit of the file's.
struct Untyped {
    const char *name;
    int id;
    std::function<void(nmea_conf_st &)> setUp;  // the stored value before
    Stored stored;
    std::string keys;  // xdotool's key names; the last one ends the entry
    int releases;
    const char *shown;
    double value;  // the stored value afterwards
};

void PrintTo(const Untyped &u, std::ostream *os) { *os << u.name; }

class AlarmTypingUntyped : public AlarmTyping, public ::testing::WithParamInterface<Untyped> {};

TEST_P(AlarmTypingUntyped, AValueNobodyTypedStays)
{
    const Untyped &r = GetParam();
    nmea_conf_st &c = commGlobal.conf;
    r.setUp(c);
    frame->InitValues();
    const double was = r.stored.of(c);
    const nmea_conf_st before = nextStart();
    wxWindow *field = frame->FindWindow(r.id);
    ASSERT_NE(nullptr, field);
    // The entry's end, however it comes (the toolkit hands a field's loss of
    // the focus over once it is done with the key).
    int ends = 0;
    auto hook = frame->Limits().entryEnded;
    frame->Limits().entryEnded = [&ends, hook](int id) {
        ends++;
        if (hook) hook(id);
    };
    focus(field);
    press(r.keys, r.releases);
    EXPECT_TRUE(vt_test::pump_until([&] { return ends > 0; })) << "the entry did not end";
    vt_test::pump();
    frame->Limits().entryEnded = hook;
    const wxString shown = r.id == ID_LIM_TCPA ? wxDynamicCast(field, wxSpinCtrl)->GetTextValue()
                                               : wxDynamicCast(field, wxTextCtrl)->GetValue();
    EXPECT_EQ(r.shown, shown.utf8_string());
    const double now = r.stored.of(c);
    EXPECT_EQ(0, memcmp(&r.value, &now, sizeof now)) << "stored " << now;
    if (r.value == was) {
        EXPECT_EQ(r.stored.of(before), r.stored.of(nextStart())) << "the next start";
    } else {
        EXPECT_NEAR(r.value, r.stored.of(nextStart()), 5e-5) << "the next start";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AlarmTypingUntyped,
    ::testing::Values(
        Untyped{"TcpaAllThenX", ID_LIM_TCPA, [](nmea_conf_st &c) { c.cpa_time = 600; }, kTcpa, "ctrl+a x Tab", 3,
                "10", 600},
        Untyped{"TcpaAllThenM", ID_LIM_TCPA, [](nmea_conf_st &c) { c.cpa_time = 600; }, kTcpa, "ctrl+a m Tab", 3,
                "10", 600},
        Untyped{"TcpaAllThenMinus", ID_LIM_TCPA, [](nmea_conf_st &c) { c.cpa_time = 600; }, kTcpa,
                "ctrl+a minus Tab", 3, "10", 600},
        Untyped{"TcpaEmptied", ID_LIM_TCPA, [](nmea_conf_st &c) { c.cpa_time = 600; }, kTcpa,
                "ctrl+a BackSpace Tab", 3, "10", 600},
        Untyped{"TcpaTyped", ID_LIM_TCPA, [](nmea_conf_st &c) { c.cpa_time = 600; }, kTcpa, "ctrl+a 1 5 Tab", 4,
                "15", 900},
        // The spin's arrow keys step from the value it has: an emptied text
        // is none.
        Untyped{"TcpaEmptiedThenUp", ID_LIM_TCPA, [](nmea_conf_st &c) { c.cpa_time = 600; }, kTcpa,
                "ctrl+a BackSpace Up Tab", 4, "11", 660},
        Untyped{"XteUnchanged", ID_LIM_XTE_DIST,
                [](nmea_conf_st &c) {
                    c.xte_unit = DIST_M;
                    c.xte_dist = 185.2;
                },
                kMetres(&nmea_conf_st::xte_dist), "End 1 BackSpace Tab", 4, "185", 185.2},
        Untyped{"ArrivalRetyped", ID_LIM_ARRIVAL_DIST, [](nmea_conf_st &c) { c.arrival_dist = 30.4 * 1852; },
                kMetres(&nmea_conf_st::arrival_dist), "ctrl+a 3 0 Return", 4, "30", 30.4 * 1852},
        Untyped{"MinDepthRetyped", ID_LIM_MINDEPTH, [](nmea_conf_st &c) { c.min_depth = 2.04; },
                kMetres(&nmea_conf_st::min_depth), "ctrl+a 2 comma 0 Tab", 5, "2.0", 2.04},
        Untyped{"MinDepthEmptied", ID_LIM_MINDEPTH, [](nmea_conf_st &c) { c.min_depth = 2.04; },
                kMetres(&nmea_conf_st::min_depth), "ctrl+a BackSpace Tab", 3, "2.0", 2.04},
        // The ignored MMSI emptied is a value of its own: none ignored.
        Untyped{"MmsiEmptiedIgnoresNone", ID_LIM_IGNORE_MMSI,
                [](nmea_conf_st &c) { c.cpa_ignore_mmsi = 211234567; }, kMMSI, "ctrl+a BackSpace Tab", 3, "",
                4294967295.0}),
    [](const ::testing::TestParamInfo<Untyped> &info) { return std::string(info.param.name); });

} // namespace
