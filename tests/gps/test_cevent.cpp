#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gps/cevent.h"
#include "wait_util.h"

namespace {

class EvtTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, evtOneQueueInit()); }
    void TearDown() override { evtOneQueueFree(); }
};

// A received line as a port's framing posts it.
comm_event_st *line(const std::string &text, int source = 1)
{
    comm_event_st *ev = evtGetFree();
    if (!ev) return nullptr;
    ev->type = EVT_RX;
    ev->source = source;
    if (evtBufSet(&ev->data, text.data(), text.size())) {
        evtReleaseFree(ev);
        return nullptr;
    }
    return ev;
}

std::string text_of(const comm_event_st *ev)
{
    return std::string(reinterpret_cast<const char *>(ev->data.data), ev->data.len);
}

} // namespace

TEST_F(EvtTest, UnlimitedQueueAcceptsAnyNumber)
{
    ASSERT_NE(nullptr, oneQueue);
    EXPECT_EQ(0, oneQueue->max_events);
    for (int i = 0; i < 5000; i++) ASSERT_EQ(0, evtSendTo(oneQueue, line("x")));
    EXPECT_EQ(5000, oneQueue->count);
    // A second init keeps the queue and its records.
    evt_queue_st *q = oneQueue;
    EXPECT_EQ(0, evtOneQueueInit());
    EXPECT_EQ(q, oneQueue);
    EXPECT_EQ(5000, oneQueue->count);
}

TEST_F(EvtTest, FullQueueDropsTheNewest)
{
    ASSERT_EQ(0, evtQueueSetMaxEvents(oneQueue, 1000));
    for (int i = 0; i < 1000; i++) ASSERT_EQ(0, evtSendTo(oneQueue, line(std::to_string(i))));
    comm_event_st *extra = line("newest");
    int free_before = evtFreeCount();
    EXPECT_EQ(-10, evtSendTo(oneQueue, extra));
    EXPECT_EQ(1000, oneQueue->count);
    EXPECT_EQ(free_before + 1, evtFreeCount());  // the dropped record is recycled
    comm_event_st *first = evtPop(oneQueue);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("0", text_of(first));  // the queued records stay, oldest first
    evtReleaseFree(first);
    // Room again for one.
    EXPECT_EQ(0, evtSendTo(oneQueue, line("late")));
    EXPECT_EQ(-10, evtSendTo(oneQueue, line("later")));
}

// A record of the given type, as its producer posts it.
comm_event_st *record(uint32_t type, int source = 1)
{
    comm_event_st *ev = line("r", source);
    if (ev) ev->type = type;
    return ev;
}

