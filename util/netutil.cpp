#include "util/netutil.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/rc_thread.h"
#include "util/strutil.h"

namespace {

struct host_entry {
    char name[256];
    uint32_t failed;  // bit 0: no address found
    uint32_t *addrs;  // network byte order, owned
    uint32_t count;
    uint32_t next;    // index handed out last
    host_entry *link; // next in the resolved list or the request queue
};

// The resolver state. It is shared by net_init's owner, the resolver thread
// and every lookup in progress, and freed when the last of them lets go: a
// resolver stuck in a system lookup past net_cleanup keeps it alive.
struct host_cache {
    host_entry *resolved; // newest first
    host_entry *requests; // newest first
    host_entry *inflight; // taken by the resolver, being looked up
    pthread_mutex_t lock;
    thr_event_st resolved_ev;
    thr_event_st request_ev;
    thr_event_st ended_ev;
    pthread_t thread;
    std::atomic<uint32_t> stop;
    std::atomic<bool> ended;
    std::atomic<int> refs;
};

pthread_mutex_t g_state = PTHREAD_MUTEX_INITIALIZER; // guards the three below
host_cache *g_cache = nullptr;
uint32_t g_flags = 0;
std::atomic<net_up_fn> g_up_callback{nullptr};
std::atomic<net_lookup_fn> g_lookup{nullptr};
std::atomic<int> g_cleanup_wait_ms{2000};
std::atomic<net_answer_wait_fn> g_answer_wait{thr_event_timedwait_ms};
std::atomic<int> g_caches_alive{0};

void free_entry(host_entry *e)
{
    free(e->addrs);
    free(e);
}

void free_list(host_entry *e)
{
    while (e) {
        host_entry *next = e->link;
        free_entry(e);
        e = next;
    }
}

void cache_unref(host_cache *c)
{
    if (c->refs.fetch_sub(1) != 1) return;
    free_list(c->resolved);
    free_list(c->requests);
    if (c->inflight) free_entry(c->inflight);
    pthread_mutex_destroy(&c->lock);
    thr_event_destroy(&c->resolved_ev);
    thr_event_destroy(&c->request_ev);
    thr_event_destroy(&c->ended_ev);
    delete c;
    g_caches_alive--;
}

// The current cache with a reference for the caller, or NULL; *threaded
// tells whether its resolver thread runs.
host_cache *cache_get(bool *threaded)
{
    pthread_mutex_lock(&g_state);
    host_cache *c = g_cache;
    if (c) c->refs++;
    *threaded = c && (g_flags & 2);
    pthread_mutex_unlock(&g_state);
    return c;
}

int system_lookup(const char *name, uint32_t **addrs)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM; // one answer per address
    struct addrinfo *res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
    int n = 0;
    for (struct addrinfo *ai = res; ai; ai = ai->ai_next)
        if (ai->ai_family == AF_INET && ai->ai_addr) n++;
    uint32_t *a = n ? static_cast<uint32_t *>(malloc(sizeof(uint32_t) * n)) : nullptr;
    if (n && !a) {
        freeaddrinfo(res);
        return RC_ENOMEM;
    }
    int i = 0;
    for (struct addrinfo *ai = res; ai; ai = ai->ai_next)
        if (ai->ai_family == AF_INET && ai->ai_addr)
            a[i++] = reinterpret_cast<const struct sockaddr_in *>(ai->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    *addrs = a;
    return n;
}

// Looks the entry's name up and fills it; failed when there is no address.
void fill_entry(host_entry *e)
{
    net_lookup_fn fn = g_lookup.load();
    uint32_t *addrs = nullptr;
    int n = fn ? fn(e->name, &addrs) : system_lookup(e->name, &addrs);
    if (n > 0 && addrs) {
        e->addrs = addrs;
        e->count = static_cast<uint32_t>(n);
        e->next = 0;
    } else {
        free(addrs);
        e->failed |= 1;
    }
}

void *resolver_main(void *arg)
{
    host_cache *c = static_cast<host_cache *>(arg);
    while (!c->stop) {
        thr_event_wait(&c->request_ev);
        while (!c->stop) {
            pthread_mutex_lock(&c->lock);
            host_entry *e = c->requests;
            if (e) {
                c->requests = e->link;
                e->link = nullptr;
                c->inflight = e;
            }
            pthread_mutex_unlock(&c->lock);
            if (!e) break;
            fill_entry(e); // outside the lock: this may take long
            pthread_mutex_lock(&c->lock);
            c->inflight = nullptr;
            e->link = c->resolved;
            c->resolved = e;
            pthread_mutex_unlock(&c->lock);
            thr_event_set(&c->resolved_ev);
        }
    }
    c->ended = true;
    thr_event_set(&c->ended_ev);
    cache_unref(c);
    return nullptr;
}

host_entry *find_resolved(host_cache *c, const char *name, host_entry ***link_out)
{
    host_entry **link = &c->resolved;
    for (host_entry *e = *link; e; link = &e->link, e = *link) {
        if (strcasecmp(e->name, name) == 0) {
            if (link_out) *link_out = link;
            return e;
        }
    }
    return nullptr;
}

// No resolver thread: the lookup runs in the caller's thread.
uint32_t lookup_direct(host_cache *c, const char *name)
{
    host_entry *e = static_cast<host_entry *>(calloc(1, sizeof(host_entry)));
    if (!e) {
        // Still answer, just without caching.
        host_entry tmp{};
        strcpy(tmp.name, name);
        fill_entry(&tmp);
        uint32_t a = (tmp.failed & 1) ? 0 : tmp.addrs[0];
        free(tmp.addrs);
        return a;
    }
    strcpy(e->name, name);
    fill_entry(e);
    if (e->failed & 1) {
        free_entry(e);
        return 0;
    }
    uint32_t a = e->addrs[0];
    if (!c) {
        free_entry(e);
        return a;
    }
    pthread_mutex_lock(&c->lock);
    // One entry per name: a repeated lookup replaces the older answer.
    host_entry **link = nullptr;
    host_entry *old = find_resolved(c, name, &link);
    if (old) {
        *link = old->link;
        free_entry(old);
    }
    e->link = c->resolved;
    c->resolved = e;
    pthread_mutex_unlock(&c->lock);
    return a;
}

} // namespace

