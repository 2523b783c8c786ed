// Network and file ports: TCP server and client, UDP receiver and sender,
// playback of a recorded file and recording of output into a file, and the
// locator that finds a SeaSmart NMEA 2000 gateway by a UDP broadcast query.
//
// Every runner is the body of its port's thread (started by the port
// manager): it sets the port's states, frames what it receives into the
// central queue, writes its output queue, and as its last acts sets the
// state Off and the port's end event. Each returns 0.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "gps/cport.h"

struct ifaddrs;
struct net_if_st;

int commPortRunTCPServer(comm_port_st *port); // type 0x20
int commPortRunTCPClient(comm_port_st *port); // type 0x220
int commPortRunUDPServer(comm_port_st *port); // type 0x40 (receiver)
int commPortRunUDPClient(comm_port_st *port); // type 0x240 (sender)
int commPortRunFile(comm_port_st *port);      // type 0x80 with the input bit
int commPortRunFileOut(comm_port_st *port);   // type 0x80 with an output bit

// Finds a SeaSmart gateway: broadcasts the query on every interface that can
// broadcast and takes the first valid reply from inside the subnet of an
// interface that was asked. Sets addr (and the flag 0x200000) and, when it
// was 0 or 10183, port 10001. 0 when found or stopped; -19 when the socket
// cannot be made or waiting fails; the interface list's error otherwise.
int commPortFindSeaSmart(comm_port_st *port);

enum {
    TCP_SERVER_MAX_CLIENTS = 64,   // further connections are closed at once
    TCP_RX_CHUNK = 511,            // bytes read per receive
    TCP_BATCH_MAX = 8192,          // bytes of lines a TCP server sends at once
    TCP_SHORT_CONNECTION_MS = 1000, // a TCP client connection lost sooner (runner
                                    // time) counts as a failed attempt
    UDP_RX_MAX = 65507,            // largest datagram taken whole (the most IPv4 carries)
    // Least output-queue limit of a running TCP server, TCP client, UDP
    // sender or output file: what one burst may hand a port before its thread gets to run.
    // The dispatcher passes on at most what the central queue holds (1,000
    // events; a burst beyond that is dropped there while the dispatcher lags,
    // also the lines of one large datagram) plus the lines the framing of one
    // more read posts meanwhile (a 511-byte TCP read: at most 511 lines).
    // A larger maxq applies as it is; the stored maxq is not changed.
    PORT_OUT_BURST = 2048,
    SEASMART_QUERY_PORT = 30718,
    SEASMART_REPLY_LEN = 30,
    SEASMART_DEFAULT_PORT = 10001
};

// The 4-byte query a SeaSmart gateway answers.
extern const uint8_t seasmart_query[4];

// 1 when the n bytes received from the IPv4 address `from` (network order)
// are a gateway's reply (30 bytes, the fourth 0xF7) and `from` lies inside
// the subnet of one of the count interfaces; 0 otherwise.
int portSeaSmartReply(const uint8_t *bytes, int n, uint32_t from, const net_if_st *ifs, int count);

// The interfaces the locator asks: IPv4 entries of the getifaddrs-form list
// that have IFF_BROADCAST and a broadcast address. Same contract as
// net_iflist_from; free with net_iflist_free.
int portSeaSmartIfList(const struct ifaddrs *ifa, net_if_st **list, int *count);

// Where the locator reads the system's interfaces (getifaddrs by default;
// NULL restores it). Tests hand it a list of their own so that no query
// leaves the machine.
void portSeaSmartSetIfSource(int (*source)(struct ifaddrs **ifa), void (*release)(struct ifaddrs *ifa));

// Cuts one received datagram into lines (or Actisense frames on a port with
// the flag 0x4000) and hands each to sink: an unfinished last line gets an
// LF added and goes to tail_sink (sink when NULL), since it may be cut;
// when the datagram was truncated that tail is dropped. The framing state in
// rx starts afresh for every datagram. Returns the number of lines or frames
// handed on, or the framer's negative error.
int portFrameDatagram(comm_port_st *port, data_buf_st *rx, const uint8_t *bytes, int n, int truncated,
                      port_frame_sink_t sink, port_frame_sink_t tail_sink, void *ctx);

// The output-queue limit a network port or an output file runs with: maxq
// (200 when unset), at least PORT_OUT_BURST.
int portOutLimit(const comm_port_st *port);

// Wake-ups of the output ports' threads. A port thread that waits in poll()
// is woken through a descriptor when an append makes its queue non-empty,
// and only while it is about to sleep. A producer that appends to many
// queues in a row (the multiplexer) may hold the wake-ups back on its own
// thread: with defer set, they are noted instead of sent. portWakeFlush
// sends the noted ones that belong to one of the n ports (a port deleted
// since is skipped) and forgets all; the caller holds the lock that keeps
// those ports (the port manager's). Pending: how many are noted.
void portWakeDefer(int on);
int portWakePending(void);
void portWakeFlush(comm_port_st *const *ports, int n);

// Counters over the whole process.
struct port_net_stats_st {
    uint64_t udp_truncated;       // datagrams larger than UDP_RX_MAX
    uint64_t tcp_clients_refused; // connections beyond TCP_SERVER_MAX_CLIENTS
    uint64_t tcp_lines_missed;    // lines clients of TCP servers did not get (commPortLinesMissed)
    uint64_t seasmart_rejected;   // datagrams the locator did not take as a reply
};
void portNetStats(port_net_stats_st *out);

// Engine time (system seconds of the last tick) as the file writer reads it
// for its duration limit; by default the engine context's `now`. NULL
// restores the default.
typedef int32_t (*port_now_fn)(const comm_port_st *port);
void portNetSetNow(port_now_fn fn);

// What sends a TCP server's lines to its clients: send(2) by default. Tests
// put a step of their own in its place to decide how much a client's socket
// takes; NULL restores send(2).
typedef ssize_t (*port_send_fn)(int fd, const void *buf, size_t len, int flags);
void portNetSetServerSend(port_send_fn fn);