// Port-state records have room of their own: a queue full of lines still
// takes them, they take no room from the lines, and only received lines
// refused at the limit count as dropped.
TEST_F(EvtTest, PortStatesAlwaysFitAndOnlyReceivedLinesCountAsDropped)
{
    ASSERT_EQ(0, evtQueueSetMaxEvents(oneQueue, 5));
    // States first: the five lines still fit behind them.
    for (int i = 0; i < 20; i++) ASSERT_EQ(0, evtSendTo(oneQueue, record(EVT_STATE, i)));
    for (int i = 0; i < 5; i++) ASSERT_EQ(0, evtSendTo(oneQueue, line("l" + std::to_string(i))));
    EXPECT_EQ(25, oneQueue->count);
    EXPECT_EQ(-10, evtWaitRoom(oneQueue, 1, 0));
    const uint64_t dropped = oneQueue->dropped;
    struct Case {
        uint32_t type;
        int rc;
        uint64_t counted;  // added to dropped
    } cases[] = {
        {EVT_RX, -10, 1},                 // a received line is lost
        {EVT_RX | EVT_N2K, -10, 1},       // so is a frame
        {EVT_GEN, -10, 0},                // a generated sentence is refused, but no line was received
        {EVT_PUSH, -10, 0},               // a push request likewise
        {EVT_STATE, 0, 0},                // a port state always fits
    };
    uint64_t counted = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.rc, evtSendTo(oneQueue, record(c.type)));
        counted += c.counted;
        EXPECT_EQ(dropped + counted, oneQueue->dropped);
        EXPECT_EQ(dropped + counted, evtQueueDropped(oneQueue));
    }
    EXPECT_EQ(26, oneQueue->count);
    // A batch at the limit: its lines go, its states stay, in their order.
    comm_event_st *head = nullptr, **tail = &head;
    for (uint32_t type : {EVT_RX, EVT_STATE, EVT_RX, EVT_GEN, EVT_STATE}) {
        *tail = record(type, 100);
        tail = &(*tail)->next;
    }
    *tail = nullptr;
    EXPECT_EQ(2, evtSendList(oneQueue, head));
    EXPECT_EQ(dropped + counted + 2, oneQueue->dropped);
    // Taking the states out makes no room for lines; taking a line does.
    int states = 0, lines = 0;
    comm_event_st *ev;
    while (oneQueue->head && (oneQueue->head->type & EVT_STATE)) {
        evtReleaseFree(evtPop(oneQueue));
        states++;
    }
    EXPECT_EQ(20, states);
    EXPECT_EQ(-10, evtSendTo(oneQueue, line("no room")));
    ev = evtPop(oneQueue);
    ASSERT_NE(nullptr, ev);
    EXPECT_EQ("l0", text_of(ev));
    evtReleaseFree(ev);
    EXPECT_EQ(0, evtWaitRoom(oneQueue, 1, 0));
    EXPECT_EQ(0, evtSendTo(oneQueue, line("room")));
    // What is left: l1..l4, the second state of the first cases, the two
    // states of the batch, the new line; in the order they came.
    std::vector<std::string> order;
    while ((ev = evtPop(oneQueue)) != nullptr) {
        order.push_back(ev->type & EVT_STATE ? "S" + std::to_string(ev->source) : text_of(ev));
        lines += !(ev->type & EVT_STATE);
        evtReleaseFree(ev);
    }
    EXPECT_EQ((std::vector<std::string>{"l1", "l2", "l3", "l4", "S1", "S100", "S100", "room"}), order);
    EXPECT_EQ(5, lines);
    EXPECT_EQ(0, oneQueue->count);
    EXPECT_EQ(0, oneQueue->states);
    // Taking all at once leaves no state counted either.
    for (int i = 0; i < 3; i++) evtSendTo(oneQueue, record(EVT_STATE));
    evtReleaseList(evtPopAll(oneQueue, nullptr));
    EXPECT_EQ(0, oneQueue->states);
    for (int i = 0; i < 5; i++) EXPECT_EQ(0, evtSendTo(oneQueue, line("again")));
}

TEST_F(EvtTest, ClosedAndMissingQueuesRefuse)
{
    oneQueue->flags |= EVT_Q_CLOSED;
    comm_event_st *ev = line("x");
    int free_before = evtFreeCount();
    EXPECT_EQ(-12, evtSendTo(oneQueue, ev));
    EXPECT_EQ(0, oneQueue->count);
    EXPECT_EQ(free_before + 1, evtFreeCount());
    oneQueue->flags = 0;
    EXPECT_EQ(-1, evtSendTo(nullptr, line("y")));  // the record is still taken over
    EXPECT_EQ(free_before + 1, evtFreeCount());
    EXPECT_EQ(-1, evtSendTo(oneQueue, nullptr));
    EXPECT_EQ(nullptr, evtPop(nullptr));
    EXPECT_EQ(-1, evtQueueDrain(nullptr));
    EXPECT_EQ(nullptr, evtCopy(nullptr));
}

