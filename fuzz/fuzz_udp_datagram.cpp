// UDP receiver framing: any datagram, with or without truncation, as text
// lines or Actisense frames. Every line handed on ends in LF within 513
// bytes and holds no other LF; a line the framing ended comes last; nothing
// stays buffered between datagrams; the lines also pass the event builder
// into the central queue.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gps/cevent.h"
#include "gps/cport.h"
#include "gps/cport_net.h"

namespace {

bool g_actisense = false;

bool g_tail_seen = false; // the datagram's tail was handed on: nothing may follow

void check_frame(const uint8_t *b, int n)
{
    if (n < 1 || g_tail_seen) abort();
    if (!g_actisense) {
        if (n > 513 || b[n - 1] != '\n' || memchr(b, '\n', (size_t)n - 1)) abort();
    } else if (n > 510) {
        abort();
    }
}

int check(void *, comm_port_st *port, const uint8_t *b, int n)
{
    check_frame(b, n);
    return auxSendNMEAEvent(port, b, n);
}

// The line the framing ended: at most one per datagram, the last, never on an
// Actisense port.
int check_tail(void *, comm_port_st *port, const uint8_t *b, int n)
{
    if (g_actisense) abort();
    check_frame(b, n);
    g_tail_seen = true;
    return auxSendNMEAEventType(port, b, n, EVT_CUT);
}

comm_port_st *make_port()
{
    auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    p->flags = CPORT_T_UDP | CPORT_F_IN;
    if (commPortInit(p, nullptr) != 0) abort();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static comm_port_st *port = [] {
        evtOneQueueInit();
        return make_port();
    }();
    if (size < 1) return 0;
    uint8_t mode = data[0];
    data++;
    size--;
    g_actisense = (mode & 1) != 0;
    if (g_actisense)
        port->flags |= CPORT_F_ACTISENSE;
    else
        port->flags &= ~(uint32_t)CPORT_F_ACTISENSE;
    data_buf_st rx{};
    // the same buffer serves datagram after datagram, as in the runner
    size_t pos = 0;
    unsigned step = mode;
    while (pos < size) {
        step = step * 1103515245u + 12345u;
        size_t n = (step >> 16) % (UDP_RX_MAX + 1);
        if (n > size - pos) n = size - pos;
        g_tail_seen = false;
        int r = portFrameDatagram(port, &rx, data + pos, (int)n, (int)((step >> 8) & 1), check, check_tail, nullptr);
        if (r < 0 || rx.len != 0) abort();
        pos += n;
        if (n == 0) break;
    }
    portRxFree(&rx);
    while (comm_event_st *ev = evtPop(oneQueue)) evtReleaseFree(ev);
    return 0;
}
