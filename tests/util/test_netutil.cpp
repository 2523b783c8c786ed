#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/gps/wait_util.h"
#include "util/netutil.h"
#include "util/rc_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point t0)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

uint32_t ip(const char *text) { return inet_addr(text); }

// A name server of our own: fixed answers, a call counter, and a gate that
// can hold a lookup as a slow DNS server would.
struct FakeDns {
    std::mutex m;
    std::condition_variable cv;
    bool hold = false;
    bool held = false; // a lookup is waiting at the gate
    std::atomic<int> calls{0};
} g_dns;

int fake_lookup(const char *name, uint32_t **addrs)
{
    g_dns.calls++;
    {
        std::unique_lock<std::mutex> lk(g_dns.m);
        if (g_dns.hold && strcmp(name, "slow.example") == 0) {
            g_dns.held = true;
            g_dns.cv.notify_all();
            g_dns.cv.wait(lk, [] { return !g_dns.hold; });
            g_dns.held = false;
        }
    }
    std::vector<uint32_t> a;
    if (strcasecmp(name, "two.example") == 0) a = {ip("10.0.0.1"), ip("10.0.0.2")};
    else if (strcasecmp(name, "one.example") == 0 || strcmp(name, "slow.example") == 0) a = {ip("10.9.8.7")};
    if (a.empty()) return 0;
    *addrs = static_cast<uint32_t *>(malloc(sizeof(uint32_t) * a.size()));
    memcpy(*addrs, a.data(), sizeof(uint32_t) * a.size());
    return static_cast<int>(a.size());
}

class Resolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        net_set_lookup(fake_lookup);
        g_dns.calls = 0;
        ASSERT_EQ(0, net_init());
        ASSERT_EQ(3u, net_host_cache_flags());
    }
    void TearDown() override
    {
        net_cleanup();
        net_set_lookup(nullptr);
        net_set_cleanup_wait_ms(2000);
    }
};

TEST_F(Resolver, DottedAddressNeedsNoLookup)
{
    EXPECT_EQ(ip("192.168.1.10"), net_host2ip("192.168.1.10", nullptr, nullptr));
    EXPECT_EQ(ip("10.0.0.1"), net_host2ip("10.0.0.1 \t\r\n", nullptr, nullptr));
    EXPECT_EQ(0, g_dns.calls.load());
}

