// Chart-plotter link: a test chart plotter speaking bv records over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <climits>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "gps/ais.h"
#include "gps/cevent.h"
#include "gps/cportmgr.h"
#include "gps/shipcom.h"
#include "gps/uictl.h"
#include "port_test_util.h"
#include "util/bv.h"
#include "util/netutil.h"
#include "util/rc_err.h"

using vt_test::free_port;
using vt_test::happens_within;
using vt_test::wait_for;

namespace {

std::mutex ui_mu;
std::vector<int> ui_codes;

int record_ui(int code)
{
    std::lock_guard<std::mutex> g(ui_mu);
    ui_codes.push_back(code);
    return 0;
}

std::vector<int> ui_seen()
{
    std::lock_guard<std::mutex> g(ui_mu);
    return ui_codes;
}

enum { GOT_NOTHING = -1, GOT_CLOSED = -2 };

// One chart plotter.
struct Plotter {
    int fd = -1;
    bv_st rd{}, wr{};

    ~Plotter() { disconnect(); }

    bool connect_to(int port, int rcvbuf = 0, uint32_t from = 0)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = from;
            if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) return false;
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(port));
        if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return false;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        rd.sock = wr.sock = fd;
        rd.fd = wr.fd = -1;
        rd.flags = BV_READ | BV_SOCKET | BV_PARTIAL;
        wr.flags = BV_WRITE | BV_SOCKET | BV_PARTIAL;
        wr.rec_type = 7;
        return true;
    }
    void disconnect()
    {
        if (fd >= 0) close(fd);
        fd = -1;
        bv_free(&rd);
        bv_free(&wr);
    }

    // The next record's kind (its payload is left in rd), GOT_NOTHING after
    // ms, or GOT_CLOSED when the link closed the connection.
    int next(int ms = vt_test::patience_ms())
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int rc = bv_read_record_sock(&rd);
            if (rc == 0) {
                int32_t kind = 0;
                if (rd.rec_type != 7 || bv_load_int32(&rd, &kind) != 0) return GOT_CLOSED;
                return kind;
            }
            if (rc != RC_EAGAIN) return GOT_CLOSED;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return GOT_NOTHING;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, int(left.count()));
        }
    }
    // Skips records until one of the kind comes; false on anything else.
    bool expect(int kind, int ms = vt_test::patience_ms())
    {
        for (;;) {
            int k = next(ms);
            if (k == kind) return true;
            if (k < 0) return false;
        }
    }
    int32_t i32()
    {
        int32_t v = -12345;
        EXPECT_EQ(0, bv_load_int32(&rd, &v));
        return v;
    }
    double dbl()
    {
        double v = -12345;
        EXPECT_EQ(0, bv_load_double(&rd, &v));
        return v;
    }
    std::string str()
    {
        char *s = nullptr;
        int size = 0;
        EXPECT_EQ(0, bv_load_str(&rd, nullptr, &s, &size));
        std::string r = s ? s : "";
        free(s);
        return r;
    }

    int send() { return bv_write_record_sock(&wr); }
    int send_kind(int32_t kind, int32_t value)
    {
        bv_save_int32(&wr, kind);
        bv_save_int32(&wr, value);
        return send();
    }
    struct point {
        double lon, lat;
        int kind, number;
        const char *name;
    };
    int send_route(const std::vector<point> &pts, int active, int serial, int count = INT32_MIN)
    {
        bv_save_int32(&wr, LINK_REC_ROUTE);
        bv_save_int32(&wr, count == INT32_MIN ? int(pts.size()) : count);
        bv_save_int32(&wr, active);
        bv_save_int32(&wr, serial);
        for (const auto &p : pts) {
            bv_save_double(&wr, p.lon);
            bv_save_double(&wr, p.lat);
            bv_save_int32(&wr, p.kind);
            bv_save_int32(&wr, p.number);
            bv_save_str(&wr, p.name);
        }
        return send();
    }
    int send_anchor(int mode, double lon, double lat, double radius, int extra)
    {
        bv_save_int32(&wr, LINK_REC_ANCHOR);
        bv_save_int32(&wr, mode);
        bv_save_double(&wr, lon);
        bv_save_double(&wr, lat);
        bv_save_double(&wr, radius);
        bv_save_int32(&wr, extra);
        return send();
    }
    // True once the link has closed the connection (records before are skipped).
    bool closed(int ms = vt_test::patience_ms())
    {
        for (;;) {
            int k = next(ms);
            if (k == GOT_CLOSED) return true;
            if (k == GOT_NOTHING) return false;
        }
    }
};

struct ShipInfo {
    int32_t serial, active;
    double lon, lat, arrival, perp;
    int32_t nav;
    double a_lon, a_lat, a_radius;
    int32_t a_extra;
};

ShipInfo read_info(Plotter &p)
{
    ShipInfo s{};
    s.serial = p.i32();
    s.active = p.i32();
    s.lon = p.dbl();
    s.lat = p.dbl();
    s.arrival = p.dbl();
    s.perp = p.dbl();
    s.nav = p.i32();
    s.a_lon = p.dbl();
    s.a_lat = p.dbl();
    s.a_radius = p.dbl();
    s.a_extra = p.i32();
    return s;
}

