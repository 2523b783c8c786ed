// The port record shared by every transport, its states and port-state events,
// the framing of received bytes into NMEA lines and Actisense frames, and the
// output rounds every sending runner uses.
#pragma once
#include <poll.h>
#include <pthread.h>
#include <cstdint>
#include <cstdio>

#include "gps/cevent.h"
#include "util/rc_thread.h"

struct nmea_conf_st;
struct sio_st;

// flags: direction, type and options
enum : uint32_t {
    CPORT_F_IN = 0x1,            // received data is framed and posted
    CPORT_F_MUXOUT = 0x2,        // "Mux Out": gets every received line and frame
    CPORT_F_NMEAOUT = 0x4,       // "NMEA Out": gets the generated sentences
    CPORT_F_LOOPBACK = 0x8,      // a line received here is copied back here
    CPORT_T_SERIAL = 0x10,
    CPORT_T_TCP = 0x20,
    CPORT_T_UDP = 0x40,
    CPORT_T_FILE = 0x80,
    CPORT_T_SHCOM = 0x100,
    CPORT_T_CLIENT = 0x200,      // with 0x20: TCP client, with 0x40: UDP sender
    CPORT_T_TCPCLIENT = 0x220,
    CPORT_T_UDPCLIENT = 0x240,
    CPORT_T_NETCLIENT_BITS = 0x260, // TCP, UDP and client: cleared before a client type is set
    CPORT_TYPE_MASK = 0x3F0,
    CPORT_F_AUTODETECT = 0x1000,
    CPORT_F_FRAMING_SPARE = 0x2000, // spare framing bit, never set; cleared with the serial data type
    CPORT_F_ACTISENSE = 0x4000,  // DLE STX ... DLE ETX framing instead of lines
    CPORT_F_STARTED = 0x10000,   // thread started and not yet collected
    CPORT_F_LOOP = 0x20000,      // file input restarts at the end
    CPORT_F_STARTOFF = 0x40000,  // not started with the engine
    CPORT_F_OVERWRITE = 0x80000, // file output overwrites
    CPORT_F_FLUSH = 0x100000,    // file output flushed after every line
    CPORT_F_ADDR = 0x200000      // addr is set
};

// state: exactly one bit
enum : uint32_t {
    PORT_STATE_OFF = 1,
    PORT_STATE_INITIALIZING = 2,
    PORT_STATE_RUNNING = 4,
    PORT_STATE_OVERRUN = 8,
    PORT_STATE_FAILED = 16,
    PORT_STATE_CONNECTING = 32,
    PORT_STATE_WAITING = 64,
    PORT_STATE_DETECTING = 128,
    PORT_STATE_BLOCKED = 256
};

enum {
    PORT_LINE_MAX = 512,      // an LF may come at most this many bytes after a line's first byte
    PORT_ACTISENSE_BODY = 510, // most bytes of an unstuffed Actisense frame body
    PORT_BATCH_MAX = 256       // lines a port_batch_st collects before it posts them
};

