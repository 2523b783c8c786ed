// The instrument classes: state, panel and the step between them.
#include "comm/dials.h"

#include "comm/commglobal.h"
#include "util/futil.h"

namespace {

// The computer's offset from UTC now and its label ("GMT", "GMT+1").
int32_t localZone(char *label, int size) {
    // The label is emptied first so the test after the call can tell whether a name was written;
    // if none was, it reads GMT, whatever offset came back.
    label[0] = 0;
    int32_t offset = misc_gettz(label, size, MISC_TZ_LOCAL, 0, 0);
    if (!label[0]) snprintf(label, size, "GMT");
    return offset;
}

} // namespace

digiInstrument::digiInstrument(wxWindow *parent, int id, nmea_conf_st *conf_, int kind_)
    : digiDial(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER, conf_), kind(kind_) {
    char zone[16];
    int32_t offset = localZone(zone, sizeof zone);
    digi_draw_st face;
    // digiStart has to fill the state and the face before the draw. drawDigital copies the lines
    // and the title, so the local face may go out of scope afterwards.
    digiStart(kind, &state, conf, offset, zone, &face);
    drawDigital(face.lines, face.count, face.title, false);
}

void digiInstrument::processData(ship_st *ship) {
    if (!ship || !conf) return;
    digi_draw_st out;
    // A false result leaves the panel as it is, so a tick without a new readout costs no drawing.
    if (digiStep(kind, &state, ship, conf, commGlobal.display_flags, &out))
        drawDigital(out.lines, out.count, out.title, false);
}

analogInstrument::analogInstrument(wxWindow *parent, int id, nmea_conf_st *conf_, int kind_)
    : analogDial(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER, conf_), kind(kind_) {
    // The panel built its face before this instrument's scale existed.
    analog_draw_st out;
    analogStart(kind, &state, conf, &out);
    mode = out.mode;
    // While the base constructor runs, virtual calls do not reach this class's getPort, getStbd
    // and getTick. Now kind is set and they do, so the face is built again.
    makeBG();
    // The digit line lives in the state record, not in the local result, so the pointer stays
    // valid after this call. Null means no line.
    drawAnalog(out.needle, out.mode, out.has_line ? &state.digit_line : nullptr, out.title, false, false);
}

void analogInstrument::processData(ship_st *ship) {
    if (!ship || !conf) return;
    analog_draw_st out;
    if (analogStep(kind, &state, ship, conf, &out))
        drawAnalog(out.needle, out.mode, out.has_line ? &state.digit_line : nullptr, out.title, false, false);
}

void analogInstrument::getPort(int *from, int *to) {
    // The two port ends are the first pair of the shared lookup; the nulls mark the starboard pair
    // as not wanted.
    if (from && to) analogKindSectors(kind, from, to, nullptr, nullptr);
}

void analogInstrument::getStbd(int *from, int *to) {
    if (from && to) analogKindSectors(kind, nullptr, nullptr, from, to);
}

void analogInstrument::getTick(int deg, atick_st *tick) {
    // scale_width must already hold the square dial's width, which analogDrawFace sets before it
    // asks for ticks.
    analogKindTick(kind, scale_width, minor_tick_width, deg, tick);
}

dialGPSSAT::dialGPSSAT(wxWindow *parent, int id, nmea_conf_st *conf_)
    : satDial(parent, id, wxDefaultPosition, wxDefaultSize, wxNO_BORDER, conf_) {}

void dialGPSSAT::processData(ship_st *ship) {
    if (!ship || !conf) return;
    const sat_st *list;
    int count;
    // list and count are read only after satStep returns true. With a count of 0 the list is not
    // used and empty_sat stands in for it.
    if (satStep(&no_data, ship, &list, &count)) drawSat(count ? const_cast<sat_st *>(list) : &empty_sat, count, false);
}

// The wx base named here is the panel class, because digiInstrument declares no wx class
// information. A new instrument needs its own line or it will not link.
wxIMPLEMENT_DYNAMIC_CLASS(dialPOS, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialTDAY, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialODO, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialSOG, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialCOG, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialSTW, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialHDG, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialROT, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialDBS, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialDBT, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialDBK, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialVMG, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialBTN, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialXTE, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialDTN, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialETEN, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialETAN, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialDTD, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialETED, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialETAD, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialWTEMP, digiDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialCOGA, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialHDGA, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialSDD, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialSDA, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialRDA, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialAWA, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialTWA, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialTWD, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialBTNA, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialANCHOR, analogDial);
wxIMPLEMENT_DYNAMIC_CLASS(dialGPSSAT, satDial);