TEST_F(Resolver, EmptyNamesGiveZero)
{
    EXPECT_EQ(0u, net_host2ip(nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, net_host2ip("", nullptr, nullptr));
    EXPECT_EQ(0u, net_host2ip(" \t\r\n", nullptr, nullptr));
    EXPECT_EQ(0, g_dns.calls.load());
}

TEST_F(Resolver, SeveralAddressesAreHandedOutInTurn)
{
    EXPECT_EQ(ip("10.0.0.2"), net_host2ip("two.example", nullptr, nullptr));
    EXPECT_EQ(ip("10.0.0.1"), net_host2ip("TWO.example", nullptr, nullptr)); // cached, any case
    EXPECT_EQ(ip("10.0.0.2"), net_host2ip("two.example", nullptr, nullptr));
    EXPECT_EQ(1, g_dns.calls.load());
    EXPECT_EQ(ip("10.9.8.7"), net_host2ip("one.example", nullptr, nullptr));
    EXPECT_EQ(ip("10.9.8.7"), net_host2ip("one.example", nullptr, nullptr));
}

TEST_F(Resolver, FailedLookupIsAskedAgainNextTime)
{
    EXPECT_EQ(0xFFFFFFFFu, net_host2ip("nowhere.example", nullptr, nullptr));
    EXPECT_EQ(0xFFFFFFFFu, net_host2ip("nowhere.example", nullptr, nullptr));
    EXPECT_EQ(2, g_dns.calls.load());
}

TEST_F(Resolver, LongNameIsCutTo255)
{
    std::string name(300, 'a');
    EXPECT_EQ(0xFFFFFFFFu, net_host2ip(name.c_str(), nullptr, nullptr));
}

TEST_F(Resolver, AbortFunctionEndsTheWait)
{
    {
        std::lock_guard<std::mutex> lk(g_dns.m);
        g_dns.hold = true;
    }
    std::atomic<int> asked{0};
    auto t0 = Clock::now();
    uint32_t a = net_host2ip(
        "slow.example", [](void *p) { return ++*static_cast<std::atomic<int> *>(p) > 3 ? 1 : 0; }, &asked);
    EXPECT_EQ(0xFFFFFFFFu, a);
    EXPECT_EQ(4, asked.load());
    EXPECT_LT(ms_since(t0), vt_test::patience_ms());  // the name server holds the answer until let go
    {
        std::lock_guard<std::mutex> lk(g_dns.m);
        g_dns.hold = false;
    }
    g_dns.cv.notify_all();
    // The answer arrives later and is then served from the cache.
    EXPECT_EQ(ip("10.9.8.7"), net_host2ip("slow.example", nullptr, nullptr));
}

// The asks of the abort function in a lookup, and every wait the lookup made
// for its answer: its length and the asks before it.
std::atomic<int> g_asks{0};
std::mutex g_waits_m;
std::vector<std::pair<int, int>> g_waits;

int logged_answer_wait(thr_event_st *ev, int ms)
{
    {
        std::lock_guard<std::mutex> lk(g_waits_m);
        g_waits.emplace_back(ms, g_asks.load());
    }
    return thr_event_timedwait_ms(ev, ms);
}

// A lookup with an abort function asks it in short slices while the name
// server holds the answer: a port asked to stop is not held for long. Every
// wait of the lookup is seen, so this holds on a machine of any speed: each
// wait is one short slice, and the function is asked again before the next.
TEST_F(Resolver, AbortFunctionIsAskedOftenWhileTheAnswerIsHeld)
{
    {
        std::lock_guard<std::mutex> lk(g_dns.m);
        g_dns.hold = true;
    }
    g_asks = 0;
    {
        std::lock_guard<std::mutex> lk(g_waits_m);
        g_waits.clear();
    }
    const net_answer_wait_fn before = net_set_answer_wait(logged_answer_wait);
    uint32_t a = net_host2ip("slow.example", [](void *) { return ++g_asks >= 6 ? 1 : 0; }, nullptr);
    net_set_answer_wait(before);
    EXPECT_EQ(0xFFFFFFFFu, a);
    EXPECT_EQ(6, g_asks.load());
    {
        std::lock_guard<std::mutex> lk(g_waits_m);
        ASSERT_FALSE(g_waits.empty()) << "the lookup never waited for the held answer";
        int asked = 0;
        for (size_t k = 0; k < g_waits.size(); k++) {
            EXPECT_GT(g_waits[k].first, 0) << "wait " << k;
            EXPECT_LE(g_waits[k].first, NET_ABORT_SLICE_MS) << "wait " << k;
            EXPECT_GT(g_waits[k].second, asked) << "wait " << k << " follows another without an ask";
            asked = g_waits[k].second;
        }
    }
    {
        std::lock_guard<std::mutex> lk(g_dns.m);
        g_dns.hold = false;
    }
    g_dns.cv.notify_all();
}

TEST_F(Resolver, ManyThreadsGetTheirOwnAnswers)
{
    std::vector<std::thread> t;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; i++) {
        t.emplace_back([&, i] {
            for (int k = 0; k < 20; k++) {
                uint32_t a = net_host2ip(i % 2 ? "one.example" : "two.example", nullptr, nullptr);
                bool ok = i % 2 ? a == ip("10.9.8.7") : (a == ip("10.0.0.1") || a == ip("10.0.0.2"));
                if (!ok) wrong++;
            }
        });
    }
    for (auto &th : t) th.join();
    EXPECT_EQ(0, wrong.load());
}

TEST_F(Resolver, RealLookupOfLocalhost)
{
    net_set_lookup(nullptr);
    uint32_t a = net_host2ip("localhost", nullptr, nullptr);
    if (a == 0xFFFFFFFFu) GTEST_SKIP() << "localhost does not resolve here";
    EXPECT_EQ(127u, a & 0xFF); // 127.x.x.x, first byte on the wire
}