TEST_F(EvtTest, PopIsFifoAndNeverWaits)
{
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, evtPop(oneQueue));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(vt_test::patience_ms()));  // nothing was coming to wait for
    for (int round = 0; round < 2; round++) {  // empty, refill: the tail is reset properly
        for (int i = 0; i < 3; i++) ASSERT_EQ(0, evtSendTo(oneQueue, line(std::to_string(i))));
        for (int i = 0; i < 3; i++) {
            comm_event_st *ev = evtPop(oneQueue);
            ASSERT_NE(nullptr, ev);
            EXPECT_EQ(std::to_string(i), text_of(ev));
            evtReleaseFree(ev);
        }
        EXPECT_EQ(0, oneQueue->count);
        EXPECT_EQ(nullptr, oneQueue->head);
        EXPECT_EQ(&oneQueue->head, oneQueue->tail);
    }
}

TEST_F(EvtTest, DrainMovesEverythingToTheFreeList)
{
    EXPECT_EQ(0, evtQueueDrain(oneQueue));
    for (int i = 0; i < 7; i++) ASSERT_EQ(0, evtSendTo(oneQueue, line("d")));
    int free_before = evtFreeCount();
    EXPECT_EQ(0, evtQueueDrain(oneQueue));
    EXPECT_EQ(0, oneQueue->count);
    EXPECT_EQ(free_before + 7, evtFreeCount());
    EXPECT_EQ(nullptr, evtPop(oneQueue));
    EXPECT_EQ(0, evtSendTo(oneQueue, line("again")));
    EXPECT_EQ(1, oneQueue->count);
}

TEST_F(EvtTest, CopyOfAReceivedLine)
{
    comm_event_st *src = evtGetFree();
    ASSERT_NE(nullptr, src);
    src->type = EVT_RX;
    src->source = 3;
    src->ports_written = 0x5;
    src->reserved = 77;
    ASSERT_EQ(0, evtBufReserve(&src->data, 100));
    ASSERT_EQ(128, src->data.cap);
    std::string text(80, 'n');
    ASSERT_EQ(0, evtBufAppend(&src->data, text.data(), text.size()));
    src->data.pos = 9;

    comm_event_st *c = evtCopy(src);
    ASSERT_NE(nullptr, c);
    EXPECT_NE(src, c);
    EXPECT_GE(c->data.cap, 128);
    EXPECT_EQ(80, c->data.len);
    EXPECT_EQ(0, memcmp(c->data.data, src->data.data, 81));  // the bytes and the NUL
    EXPECT_EQ(0, c->data.pos);
    EXPECT_EQ(src->type, c->type);
    EXPECT_EQ(3, c->source);
    EXPECT_EQ(0x5u, c->ports_written);
    EXPECT_EQ(0u, c->reserved);
    evtFree(c);

    // A payload-free event copies its header; an event without a buffer works too.
    comm_event_st st;
    memset(&st, 0, sizeof st);
    st.type = EVT_STATE;
    st.source = 2;
    c = evtCopy(&st);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(EVT_STATE, static_cast<int>(c->type));
    EXPECT_EQ(0, c->data.len);
    evtReleaseFree(c);
    evtReleaseFree(src);
}

TEST_F(EvtTest, RecycledRecordKeepsItsOldContents)
{
    comm_event_st *ev = line("$GPGLL,old", 4);
    ASSERT_NE(nullptr, ev);
    ev->type = EVT_RX | EVT_NOMUX;
    uint16_t cap = ev->data.cap;
    evtReleaseFree(ev);
    uint64_t allocs = evtAllocCount();
    // The free list hands out its oldest record: drain it until we get ours.
    comm_event_st *again = nullptr;
    std::vector<comm_event_st *> others;
    while ((again = evtGetFree()) != ev) others.push_back(again);
    EXPECT_EQ(allocs, evtAllocCount());  // nothing allocated
    EXPECT_EQ(static_cast<uint32_t>(EVT_RX | EVT_NOMUX), again->type);
    EXPECT_EQ(4, again->source);
    EXPECT_EQ("$GPGLL,old", text_of(again));
    EXPECT_EQ(cap, again->data.cap);
    for (auto *o : others) evtReleaseFree(o);
    evtReleaseFree(again);
}

