// Every instrument of the catalogue made in a real window on the test
// display, fed a ship record: the catalogue fields, the toolkit class, what
// each panel was handed, the analog faces, and a contact sheet of every
// instrument without and with data (instrument_sheet.png in the build tree).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "comm/dialcat.h"
#include "comm/dials.h"
#include "dial_test_util.h"
#include "gui_test_util.h"
#include "ship_sample.h"

namespace {

using vt_test::pump;
using vt_test::pump_until;

// The window is a grid of 8 columns of 170 x 190 cells with 6 pixels between them. With a 32
// instrument catalogue that fills four rows, 1408 x 784 pixels, and the 4 written out in SetUp and
// in ContactSheet stands for those rows, so it has to follow a change of kCols or of the
// catalogue's size.
const int kCols = 8, kCellW = 170, kCellH = 190, kGap = 6;

// Makes the whole catalogue once per test in a shown frame, with a zeroed and then sampled
// configuration and a freshly initialised ship record. Tests start without data; they call
// sample_ship and processData themselves, then wait on allDrawn before they look at images.
struct Instruments : ::testing::Test {
    wxFrame *frame = nullptr;
    nmea_conf_st conf;
    ship_st ship;
    // Borrowed pointers: the panels are children of the frame and go with it, so nothing here
    // deletes them and none may be used after TearDown.
    std::vector<baseDial *> dials;

