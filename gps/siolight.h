// Thin serial line layer over the POSIX terminal interface.
// All operations return -1 for a NULL handle.
#pragma once
#include <cstdint>

struct termios;

enum : uint32_t {
    SIO_LINE_RTS = 0x1,
    SIO_LINE_DTR = 0x2,
    SIO_LINE_DSR = 0x4,
    SIO_LINE_CTS = 0x8,
    SIO_LINE_DCD = 0x10
};

enum { SIO_PARITY_ODD = 1, SIO_PARITY_EVEN = 2, SIO_PARITY_NONE = 3, SIO_PARITY_IGNORE = 4 };

struct sio_st {
    int32_t fd;               // open device, -1 when closed
    int32_t speed;            // baud
    int32_t data_bits;        // 5..8
    int32_t stop_bits;        // 1 or 2
    int32_t parity;           // SIO_PARITY_*
    uint32_t modem_lines;     // SIO_LINE_*; 0 on a device without modem lines
    int32_t settings_changed; // raised by the speed, data-bit and stop-bit setters
    int32_t modem_changed;    // 0 at open
    int32_t io_mode;          // 1 at open
    termios *tio;             // settings read at open, rebuilt by SIO_WriteSettings
    int32_t read_timeout;     // ms SIO_ReadChar waits for a byte
    int32_t write_timeout;    // ms SIO_WriteBuffer waits for the device to take bytes
    const int32_t *stop;      // optional: once it reads non-zero, SIO_ReadBuffer2
                              // returns what it has instead of waiting for more
};

struct sio_speed_st {
    int32_t baud;
    uint32_t code;
};
extern const sio_speed_st speedcvt[20];

// Terminal speed code for a baud rate; 0 (hang-up) when the rate is not listed.
uint32_t SIO_SpeedCode(int baud);

sio_st *SIO_Open(const char *path);
int SIO_Close(sio_st *h);
int SIO_SetSpeed(sio_st *h, int speed);
int SIO_SetDataBits(sio_st *h, int bits);
int SIO_SetStopBits(sio_st *h, int bits);
int SIO_SetParity(sio_st *h, int parity);
int SIO_SetReadTimeout(sio_st *h, int ms);
int SIO_SetWriteTimeout(sio_st *h, int ms);
// 1, or -1 when the speed has no terminal code (a hang-up code is never
// applied) or the device refuses the settings.
int SIO_WriteSettings(sio_st *h);
int SIO_ReadControlState(sio_st *h);
int SIO_SetControlState(sio_st *h, uint32_t line, int on);
int SIO_WriteControlState(sio_st *h);
// 1 for a byte, 0 when none came in time, negative on an error; a hang-up
// (end of file, or an error after the device polled readable) is -18.
int SIO_ReadChar(sio_st *h, uint8_t *byte);
// Up to n bytes, ending at the first pause of read_timeout ms (or when the
// handle's stop word is set). Bytes read before an error are returned first;
// the error comes with the next call.
int SIO_ReadBuffer2(sio_st *h, uint8_t *buf, int n);
// Writes what the device takes within write_timeout ms of it being full:
// the count written (possibly short, 0 when blocked), -18 on an error.
int SIO_WriteBuffer(sio_st *h, const uint8_t *buf, int n);