TEST(EvtBuf, GrowthNeverWrapsThe16BitCapacity)
{
    struct {
        uint16_t len_before;  // bytes already held (buffer grown to fit them first)
        size_t add;
        int rc;
        uint16_t cap;
    } cases[] = {
        {0, 0, 0, 4},
        {0, 3, 0, 4},
        {0, 4, 0, 8},
        {3, 1, 0, 8},
        {0, 100, 0, 128},
        {40000, 20000, 0, 65535},  // doubling would give 65536: capped, not wrapped to 0
        {0, 65534, 0, 65535},      // the largest payload that fits
        {0, 65535, -9, 0},         // the payload and its NUL exceed 65535 bytes
        {40000, 25535, -9, 0},
    };
    for (auto &c : cases) {
        data_buf_st b = {nullptr, 0, 0, 0};
        std::vector<uint8_t> fill(c.len_before, 'a');
        if (c.len_before) {
            ASSERT_EQ(0, evtBufAppend(&b, fill.data(), fill.size()));
        }
        uint16_t cap_before = b.cap;
        uint8_t *data_before = b.data;
        std::vector<uint8_t> more(c.add, 'b');
        EXPECT_EQ(c.rc, evtBufAppend(&b, more.data(), more.size())) << c.len_before << "+" << c.add;
        if (c.rc == 0) {
            EXPECT_EQ(c.cap, b.cap) << c.len_before << "+" << c.add;
            EXPECT_EQ(c.len_before + c.add, b.len);
            EXPECT_EQ(0, b.data[b.len]);
        } else {
            EXPECT_EQ(cap_before, b.cap);  // unchanged on failure
            EXPECT_EQ(data_before, b.data);
            EXPECT_EQ(c.len_before, b.len);
        }
        evtBufFree(&b);
    }
    EXPECT_EQ(-1, evtBufAppend(nullptr, "x", 1));
}

TEST_F(EvtTest, AppendSetsTheSignal)
{
    // A set before the wait is consumed at once.
    EXPECT_EQ(0, evtSendTo(oneQueue, line("a")));
    EXPECT_EQ(0, thr_event_timedwait_ms(&oneQueue->signal, 1000));
    EXPECT_EQ(ETIMEDOUT, thr_event_timedwait_ms(&oneQueue->signal, 1));
    // A consumer asleep on the signal is woken by a producer thread.
    std::thread prod([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        evtSendTo(oneQueue, line("b"));
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, thr_event_timedwait_ms(&oneQueue->signal, vt_test::patience_ms()));  // woken, not timed out
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(vt_test::patience_ms()));
    prod.join();
    EXPECT_EQ(2, oneQueue->count);
}

TEST_F(EvtTest, ProducersAndOneConsumerLoseNothing)
{
    const int producers = 4, per = 5000;
    evtQueueSetMaxEvents(oneQueue, 100);
    std::vector<int> sent(producers, 0), dropped(producers, 0);
    std::vector<std::thread> th;
    for (int p = 0; p < producers; p++) {
        th.emplace_back([p, &sent, &dropped] {
            for (int i = 0; i < per; i++) {
                int rc = evtSendTo(oneQueue, line(std::to_string(i), p));
                (rc == 0 ? sent : dropped)[p]++;
            }
        });
    }
    std::vector<int> got(producers, 0), last(producers, -1);
    int total = 0;
    bool order_ok = true;
    auto deadline = vt_test::patience_end();
    for (;;) {
        comm_event_st *ev;
        while ((ev = evtPop(oneQueue)) != nullptr) {
            int n = std::stoi(text_of(ev));
            if (n <= last[ev->source]) order_ok = false;  // each producer's order kept
            last[ev->source] = n;
            got[ev->source]++;
            total++;
            evtReleaseFree(ev);
        }
        int done = 0;
        for (int p = 0; p < producers; p++) done += sent[p] + dropped[p];
        if (done == producers * per && oneQueue->count == 0) break;
        if (std::chrono::steady_clock::now() > deadline) break;
        thr_event_timedwait_ms(&oneQueue->signal, 50);
    }
    for (auto &t : th) t.join();
    while (comm_event_st *ev = evtPop(oneQueue)) {
        got[ev->source]++;
        evtReleaseFree(ev);
    }
    EXPECT_TRUE(order_ok);
    for (int p = 0; p < producers; p++) {
        EXPECT_EQ(per, sent[p] + dropped[p]);
        EXPECT_EQ(sent[p], got[p]) << "producer " << p;
    }
    EXPECT_LE(static_cast<uint64_t>(evtFreeCount()), evtAllocCount());
}

