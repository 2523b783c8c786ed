// Process-wide network set-up, a background host-name resolver with a cache
// of answers, IPv4 text conversions and the list of IPv4 interfaces.
#pragma once
#include <cstdint>

struct ifaddrs;

// One IPv4 network interface.
struct net_if_st {
    uint32_t flags;     // bit 0: valid entry
    char name[32];      // interface name, at most 31 characters
    uint32_t addr;      // IPv4 address, network byte order
    uint32_t netmask;   // network mask, network byte order; 0 when the system gives none
    uint32_t broadcast; // broadcast or point-to-point peer address, network byte order; 0 when none
};

// Returns non-zero to abandon a lookup that is waiting for the resolver.
typedef int (*net_abort_fn)(void *arg);
// The network-up callback.
typedef int (*net_up_fn)(void *arg);

// Ignores SIGPIPE, sets the number-format locale category to "C", seeds
// rand() and starts the resolver thread. 0 (also when already initialised).
int net_init(void);
// Stops the resolver and releases the cache; 0, -1 when net_init has not run.
// Waits at most 2 seconds for the resolver, and at most
// NET_LOOKUP_STOP_WAIT_MS when it is inside a system lookup: a thread that
// has not ended then keeps the cache (it releases it itself when it ends).
int net_cleanup(void);
enum { NET_ABORT_SLICE_MS = 20, NET_LOOKUP_STOP_WAIT_MS = 50 };

// IPv4 address of a host name or dotted address text, network byte order.
// Failure: 0 for an empty name; otherwise the inet_addr value of the text
// (all bits set for a host name). Waits for the resolver in slices of 100 ms
// (NET_ABORT_SLICE_MS when abort_fn is given) until it answers,
// abort_fn(abort_arg) returns non-zero or net_cleanup runs.
// Addresses of a name with several are handed out in rotation.
uint32_t net_host2ip(const char *name, net_abort_fn abort_fn, void *abort_arg);

// inet_addr rules ("255.255.255.255" is all bits set); 0, -17 no parse, -1 NULL.
int net_ip_str2addr(const char *text, uint32_t *addr);
// Dotted decimal text of a network-order address into buf (16 bytes); buf, or NULL.
char *net_ip_addr2str(uint32_t addr, char *buf);

// The IPv4 interfaces; the array holds one further all-zero entry behind the
// last. No IPv4 interface: no array and count 0. 0, -9 no memory, -1 for a
// NULL array pointer or when the system's list cannot be read.
int net_iflist(net_if_st **list, int *count);
// The same from a list in getifaddrs form (entries without an address or of
// another family are skipped).
int net_iflist_from(const struct ifaddrs *ifa, net_if_st **list, int *count);
// Frees the array and sets the pointer to NULL; 0, -1 for NULL.
int net_iflist_free(net_if_st **list);

int net_set_upcallback(net_up_fn fn);
// The callback's result, 0 when none is set.
int net_run_upcallback(void *arg);

// Flags of the host cache: bit 0 net_init has run, bit 1 the resolver runs.
uint32_t net_host_cache_flags(void);

// ---- for tests ------------------------------------------------------------
// Host-name lookup: stores a malloc'ed array of the IPv4 addresses (network
// byte order, in answer order) and returns their count; 0 for no address,
// -9 out of memory.
typedef int (*net_lookup_fn)(const char *name, uint32_t **addrs);
// Replaces the system lookup (NULL restores it); returns the previous one.
net_lookup_fn net_set_lookup(net_lookup_fn fn);
// The time net_cleanup waits for the resolver (default 2000 ms).
void net_set_cleanup_wait_ms(int ms);
// One wait of a lookup for the resolver's answer: at most ms on ev, the
// resolver's event (thr_event_timedwait_ms unless replaced). A test replaces
// it (NULL restores it) to see every wait a lookup makes; returns the
// previous one.
struct thr_event_st;
typedef int (*net_answer_wait_fn)(struct thr_event_st *ev, int ms);
net_answer_wait_fn net_set_answer_wait(net_answer_wait_fn fn);
// Resolver caches still allocated (the current one and any left to a
// resolver thread that outlived net_cleanup).
int net_caches_alive(void);