    void SetUp() override {
        dial_look(PAL_VTR_DAY, 0, 1);
        // Zeroed first, so that a field sample_conf does not set has a defined value.
        std::memset(&conf, 0, sizeof conf);
        sample_conf(&conf);
        shipInit(&ship, nullptr);
        frame = new wxFrame(nullptr, wxID_ANY, "instruments", wxPoint(0, 0),
                            wxSize(kCols * (kCellW + kGap), 4 * (kCellH + kGap)));
        // The size given to the constructor includes the window's decorations. Setting the client
        // size makes room for the complete grid inside them.
        frame->SetClientSize(kCols * (kCellW + kGap), 4 * (kCellH + kGap));
        for (int i = 0; i < NMEA_DIAL_ROWS; i++) {
            baseDial *d = makeDial(i, frame, -1, &conf);
            // A row that yields no instrument is skipped. The cell comes from the number made so
            // far and not from i, so the grid has no holes: the tenth instrument (n = 9) stands in
            // column 1, row 1, at 176, 196.
            if (!d) continue;
            int n = (int)dials.size();
            d->getPanel()->SetSize((n % kCols) * (kCellW + kGap), (n / kCols) * (kCellH + kGap), kCellW, kCellH);
            dials.push_back(d);
        }
        frame->Show();
        // Painting needs a window that is really on screen, so wait for it, then let the events
        // that showing it queued run before the test body starts.
        ASSERT_TRUE(pump_until([&] { return frame->IsShownOnScreen(); }));
        pump();
    }
    void TearDown() override {
        // Destroy only queues a top-level window for deletion; the pump lets it happen, panels
        // included, before the ship record is released and the next test opens its own frame.
        frame->Destroy();
        pump();
        shipFree(&ship);
    }
    // The panel's finished image.
    static cairo_surface_t *imageOf(baseDial *d) {
        wxPanel *p = d->getPanel();
        // The surface stays the panel's own: callers must not destroy it, and must fetch it again
        // after a redraw or resize. It can be null while the panel has not drawn yet, which
        // allDrawn checks for.
        if (auto *a = dynamic_cast<analogDial *>(p)) return a->image;
        if (auto *g = dynamic_cast<satDial *>(p)) return g->surface;
        if (auto *g = dynamic_cast<digiDial *>(p)) return g->surface;
        return nullptr;
    }
    // Every panel drew its last request (the next paint would otherwise draw).
    bool allDrawn() {
        for (baseDial *d : dials) {
            wxPanel *p = d->getPanel();
            if (auto *a = dynamic_cast<analogDial *>(p)) {
                // Null and zero arguments bring no new data; the call is made only for a panel
                // whose last request is still outstanding.
                if (!a->drawn) a->drawAnalog(0, 0, nullptr, nullptr, true, false);
            } else if (auto *g = dynamic_cast<satDial *>(p)) {
                if (!g->drawn) g->drawSat(nullptr, 0, false);
            } else if (auto *g = dynamic_cast<digiDial *>(p)) {
                if (!g->drawn) g->drawDigital(nullptr, 0, nullptr, false);
            }
            // Used as a pump_until condition: the first panel without an image ends this round,
            // and the panels after it get their turn when the condition is tried again.
            if (!imageOf(d)) return false;
        }
        return true;
    }
    // Every panel holds a face of its cell's size that is not blank: a good
    // part of it differs from its corner's colour (the background).
    void expectFaces(const char *when) {
        for (baseDial *d : dials) {
            SCOPED_TRACE(std::string(d->name) + " " + when);
            cairo_surface_t *img = imageOf(d);
            // The ASSERTs leave this helper at the first bad panel, since the pixel loop below
            // would read outside an image that is missing or smaller than the cell.
            ASSERT_NE(nullptr, img);
            ASSERT_EQ(kCellW, cairo_image_surface_get_width(img));
            ASSERT_EQ(kCellH, cairo_image_surface_get_height(img));
            // cairo may hold drawing back; the flush brings it into memory before the pixels are
            // read directly.
            cairo_surface_flush(img);
            const px_st corner = pixel_at(img, 0, 0);
            int drawn = 0;
            for (int y = 0; y < kCellH; y++)
                for (int x = 0; x < kCellW; x++) drawn += !px_near(pixel_at(img, x, y), corner, 8);
            // One fiftieth of the cell: 170 x 190 / 50 = 646 pixels. Small differences of up to 8
            // from the corner's colour do not count as drawn.
            EXPECT_GT(drawn, kCellW * kCellH / 50) << "pixels other than the background";
        }
    }
    // Copies every panel's image into the sheet at row offset y0 with captions.
    void toSheet(cairo_t *cr, double y0, const char *heading) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        DDSelectFont(cr, 15, 20);
        cairo_move_to(cr, kGap, y0 + 22);
        cairo_show_text(cr, heading);
        // The heading takes 30 pixels. Each row below it is a cell, the gap and an 18 pixel
        // caption strip, 214 in all. ContactSheet works out the same positions again to check the
        // copies, so change both together.
        y0 += 30;
        for (size_t n = 0; n < dials.size(); n++) {
            double x = kGap + (n % kCols) * (kCellW + kGap), y = y0 + (n / kCols) * (kCellH + kGap + 18);
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            DDSelectFont(cr, 15, 13);
            cairo_move_to(cr, x, y + 13);
            cairo_show_text(cr, dials[n]->name);
            cairo_surface_t *img = imageOf(dials[n]);
            // The caption stays, so an instrument without an image shows up as a named empty cell.
            if (!img) continue;
            cairo_set_source_surface(cr, img, x, y + 18);
            cairo_paint(cr);
        }
    }
};

TEST_F(Instruments, CatalogueMakesEveryClass) {
    ASSERT_EQ(32u, dials.size());
    for (baseDial *d : dials) {
        SCOPED_TRACE(d->name);
        const nmea_dial_st &row = nmea_dials[d->index];
        // Compares addresses, not text: a copy of the name with the same letters would fail.
        EXPECT_EQ(row.name, d->name) << "points into the catalogue";
        EXPECT_EQ(row.info, d->info);
        EXPECT_EQ(row.width, d->width);
        wxPanel *p = d->getPanel();
        EXPECT_EQ(dynamic_cast<wxPanel *>(d), p) << "the instrument is its panel";
        EXPECT_EQ("dial" + std::string(d->name), wxString(p->GetClassInfo()->GetClassName()).ToStdString());
        EXPECT_EQ(frame, p->GetParent());
    }
}