struct comm_port_st {
    char *path;                 // serial device or file path (owned)
    char *name;                 // display name (owned)
    int32_t index;              // slot index; the source of the port's events
    int32_t stop;               // non-zero asks the thread to end
    nmea_conf_st *conf;         // engine context
    uint32_t flags;             // CPORT_*; written under lock once the port runs
    uint32_t reserved;
    uint32_t state;             // PORT_STATE_*; written under lock
    uint32_t addr;              // IPv4, network byte order
    int32_t port;               // TCP/UDP port
    int32_t speed;              // serial speed (baud)
    int32_t retry_delay;        // seconds before a new attempt
    int32_t nodata_timeout;     // serial: seconds without data before reopening
    int32_t connect_timeout;    // TCP client: seconds for a connection attempt
    int32_t detect_retry;       // seconds between autodetection rounds
    int32_t detect_data_window; // serial autodetect: seconds per try once data came
    int32_t detect_idle_window; // serial autodetect: seconds per try without data
    int32_t fc;                 // serial flow control: 0 none, 1 rts, 2 dtr
    int32_t msg_sec;            // file input: lines per second
    int32_t out_start;          // file output: engine time of the first write
    int32_t out_lines;          // file output: lines written
    int32_t max_duration;       // file output: seconds (0 none)
    int32_t max_lines;          // file output: lines (0 none)
    int32_t maxq;               // output queue limit
    sio_st *sio;                // open serial device
    int32_t sock;               // socket, -1 when none
    FILE *file;                 // stays NULL: the file writer keeps a descriptor of
                                // its own, so no stream is left to flush at exit
    pthread_t thread;
    evt_queue_st *out_queue;    // events to send
    thr_event_st end_event;     // set by the thread as its last act
    pthread_mutex_t lock;       // guards state, the serial fields autodetection
                                // rewrites (path, speed, fc, flags) and starts
    char **retired_paths;       // paths replaced by autodetection, freed with
                                // the record: a reader may still hold one
    uint32_t run_flags;         // runtime bits of the port manager (CPORT_F_STARTED,
                                // ...), apart from flags; only through __atomic
    int32_t stop_fd;            // eventfd, readable while stop is requested, so
                                // that every wait of the thread ends at once;
                                // held only while a thread runs (-1 otherwise)
    uint32_t failures;          // changes into Failed since the record was made;
                                // only through __atomic (commPortFailures)
    uint64_t lines_missed;      // lines a client of the port did not get since
                                // the record was made (commPortLinesMissed)
    uint64_t serial;            // the record's number, new at each commPortInit:
                                // tells it from an earlier record that had its memory
};

int commPortInit(comm_port_st *port, nmea_conf_st *conf);
// The part of commPortInit every record shares, whatever its type: context,
// stop request, state Off, lock, end event and output queue. 0, or -9 when
// something cannot be had (nothing is then kept). A record holds no file
// descriptor until a thread starts on it.
int commPortInitCommon(comm_port_st *port, nmea_conf_st *conf);
int commPortFree(comm_port_st *port);
const char *commPortState2Name(uint32_t state);
int commPortStateSet(comm_port_st *port, uint32_t state);
uint32_t commPortGetState(const comm_port_st *port);
// How many times the port has gone into Failed from another state
// (commPortStateSet counts them), so that a look now and then sees a failure
// that lasted only a moment.
uint32_t commPortFailures(const comm_port_st *port);
// Lines the port's thread handed on for a client that did not get them: a
// TCP server's client whose socket was full when they were sent, or that
// was closed while it still held them unsent. One line missed by two
// clients counts twice. 0 for NULL.
uint64_t commPortLinesMissed(const comm_port_st *port);

// Stop request as the port thread sees it (and as others set it). A request
// also wakes the thread wherever it waits: its output queue's signal and
// wake-up, and the stop descriptor that its polls include.
int commPortStopRequested(const comm_port_st *port);
void commPortRequestStop(comm_port_st *port, int stop);
// The stop descriptor lives as long as the port's thread, so that a port
// that is off costs no file descriptor. commPortOpenStop makes it before the
// thread is started (readable at once when a stop is already requested):
// 0, or -1 with errno telling why none could be had. commPortThreadEnd is
// the thread's last act: it closes the descriptor and sets the end event.
// commPortCloseStop closes it alone (a thread that could not be started).
int commPortOpenStop(comm_port_st *port);
void commPortCloseStop(comm_port_st *port);
void commPortThreadEnd(comm_port_st *port);
// The descriptor that is readable while a stop is requested (for poll(),
// POLLIN); -1 when the record has none.
int commPortStopFd(const comm_port_st *port);
// poll() over the n descriptors and the port's stop descriptor, for at most
// ms of real time (negative: no limit). Returns poll's result for the n
// descriptors (0 when only the stop request ended the wait, which the caller
// then sees through commPortStopRequested); -1 with errno as poll, and -1
// with EINVAL when fds (size entries) has no room for the n + 1st entry,
// which receives the stop descriptor.
int portPollStop(comm_port_st *port, struct pollfd *fds, int size, int n, int ms);
// The number of entries of a pollfd array, for portPollStop's size.
template <size_t N> constexpr int pollSlots(const struct pollfd (&)[N]) { return int(N); }