struct Link : ::testing::Test {
    nmea_conf_st conf{};
    ship_st ship{};
    comm_mgr_st mgr{};
    int port = 0;

    void SetUp() override
    {
        vt_test::central_queue_init();
        {
            std::lock_guard<std::mutex> g(ui_mu);
            ui_codes.clear();
        }
        pthread_mutex_init(&conf.lock, nullptr);
        ASSERT_EQ(0, shipInit(&ship, &conf));
        conf.ui_event_cb = record_ui;
        conf.arrival_dist = 185.2;
        conf.anchor_lon = conf.anchor_lat = SHIP_NO_VALUE;
        ASSERT_EQ(0, commMgrInit(&mgr, &conf));
        conf.portmgr = &mgr;
        ASSERT_EQ(0, commMgrSHCOMDefault(&mgr, &conf));
        start_link();
    }

    void start_link()
    {
        comm_port_st *p = commMgrGetPort(&mgr, 0);
        for (int attempt = 0; attempt < 5; attempt++) {
            port = free_port();
            p->port = port;
            ASSERT_EQ(0, commMgrPortStart(&mgr, 0));
            // Running, or failed on a port taken since: then another one
            wait_for([&] {
                uint32_t st = commPortGetState(p);
                return st == PORT_STATE_RUNNING || st == PORT_STATE_FAILED;
            });
            if (commPortGetState(p) == PORT_STATE_RUNNING) return;
            commMgrPortStop(&mgr, 0);
        }
        FAIL() << "the link did not start";
    }

    void TearDown() override
    {
        EXPECT_EQ(0, commMgrPortStop(&mgr, 0));
        commMgrFree(&mgr);
        wndListSet(&conf, nullptr);
        obj_set_free(&conf.window_names);
        shipFree(&ship);
        pthread_mutex_destroy(&conf.lock);
        vt_test::drain_events();
    }

    // What the periodic tick does for the link: stamp slot 38 after a
    // settings change, then a push request, which the dispatcher routes to
    // the link's port.
    void tick()
    {
        {
            ShipLockGuard g(&ship);
            if (ship.flags & 0xF00) {
                ship.sources[SRC_SHIP_INFO].time = ship.now;
                ship.sources[SRC_SHIP_INFO].updates++;
                ship.flags &= ~0xF00u;
            }
        }
        ASSERT_EQ(0, commPortSHCOMSend());
        while (comm_event_st *ev = evtPop(oneQueue)) {
            if (ev->type & EVT_PUSH) commMgrMuxPush(ev);
            evtReleaseFree(ev);
        }
    }
    void commMgrMuxPush(comm_event_st *ev)
    {
        {
            CommMgrLock g(&mgr);
            commMgrPortWrite(&mgr, 0, ev);
        }
    }

    void set_position(double lat, double lon)
    {
        ShipLockGuard g(&ship);
        ship.lat = lat;
        ship.lon = lon;
        ship.sources[SRC_POS].time = ship.now;
        ship.sources[SRC_POS].updates++;
    }

    // A plotter that has taken its catch-up record 10.
    void connect(Plotter &p)
    {
        ASSERT_TRUE(p.connect_to(port));
        ASSERT_EQ(LINK_REC_WNDLIST, p.next());
    }
    // Sends a record, then makes sure the link has handled it: a window
    // request that reaches the GUI callback follows it.
    void sync(Plotter &p)
    {
        size_t before = ui_seen().size();
        ASSERT_EQ(0, p.send_kind(LINK_REC_WND_SHOW, 3));
        ASSERT_TRUE(wait_for([&] { return ui_seen().size() > before; }));
    }
    // The link with an AIS table holding one pending target (the link reads
    // the AIS manager from the context when it starts).
    void with_ais(ais_mgr_st *ais);
    void without_ais(ais_mgr_st *ais)
    {
        ASSERT_EQ(0, commMgrPortStop(&mgr, 0));
        conf.ais = nullptr;
        aisMgrFree(ais);
    }
    int route_count()
    {
        ShipLockGuard g(&ship);
        return ship.route_count;
    }
};