TEST_F(Resolver, CleanupStopsAWaitingLookup)
{
    {
        std::lock_guard<std::mutex> lk(g_dns.m);
        g_dns.hold = true;
    }
    std::atomic<uint32_t> got{1};
    std::thread waiter([&] { got = net_host2ip("slow.example", nullptr, nullptr); });
    {
        std::unique_lock<std::mutex> lk(g_dns.m);
        g_dns.cv.wait(lk, [] { return g_dns.held; });
    }
    net_set_cleanup_wait_ms(100);
    auto t0 = Clock::now();
    EXPECT_EQ(0, net_cleanup());
    waiter.join();
    EXPECT_LT(ms_since(t0), vt_test::patience_ms());  // the name server holds the answer until let go
    EXPECT_EQ(0xFFFFFFFFu, got.load());
    EXPECT_EQ(0u, net_host_cache_flags());
    // The resolver is still inside its lookup: its cache must stay.
    EXPECT_EQ(1, net_caches_alive());

    // A new start-up works beside the old resolver.
    ASSERT_EQ(0, net_init());
    EXPECT_EQ(2, net_caches_alive());
    EXPECT_EQ(ip("10.0.0.2"), net_host2ip("two.example", nullptr, nullptr));

    {
        std::lock_guard<std::mutex> lk(g_dns.m);
        g_dns.hold = false;
    }
    g_dns.cv.notify_all();
    // The old resolver finishes its lookup, ends and frees its cache.
    EXPECT_TRUE(vt_test::wait_for([] { return net_caches_alive() <= 1; }));
    EXPECT_EQ(1, net_caches_alive());
}

// A port that is still resolving its host when it is asked to stop: its
// lookup ends soon after the abort function says so, and the shut-down that
// follows does not wait for the name server either (the name server here
// never answers until it is let go, and the shut-down may wait longer than
// the test's patience: an end within the patience came from the stop).
TEST_F(Resolver, StopReachesALookupThatIsStillResolving)
{
    {
        std::lock_guard<std::mutex> lk(g_dns.m);
        g_dns.hold = true;
    }
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> got{1};
    std::atomic<long> ended_after{-1};
    Clock::time_point t0;
    std::mutex t0_lock;
    std::thread waiter([&] {
        got = net_host2ip(
            "slow.example", [](void *p) { return static_cast<std::atomic<bool> *>(p)->load() ? 1 : 0; }, &stop);
        std::lock_guard<std::mutex> lk(t0_lock);
        ended_after = ms_since(t0);
    });
    {
        std::unique_lock<std::mutex> lk(g_dns.m);
        g_dns.cv.wait(lk, [] { return g_dns.held; });
    }
    {
        std::lock_guard<std::mutex> lk(t0_lock);
        t0 = Clock::now();
        stop = true;
    }
    waiter.join();
    EXPECT_EQ(0xFFFFFFFFu, got.load());
    EXPECT_GE(ended_after.load(), 0);
    EXPECT_LT(ended_after.load(), vt_test::patience_ms()); // not held until the name server answers

    net_set_cleanup_wait_ms(vt_test::beyond_patience_ms());
    auto t1 = Clock::now();
    EXPECT_EQ(0, net_cleanup());
    EXPECT_LT(ms_since(t1), vt_test::patience_ms());
    EXPECT_EQ(0u, net_host_cache_flags());
    EXPECT_EQ(1, net_caches_alive()); // kept by the resolver inside its lookup
    {
        std::lock_guard<std::mutex> lk(g_dns.m);
        g_dns.hold = false;
    }
    g_dns.cv.notify_all();
    EXPECT_TRUE(vt_test::wait_for([] { return net_caches_alive() == 0; }));
    EXPECT_EQ(0, net_caches_alive());
}

TEST(Net, CleanupEndsTheResolverQuickly)
{
    EXPECT_EQ(-1, net_cleanup()); // not initialised
    ASSERT_EQ(0, net_init());
    EXPECT_EQ(0, net_init()); // a second call changes nothing
    EXPECT_EQ(1, net_caches_alive());
    // An idle resolver ends at once: its cache is gone, not left behind when
    // the (here very long) wait for it ran out.
    net_set_cleanup_wait_ms(vt_test::beyond_patience_ms());
    auto t0 = Clock::now();
    EXPECT_EQ(0, net_cleanup());
    EXPECT_LT(ms_since(t0), vt_test::patience_ms());
    net_set_cleanup_wait_ms(2000);
    EXPECT_EQ(0, net_caches_alive());
    EXPECT_EQ(0u, net_host_cache_flags());
    EXPECT_EQ(-1, net_cleanup());
}