TEST_F(EvtTest, WakeUpsAreNeverLost)
{
    // Bursts of 1 to 3 records, each burst acknowledged by the consumer once
    // it has popped all of them: a lost wake-up would leave the consumer
    // asleep with records queued until its wait ran out.
    thr_event_st ack;
    ASSERT_EQ(0, thr_event_init(&ack));
    const int rounds = 20000;
    std::atomic<int> timeouts{0};
    std::thread consumer([&] {
        int got = 0, want = 0;
        for (int r = 0; r < rounds; r++) want += 1 + r % 3;
        int next_ack = 1;  // records of the first burst
        int burst = 0;
        while (got < want) {
            comm_event_st *ev;
            while ((ev = evtPop(oneQueue)) != nullptr) {
                got++;
                evtReleaseFree(ev);
            }
            if (got == next_ack) {
                burst++;
                next_ack += 1 + burst % 3;
                thr_event_set(&ack);
                continue;
            }
            if (thr_event_timedwait_ms(&oneQueue->signal, vt_test::patience_ms()) == ETIMEDOUT) {
                timeouts++;
                break;
            }
        }
    });
    for (int r = 0; r < rounds && timeouts == 0; r++) {
        for (int k = 0; k < 1 + r % 3; k++) evtSendTo(oneQueue, line("w"));
        if (thr_event_timedwait_ms(&ack, vt_test::patience_ms()) == ETIMEDOUT) {
            timeouts++;
            break;
        }
    }
    consumer.join();
    EXPECT_EQ(0, timeouts.load());
    thr_event_destroy(&ack);
}

TEST_F(EvtTest, PortQueueLifecycle)
{
    // A port's output queue: limit 200 by default; freeing it frees the
    // records it still holds instead of recycling them.
    evt_queue_st q;
    ASSERT_EQ(0, evtQueueInit(&q));
    ASSERT_EQ(0, evtQueueSetMaxEvents(&q, 200));
    int sent = 0, full = 0;
    for (int i = 0; i < 250; i++) (evtSendTo(&q, line("$GPGGA")) == 0 ? sent : full)++;
    EXPECT_EQ(200, sent);
    EXPECT_EQ(50, full);
    EXPECT_EQ(200, q.count);
    int free_before = evtFreeCount();
    EXPECT_EQ(0, evtQueueFree(&q));
    EXPECT_EQ(free_before, evtFreeCount());
    EXPECT_EQ(0, q.count);
    EXPECT_EQ(nullptr, q.head);
    EXPECT_EQ(-1, evtQueueFree(nullptr));
    EXPECT_EQ(-1, evtQueueInit(nullptr));
    EXPECT_EQ(-1, evtQueueSetMaxEvents(nullptr, 1));
}

namespace {

// A chain of received lines "prefix0", "prefix1", ...
comm_event_st *chain(const std::string &prefix, int n)
{
    comm_event_st *head = nullptr, **tail = &head;
    for (int i = 0; i < n; i++) {
        comm_event_st *ev = line(prefix + std::to_string(i));
        *tail = ev;
        tail = &ev->next;
    }
    *tail = nullptr;
    return head;
}

int wakes = 0;
void countWake(void *) { wakes++; }

} // namespace