int net_init(void)
{
    pthread_mutex_lock(&g_state);
    if (g_flags & 1) {
        pthread_mutex_unlock(&g_state);
        return RC_OK;
    }
    signal(SIGPIPE, SIG_IGN);
    setlocale(LC_NUMERIC, "C");
    srand(static_cast<unsigned>(time(nullptr)));

    host_cache *c = new host_cache();
    c->resolved = c->requests = c->inflight = nullptr;
    c->stop = 0;
    c->ended = false;
    c->refs = 1; // net_init's own
    pthread_mutex_init(&c->lock, nullptr);
    thr_event_init(&c->resolved_ev);
    thr_event_init(&c->request_ev);
    thr_event_init(&c->ended_ev);
    g_caches_alive++;
    g_cache = c;
    g_flags = 1;

    c->refs++; // the resolver thread's
    int rc = thr_create(&c->thread, resolver_main, c);
    if (rc == 0) {
        g_flags |= 2;
    } else {
        c->refs--;
        RC_LOG(RC_LOG_WARN, "NET: resolver thread not started (%d), lookups run in the caller\n", rc);
    }
    pthread_mutex_unlock(&g_state);
    return RC_OK;
}

int net_cleanup(void)
{
    pthread_mutex_lock(&g_state);
    if (!(g_flags & 1)) {
        pthread_mutex_unlock(&g_state);
        return RC_EINVAL;
    }
    host_cache *c = g_cache;
    if (g_flags & 2) {
        c->stop = 1;
        thr_event_set(&c->request_ev);
        thr_event_set(&c->resolved_ev); // a waiting lookup looks at stop at once
        struct timespec t0, now;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        int wait_ms = g_cleanup_wait_ms.load();
        // A resolver inside a system lookup cannot be woken: it keeps its own
        // reference to the cache, so shut-down need not wait for its answer.
        pthread_mutex_lock(&c->lock);
        bool looking_up = c->inflight != nullptr;
        pthread_mutex_unlock(&c->lock);
        if (looking_up && wait_ms > NET_LOOKUP_STOP_WAIT_MS) wait_ms = NET_LOOKUP_STOP_WAIT_MS;
        for (;;) {
            if (c->ended) break;
            clock_gettime(CLOCK_MONOTONIC, &now);
            long spent = (now.tv_sec - t0.tv_sec) * 1000L + (now.tv_nsec - t0.tv_nsec) / 1000000L;
            if (spent >= wait_ms) break;
            thr_event_timedwait_ms(&c->ended_ev, static_cast<int>(wait_ms - spent));
        }
        if (c->ended) {
            thr_destroy(&c->thread);
        } else {
            // Still inside a system lookup: the thread keeps its reference to
            // the cache and releases it when it ends.
            RC_LOG(RC_LOG_WARN, "NET: resolver did not stop within %d ms\n", wait_ms);
            thr_detach(&c->thread);
        }
        g_flags &= ~2u;
    }
    g_cache = nullptr;
    g_flags &= ~1u;
    pthread_mutex_unlock(&g_state);
    cache_unref(c);
    return RC_OK;
}