TEST_F(Link, ConnectGivesTheWindowListAndSubscribingGivesInfoAndTheRoute)
{
    const char *names[] = {"Panel [0]", "Wind [1]", nullptr};
    ASSERT_EQ(0, wndListSet(&conf, names));
    tick();
    // Without clients the link only forgets the change.
    ASSERT_TRUE(wait_for([&] { return !(__atomic_load_n(&conf.flags, __ATOMIC_ACQUIRE) & 0x200000); }));

    Plotter a;
    ASSERT_TRUE(a.connect_to(port));
    ASSERT_EQ(LINK_REC_WNDLIST, a.next());
    EXPECT_EQ(2, a.i32());
    EXPECT_EQ("Panel [0]", a.str());
    EXPECT_EQ("Wind [1]", a.str());
    tick();
    EXPECT_EQ(GOT_NOTHING, a.next(300));  // no subscription: nothing more

    // Subscribed without a route: record 8 only.
    ASSERT_EQ(0, a.send_kind(LINK_REC_SHIP_SUB, 1));
    ASSERT_EQ(LINK_REC_INFO, a.next());
    ShipInfo s = read_info(a);
    EXPECT_EQ(0.0, s.lon);  // no active point
    EXPECT_EQ(0.0, s.arrival);
    EXPECT_EQ(SHIP_NO_VALUE, s.a_lon);
    EXPECT_EQ(GOT_NOTHING, a.next(300));

    // A route of 3 points with active index 3 keeps no active point.
    ASSERT_EQ(0, a.send_route({{10.0, 54.0, 0, 1, "Start"}, {10.1, 54.1, 0, 2, "Mid"}, {10.2, 54.2, 0, 3, ""}}, 3, 77));
    sync(a);
    {
        ShipLockGuard g(&ship);
        ASSERT_EQ(3, ship.route_count);
        EXPECT_EQ(-1, ship.route_active);
        EXPECT_EQ(77, ship.route_serial);
        EXPECT_NEAR(10.1 * M_PI / 180.0, ship.route[1].lon_rad, 1e-12);
        EXPECT_NEAR(std::asinh(std::tan(54.1 * M_PI / 180.0)), ship.route[1].merc_y, 1e-9);
        EXPECT_STREQ("Start", ship.route[0].name);
    }

    // A second plotter that subscribes gets record 8 and the route.
    Plotter b;
    connect(b);
    ASSERT_EQ(0, b.send_kind(LINK_REC_SHIP_SUB, 1));
    ASSERT_EQ(LINK_REC_INFO, b.next());
    EXPECT_EQ(77, read_info(b).serial);
    ASSERT_EQ(LINK_REC_ROUTE_BACK, b.next());
    EXPECT_EQ(3, b.i32());
    EXPECT_EQ(-1, b.i32());
    EXPECT_EQ(77, b.i32());
    EXPECT_EQ(10.0, b.dbl());
    EXPECT_EQ(54.0, b.dbl());
    EXPECT_EQ(0, b.i32());
    EXPECT_EQ(1, b.i32());
    EXPECT_EQ("Start", b.str());

    // The window list goes out again to everybody when it changes.
    const char *one[] = {"Depth [2]", nullptr};
    ASSERT_EQ(0, wndListSet(&conf, one));
    tick();
    ASSERT_TRUE(b.expect(LINK_REC_WNDLIST));
    EXPECT_EQ(1, b.i32());
    EXPECT_EQ("Depth [2]", b.str());
    ASSERT_TRUE(a.expect(LINK_REC_WNDLIST));
}

TEST_F(Link, AStoredPositionGivesRecordOneAtTheNextPush)
{
    Plotter p;
    connect(p);
    ASSERT_EQ(0, p.send_kind(LINK_REC_SHIP_SUB, 1));
    ASSERT_EQ(LINK_REC_INFO, p.next());

    set_position(54.5, 10.25);
    tick();
    ASSERT_EQ(LINK_REC_SHIP, p.next());
    EXPECT_EQ(54.5, p.dbl());
    EXPECT_EQ(10.25, p.dbl());
    for (int i = 0; i < 8; i++) p.dbl();
    EXPECT_EQ(int64_t(ship.time), [&] {
        int64_t t = 0;
        EXPECT_EQ(0, bv_load_int64(&p.rd, &t));
        return t;
    }());
    p.i32();
    uint8_t map[8] = {};
    int size = sizeof map;
    ASSERT_EQ(0, bv_load_bin(&p.rd, map, nullptr, &size));
    ASSERT_EQ(5, size);
    EXPECT_EQ(0x02, map[0]);  // slot 1 (position) alone is fresh

    // Nothing changed: the next push sends nothing.
    tick();
    EXPECT_EQ(GOT_NOTHING, p.next(300));
}

TEST_F(Link, ARouteOfMoreThanTenThousandPointsDisconnects)
{
    Plotter p;
    connect(p);
    ASSERT_EQ(0, p.send_route({{1, 2, 0, 1, "a"}, {1.5, 2.5, 0, 2, "b"}}, 0, 5));
    sync(p);
    ASSERT_EQ(2, route_count());
    ASSERT_EQ(0, p.send_route({}, 0, 6, 10001));
    EXPECT_TRUE(p.closed());
    EXPECT_EQ(2, route_count());  // the route in use stays
}

TEST_F(Link, AHeaderOfAnotherRecordTypeDisconnects)
{
    Plotter p;
    connect(p);
    p.wr.rec_type = 5;
    ASSERT_EQ(0, p.send_kind(LINK_REC_SHIP_SUB, 1));
    EXPECT_TRUE(p.closed());
}

struct bad_route {
    const char *what;
    double lon, lat;
    int count;
};