// A batch behaves as one post per record would: appended oldest first up to
// the limit, the newest beyond it dropped and counted, the wake-up once.
// The wait for room counts the lines, not the port-state records among
// them: where the lines leave room (or there are none), it ends at once,
// however many states wait; it never sleeps until its deadline to find the
// room that was there.
TEST_F(EvtTest, WaitForRoomLooksPastThePortStates)
{
    struct Case {
        int lines, states;  // queued before the wait
        int n;              // records the wait asks room for
    } cases[] = {
        {9, 50, 1},    // one place left among the lines
        {5, 5, 5},     // as many states as lines: the lines' room is what counts
        {0, 30, 25},   // states only: as an empty queue, any batch fits
        {3, 40, 7},    // the last seven places
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, " + std::to_string(c.states) + " states, room for " +
                     std::to_string(c.n));
        ASSERT_EQ(0, evtQueueSetMaxEvents(oneQueue, 10));
        for (int i = 0; i < c.states; i++) ASSERT_EQ(0, evtSendTo(oneQueue, record(EVT_STATE, i)));
        for (int i = 0; i < c.lines; i++) ASSERT_EQ(0, evtSendTo(oneQueue, line("l")));
        std::atomic<bool> done{false};
        std::atomic<int> rc{1};
        std::thread producer([&] {
            rc = evtWaitRoom(oneQueue, c.n, vt_test::patience_ms());
            done = true;
        });
        // It ends, or it sleeps in the wait: either shows at once.
        auto end = vt_test::patience_end();
        while (!done.load() && __atomic_load_n(&oneQueue->room_waiters, __ATOMIC_ACQUIRE) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        EXPECT_TRUE(done.load()) << "the wait slept although the lines left room";
        // a wait that slept ends once the queue is empty
        if (!done.load()) evtReleaseList(evtPopAll(oneQueue, nullptr));
        producer.join();
        EXPECT_EQ(0, rc.load());
        evtReleaseList(evtPopAll(oneQueue, nullptr));
    }
    // Where the lines leave no room, the states change nothing: it waits.
    for (int i = 0; i < 20; i++) ASSERT_EQ(0, evtSendTo(oneQueue, record(EVT_STATE, i)));
    for (int i = 0; i < 10; i++) ASSERT_EQ(0, evtSendTo(oneQueue, line("l")));
    EXPECT_EQ(-10, evtWaitRoom(oneQueue, 1, 1));
    evtReleaseList(evtPopAll(oneQueue, nullptr));
}

TEST_F(EvtTest, ListPostIsOnePostPerRecordUnderOneLock)
{
    struct Case {
        int limit, queued, batch, appended;
    } cases[] = {
        {0, 0, 300, 300},     // no limit
        {1000, 0, 300, 300},  // fits
        {1000, 900, 300, 100},  // crosses the limit: its newest 200 go
        {1000, 1000, 5, 0},   // full: all go
        {10, 3, 0, 0},        // empty chain
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " queued " << c.queued << " batch " << c.batch);
        evtQueueDrain(oneQueue);
        evtQueueSetMaxEvents(oneQueue, c.limit);
        for (int i = 0; i < c.queued; i++) ASSERT_EQ(0, evtSendTo(oneQueue, line("old")));
        uint64_t dropped = oneQueue->dropped;
        wakes = 0;
        evtQueueSetWake(oneQueue, countWake, nullptr);
        EXPECT_EQ(c.appended, evtSendList(oneQueue, chain("b", c.batch)));
        evtQueueSetWake(oneQueue, nullptr, nullptr);
        EXPECT_EQ(uint64_t(c.batch - c.appended), oneQueue->dropped - dropped);
        EXPECT_EQ(c.queued == 0 && c.appended > 0 ? 1 : 0, wakes);
        int n = -1;
        comm_event_st *all = evtPopAll(oneQueue, &n);
        EXPECT_EQ(c.queued + c.appended, n);
        EXPECT_EQ(0, oneQueue->count);
        EXPECT_EQ(nullptr, evtPop(oneQueue));
        int k = 0;
        for (comm_event_st *ev = all; ev; ev = ev->next, k++)
            EXPECT_EQ(k < c.queued ? "old" : "b" + std::to_string(k - c.queued), text_of(ev));
        EXPECT_EQ(n, k);
        int free_before = evtFreeCount();
        evtReleaseList(all);
        EXPECT_EQ(free_before + n, evtFreeCount());
    }
    // The queue still works as a queue afterwards.
    EXPECT_EQ(0, evtSendTo(oneQueue, line("after")));
    comm_event_st *ev = evtPop(oneQueue);
    ASSERT_NE(nullptr, ev);
    EXPECT_EQ("after", text_of(ev));
    evtReleaseFree(ev);
    EXPECT_EQ(-1, evtSendList(nullptr, chain("x", 2)));
}

