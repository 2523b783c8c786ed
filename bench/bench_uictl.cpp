// Port manager and chart-plotter link costs: the multiplexer's copy into a
// port's output queue, one push of ship data (record 1) and ship
// information (record 8) to a client over a socket pair, and the time from a
// push request to the ship record at a plotter that reads while 0 or 30
// other subscribed clients read nothing (goal: no client delays another).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gps/cevent.h"
#include "gps/cportmgr.h"
#include "gps/shipcom.h"
#include "gps/uictl.h"
#include "tests/gps/socket_test_util.h"

namespace {

void BM_PortWriteCopy(benchmark::State &state)
{
    evtOneQueueInit();
    nmea_conf_st conf{};
    comm_mgr_st mgr{};
    commMgrInit(&mgr, &conf);
    auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    p->flags = CPORT_T_TCP | CPORT_F_MUXOUT;
    commMgrAddPort(&mgr, p);
    comm_event_st *ev = evtGetFree();
    ev->type = EVT_RX;
    const char *line = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
    evtBufSet(&ev->data, line, strlen(line));
    for (auto _ : state) {
        {
            CommMgrLock g(&mgr);
            commMgrPortWrite(&mgr, p->index, ev);
        }
        evtReleaseFree(evtPop(p->out_queue));  // the port thread's side
    }
    evtReleaseFree(ev);
    commMgrFree(&mgr);
}
BENCHMARK(BM_PortWriteCopy);

// Builds and sends one record per iteration; the peer's end is emptied as
// the chart plotter would read it.
void BM_LinkRecord(benchmark::State &state)
{
    nmea_conf_st conf{};
    ship_st ship{};
    shipInit(&ship, &conf);
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
    bv_st bv{};
    bv.sock = sv[0];
    bv.fd = -1;
    bv.flags = BV_WRITE | BV_SOCKET | BV_PARTIAL;
    bv.rec_type = LINK_REC_TYPE;
    char sink[65536];
    const bool info = state.range(0) == 8;
    for (auto _ : state) {
        int rc = info ? shipWriteInfo(&ship, &bv) : shipWrite(&ship, &bv);
        if (rc) state.SkipWithError("send failed");
        while (read(sv[1], sink, sizeof sink) > 0) {
        }
    }
    bv_free(&bv);
    close(sv[0]);
    close(sv[1]);
    shipFree(&ship);
}
BENCHMARK(BM_LinkRecord)->Arg(1)->Arg(8);

// A running link on a free loopback port.
struct LinkRig {
    nmea_conf_st conf{};
    ship_st ship{};
    comm_mgr_st mgr{};
    int port = 0;
    bool running = false;
    LinkRig()
    {
        evtOneQueueInit();
        pthread_mutex_init(&conf.lock, nullptr);
        shipInit(&ship, &conf);
        commMgrInit(&mgr, &conf);
        conf.portmgr = &mgr;
        commMgrSHCOMDefault(&mgr, &conf);
        comm_port_st *p = commMgrGetPort(&mgr, 0);
        port = p->port = vt_test::free_port();
        commMgrPortStart(&mgr, 0);
        for (int i = 0; i < 300 && !running; i++) {
            running = commPortGetState(p) == PORT_STATE_RUNNING;
            if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~LinkRig()
    {
        commMgrPortStop(&mgr, 0);
        commMgrFree(&mgr);
        wndListSet(&conf, nullptr);
        obj_set_free(&conf.window_names);
        shipFree(&ship);
        pthread_mutex_destroy(&conf.lock);
        while (comm_event_st *ev = evtPop(oneQueue)) evtReleaseFree(ev);
    }
    // The periodic tick's push request, routed to the link as the dispatcher does.
    void push()
    {
        commPortSHCOMSend();
        while (comm_event_st *ev = evtPop(oneQueue)) {
            if (ev->type & EVT_PUSH) {
                {
                    CommMgrLock g(&mgr);
                    commMgrPortWrite(&mgr, 0, ev);
                }
            }
            evtReleaseFree(ev);
        }
    }
};

struct Client {
    int fd = -1;
    bv_st rd{}, wr{};
    Client(int port, int rcvbuf)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(port));
        if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) abort();
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        rd.sock = wr.sock = fd;
        rd.fd = wr.fd = -1;
        rd.flags = BV_READ | BV_SOCKET | BV_PARTIAL;
        wr.flags = BV_WRITE | BV_SOCKET | BV_PARTIAL;
        wr.rec_type = LINK_REC_TYPE;
    }
    ~Client()
    {
        close(fd);
        bv_free(&rd);
        bv_free(&wr);
    }
    void subscribe()
    {
        bv_save_int32(&wr, LINK_REC_SHIP_SUB);
        bv_save_int32(&wr, 1);
        bv_write_record_sock(&wr);
    }
    // Reads records until one of the kind; false after 5 s.
    bool expect(int kind)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            int rc = bv_read_record_sock(&rd);
            if (rc == 0) {
                int32_t k = 0;
                if (bv_load_int32(&rd, &k) == 0 && k == kind) return true;
                continue;
            }
            if (rc != -4) return false;
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
        }
        return false;
    }
};

void BM_LinkPushWithStalledClients(benchmark::State &state)
{
    LinkRig rig;
    if (!rig.running) {
        state.SkipWithError("the link did not start");
        return;
    }
    std::vector<std::unique_ptr<Client>> stalled;
    for (int i = 0; i < state.range(0); i++) {
        stalled.emplace_back(new Client(rig.port, 2048));
        stalled.back()->subscribe();
    }
    Client honest(rig.port, 0);
    honest.subscribe();
    if (!honest.expect(LINK_REC_INFO)) state.SkipWithError("no ship information");
    // Window lists of 56 KB fill the sockets of the clients that do not read.
    std::string name(8000, 'x');
    std::vector<const char *> names(7, name.c_str());
    names.push_back(nullptr);
    for (int i = 0; i < 120 && !stalled.empty(); i++) {
        wndListSet(&rig.conf, names.data());
        rig.push();
        if (!honest.expect(LINK_REC_WNDLIST)) state.SkipWithError("no window list");
    }
    double lat = 10;
    for (auto _ : state) {
        {
            ShipLockGuard g(&rig.ship);
            rig.ship.lat = (lat += 1e-5);
            rig.ship.sources[SRC_POS].time = rig.ship.now;
            rig.ship.sources[SRC_POS].updates++;
        }
        rig.push();
        if (!honest.expect(LINK_REC_SHIP)) {
            state.SkipWithError("no ship record");
            break;
        }
    }
    link_stats_st st{};
    linkStats(&st);
    state.counters["skipped"] = static_cast<double>(st.records_skipped);
}
BENCHMARK(BM_LinkPushWithStalledClients)->Arg(0)->Arg(30)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
