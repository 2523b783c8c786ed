// The 32 instruments. Each class is named dial + its catalogue name and is
// its renderer panel (digital, analog or satellite view) and a baseDial.
// What an instrument shows is decided by the pure steps of dialfmt.h; the
// classes keep the state record and hand the result to the panel.
#pragma once
#include "comm/analogdial.h"
#include "comm/basedial.h"
#include "comm/dialfmt.h"
#include "comm/digidial.h"
#include "comm/satdial.h"
#include "gps/shipcom.h"

// A seven-segment readout (one or two lines and a title).
class digiInstrument : public digiDial, public baseDial {
  public:
    digiInstrument() = default;
    // Builds the panel, sets the start state and draws the no-data face.
    digiInstrument(wxWindow *parent, int id, nmea_conf_st *conf, int kind);
    void processData(ship_st *ship) override;
    wxPanel *getPanel() override { return this; }

    int32_t kind = 0;        // DK_*
    digi_state_st state{};   // what was last shown
};

// A needle dial with the scale and sectors of its kind.
class analogInstrument : public analogDial, public baseDial {
  public:
    analogInstrument() = default;
    analogInstrument(wxWindow *parent, int id, nmea_conf_st *conf, int kind);
    void processData(ship_st *ship) override;
    wxPanel *getPanel() override { return this; }
    void getPort(int *from, int *to) override;
    void getStbd(int *from, int *to) override;
    void getTick(int deg, atick_st *tick) override;

    int32_t kind = 0;
    analog_state_st state{};
};

#define VT_DIAL_CLASS(cls, base, kind_)                                                                        \
    class cls : public base {                                                                                  \
      public:                                                                                                  \
        cls() = default;                                                                                       \
        cls(wxWindow *parent, int id, nmea_conf_st *conf) : base(parent, id, conf, kind_) {}                   \
        static baseDial *create_new(wxWindow *parent, int id, nmea_conf_st *conf, int index, int width,        \
                                    const char *name, const char *info) {                                      \
            return dialCreate<cls>(parent, id, conf, index, width, name, info);                                \
        }                                                                                                      \
                                                                                                               \
      private:                                                                                                 \
        wxDECLARE_DYNAMIC_CLASS(cls);                                                                          \
    };

VT_DIAL_CLASS(dialPOS, digiInstrument, DK_POS)
VT_DIAL_CLASS(dialTDAY, digiInstrument, DK_TDAY)
VT_DIAL_CLASS(dialODO, digiInstrument, DK_ODO)
VT_DIAL_CLASS(dialSOG, digiInstrument, DK_SOG)
VT_DIAL_CLASS(dialCOG, digiInstrument, DK_COG)
VT_DIAL_CLASS(dialSTW, digiInstrument, DK_STW)
VT_DIAL_CLASS(dialHDG, digiInstrument, DK_HDG)
VT_DIAL_CLASS(dialROT, digiInstrument, DK_ROT)
VT_DIAL_CLASS(dialDBS, digiInstrument, DK_DBS)
VT_DIAL_CLASS(dialDBT, digiInstrument, DK_DBT)
VT_DIAL_CLASS(dialDBK, digiInstrument, DK_DBK)
VT_DIAL_CLASS(dialVMG, digiInstrument, DK_VMG)
VT_DIAL_CLASS(dialBTN, digiInstrument, DK_BTN)
VT_DIAL_CLASS(dialXTE, digiInstrument, DK_XTE)
VT_DIAL_CLASS(dialDTN, digiInstrument, DK_DTN)
VT_DIAL_CLASS(dialETEN, digiInstrument, DK_ETEN)
VT_DIAL_CLASS(dialETAN, digiInstrument, DK_ETAN)
VT_DIAL_CLASS(dialDTD, digiInstrument, DK_DTD)
VT_DIAL_CLASS(dialETED, digiInstrument, DK_ETED)
VT_DIAL_CLASS(dialETAD, digiInstrument, DK_ETAD)
VT_DIAL_CLASS(dialWTEMP, digiInstrument, DK_WTEMP)

VT_DIAL_CLASS(dialCOGA, analogInstrument, DK_COGA)
VT_DIAL_CLASS(dialHDGA, analogInstrument, DK_HDGA)
VT_DIAL_CLASS(dialSDD, analogInstrument, DK_SDD)
VT_DIAL_CLASS(dialSDA, analogInstrument, DK_SDA)
VT_DIAL_CLASS(dialRDA, analogInstrument, DK_RDA)
VT_DIAL_CLASS(dialAWA, analogInstrument, DK_AWA)
VT_DIAL_CLASS(dialTWA, analogInstrument, DK_TWA)
VT_DIAL_CLASS(dialTWD, analogInstrument, DK_TWD)
VT_DIAL_CLASS(dialBTNA, analogInstrument, DK_BTNA)
VT_DIAL_CLASS(dialANCHOR, analogInstrument, DK_ANCHOR)

// The satellite view: the ship's satellite list every tick.
class dialGPSSAT : public satDial, public baseDial {
  public:
    dialGPSSAT() = default;
    dialGPSSAT(wxWindow *parent, int id, nmea_conf_st *conf);
    static baseDial *create_new(wxWindow *parent, int id, nmea_conf_st *conf, int index, int width,
                                const char *name, const char *info) {
        return dialCreate<dialGPSSAT>(parent, id, conf, index, width, name, info);
    }
    void processData(ship_st *ship) override;
    wxPanel *getPanel() override { return this; }

    sat_st empty_sat{}; // passed with a count of 0 to empty the view
    bool no_data = false;

  private:
    wxDECLARE_DYNAMIC_CLASS(dialGPSSAT);
};