TEST_F(Link, RoutesWithUnusableValuesAreRefusedWhole)
{
    Plotter first;
    connect(first);
    ASSERT_EQ(0, first.send_route({{1, 2, 0, 1, "a"}}, 0, 5));
    sync(first);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const bad_route cases[] = {
        {"latitude 90", 10, 90, -1},       {"latitude -90", 10, -90, -1},  {"longitude 180.5", 180.5, 0, -1},
        {"latitude NaN", 10, nan, -1},     {"longitude infinite", inf, 0, -1}, {"count -1", 10, 10, -2},
        {"count above the points", 10, 10, 3},
    };
    for (const auto &c : cases) {
        Plotter p;
        connect(p);
        int count = c.count == -1 ? INT32_MIN : c.count == -2 ? -1 : c.count;
        ASSERT_EQ(0, p.send_route({{0, 0, 0, 1, "ok"}, {c.lon, c.lat, 0, 2, "bad"}}, 0, 9, count)) << c.what;
        EXPECT_TRUE(p.closed()) << c.what;
        ShipLockGuard g(&ship);
        EXPECT_EQ(1, ship.route_count) << c.what;
        EXPECT_EQ(5, ship.route_serial) << c.what;
    }
    // The edges themselves are fine.
    Plotter p;
    connect(p);
    ASSERT_EQ(0, p.send_route({{-180, -89.999, 0, 1, "sw"}, {180, 89.999, 0, 2, "ne"}}, 1, 6));
    sync(p);
    EXPECT_EQ(2, route_count());
}

TEST_F(Link, TheAnchorRecordSetsTheAnchor)
{
    Plotter p;
    connect(p);
    ASSERT_EQ(0, p.send_kind(LINK_REC_SHIP_SUB, 1));
    ASSERT_EQ(LINK_REC_INFO, p.next());

    ASSERT_EQ(0, p.send_anchor(2, 10.5, 54.3, 50, 7));
    ASSERT_TRUE(wait_for([&] {
        auto v = ui_seen();
        return !v.empty() && v.back() == 35;
    }));
    {
        ShipLockGuard g(&ship);
        EXPECT_TRUE(conf.alarm_flags & 0x4);
        EXPECT_EQ(10.5, conf.anchor_lon);
        EXPECT_EQ(54.3, conf.anchor_lat);
        EXPECT_EQ(50.0, conf.anchor_radius);
        EXPECT_EQ(7, conf.anchor_extra);
    }
    tick();  // stamps slot 38
    ASSERT_TRUE(p.expect(LINK_REC_INFO));
    ShipInfo s = read_info(p);
    EXPECT_EQ(10.5, s.a_lon);
    EXPECT_EQ(54.3, s.a_lat);
    EXPECT_EQ(50.0, s.a_radius);
    EXPECT_EQ(7, s.a_extra);

    // Drop here: position unset until the alarm check takes it.
    ASSERT_EQ(0, p.send_anchor(1, 0, 0, 0, 8));
    ASSERT_TRUE(wait_for([&] { return conf.anchor_extra == 8; }));
    tick();
    ASSERT_TRUE(p.expect(LINK_REC_INFO));
    s = read_info(p);
    EXPECT_EQ(SHIP_NO_VALUE, s.a_lon);
    EXPECT_EQ(SHIP_NO_VALUE, s.a_lat);
    EXPECT_EQ(0.0, s.a_radius);
    EXPECT_EQ(0, s.a_extra);

    // A negative or non-finite radius is refused and changes nothing.
    for (double radius : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
        Plotter q;
        connect(q);
        ASSERT_EQ(0, q.send_anchor(2, 11, 55, radius, 9));
        EXPECT_TRUE(q.closed());
        EXPECT_EQ(8, conf.anchor_extra);
        EXPECT_EQ(SHIP_NO_VALUE, conf.anchor_lon);
    }
}

TEST_F(Link, WindowRequestsReachTheGuiOnlyForTheirCodes)
{
    Plotter p;
    connect(p);
    for (int code : {0, 35, 5, -3, 34}) ASSERT_EQ(0, p.send_kind(LINK_REC_WND_SHOW, code));
    ASSERT_TRUE(wait_for([&] { return ui_seen().size() >= 2; }));
    sync(p);
    EXPECT_EQ((std::vector<int>{5, 34, 3}), ui_seen());
}

TEST_F(Link, WaypointListsQueueForWplOutputWithinABound)
{
    Plotter p;
    connect(p);
    auto send_wpl = [&](int n) {
        bv_save_int32(&p.wr, LINK_REC_WPL);
        bv_save_int32(&p.wr, n);
        for (int i = 0; i < n; i++) {
            bv_save_double(&p.wr, 10 + i * 1e-4);
            bv_save_double(&p.wr, 54);
            bv_save_str(&p.wr, "");
        }
        return p.send();
    };
    for (int k = 0; k < 5; k++) ASSERT_EQ(0, send_wpl(2000));
    sync(p);
    {
        ShipLockGuard g(&ship);
        ASSERT_EQ(10000u, ship.wpl_queue.count);
        auto *wp = static_cast<route_point_st *>(obj_set_get(&ship.wpl_queue, sizeof(route_point_st), 2001));
        EXPECT_EQ(1u, wp->kind);
        EXPECT_EQ(1, wp->number);
        EXPECT_NE('\0', wp->out_name[0]);
    }
    link_stats_st before{}, after{};
    linkStats(&before);
    ASSERT_EQ(0, send_wpl(1));
    sync(p);  // still connected
    linkStats(&after);
    EXPECT_EQ(before.wpl_refused + 1, after.wpl_refused);
    ShipLockGuard g(&ship);
    EXPECT_EQ(10000u, ship.wpl_queue.count);
}