uint32_t net_host2ip(const char *name, net_abort_fn abort_fn, void *abort_arg)
{
    if (!name || !name[0]) return 0;
    char host[256];
    size_t n = strnlen(name, sizeof host - 1);
    memcpy(host, name, n);
    host[n] = '\0';
    misc_chomp(host, 1);
    if (!host[0]) return 0;

    uint32_t r = inet_addr(host);
    if (r != 0 && r != INADDR_NONE) return r;

    bool threaded = false;
    host_cache *c = cache_get(&threaded);
    if (!threaded) {
        uint32_t a = lookup_direct(c, host);
        if (c) cache_unref(c);
        return a;
    }

    bool queued = false;
    uint32_t result = r;
    for (;;) {
        if (c->stop || (abort_fn && abort_fn(abort_arg))) break;
        if (queued) {
            // with an abort function, short slices: a caller that is asked to
            // stop (a port) is not held for the rest of a slice
            g_answer_wait.load()(&c->resolved_ev, abort_fn ? NET_ABORT_SLICE_MS : 100);
            if (c->stop) break;
        }
        pthread_mutex_lock(&c->lock);
        host_entry **link = nullptr;
        host_entry *e = find_resolved(c, host, &link);
        if (e) {
            if ((e->failed & 1) || e->count == 0) {
                // Dropped, so the next call for the name asks again.
                *link = e->link;
                free_entry(e);
            } else {
                e->next = (e->next + 1) % e->count;
                result = e->addrs[e->next];
            }
            pthread_mutex_unlock(&c->lock);
            break;
        }
        if (!queued) {
            host_entry *q = static_cast<host_entry *>(calloc(1, sizeof(host_entry)));
            if (!q) {
                pthread_mutex_unlock(&c->lock);
                break;
            }
            strcpy(q->name, host);
            q->link = c->requests;
            c->requests = q;
            queued = true;
            pthread_mutex_unlock(&c->lock);
            thr_event_set(&c->request_ev);
            continue;
        }
        pthread_mutex_unlock(&c->lock);
    }
    cache_unref(c);
    return result;
}

int net_ip_str2addr(const char *text, uint32_t *addr)
{
    if (!text || !addr) return RC_EINVAL;
    if (strcmp(text, "255.255.255.255") == 0) {
        *addr = 0xFFFFFFFFu;
        return RC_OK;
    }
    uint32_t a = inet_addr(text);
    if (a == INADDR_NONE) return RC_EMALFORMED;
    *addr = a;
    return RC_OK;
}

char *net_ip_addr2str(uint32_t addr, char *buf)
{
    if (!buf) return nullptr;
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&addr); // first on the wire first
    char *p = buf;
    for (int i = 0; i < 4; i++) {
        if (i) *p++ = '.';
        p += net_num2str(b[i], p);
    }
    *p = '\0';
    return buf;
}

int net_iflist_from(const struct ifaddrs *ifa, net_if_st **list, int *count)
{
    if (!list) return RC_EINVAL;
    *list = nullptr;
    if (count) *count = 0;
    net_if_st *arr = nullptr;
    int n = 0;
    for (const struct ifaddrs *i = ifa; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        // One more entry plus the all-zero one behind it.
        auto *grown = static_cast<net_if_st *>(realloc(arr, sizeof(net_if_st) * (n + 2)));
        if (!grown) {
            free(arr);
            return RC_ENOMEM;
        }
        arr = grown;
        net_if_st *e = &arr[n];
        memset(e, 0, sizeof(net_if_st) * 2);
        e->flags = 1;
        if (i->ifa_name) {
            strncpy(e->name, i->ifa_name, sizeof e->name - 1);
            e->name[sizeof e->name - 1] = '\0';
        }
        e->addr = reinterpret_cast<const struct sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr;
        if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET)
            e->netmask = reinterpret_cast<const struct sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr;
        const struct sockaddr *bc = i->ifa_ifu.ifu_broadaddr; // or the point-to-point peer
        if (bc && bc->sa_family == AF_INET)
            e->broadcast = reinterpret_cast<const struct sockaddr_in *>(bc)->sin_addr.s_addr;
        n++;
    }
    *list = arr;
    if (count) *count = n;
    return RC_OK;
}

int net_iflist(net_if_st **list, int *count)
{
    if (!list) return RC_EINVAL;
    struct ifaddrs *ifa = nullptr;
    if (getifaddrs(&ifa) != 0) {
        *list = nullptr;
        if (count) *count = 0;
        return RC_EINVAL;
    }
    int rc = net_iflist_from(ifa, list, count);
    freeifaddrs(ifa);
    return rc;
}

int net_iflist_free(net_if_st **list)
{
    if (!list) return RC_EINVAL;
    free(*list);
    *list = nullptr;
    return RC_OK;
}

int net_set_upcallback(net_up_fn fn)
{
    g_up_callback = fn;
    return RC_OK;
}

int net_run_upcallback(void *arg)
{
    net_up_fn fn = g_up_callback.load();
    return fn ? fn(arg) : 0;
}

uint32_t net_host_cache_flags(void)
{
    pthread_mutex_lock(&g_state);
    uint32_t f = g_flags;
    pthread_mutex_unlock(&g_state);
    return f;
}

net_lookup_fn net_set_lookup(net_lookup_fn fn) { return g_lookup.exchange(fn); }

void net_set_cleanup_wait_ms(int ms) { g_cleanup_wait_ms = ms < 0 ? 0 : ms; }

net_answer_wait_fn net_set_answer_wait(net_answer_wait_fn fn)
{
    return g_answer_wait.exchange(fn ? fn : thr_event_timedwait_ms);
}

int net_caches_alive(void) { return g_caches_alive.load(); }
