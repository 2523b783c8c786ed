// The instrument windows in the configuration file: the built-in default,
// the saved layout, empty cells, the window limit, option values, hidden
// windows, stored positions off the screen, names and whitespace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <wx/settings.h>

#include "comm/basedial.h"
#include "comm/commconfig.h"
#include "comm/commframe.h"
#include "comm/commglobal.h"
#include "comm/dialcat.h"
#include "comm/dialframe.h"
#include "dial_window_util.h"
#include "gps/nmead.h"
#include "tests/comm/wx_test_env.h"
#include "util/xmlutil.h"

namespace {

using vt_test::pump;
using vt_test::pump_until;

// Feeds CFrameSet texts to dialConfLoad, looks at the dial windows it creates, and writes them
// back with dialConfSave to compare the XML. A load that succeeds replaces the windows in
// commGlobal, so one test can load several times in a row. Loading creates the windows hidden, and
// dialShowInitial then shows those not stored as hidden. The small string helpers build the XML,
// and rowNames turns a row of dials into text.
class DialConf : public DialWindowTest {
protected:
    // Loads the CFrameSet of a text; dialConfLoad's result.
    static int load(const std::string &frameset) {
        mxml_node_t *top = vt::mxmlLoadStringTop(frameset.c_str());
        EXPECT_NE(top, nullptr) << frameset;
        // Differs from the 0 and -1 that the tests expect from dialConfLoad, so a text that failed
        // to parse is not taken for a refused node.
        if (!top) return -99;
        int rc = dialConfLoad(vt::mxmlFindElementOrSelf(top, "CFrameSet"));
        // The tree goes away at once, so the windows can't depend on it and must hold copies of
        // what they need.
        mxmlDelete(top);
        return rc;
    }
    // The saved CFrameSet as a document; the caller deletes it.
    static mxml_node_t *save() {
        mxml_node_t *fs = mxmlNewElement(MXML_NO_PARENT, "CFrameSet");
        EXPECT_EQ(0, dialConfSave(fs));
        return fs;
    }
    static std::string saveText() {
        mxml_node_t *fs = save();
        // Mini-XML returns a string from malloc, or null on failure, in which case the result is
        // empty. The caller frees it.
        char *text = mxmlSaveAllocString(fs, MXML_NO_CALLBACK);
        std::string out = text ? text : "";
        free(text);
        mxmlDelete(fs);
        return out;
    }
    // The member hides the helper of the same name, so the call needs the leading colons.
    static std::string rowNames(int i, int row) { return ::rowNames(frame(i)->pane, row); }
    // attrs is pasted in unchanged, so the caller supplies the quotes and any escapes.
    static std::string window(const std::string &attrs, const std::string &rows = "") {
        return "<CDialFrame " + attrs + ">" + rows + "</CDialFrame>";
    }
    static std::string frameset(const std::string &windows) { return "<CFrameSet>" + windows + "</CFrameSet>"; }
};

// Direct children only. Text and comment nodes are left out, so an index into the result counts
// elements.
std::vector<mxml_node_t *> elementChildren(mxml_node_t *node) {
    std::vector<mxml_node_t *> out;
    for (mxml_node_t *c = mxmlGetFirstChild(node); c; c = mxmlGetNextSibling(c))
        if (mxmlGetType(c) == MXML_ELEMENT) out.push_back(c);
    return out;
}

TEST_F(DialConf, TheDefaultConfigurationGivesOneWindowDefaultOnTop) {
    // The load below hands the frame set to these functions. They are unset again afterwards so
    // that other tests load a configuration without touching dial windows.
    commConfigSetFrameSetIO(dialConfLoad, dialConfSave);
    ASSERT_EQ(0, commConfigLoad(nullptr));  // no configuration directory: the built-in text
    commConfigSetFrameSetIO(nullptr, nullptr);
    ASSERT_EQ(1, commGlobal.dial_frame_count);
    dialFrame *f = frame(0);
    EXPECT_EQ("Default", f->name);
    EXPECT_EQ("Default [0]", f->display_name);
    EXPECT_EQ("Vantrel - Default [0]", f->GetTitle());
    EXPECT_EQ(0, f->geom_x);
    EXPECT_EQ(0, f->geom_y);
    EXPECT_EQ(430, f->geom_width);
    EXPECT_EQ(190, f->geom_height);
    EXPECT_TRUE(f->on_top);
    EXPECT_TRUE(mxWindowIsOnTop(f));
    EXPECT_FALSE(f->transparent);
    EXPECT_FALSE(f->cycle);
    EXPECT_TRUE(f->show_at_start);
    EXPECT_FALSE(f->IsShown());  // shown by dialShowInitial
    // The five cells of a row joined by commas: "POS,SOG,COGA,," is three dials and two empty
    // cells, and ",,,," is a row with none.
    EXPECT_EQ("POS,SOG,COGA,,", rowNames(0, 0));
    for (int r = 1; r < 4; r++) EXPECT_EQ(",,,,", rowNames(0, r));
    // The pane points at the global settings and has no copy, so a later change to them is seen by
    // the window.
    EXPECT_EQ(&commGlobal.conf, f->pane->conf);
    dialShowInitial();
    EXPECT_TRUE(f->IsShown());
    EXPECT_EQ(wxRect(0, 0, 430, 190), f->GetRect());
}

TEST_F(DialConf, EverySavedWindowHasFourRowsOfFiveDials) {
    // Window A has one row with one dial, and B has dials only in its last row. Both must be saved
    // as a full grid of four by five.
    ASSERT_EQ(0, load(frameset(window("name=\"A\"", "<DialRow><Dial name=\"POS\"/></DialRow>") +
                               window("name=\"B\"", "<DialRow/><DialRow/><DialRow/><DialRow><Dial name=\"ANCHOR\"/>"
                                                    "<Dial name=\"gpssat\"/></DialRow>"))));
    mxml_node_t *fs = save();
    auto frames = elementChildren(fs);
    ASSERT_EQ(2u, frames.size());
    // The expected first cell of each row. Null stands for a Dial without a name attribute, and
    // EXPECT_STREQ matches null only with null.
    const char *first_cells[2][4] = {{"POS", nullptr, nullptr, nullptr}, {nullptr, nullptr, nullptr, "ANCHOR"}};
    for (size_t i = 0; i < 2; i++) {
        EXPECT_STREQ("CDialFrame", mxmlGetElement(frames[i]));
        // The attributes in their order.
        ASSERT_EQ(5, mxmlElementGetAttrCount(frames[i]));
        const char *names[] = {"name", "geometry", "transparent", "ontop", "cycle"};
        for (int a = 0; a < 5; a++) {
            const char *n = nullptr;
            mxmlElementGetAttrByIndex(frames[i], a, &n);
            EXPECT_STREQ(names[a], n);
        }
        auto rows = elementChildren(frames[i]);
        ASSERT_EQ(4u, rows.size());
        for (size_t r = 0; r < 4; r++) {
            EXPECT_STREQ("DialRow", mxmlGetElement(rows[r]));
            auto cells = elementChildren(rows[r]);
            ASSERT_EQ(5u, cells.size());
            for (auto *c : cells) EXPECT_STREQ("Dial", mxmlGetElement(c));
            EXPECT_STREQ(first_cells[i][r], mxmlElementGetAttr(cells[0], "name"));
            // Starts at column 2 because the second cell of B's last row holds a dial, which is
            // checked separately below.
            for (size_t c = 2; c < 5; c++) EXPECT_EQ(nullptr, mxmlElementGetAttr(cells[c], "name"));
        }
    }
    // The catalogue's spelling, not the file's.
    auto last = elementChildren(elementChildren(frames[1])[3]);
    EXPECT_STREQ("GPSSAT", mxmlElementGetAttr(last[1], "name"));
    mxmlDelete(fs);

    // Saved and loaded again: the same windows.
    std::string text = saveText();
    // Loading replaces the two existing windows. If they were kept, the count below would be 4.
    ASSERT_EQ(0, load(text));
    ASSERT_EQ(2, commGlobal.dial_frame_count);
    EXPECT_EQ("B", frame(1)->name);
    EXPECT_EQ("ANCHOR,GPSSAT,,,", rowNames(1, 3));
    // Saving what was just loaded gives the same text, so repeated runs of the program don't alter
    // the layout.
    EXPECT_EQ(text, saveText());
}

TEST_F(DialConf, EmptyCellsTakeNoColumnAndUnknownNamesKeepTheirs) {
    // A Dial without a name attribute takes no column, so POS, none, COG closes up to
    // "POS,COG,,,". An empty or unknown name keeps its column blank: POS, NOPE, COG gives
    // "POS,,COG,,". A sixth dial is dropped.
    struct { const char *cells, *want; } table[] = {
        {"<Dial name=\"POS\"/><Dial/><Dial name=\"COG\"/>", "POS,COG,,,"},
        {"<Dial/><Dial/><Dial name=\"sog\"/>", "SOG,,,,"},
        {"<Dial name=\"POS\"/><Dial name=\"NOPE\"/><Dial name=\"COG\"/>", "POS,,COG,,"},
        {"<Dial name=\"\"/><Dial name=\"COG\"/>", ",COG,,,"},
        {"<Dial name=\"SOG\"/><Dial name=\"COG\"/><Dial name=\"STW\"/><Dial name=\"HDG\"/><Dial name=\"DBT\"/>"
         "<Dial name=\"DBK\"/>",
         "SOG,COG,STW,HDG,DBT"},
    };
    for (auto &t : table) {
        ASSERT_EQ(0, load(frameset(window("name=\"x\"", std::string("<DialRow>") + t.cells + "</DialRow>"))));
        EXPECT_EQ(t.want, rowNames(0, 0)) << t.cells;
    }
    // A fifth row is dropped.
    std::string rows;
    // Five rows with one dial each. STW, the fourth, ends up in the last row, and HDG is lost.
    for (const char *n : {"POS", "SOG", "COG", "STW", "HDG"}) rows += std::string("<DialRow><Dial name=\"") + n + "\"/></DialRow>";
    ASSERT_EQ(0, load(frameset(window("name=\"x\"", rows))));
    EXPECT_EQ("STW,,,,", rowNames(0, 3));
    EXPECT_EQ(4, frame(0)->pane->active_count);
}

TEST_F(DialConf, TwelveWindowsLoadAsTenAndSaveAsTen) {
    std::string windows;
    for (int i = 0; i < 12; i++) windows += window("name=\"W" + std::to_string(i) + "\"");
    ASSERT_EQ(0, load(frameset(windows)));
    ASSERT_EQ(10, commGlobal.dial_frame_count);
    // The first ten windows are kept, W0 to W9. The number in brackets is the window's index.
    EXPECT_EQ("W9 [9]", frame(9)->display_name);
    mxml_node_t *fs = save();
    EXPECT_EQ(10u, elementChildren(fs).size());
    mxmlDelete(fs);
}

TEST_F(DialConf, OnlyYesIgnoringCaseCountsAsOn) {
    // The whole value is compared, so "yes " with a trailing blank is off. Null in the table means
    // that the attribute is missing.
    struct { const char *value; bool on; } table[] = {{"YES", true}, {"yes", true}, {"Yes", true}, {"true", false},
                                                      {"1", false},  {"", false},   {"yes ", false}, {nullptr, false}};
    for (auto &t : table) {
        std::string v = t.value ? std::string("\"") + t.value + "\"" : "";
        std::string attrs = "name=\"x\"";
        if (t.value) attrs += " transparent=" + v + " ontop=" + v + " cycle=" + v;
        ASSERT_EQ(0, load(frameset(window(attrs))));
        SCOPED_TRACE(t.value ? t.value : "(missing)");
        EXPECT_EQ(t.on, frame(0)->on_top);
        // Checks the window's actual state too, not just the flag that the frame stores.
        EXPECT_EQ(t.on, mxWindowIsOnTop(frame(0)));
        EXPECT_EQ(t.on, frame(0)->transparent);
        EXPECT_EQ(t.on, frame(0)->cycle);
        std::string saved = saveText();
        const char *word = t.on ? "yes" : "no";
        // Saving writes a plain "yes" or "no" whatever the spelling was in the file. The search
        // also relies on the three attributes standing next to each other in this order.
        EXPECT_NE(saved.find(std::string("transparent=\"") + word + "\" ontop=\"" + word + "\" cycle=\"" + word + "\""),
                  std::string::npos)
            << saved;
    }
}

TEST_F(DialConf, AWindowSavedHiddenIsNotShownAtStart) {
    // The sixth number is 1 for a window that was hidden when saved. Both windows start with 0, so
    // both are shown.
    ASSERT_EQ(0, load(frameset(window("name=\"a\" geometry=\"10:20:300:150:0:0\"") +
                               window("name=\"b\" geometry=\"400:20:300:150:0:0\""))));
    dialShowInitial();
    ASSERT_TRUE(pump_until([] { return frame(1)->IsShownOnScreen(); }));
    frame(1)->Close();  // closing hides
    pump();
    std::string saved = saveText();
    EXPECT_NE(saved.find("name=\"a\" geometry=\"10:20:300:150:0:0\""), std::string::npos) << saved;
    // The closed window is still saved, with its place and size unchanged. Only the last number
    // went from 0 to 1.
    EXPECT_NE(saved.find("name=\"b\" geometry=\"400:20:300:150:0:1\""), std::string::npos) << saved;
    ASSERT_EQ(0, load(saved));
    EXPECT_TRUE(frame(0)->show_at_start);
    EXPECT_FALSE(frame(1)->show_at_start);
    dialShowInitial();
    EXPECT_TRUE(frame(0)->IsShown());
    EXPECT_FALSE(frame(1)->IsShown());
}

TEST_F(DialConf, AStoredPositionOffTheScreenComesBackOntoIt) {
    int W = wxSystemSettings::GetMetric(wxSYS_SCREEN_X), H = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
    ASSERT_GT(W, 0);
    // x beyond the right edge, y above the top, a width below 5; then a
    // height above three screens.
    std::string geometry = std::to_string(W + 10) + ":-300:2:200:0:0";
    // One pixel over three screen heights, which brings the height down to one screen. The last
    // number keeps this window hidden, so only the first one is shown below.
    std::string tall = "100:100:400:" + std::to_string(3 * H + 1) + ":0:1";
    ASSERT_EQ(0, load(frameset(window("name=\"off\" geometry=\"" + geometry + "\"") +
                               window("name=\"tall\" geometry=\"" + tall + "\""))));
    dialFrame *f = frame(0);
    // The x beyond the right edge becomes 0, the y of -300 becomes 10 and the width of 2 becomes
    // 5. The height of 200 was acceptable and stays.
    EXPECT_EQ(wxRect(0, 10, 5, 200), wxRect(f->geom_x, f->geom_y, f->geom_width, f->geom_height));
    EXPECT_EQ(wxRect(100, 100, 400, H),
              wxRect(frame(1)->geom_x, frame(1)->geom_y, frame(1)->geom_width, frame(1)->geom_height));
    dialShowInitial();
    ASSERT_TRUE(pump_until([&] { return f->IsShownOnScreen(); }));
    // The corrected numbers must also be where the window really appears, which can be checked
    // only once it is on the screen.
    EXPECT_EQ(wxPoint(0, 10), f->GetScreenPosition());
    // On the screen already: unchanged.
    ASSERT_EQ(0, load(frameset(window("name=\"on\" geometry=\"-100:50:400:200:0:0\""))));
    // A window partly off the left edge is left alone: from -100 with a width of 400, 300 pixels
    // are still visible.
    EXPECT_EQ(wxRect(-100, 50, 400, 200),
              wxRect(frame(0)->geom_x, frame(0)->geom_y, frame(0)->geom_width, frame(0)->geom_height));
}

// A size of 0 or below is no size: the window takes the default size (400 x
// 200), not the smallest one, and is saved so.
TEST_F(DialConf, ASizeOfZeroOrBelowTakesTheDefaultSizeAndIsSavedSo) {
    // Width and height are judged separately, so one of them can take its default while the other
    // stays. The saved text ends in a colon so that 200 can't match a longer number.
    struct Case {
        const char *geometry, *saved;
    } cases[] = {
        {"10:20:0:0:0:0", "10:20:400:200:"},
        {"10:20:-30:-1:0:0", "10:20:400:200:"},
        {"10:20:0:150:0:0", "10:20:400:150:"},
        {"10:20:300:-2147483648:0:0", "10:20:300:200:"},
        {"10:20:300:150:0:0", "10:20:300:150:"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.geometry);
        ASSERT_EQ(0, load(frameset(window(std::string("name=\"w\" geometry=\"") + c.geometry + "\""))));
        std::string saved = saveText();
        EXPECT_NE(saved.find(std::string("geometry=\"") + c.saved), std::string::npos) << saved;
        // 5 is what a positive size that is too small gets raised to, so a value above it shows
        // that the default was used instead.
        EXPECT_GT(frame(0)->geom_width, 5);
        EXPECT_GT(frame(0)->geom_height, 5);
    }
}

TEST_F(DialConf, AWindowWithoutGeometryTakesNothingFromTheOneBefore) {
    // The first window is stored as hidden. The others have no geometry, only three numbers, or no
    // numbers at all, and must not take over that setting.
    ASSERT_EQ(0, load(frameset(window("name=\"a\" geometry=\"10:10:300:150:0:1\"") + window("name=\"b\"") +
                               window("name=\"c\" geometry=\"5:6:7\"") + window("name=\"d\" geometry=\"junk\""))));
    ASSERT_EQ(4, commGlobal.dial_frame_count);
    EXPECT_FALSE(frame(0)->show_at_start);
    for (int i = 1; i < 4; i++) {
        EXPECT_TRUE(frame(i)->show_at_start) << i;
        EXPECT_FALSE(frame(i)->IsMaximized()) << i;
    }
    // Fewer than six numbers: the default place and size stay.
    dialFrame probe(commGlobal.event_frame, wxID_ANY, "probe", 0, wxDefaultPosition, wxDefaultSize, dialFrameStyle());
    // A window made with wxDefaultSize shows what the default size is. "5:6:7" is ignored as a
    // whole, so not even its first number is used as x.
    EXPECT_EQ(probe.GetSize(), frame(2)->GetSize());
    EXPECT_NE(5, frame(2)->geom_x);
    // Numbers beyond the int range are clamped, not wrapped.
    ASSERT_EQ(0, load(frameset(window("name=\"big\" geometry=\"99999999999:0:300:150:0:0\""))));
    // The clamped value is the largest int, far beyond the right edge, so the rule for positions
    // off the screen then moves x to 0.
    EXPECT_EQ(0, frame(0)->geom_x);
}

TEST_F(DialConf, NamesAreUtf8AndAnInvalidNameBecomesInstruments) {
    // Mini-XML refuses a file with invalid UTF-8; an element made in memory
    // can still carry any bytes.
    mxml_node_t *fs = mxmlNewElement(MXML_NO_PARENT, "CFrameSet");
    // The bytes ff and fe never occur in valid UTF-8. The cast gives the list a single element
    // type, which a bare nullptr would prevent.
    for (const char *name : {"Str\xc3\xb6m", "bad \xff\xfe", (const char *)nullptr, ""}) {
        mxml_node_t *w = mxmlNewElement(fs, "CDialFrame");
        // Null leaves the attribute out, which is not the same as an empty one: a missing name
        // becomes "Instruments", while an empty name stays empty.
        if (name) mxmlElementSetAttr(w, "name", name);
    }
    ASSERT_EQ(0, dialConfLoad(fs));
    mxmlDelete(fs);
    ASSERT_EQ(4, commGlobal.dial_frame_count);
    EXPECT_EQ(wxString::FromUTF8("Str\xc3\xb6m"), frame(0)->name);
    EXPECT_EQ("Instruments", frame(1)->name);
    EXPECT_EQ("Instruments [1]", frame(1)->display_name);
    EXPECT_EQ("Instruments", frame(2)->name);
    EXPECT_EQ("", frame(3)->name);
    // The name goes back into the file as the same UTF-8 bytes that it was read from.
    EXPECT_NE(saveText().find("name=\"Str\xc3\xb6m\""), std::string::npos);
}

TEST_F(DialConf, WhitespaceAndOtherNodesBetweenTheElementsArePassedOver) {
    const char *text =
        "<CFrameSet>\n   <!-- kept by hand -->\n   <CDialFrame name=\"w\" geometry=\"0:0:430:190:0:0\">\n"
        "      <DialRow>\n         <Dial name=\"POS\" />\n         text\n         <Dial name=\"SOG\" />\n"
        "      </DialRow>\n      <Note/>\n      <DialRow>\n         <Dial name=\"COG\" />\n      </DialRow>\n"
        "   </CDialFrame>\n   <Other/>\n</CFrameSet>\n";
    ASSERT_EQ(0, load(text));
    ASSERT_EQ(1, commGlobal.dial_frame_count);
    EXPECT_EQ("POS,SOG,,,", rowNames(0, 0));
    // This row follows the unknown Note element yet is still row 1, so skipped nodes don't use up
    // a row. In the same way the stray text doesn't use up a column.
    EXPECT_EQ("COG,,,,", rowNames(0, 1));
}

TEST_F(DialConf, ANodeThatIsNotAnElementIsRefusedAndTheWindowsStay) {
    ASSERT_EQ(0, load(frameset(window("name=\"keep\""))));
    dialFrame *kept = frame(0);
    EXPECT_EQ(-1, dialConfLoad(nullptr));
    // A text node whose content is the expected element name: the node's type decides, not its
    // text.
    mxml_node_t *t = mxmlNewText(MXML_NO_PARENT, 0, "CFrameSet");
    EXPECT_EQ(-1, dialConfLoad(t));
    mxmlDelete(t);
    EXPECT_EQ(1, commGlobal.dial_frame_count);
    // The same pointer as before, so the refusal came before any window was removed.
    EXPECT_EQ(kept, frame(0));
    // An empty CFrameSet: no windows, nothing saved.
    ASSERT_EQ(0, load("<CFrameSet/>"));
    // An empty frame set is valid, unlike the refused nodes above, so it does remove the existing
    // windows.
    EXPECT_EQ(0, commGlobal.dial_frame_count);
    EXPECT_EQ(std::string::npos, saveText().find("CDialFrame"));
}

} // namespace