TEST_F(Link, AtMostThirtyTwoClients)
{
    std::vector<std::unique_ptr<Plotter>> ps;
    for (int i = 0; i < LINK_MAX_CLIENTS; i++) {
        ps.emplace_back(new Plotter);
        connect(*ps.back());
    }
    Plotter extra;
    ASSERT_TRUE(extra.connect_to(port));
    EXPECT_TRUE(extra.closed());
    // A place that becomes free is taken again.
    ps[5]->disconnect();
    ASSERT_TRUE(wait_for([&] {
        Plotter again;
        if (!again.connect_to(port)) return false;
        return again.next(500) == LINK_REC_WNDLIST;  // a look of a step: the wait tries again
    }));
}

TEST_F(Link, AnotherBindAddressIsReplacedByLoopback)
{
    EXPECT_EQ(0, commMgrPortStop(&mgr, 0));
    vt_test::log_capture logs;
    commMgrGetPort(&mgr, 0)->addr = inet_addr("10.20.30.40");
    start_link();
    EXPECT_TRUE(logs.has("only a loopback address is served"));
    Plotter p;
    connect(p);
}

TEST_F(Link, PeersFromOtherAddressesAreRefused)
{
    // A local address that is not loopback can still reach 127.0.0.1.
    net_if_st *ifs = nullptr;
    int n = 0;
    uint32_t other = 0;
    if (net_iflist(&ifs, &n) == 0)
        for (int i = 0; i < n; i++)
            if ((ifs[i].flags & 1) && ifs[i].addr && (ntohl(ifs[i].addr) >> 24) != 127) other = ifs[i].addr;
    net_iflist_free(&ifs);
    if (!other) GTEST_SKIP() << "no local address besides loopback";
    link_stats_st before{}, after{};
    linkStats(&before);
    Plotter p;
    if (!p.connect_to(port, 0, other)) GTEST_SKIP() << "this system does not route such a connection";
    EXPECT_TRUE(p.closed());
    linkStats(&after);
    EXPECT_EQ(before.peers_refused + 1, after.peers_refused);
    Plotter q;
    connect(q);  // loopback peers are served
}

// The link's time limits run on a clock the test moves, and so does the
// send limit of every record: while the clock stands still, a send that
// waited for a client's full socket would never end, however fast or slow
// the machine.
std::atomic<int64_t> fake_ms{1000000};
int64_t fake_clock() { return fake_ms.load(); }

struct LinkClock : Link {
    void SetUp() override
    {
        linkSetClock(fake_clock);
        bv_set_clock(fake_clock);
        Link::SetUp();
    }
    void TearDown() override
    {
        Link::TearDown();
        bv_set_clock(nullptr);
        linkSetClock(nullptr);
        linkSetLimits(nullptr);
    }
    // Moves the clock on and lets the link look at it.
    void pass(int64_t ms)
    {
        fake_ms += ms;
        tick();
    }
    uint64_t dropped()
    {
        link_stats_st st{};
        linkStats(&st);
        return st.clients_dropped;
    }
    // Pushes large window lists, which the honest plotter reads, until the
    // link has skipped a client whose socket is full.
    void fill_until_skipped(Plotter &honest);
};

// A window list of 56 KB: a few fill a client's socket that is not read.
std::vector<const char *> big_names()
{
    static std::string name(8000, 'x');
    std::vector<const char *> names(7, name.c_str());
    names.push_back(nullptr);
    return names;
}

void LinkClock::fill_until_skipped(Plotter &honest)
{
    auto names = big_names();
    link_stats_st st{};
    linkStats(&st);
    const uint64_t skipped = st.records_skipped;
    for (int i = 0; i < 400 && st.records_skipped == skipped; i++) {
        ASSERT_EQ(0, wndListSet(&conf, names.data()));
        tick();
        ASSERT_TRUE(honest.expect(LINK_REC_WNDLIST)) << i;
        linkStats(&st);
    }
    ASSERT_GT(st.records_skipped, skipped);
}