// What each panel was handed equals the pure step's result for the same record.
TEST_F(Instruments, PanelsShowTheirSteps) {
    sample_ship(&ship);
    for (baseDial *d : dials) d->processData(&ship);
    for (baseDial *d : dials) {
        SCOPED_TRACE(d->name);
        wxPanel *p = d->getPanel();
        if (auto *g = dynamic_cast<digiInstrument *>(p)) {
            digi_state_st st;
            digi_draw_st want;
            // The expected result comes from a fresh state taken through start and step,
            // independent of the panel's own. Only the time zone offset is borrowed from the
            // panel, so that both sides reckon with the same one.
            digiStart(g->kind, &st, &conf, g->state.tz_offset, "GMT", &want);
            ASSERT_TRUE(digiStep(g->kind, &st, &ship, &conf, commGlobal.display_flags, &want));
            ASSERT_EQ(want.count, g->line_count);
            for (int i = 0; i < want.count; i++) {
                EXPECT_STREQ(want.lines[i].text, g->lines[i].text);
                EXPECT_STREQ(want.lines[i].label, g->lines[i].label);
            }
            // For these three kinds only the title is left out; their lines were compared above.
            if (g->kind != DK_ETAN && g->kind != DK_ETAD && g->kind != DK_TDAY) {
                EXPECT_STREQ(want.title, g->title);
            }
            // Equality alone would also hold if both sides showed a placeholder, so the first line
            // must not be one of these.
            EXPECT_STRNE("--|--", g->lines[0].text);
            EXPECT_STRNE("--x-", g->lines[0].text);
        } else if (auto *a = dynamic_cast<analogInstrument *>(p)) {
            analog_state_st st;
            analog_draw_st want;
            analogStart(a->kind, &st, &conf, &want);
            ASSERT_TRUE(analogStep(a->kind, &st, &ship, &conf, &want));
            EXPECT_DOUBLE_EQ(want.needle, a->value);
            EXPECT_STREQ(want.title, a->title);
            EXPECT_EQ(want.has_line, a->has_line);
            if (want.has_line) {
                EXPECT_STREQ(st.digit_line.text, a->line.text);
            }
        } else if (auto *s = dynamic_cast<dialGPSSAT *>(p)) {
            EXPECT_EQ(ship.nsats, s->sat_count);
        } else {
            ADD_FAILURE() << "unknown instrument kind";
        }
    }
    // Losing every slot empties the satellite view.
    for (int slot = 0; slot < SRC_COUNT; slot++) ship.sources[slot].time = 0;
    // Clearing the times changes only the record; the panels learn of it when they are fed again.
    for (baseDial *d : dials) d->processData(&ship);
    for (baseDial *d : dials) {
        if (auto *s = dynamic_cast<dialGPSSAT *>(d->getPanel())) {
            EXPECT_EQ(0, s->sat_count);
        }
    }
}

// The analog faces carry their instrument's scale and sectors, not the
// panel's default wind scale.
TEST_F(Instruments, AnalogFacesUseTheirScales) {
    sample_ship(&ship);
    for (baseDial *d : dials) d->processData(&ship);
    ASSERT_TRUE(pump_until([&] { return allDrawn(); }));
    for (int kind : {DK_COGA, DK_RDA, DK_SDA, DK_AWA}) {
        analogInstrument *a = nullptr;
        for (baseDial *d : dials)
            if (auto *x = dynamic_cast<analogInstrument *>(d->getPanel()))
                if (x->kind == kind) a = x;
        ASSERT_NE(nullptr, a);
        SCOPED_TRACE(a->name);
        // What the ship record asks of this kind, not what the panel stored.
        analog_state_st st;
        analog_draw_st asked;
        analogStart(kind, &st, &conf, &asked);
        ASSERT_TRUE(analogStep(kind, &st, &ship, &conf, &asked));
        test_image face(kCellW, kCellH), want(kCellW, kCellH), got(kCellW, kCellH);
        kindScale scale(kind);
        // The same two stages as in the drawing tests: the face goes into its own image first,
        // then needle, line and title are drawn over a copy of it.
        analogDrawFace(face.cr, kCellW, kCellH, asked.mode, commGlobal.display_flags, commGlobal.palette, &scale);
        cairo_surface_flush(face.s);
        analogDrawImage(want.cr, kCellW, kCellH, face.s, asked.needle, asked.mode,
                        asked.has_line ? &st.digit_line : nullptr, asked.title, commGlobal.palette,
                        commGlobal.digit_weight);
        // Copying the panel's image into a test_image lets same_as compare two images of the same
        // kind.
        cairo_set_source_surface(got.cr, a->image, 0, 0);
        cairo_paint(got.cr);
        cairo_surface_flush(want.s);
        cairo_surface_flush(got.s);
        EXPECT_TRUE(got.same_as(want));
    }
}

