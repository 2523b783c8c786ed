// Network ports: lines per second a Mux Out TCP server delivers to 1, 4 and
// 16 loopback clients, lines per second through the UDP receiver into the
// central queue, and the cost of cutting one datagram into lines.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gps/cevent.h"
#include "gps/cport.h"
#include "gps/cport_net.h"
#include "tests/gps/socket_test_util.h"

namespace {

const std::string kLine = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

comm_port_st *new_port(uint32_t flags, int port, int maxq)
{
    auto *p = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
    p->flags = flags | CPORT_F_ADDR;
    p->addr = htonl(INADDR_LOOPBACK);
    p->port = port;
    p->maxq = maxq;
    if (commPortInit(p, nullptr) != 0) abort();
    return p;
}

void stop_port(comm_port_st *p, std::thread &th)
{
    commPortRequestStop(p, 1);
    thr_event_timedwait_ms(&p->end_event, 10000);
    th.join();
    commPortFree(p);
}

void BM_TcpServerFanout(benchmark::State &state)
{
    evtOneQueueInit();
    const int nclients = (int)state.range(0);
    const int batch = 2000;
    int port = vt_test::free_port(SOCK_STREAM);
    comm_port_st *p = new_port(CPORT_T_TCP | CPORT_F_MUXOUT, port, 100000);
    commPortOpenStop(p);
    std::thread th([p] { commPortRunTCPServer(p); });
    while (commPortGetState(p) != PORT_STATE_RUNNING) usleep(1000);

    std::vector<int> fds;
    for (int i = 0; i < nclients; i++) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons((uint16_t)port);
        while (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) usleep(1000);
        fds.push_back(fd);
    }
    usleep(200000); // all accepted
    std::atomic<long> received{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int fd : fds)
        readers.emplace_back([fd, &received, &done] {
            char buf[65536];
            while (!done) {
                pollfd pf{fd, POLLIN, 0};
                if (poll(&pf, 1, 50) <= 0) continue;
                ssize_t r = recv(fd, buf, sizeof buf, 0);
                if (r <= 0) break;
                received += r;
            }
        });

    long lines = 0;
    for (auto _ : state) {
        long want = received.load() + (long)batch * (long)kLine.size() * nclients;
        for (int i = 0; i < batch; i++) {
            comm_event_st *ev = evtGetFree();
            ev->type = EVT_RX;
            evtBufSet(&ev->data, kLine.data(), kLine.size());
            evtSendTo(p->out_queue, ev);
        }
        while (received.load() < want) usleep(100);
        lines += batch;
    }
    state.counters["lines/s"] = benchmark::Counter((double)lines, benchmark::Counter::kIsRate);
    done = true;
    for (auto &t : readers) t.join();
    for (int fd : fds) close(fd);
    stop_port(p, th);
}
BENCHMARK(BM_TcpServerFanout)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_UdpReceiver(benchmark::State &state)
{
    evtOneQueueInit();
    int port = vt_test::free_port(SOCK_DGRAM);
    comm_port_st *p = new_port(CPORT_T_UDP | CPORT_F_IN, port, 200);
    commPortOpenStop(p);
    std::thread th([p] { commPortRunUDPServer(p); });
    while (commPortGetState(p) != PORT_STATE_RUNNING) usleep(1000);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons((uint16_t)port);
    std::string dgram = kLine + kLine + kLine; // three sentences a datagram
    long lines = 0;
    for (auto _ : state) {
        // one datagram at a time, so none is lost in the socket buffer
        sendto(fd, dgram.data(), dgram.size(), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        int got = 0;
        while (got < 3) {
            comm_event_st *ev = evtPop(oneQueue);
            if (!ev) {
                thr_event_timedwait_ms(&oneQueue->signal, 10);
                continue;
            }
            if (ev->type & EVT_RX) got++;
            evtReleaseFree(ev);
        }
        lines += 3;
    }
    state.counters["lines/s"] = benchmark::Counter((double)lines, benchmark::Counter::kIsRate);
    close(fd);
    stop_port(p, th);
    while (comm_event_st *ev = evtPop(oneQueue)) evtReleaseFree(ev);
}
BENCHMARK(BM_UdpReceiver)->UseRealTime();

int count_sink(void *ctx, comm_port_st *, const uint8_t *, int)
{
    ++*static_cast<long *>(ctx);
    return 0;
}

void BM_DatagramFraming(benchmark::State &state)
{
    comm_port_st port{};
    port.flags = CPORT_T_UDP | CPORT_F_IN;
    std::string dgram;
    while (dgram.size() + kLine.size() < 1400) dgram += kLine;
    dgram.resize(dgram.size() - 2); // the last without its line end
    data_buf_st rx{};
    long lines = 0;
    for (auto _ : state)
        portFrameDatagram(&port, &rx, reinterpret_cast<const uint8_t *>(dgram.data()), (int)dgram.size(), 0,
                          count_sink, nullptr, &lines);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)dgram.size());
    state.counters["lines/s"] = benchmark::Counter((double)lines, benchmark::Counter::kIsRate);
    portRxFree(&rx);
}
BENCHMARK(BM_DatagramFraming);

} // namespace

BENCHMARK_MAIN();