// The fields autodetection may rewrite while the port runs. Readers outside
// the port's thread (port editor, configuration save) go through these.
// commPortGetSerial: path_out receives a new copy of path (NULL when none),
// to be freed by the caller; any out pointer may be NULL.
int commPortGetSerial(comm_port_st *port, char **path_out, int *speed, int *fc, uint32_t *flags);
uint32_t commPortGetFlags(comm_port_st *port);
// Stores a detected device: the old path string is retired, not freed.
int commPortSetDetected(comm_port_st *port, const char *path, int speed, int fc, int actisense);
// Replaces path under the lock (retiring the old string); NULL clears it.
int commPortSetPath(comm_port_st *port, const char *path);

// Framing. rx is the runner's receive buffer; for the Actisense framer its
// pos field holds the framer's state between reads (0 for a new buffer).
int portProcessNMEAData(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max);
int portProcessActisenseData(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max);
int portProcessEvents(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max);
int auxSendNMEAEvent(comm_port_st *port, const uint8_t *bytes, int n);
// As auxSendNMEAEvent, with extra type bits (EVT_CUT) on the posted event.
int auxSendNMEAEventType(comm_port_st *port, const uint8_t *bytes, int n, uint32_t extra);

// The framers with their output handed to a sink instead of the central
// queue (benchmarks, fuzzing, tools). The sink returns 0 when it took the
// line or frame; the framers count it as posted either way.
typedef int (*port_frame_sink_t)(void *ctx, comm_port_st *port, const uint8_t *bytes, int n);
int portFrameLines(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max,
                   port_frame_sink_t sink, void *ctx);
int portFrameActisense(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int max,
                       port_frame_sink_t sink, void *ctx);
// The lines and frames of one read, posted to the central queue together
// under one lock. Records come from the free list a few at a time.
struct port_batch_st {
    comm_event_st *head;   // collected, oldest first
    comm_event_st **tail;
    int count;
    comm_event_st *spare;  // records taken from the free list, not used yet
};
void portBatchInit(port_batch_st *b);
// Takes the collected records out (a NULL-terminated chain, oldest first);
// the batch keeps its spare records.
comm_event_st *portBatchTake(port_batch_st *b);
// Posts what was collected (in order; at the queue's limit the newest are
// dropped, as one post each would) and hands back the unused records. The
// batch is empty afterwards. Returns the number posted or a negative error.
int portBatchPost(port_batch_st *b);

// The runners' sinks: with a NULL ctx they post to the central queue at once
// (auxSendNMEAEvent), with a port_batch_st they collect into it; the second
// marks the line with EVT_CUT (the framing ended it).
int portPostSink(void *ctx, comm_port_st *port, const uint8_t *bytes, int n);
int portPostCutSink(void *ctx, comm_port_st *port, const uint8_t *bytes, int n);
// Ends the text line still open in rx (its datagram or its file ended before
// its LF) with an LF, hands it to sink and empties rx. Lines still complete
// in rx must have been cut before. 1 when a line was handed on, 0 when none
// was open, -1 for NULL arguments, -9 when rx cannot grow.
int portFrameTail(comm_port_st *port, data_buf_st *rx, port_frame_sink_t sink, void *ctx);
// Forgets a partial line or frame (after the device was closed).
void portFrameReset(data_buf_st *rx);
void portRxFree(data_buf_st *rx);

// Lines and frames dropped by the framers (too long, broken stuffing,
// malformed "AS[" text), counted over the whole process.
struct port_frame_stats_st {
    uint64_t lines_dropped;
    uint64_t frames_dropped;
    uint64_t hex_dropped;
};
void portFrameStats(port_frame_stats_st *out);