// A client that stops reading is skipped, not waited for: the quick client
// gets every push while the clock stands still, and the slow one is dropped
// once its backlog has not moved for the stall limit.
TEST_F(LinkClock, AClientThatStopsReadingDoesNotStallTheOthers)
{
    Plotter slow, quick;
    ASSERT_TRUE(slow.connect_to(port, 2048));  // and it never reads
    ASSERT_EQ(0, slow.send_kind(LINK_REC_SHIP_SUB, 1));
    connect(quick);
    sync(quick);  // a record of its own: the first-record limit does not apply
    ASSERT_NO_FATAL_FAILURE(fill_until_skipped(quick));
    auto names = big_names();
    uint64_t before = dropped();
    bool gone = false;
    for (auto end = vt_test::patience_end(); !gone && std::chrono::steady_clock::now() < end;) {
        ASSERT_EQ(0, wndListSet(&conf, names.data()));
        tick();
        ASSERT_TRUE(quick.expect(LINK_REC_WNDLIST));
        // quick has all it was sent: only a client that is behind can stall
        pass(10000);
        // a look of a step: a round whose backlog still moved pushes again
        gone = happens_within(100, [&] { return dropped() > before; });
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(before + 1, dropped());
    EXPECT_TRUE(slow.closed());
    // The quick client carries on.
    set_position(1, 2);
    ASSERT_EQ(0, quick.send_kind(LINK_REC_SHIP_SUB, 1));
    ASSERT_TRUE(quick.expect(LINK_REC_INFO));
    tick();
    ASSERT_TRUE(quick.expect(LINK_REC_SHIP));
}

// Thirty subscribed clients that never read: the plotter that reads gets
// its ship record at every push, and they are dropped once the stall limit
// has passed.
TEST_F(LinkClock, ClientsWithFullBuffersDoNotDelayTheShipRecord)
{
    std::vector<std::unique_ptr<Plotter>> stalled;
    for (int i = 0; i < 30; i++) {
        stalled.emplace_back(new Plotter);
        ASSERT_TRUE(stalled.back()->connect_to(port, 2048));
        ASSERT_EQ(0, stalled.back()->send_kind(LINK_REC_SHIP_SUB, 1));
    }
    Plotter honest;
    connect(honest);
    ASSERT_EQ(0, honest.send_kind(LINK_REC_SHIP_SUB, 1));
    ASSERT_TRUE(honest.expect(LINK_REC_INFO));
    // Fill every stalled socket.
    auto names = big_names();
    for (int i = 0; i < 120; i++) {
        ASSERT_EQ(0, wndListSet(&conf, names.data()));
        tick();
        ASSERT_TRUE(honest.expect(LINK_REC_WNDLIST)) << i;
    }
    // The clock stands still: a push that waited for a full socket (for a
    // client's send limit) would not get to the honest plotter at all.
    link_stats_st st0{}, st1{};
    linkStats(&st0);
    for (int i = 0; i < 25; i++) {
        set_position(54.0 + i * 0.001, 10.0);
        tick();
        ASSERT_TRUE(honest.expect(LINK_REC_SHIP)) << i;
        EXPECT_DOUBLE_EQ(54.0 + i * 0.001, honest.dbl());
    }
    linkStats(&st1);
    // each stalled client was skipped for the ship record (it owes it once)
    EXPECT_EQ(st0.records_skipped + 30, st1.records_skipped);
    uint64_t before = dropped();
    pass(9999);
    EXPECT_FALSE(happens_within(300, [&] { return dropped() > before; }));  // none before the limit
    // Once their sockets take nothing more for the stall limit, they go. A
    // socket the system was still emptying took more and starts its limit
    // anew: it gets more until it is full.
    const auto end = vt_test::patience_end();
    for (int i = 0; dropped() < before + 30 && std::chrono::steady_clock::now() < end; i++) {
        if (i > 0) {
            ASSERT_EQ(0, wndListSet(&conf, names.data()));
            tick();
            ASSERT_TRUE(honest.expect(LINK_REC_WNDLIST)) << i;
        }
        pass(i == 0 ? 1 : 10000);
        // a look of a step: a round that missed the drops pushes again
        happens_within(200, [&] { return dropped() == before + 30; });
    }
    ASSERT_EQ(before + 30, dropped());
    for (auto &p : stalled) EXPECT_TRUE(p->closed());
    set_position(55, 11);
    tick();
    ASSERT_TRUE(honest.expect(LINK_REC_SHIP));
    EXPECT_DOUBLE_EQ(55.0, honest.dbl());
}

// A client skipped while its socket was full gets what is current once it
// reads again, not every record it missed.
TEST_F(LinkClock, ASkippedClientCatchesUpWithTheCurrentRecords)
{
    Plotter late;
    ASSERT_TRUE(late.connect_to(port, 2048));
    ASSERT_EQ(0, late.send_kind(LINK_REC_SHIP_SUB, 1));
    Plotter honest;
    connect(honest);
    sync(honest);
    auto names = big_names();
    fill_until_skipped(honest);
    for (int i = 0; i < 20; i++) {
        set_position(40.0 + i, 5.0);
        tick();
    }
    const char *small[] = {"Last [0]", nullptr};
    ASSERT_EQ(0, wndListSet(&conf, small));
    tick();
    // Now it reads everything: the last records carry the last values.
    int ships = 0;
    double last_lat = 0;
    std::string last_window;
    while (last_lat != 59.0 || last_window != "Last [0]") {
        int k = late.next();
        if (k < 0) break;
        if (k == LINK_REC_SHIP) {
            ships++;
            last_lat = late.dbl();
        } else if (k == LINK_REC_WNDLIST && late.i32() == 1) {
            last_window = late.str();
        }
    }
    EXPECT_EQ(59.0, last_lat);  // the last position
    EXPECT_LE(ships, 20);       // skipped pushes are not replayed
    EXPECT_EQ("Last [0]", last_window);
}

// Connections that never complete a record hold no place for long.
TEST_F(LinkClock, IdleAndHalfRecordConnectionsAreClosedAfterTheLimit)
{
    std::vector<std::unique_ptr<Plotter>> idle;
    for (int i = 0; i < 29; i++) {
        idle.emplace_back(new Plotter);
        connect(*idle.back());
        if (i % 2) {
            ASSERT_EQ(5, write(idle.back()->fd, "\x09\x20\xfa\xbd\x07", 5));  // half a header
        }
    }
    Plotter established, half, late;
    connect(established);
    ASSERT_EQ(0, established.send_kind(LINK_REC_SHIP_SUB, 1));
    ASSERT_EQ(LINK_REC_INFO, established.next());
    connect(half);
    ASSERT_EQ(0, half.send_kind(LINK_REC_AIS_SUB, 1));
    sync(half);
    // and then the first 12 bytes of a record: a header and a little
    bv_save_int32(&half.wr, LINK_REC_WND_SHOW);
    bv_save_int32(&half.wr, 3);
    {
        uint8_t hdr[10] = {0x09, 0x20, 0xfa, 0xbd, 7, 0, 0, 0, uint8_t(half.wr.length), 0};
        ASSERT_EQ(10, write(half.fd, hdr, 10));
        ASSERT_EQ(2, write(half.fd, half.wr.buffer, 2));
    }
    connect(late);  // the 32nd
    Plotter refused;
    ASSERT_TRUE(refused.connect_to(port));
    EXPECT_TRUE(refused.closed());

    pass(9999);
    Plotter still;
    ASSERT_TRUE(still.connect_to(port));
    EXPECT_TRUE(still.closed());  // nobody reached the limit yet
    pass(1);
    for (auto &p : idle) EXPECT_TRUE(p->closed()) << "idle";
    EXPECT_TRUE(late.closed());
    EXPECT_TRUE(half.closed());
    // Places are free again; the established client stays.
    Plotter next;
    connect(next);
    ASSERT_EQ(0, next.send_kind(LINK_REC_SHIP_SUB, 1));
    ASSERT_EQ(LINK_REC_INFO, next.next());
    set_position(3, 4);
    tick();
    ASSERT_TRUE(established.expect(LINK_REC_SHIP));
    ASSERT_TRUE(next.expect(LINK_REC_SHIP));
}

void fill_target(ais_target_st *t, const void *)
{
    t->lon = 10.1;
    t->lat = 54.2;
    t->sog = 11;
    t->cog = 90;
}

void Link::with_ais(ais_mgr_st *ais)
{
    ASSERT_EQ(0, commMgrPortStop(&mgr, 0));
    ASSERT_EQ(0, aisMgrInit(ais, &conf));
    conf.ais = ais;
    start_link();
    ASSERT_EQ(0, aisCommonUpdate(ais, 211000001, AIS_F_PENDING, fill_target, nullptr, ship.now, ship.now));
}

TEST_F(Link, AisSubscribersGetTheTableAndThenItsChanges)
{
    ais_mgr_st ais;
    with_ais(&ais);

    Plotter early, late, none;
    connect(early);
    connect(none);
    ASSERT_EQ(0, early.send_kind(LINK_REC_AIS_SUB, 1));
    ASSERT_TRUE(early.expect(LINK_REC_AIS));  // the whole table
    // Every subscriber has the pending target: it leaves the changed list.
    ASSERT_TRUE(wait_for([&] { return aisWantWrite(&ais) == 0; }));

    connect(late);
    ASSERT_EQ(0, late.send_kind(LINK_REC_AIS_SUB, 1));
    ASSERT_TRUE(late.expect(LINK_REC_AIS));
    ASSERT_EQ(0, aisCommonUpdate(&ais, 211000001, AIS_F_DYN_PENDING, fill_target, nullptr, ship.now, ship.now));
    EXPECT_TRUE(early.expect(LINK_REC_AIS));
    EXPECT_TRUE(late.expect(LINK_REC_AIS));
    EXPECT_TRUE(wait_for([&] { return aisWantWrite(&ais) == 0; }));
    EXPECT_EQ(GOT_NOTHING, none.next(300));  // not subscribed

    // Unsubscribed, a client gets no more.
    ASSERT_EQ(0, late.send_kind(LINK_REC_AIS_SUB, 0));
    sync(late);
    ASSERT_EQ(0, aisCommonUpdate(&ais, 211000001, AIS_F_DYN_PENDING, fill_target, nullptr, ship.now, ship.now));
    EXPECT_TRUE(early.expect(LINK_REC_AIS));
    EXPECT_EQ(GOT_NOTHING, late.next(300));

    without_ais(&ais);
}

void fill_cog(ais_target_st *t, const void *arg)
{
    fill_target(t, nullptr);
    t->cog = *static_cast<const double *>(arg);
}

// An AIS subscriber that fell behind loses no change: once it reads again it
// has the last state of every target (the whole table goes again to a
// client that was skipped).
TEST_F(LinkClock, AnAisSubscriberThatFellBehindLosesNoChange)
{
    ais_mgr_st ais;
    with_ais(&ais);

    Plotter late, honest;
    ASSERT_TRUE(late.connect_to(port, 2048));
    ASSERT_EQ(0, late.send_kind(LINK_REC_AIS_SUB, 1));
    connect(honest);
    sync(honest);
    auto names = big_names();
    fill_until_skipped(honest);
    // Changes while it is behind (or catching up).
    for (int i = 0; i < 10; i++) {
        double cog = 10.0 * i;
        ASSERT_EQ(0, aisCommonUpdate(&ais, 211000002, AIS_F_PENDING, fill_cog, &cog, ship.now, ship.now));
        ASSERT_TRUE(wait_for([&] { return aisWantWrite(&ais) == 0; })) << i;
        ASSERT_EQ(0, wndListSet(&conf, names.data()));
        tick();
        ASSERT_TRUE(honest.expect(LINK_REC_WNDLIST)) << i;
    }
    // It reads: the last course it has of each target is the last one stored.
    std::map<uint32_t, double> cog;
    auto current = [&](uint32_t mmsi) { return cog.count(mmsi) && cog[mmsi] == 90.0; };
    while (!current(211000001) || !current(211000002)) {
        int k = late.next();
        if (k < 0) break;
        if (k != LINK_REC_AIS) continue;
        for (;;) {
            int32_t kind = 0;
            if (bv_load_int32(&late.rd, &kind) != 0 || kind == 3) break;
            uint32_t mmsi = 0;
            ASSERT_EQ(0, bv_load_uint32(&late.rd, &mmsi));
            int rest = 12;  // static record: two texts, two int32, five floats, valid, flags, time
            if (kind == 1) {
                double v[4];
                for (double &d : v) ASSERT_EQ(0, bv_load_double(&late.rd, &d));
                cog[mmsi] = v[3];
                rest = 5;  // heading, rate of turn, valid, flags, time
            }
            for (; rest > 0; rest--) ASSERT_EQ(0, bv_load_skip_field(&late.rd));
        }
    }
    EXPECT_EQ(2u, cog.size());
    EXPECT_EQ(90.0, cog[211000001]);
    EXPECT_EQ(90.0, cog[211000002]);  // the tenth change

    without_ais(&ais);
}

TEST(LinkRecords, PositionChecks)
{
    EXPECT_TRUE(linkPosValid(0, 0));
    EXPECT_TRUE(linkPosValid(-180, 89.9999));
    EXPECT_FALSE(linkPosValid(0, 90));
    EXPECT_FALSE(linkPosValid(-180.0001, 0));
    EXPECT_FALSE(linkPosValid(std::numeric_limits<double>::quiet_NaN(), 0));
}

TEST(LinkShip, AnchorSwitchAndNavOptions)
{
    nmea_conf_st conf{};
    ship_st ship{};
    ASSERT_EQ(0, shipInit(&ship, &conf));
    conf.anchor_lon = 3;
    conf.anchor_lat = 4;
    EXPECT_EQ(0, shipAnchorSet(&ship, 1));
    EXPECT_TRUE(conf.alarm_flags & 0x4);
    EXPECT_EQ(SHIP_NO_VALUE, conf.anchor_lon);
    EXPECT_TRUE(ship.flags & SHIP_F_ANCHOR_CONF);
    EXPECT_EQ(0, shipAnchorSet(&ship, 0));
    EXPECT_FALSE(conf.alarm_flags & 0x4);
    ship.flags = 0;
    EXPECT_EQ(0, shipAnchorSet(&ship, 7));
    EXPECT_EQ(0u, ship.flags);
    EXPECT_EQ(RC_EINVAL, shipAnchorSet(nullptr, 0));

    conf.alarm_flags = 0x400;
    EXPECT_EQ(0, shipUpdateConf(&ship, &conf));
    EXPECT_EQ(1u, ship.nav_options & 1);
    conf.alarm_flags = 0;
    EXPECT_EQ(0, shipUpdateConf(&ship, &conf));
    EXPECT_EQ(0u, ship.nav_options & 1);

    // Clearing the route unsets the navigation slots.
    ship.sources[SRC_DTN].time = ship.now;
    ship.sources[SRC_SHIP_INFO].time = ship.now;
    EXPECT_EQ(0, shipNavFree(&ship));
    EXPECT_EQ(0, ship.sources[SRC_DTN].time);
    EXPECT_EQ(0, ship.sources[SRC_SHIP_INFO].time);
    EXPECT_EQ(-1, ship.route_prev);
    shipFree(&ship);
}

}  // namespace