TEST(Net, WithoutResolverLookupsRunDirectly)
{
    net_set_lookup(fake_lookup);
    g_dns.calls = 0;
    EXPECT_EQ(ip("10.0.0.1"), net_host2ip("two.example", nullptr, nullptr)); // the first address
    EXPECT_EQ(ip("10.0.0.1"), net_host2ip("two.example", nullptr, nullptr));
    EXPECT_EQ(0u, net_host2ip("nowhere.example", nullptr, nullptr));
    EXPECT_EQ(3, g_dns.calls.load());
    net_set_lookup(nullptr);
}

TEST(Net, InitIgnoresBrokenPipeAndFixesTheNumberFormat)
{
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ("1,5", buf); // the locale is really in force
    ASSERT_EQ(0, net_init());
    EXPECT_STREQ("C", setlocale(LC_NUMERIC, nullptr));
    EXPECT_STRNE("C", setlocale(LC_CTYPE, nullptr)); // only the number category
    snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ("1.5", buf);
    struct sigaction sa;
    ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &sa));
    EXPECT_EQ(SIG_IGN, sa.sa_handler);
    EXPECT_EQ(0, net_cleanup());
    setlocale(LC_ALL, "C");
}

TEST(NetAddr, TextToAddress)
{
    struct {
        const char *text;
        int rc;
        const char *want; // dotted form of the result
    } cases[] = {
        {"255.255.255.255", 0, "255.255.255.255"},
        {"10.0.0.1", 0, "10.0.0.1"},
        {"0.0.0.0", 0, "0.0.0.0"},
        {"1.2.3.256", -17, nullptr},
        {"256.1.1.1", -17, nullptr},
        {"1.2.3.4.5", -17, nullptr},
        {"0x7f.1", 0, "127.0.0.1"},
        {"010.0.0.1", 0, "8.0.0.1"},
        {"10", 0, "0.0.0.10"},
        {"192.168.300", 0, "192.168.1.44"},
        {"", -17, nullptr},
        {"boat.local", -17, nullptr},
        {"1..2", -17, nullptr},
    };
    for (const auto &c : cases) {
        uint32_t a = 12345;
        EXPECT_EQ(c.rc, net_ip_str2addr(c.text, &a)) << c.text;
        if (c.want) {
            char buf[16];
            EXPECT_STREQ(c.want, net_ip_addr2str(a, buf)) << c.text;
        } else {
            EXPECT_EQ(12345u, a) << c.text;
        }
    }
    uint32_t a;
    EXPECT_EQ(-1, net_ip_str2addr(nullptr, &a));
    EXPECT_EQ(-1, net_ip_str2addr("1.2.3.4", nullptr));
}

TEST(NetAddr, AddressToText)
{
    char buf[16];
    for (const char *t : {"10.0.0.1", "0.0.0.0", "255.255.255.255", "192.168.100.9"})
        EXPECT_STREQ(t, net_ip_addr2str(ip(t), buf));
    EXPECT_EQ(nullptr, net_ip_addr2str(1, nullptr));
}

TEST(NetAddr, ConversionsIgnoreTheLocale)
{
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    uint32_t a = 0;
    EXPECT_EQ(0, net_ip_str2addr("192.168.1.200", &a));
    char buf[16];
    EXPECT_STREQ("192.168.1.200", net_ip_addr2str(a, buf));
    setlocale(LC_ALL, "C");
}

// An interface list in getifaddrs form, built by hand.
struct FakeIf {
    struct sockaddr_in addr, mask, bcast;
    struct sockaddr_in6 addr6;
    struct ifaddrs ifa;
};