// Output rounds. A started event that the device took only in part stays in
// port_out_st and is finished first in the next round.
struct port_out_st {
    comm_event_st *ev; // event partly written, NULL when none
    int off;           // bytes of it already written
};
// Writes bytes; returns the count written (0 when the device is blocked), or
// a negative error that ends the line.
typedef int (*port_write_fn)(void *ctx, const uint8_t *bytes, int n);
// One round: at most 20 events. Returns the number of events completed, or
// the writer's negative error (the unfinished event is then released).
// *blocked (optional) is set when a started event could not be finished.
int portOutputRound(comm_port_st *port, port_out_st *out, port_write_fn fn, void *ctx, int *blocked);
void portOutputReset(port_out_st *out);

// Sleeps the given seconds, draining the output queue after each second;
// returns 1 when the stop request ended the wait (at once, not at the next
// step).
int portWaitSeconds(comm_port_st *port, int seconds);
// Sleeps ms of runner time (shortened by the time scale); 1 when the stop
// request ended it.
int portWaitMs(comm_port_st *port, int64_t ms);
// Waits up to ms of runner time until fd is ready for events: 1 ready (also
// an error or hang-up, which the next read or write reports), 0 when the
// time passed, -1 when a stop was requested.
int portWaitFd(comm_port_st *port, int fd, short events, int64_t ms);

// Runner clock: monotonic milliseconds, multiplied by the time scale that
// tests may raise so that second-based windows pass quicker.
int64_t portClockMs(void);
void portSetTimeScale(int factor);
int portTimeScale(void);
// The waits a runner makes on its own account, apart from what it waits
// for: its periodic look at the stop request and the time scale, its receive
// waits and the waits of its output rounds. portCheckMs(ms) is ms, or for
// tests the interval set by portSetCheckInterval (ms > 0; 0 restores the
// usual waits). Made minutes long, only the stop descriptor, the output
// queue's signal and the data waited for can end a wait.
void portSetCheckInterval(int ms);
int portCheckMs(int ms);

// 1 when err says that the process or the system has no file descriptor to
// spare (EMFILE, ENFILE).
int portOutOfDescriptors(int err);

// Taking connections on a listening socket while accept() fails (mostly for
// lack of descriptors). The waiting connection keeps the socket readable, so
// a runner that went on watching it would spin: after a failure it leaves the
// socket out of its waits for a back-off and tries again then. A failure is
// said once for each episode, which ends when an accept succeeds or finds
// nothing waiting any more.
struct port_accept_st {
    int64_t resume_ms; // monotonic ms at which the socket is watched again (0: watched)
    int failing;       // an episode of failures is on; its first was said
    int took;          // a connection was taken since the last wait
};
// Before a wait: 1 when the listening socket belongs into it; 0 during a
// back-off, which also shortens *wait_ms (ms, negative: none) to its end.
int portAcceptWatch(port_accept_st *a, int *wait_ms);
// What portAcceptResult makes of one accept().
enum port_accept_rc {
    PORT_ACCEPT_TAKEN,  // a connection was taken (fd >= 0); ends an episode
    PORT_ACCEPT_AGAIN,  // call accept() again at once (interrupted, or a
                        // connection aborted before it was taken)
    PORT_ACCEPT_DONE,   // take no more until the next wait: nothing is waiting
                        // (ends an episode), or a failure follows a connection
                        // taken since the last wait (the next wait tells
                        // whether another one waits)
    PORT_ACCEPT_FAILED  // a failure, which begins or continues an episode and
                        // its back-off
};
// After accept(): fd is its result and err its errno. *say is set to 1 for
// the first failure of an episode, the one to be said.
port_accept_rc portAcceptResult(port_accept_st *a, int fd, int err, int *say);
// Length of the back-off in ms (1000); tests change it, 0 or less restores it.
void portSetAcceptBackoff(int ms);