TEST_F(EvtTest, TakeFreeHandsOutAtMostWhatTheFreeListHas)
{
    evtReleaseList(chain("f", 10));
    int have = evtFreeCount();
    ASSERT_GE(have, 10);
    comm_event_st *got = nullptr;
    EXPECT_EQ(4, evtTakeFree(4, &got));
    EXPECT_EQ(have - 4, evtFreeCount());
    int n = 0;
    for (comm_event_st *ev = got; ev; ev = ev->next) n++;
    EXPECT_EQ(4, n);
    evtReleaseList(got);
    EXPECT_EQ(have, evtTakeFree(have + 50, &got));
    EXPECT_EQ(0, evtFreeCount());
    evtReleaseList(got);
    EXPECT_EQ(0, evtTakeFree(0, &got));
    EXPECT_EQ(nullptr, got);
}

// A producer waiting for room is woken when the consumer takes records out,
// not by the end of its wait.
TEST_F(EvtTest, WaitForRoomEndsWhenTheConsumerTakesRecords)
{
    evtQueueSetMaxEvents(oneQueue, 100);
    EXPECT_EQ(0, evtWaitRoom(oneQueue, 500, 0));  // an empty queue takes any batch
    for (int i = 0; i < 90; i++) evtSendTo(oneQueue, line("q"));
    EXPECT_EQ(0, evtWaitRoom(oneQueue, 10, 0));
    EXPECT_EQ(-10, evtWaitRoom(oneQueue, 11, 1));
    for (int round = 0; round < 2; round++) {
        std::atomic<int> rc{1};
        std::thread producer([&] { rc = evtWaitRoom(oneQueue, 50, vt_test::patience_ms()); });
        while (__atomic_load_n(&oneQueue->room_waiters, __ATOMIC_ACQUIRE) == 0) std::this_thread::yield();
        auto t0 = std::chrono::steady_clock::now();
        if (round == 0) {
            evtReleaseList(evtPopAll(oneQueue, nullptr));
        } else {
            // one record at a time: still not enough room until the 40th
            for (int i = 0; i < 40; i++) evtReleaseFree(evtPop(oneQueue));
        }
        producer.join();
        EXPECT_EQ(0, rc.load());
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(vt_test::patience_ms()));
        for (int i = oneQueue->count; i < 90; i++) evtSendTo(oneQueue, line("q"));
    }
    // A queue freed while producers wait for room ends their waits: each is
    // told the queue is gone, and the free returns only once none of them
    // still uses the queue's lock, so that its memory can go at once.
    std::atomic<int> rc[2]{{1}, {1}};
    auto q = std::make_unique<evt_queue_st>();
    ASSERT_EQ(0, evtQueueInit(q.get()));
    evtQueueSetMaxEvents(q.get(), 1);
    evtSendTo(q.get(), line("x"));
    std::thread producers[2];
    for (int i = 0; i < 2; i++)
        producers[i] = std::thread([&, i, qp = q.get()] { rc[i] = evtWaitRoom(qp, 1, vt_test::patience_ms()); });
    while (__atomic_load_n(&q->room_waiters, __ATOMIC_ACQUIRE) < 2) std::this_thread::yield();
    evtQueueFree(q.get());
    q.reset();
    for (auto &p : producers) p.join();
    EXPECT_EQ(-12, rc[0].load());
    EXPECT_EQ(-12, rc[1].load());
}