TEST(NetIf, ListSkipsEntriesWithoutIPv4Address)
{
    std::vector<FakeIf> f(5);
    auto sin = [](struct sockaddr_in *s, const char *t) {
        memset(s, 0, sizeof *s);
        s->sin_family = AF_INET;
        s->sin_addr.s_addr = inet_addr(t);
        return reinterpret_cast<struct sockaddr *>(s);
    };
    std::string longname(40, 'x');
    for (auto &e : f) memset(&e.ifa, 0, sizeof e.ifa);
    // 0: no address at all (an interface that is down)
    f[0].ifa.ifa_name = const_cast<char *>("tun0");
    // 1: IPv6 only
    memset(&f[1].addr6, 0, sizeof f[1].addr6);
    f[1].addr6.sin6_family = AF_INET6;
    f[1].ifa.ifa_name = const_cast<char *>("eth0");
    f[1].ifa.ifa_addr = reinterpret_cast<struct sockaddr *>(&f[1].addr6);
    // 2: full IPv4 entry
    f[2].ifa.ifa_name = const_cast<char *>("eth0");
    f[2].ifa.ifa_addr = sin(&f[2].addr, "192.168.1.5");
    f[2].ifa.ifa_netmask = sin(&f[2].mask, "255.255.255.0");
    f[2].ifa.ifa_ifu.ifu_broadaddr = sin(&f[2].bcast, "192.168.1.255");
    // 3: IPv4 without netmask and broadcast, long name
    f[3].ifa.ifa_name = longname.data();
    f[3].ifa.ifa_addr = sin(&f[3].addr, "10.1.2.3");
    // 4: IPv4 whose netmask is of another family
    f[4].ifa.ifa_name = const_cast<char *>("wlan0");
    f[4].ifa.ifa_addr = sin(&f[4].addr, "172.16.0.9");
    f[4].ifa.ifa_netmask = reinterpret_cast<struct sockaddr *>(&f[1].addr6);
    for (size_t i = 0; i + 1 < f.size(); i++) f[i].ifa.ifa_next = &f[i + 1].ifa;

    net_if_st *list = nullptr;
    int n = -1;
    ASSERT_EQ(0, net_iflist_from(&f[0].ifa, &list, &n));
    ASSERT_EQ(3, n);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(1u, list[0].flags);
    EXPECT_STREQ("eth0", list[0].name);
    EXPECT_EQ(ip("192.168.1.5"), list[0].addr);
    EXPECT_EQ(ip("255.255.255.0"), list[0].netmask);
    EXPECT_EQ(ip("192.168.1.255"), list[0].broadcast);
    EXPECT_EQ(std::string(31, 'x'), list[1].name);
    EXPECT_EQ(ip("10.1.2.3"), list[1].addr);
    EXPECT_EQ(0u, list[1].netmask);
    EXPECT_EQ(0u, list[1].broadcast);
    EXPECT_EQ(0u, list[2].netmask);
    net_if_st zero{};
    EXPECT_EQ(0, memcmp(&zero, &list[3], sizeof zero)); // all-zero entry behind the last
    EXPECT_EQ(0, net_iflist_free(&list));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(-1, net_iflist_free(nullptr));

    // Only entries without IPv4: no array.
    f[0].ifa.ifa_next = &f[1].ifa;
    f[1].ifa.ifa_next = nullptr;
    list = reinterpret_cast<net_if_st *>(&n);
    ASSERT_EQ(0, net_iflist_from(&f[0].ifa, &list, &n));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(0, n);
    EXPECT_EQ(-1, net_iflist_from(&f[0].ifa, nullptr, &n));
}

TEST(NetIf, SystemListHoldsLoopback)
{
    net_if_st *list = nullptr;
    int n = -1;
    ASSERT_EQ(0, net_iflist(&list, nullptr)); // the count is optional
    net_iflist_free(&list);
    ASSERT_EQ(0, net_iflist(&list, &n));
    bool lo = false;
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(1u, list[i].flags & 1);
        if (list[i].addr == ip("127.0.0.1")) {
            lo = true;
            EXPECT_EQ(ip("255.0.0.0"), list[i].netmask);
        }
    }
    if (n > 0) {
        EXPECT_EQ(0u, list[n].flags); // the all-zero entry behind the last
    }
    net_iflist_free(&list);
    if (if_nametoindex("lo") != 0) {
        EXPECT_TRUE(lo);
    }
    EXPECT_EQ(-1, net_iflist(nullptr, &n));
}

int g_up_seen = 0;

TEST(Net, UpCallback)
{
    EXPECT_EQ(0, net_run_upcallback(nullptr));
    EXPECT_EQ(0, net_set_upcallback([](void *p) {
        g_up_seen = *static_cast<int *>(p);
        return 7;
    }));
    int v = 42;
    EXPECT_EQ(7, net_run_upcallback(&v));
    EXPECT_EQ(42, g_up_seen);
    net_set_upcallback(nullptr);
    EXPECT_EQ(0, net_run_upcallback(&v));
}

} // namespace