TEST_F(Instruments, ContactSheet) {
    // Height of one half of the sheet: 30 + 4 x 214 = 886. The half without data starts at 0, the
    // one with data at 886.
    const double block = 30 + 4 * (kCellH + kGap + 18);
    test_image sheet(kGap + kCols * (kCellW + kGap), (int)(2 * block + kGap));
    cairo_set_source_rgb(sheet.cr, 0.55, 0.55, 0.55);
    cairo_paint(sheet.cr);
    ASSERT_TRUE(pump_until([&] { return allDrawn(); }));
    expectFaces("without data");
    toSheet(sheet.cr, 0, "No data (creation faces)");
    sample_ship(&ship);
    for (baseDial *d : dials) d->processData(&ship);
    ASSERT_TRUE(pump_until([&] { return allDrawn(); }));
    expectFaces("with data");
    toSheet(sheet.cr, block, "Sample data: knots, nautical miles, metres, Celsius, true, 24-hour, degrees and minutes");
    sheet.save("instrument_sheet.png");
    // The sheet holds each panel's image in its cell.
    for (size_t n = 0; n < dials.size(); n++) {
        SCOPED_TRACE(dials[n]->name);
        // Repeats toSheet's layout for the lower half. For n = 9: x = 6 + 176 = 182 and y = 886 +
        // 30 + 214 + 18 = 1148. Whole-pixel offsets make the copy exact, hence the tolerance of 0.
        int x = kGap + (int)(n % kCols) * (kCellW + kGap);
        int y = (int)block + 30 + (int)(n / kCols) * (kCellH + kGap + 18) + 18;
        cairo_surface_t *img = imageOf(dials[n]);
        int differ = 0;
        for (int j = 0; j < kCellH; j++)
            for (int i = 0; i < kCellW; i++)
                differ += !px_near(pixel_at(sheet.s, x + i, y + j), pixel_at(img, i, j), 0);
        EXPECT_EQ(0, differ);
    }
}

// Every analog instrument of the catalogue on a panel wider than high draws
// the whole dial (face, needle, hub, digit line, title, sectors) as on the
// square panel of its height, centred across, and leaves the sides empty.
struct WideAnalog : ::testing::Test {
    // The square dial is as wide as the panel is high, so (430 - 190) / 2 = 120 pixels stay empty
    // on either side.
    static constexpr int kH = 190, kW = 430, kOff = (kW - kH) / 2;
    wxFrame *frame = nullptr;
    nmea_conf_st conf;
    ship_st ship;

    void SetUp() override {
        dial_look(PAL_VTR_DAY, 0, 1);
        std::memset(&conf, 0, sizeof conf);
        sample_conf(&conf);
        shipInit(&ship, nullptr);
        sample_ship(&ship);
        // Room for the wide panel with the square one below it.
        frame = new wxFrame(nullptr, wxID_ANY, "wide", wxPoint(0, 0), wxSize(kW, 2 * kH + kGap));
        frame->SetClientSize(kW, 2 * kH + kGap);
        frame->Show();
        ASSERT_TRUE(pump_until([&] { return frame->IsShownOnScreen(); }));
    }
    void TearDown() override {
        frame->Destroy();
        pump();
        shipFree(&ship);
    }
    // The instrument of catalogue row i, w x h, fed the sample record and drawn.
    analogInstrument *make(int i, int y, int w, int h) {
        baseDial *d = makeDial(i, frame, -1, &conf);
        auto *a = d ? dynamic_cast<analogInstrument *>(d->getPanel()) : nullptr;
        if (!a) {
            // Rows of other kinds are made before their class is known; the panel is removed at
            // once so that it does not stay in the frame.
            if (d) d->getPanel()->Destroy();
            return nullptr;
        }
        a->SetSize(0, y, w, h);
        a->processData(&ship);
        // An image from before the resize may still be there, so its width is checked as well as
        // the drawn flag.
        pump_until([&] {
            if (!a->drawn) a->drawAnalog(0, 0, nullptr, nullptr, true, true);
            return a->drawn && a->image && cairo_image_surface_get_width(a->image) == w;
        });
        return a;
    }
};

TEST_F(WideAnalog, WholeDialIsTheSquareOneCentred) {
    // Counts analog instruments only; it also picks the place on the sheet, which has two columns
    // and five rows for the ten expected.
    int count = 0;
    test_image sheet(kGap + 2 * (kW + kGap), kGap + 5 * (kH + kGap));
    cairo_set_source_rgb(sheet.cr, 0.55, 0.55, 0.55);
    cairo_paint(sheet.cr);
    for (int i = 0; i < NMEA_DIAL_ROWS; i++) {
        analogInstrument *wide = make(i, 0, kW, kH);
        if (!wide) continue;
        analogInstrument *square = make(i, kH + kGap, kH, kH);
        ASSERT_NE(nullptr, square);
        SCOPED_TRACE(wide->name);
        ASSERT_NE(nullptr, wide->image);
        ASSERT_NE(nullptr, square->image);
        // Qualified because baseDial has a width too, the one copied from the catalogue.
        EXPECT_EQ(kW, wide->analogDial::width) << "the panel forgot its own width";
        EXPECT_EQ(kH, wide->scale_width);
        cairo_surface_flush(wide->image);
        cairo_surface_flush(square->image);
        // The square panel's frame is not part of the centred dial.
        int differ = 0;
        // Three pixels are left out along each edge for the frame. Column 3 of the square panel is
        // compared with column 123 of the wide one.
        for (int y = 3; y < kH - 3; y++)
            for (int x = 3; x < kH - 3; x++)
                differ += !px_near(pixel_at(wide->image, x + kOff, y), pixel_at(square->image, x, y), 0);
        EXPECT_EQ(0, differ) << "pixels of the wide dial differ from the square dial shifted by " << kOff;
        // The hub: needle colour around the centre dot, on the panel's centre.
        EXPECT_TRUE(px_is(wide->image, kW / 2 + 0.02 * kH, kH / 2, blend(VTR_COL_NEEDLE)));
        // The dial covers columns 120 to 309. Columns 119 and 310 next to it are left out, so what
        // spills over its edge by one pixel is not counted.
        int sides = 0;
        for (int y = 3; y < kH - 3; y++)
            for (int x = 3; x < kW - 3; x++)
                if (x < kOff - 1 || x > kOff + kH)
                    sides += !px_near(pixel_at(wide->image, x, y), blend(VTR_COL_BACKGROUND), 2);
        EXPECT_EQ(0, sides) << "the sides of the wide dial are not empty";
        cairo_set_source_surface(sheet.cr, wide->image, kGap + (count % 2) * (kW + kGap),
                                 kGap + (count / 2) * (kH + kGap));
        cairo_paint(sheet.cr);
        count++;
        // The sheet already holds its copy of the pixels, so both panels can go and leave the
        // frame free for the next row's pair.
        wide->Destroy();
        square->Destroy();
    }
    EXPECT_EQ(10, count) << "analog instruments in the catalogue";
    sheet.save("analog_wide_instruments.png");
}

} // namespace
