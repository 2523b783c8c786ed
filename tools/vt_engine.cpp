// vt_engine: the NMEA engine without any window. It loads the CNmea element of
// a configuration file (or the built-in default configuration), starts the
// dispatcher and the ports, and drives the engine with a 200 ms tick until
// SIGINT or SIGTERM, for a number of seconds, or until replayed files are
// through. It never reads or writes the user's own configuration or odometer
// file; it saves only with --save.
//
// Exit status: 0; 2 for bad arguments or a configuration that cannot be read
// or has no CNmea element (nothing starts); 1 when the configuration's ports
// could not be loaded (the engine runs all the same, without them), a replay
// lost or could not read anything, or the save failed.
//
//   vt_engine [--config FILE] [--seconds N] [--save FILE] [--dump] [--each]
//             [--replay FILE...]
//
// For tests: with VT_ENGINE_TEST_NO_THREAD=replay in the environment the
// replay's thread cannot be made (as at the user's thread limit).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gps/ais.h"
#include "gps/ais_cpa.h"
#include "gps/cevent.h"
#include "gps/cport.h"
#include "gps/cportmgr.h"
#include "gps/engine_json.h"
#include "gps/errlog.h"
#include "gps/nmea_conf.h"
#include "gps/nmea_config.h"
#include "gps/nmead.h"
#include "gps/shipcom.h"
#include "gps/uictl.h"
#include "util/futil.h"
#include "util/netutil.h"
#include "util/rc_err.h"
#include "util/rc_log.h"
#include "util/rc_thread.h"
#include "util/xmlutil.h"

namespace {

struct Options {
    const char *config = nullptr;
    const char *save = nullptr;
    double seconds = -1;
    bool dump = false;
    bool each = false;
    std::vector<const char *> replay;
};

std::atomic<int> g_signal{0};

// The engine's records live for the whole process: a thread that does not
// end keeps using them until exit.
nmea_conf_st g_conf;
comm_mgr_st g_mgr;
ship_st g_ship;
ais_mgr_st g_ais;
nmea_conf_st *g_self = &g_conf;

// Replay accounting: frames handed to the central queue, and those the
// dispatcher has seen.
std::atomic<int> g_replay_source{-100};
std::atomic<uint64_t> g_posted{0};
std::atomic<uint64_t> g_seen{0};
bool g_each = false;

int onEngineEvent(comm_event_st *ev) {
    if ((ev->type & EVT_RX) && ev->source == g_replay_source.load(std::memory_order_relaxed)) {
        if (g_each) {
            std::string out;
            engineJson(g_conf.ship, g_conf.ais, out);
            out += '\n';
            fwrite(out.data(), 1, out.size(), stdout);
        }
        g_seen.fetch_add(1, std::memory_order_release);
    } else if (g_each && (ev->type & EVT_RX)) {
        std::string out;
        engineJson(g_conf.ship, g_conf.ais, out);
        out += '\n';
        fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
}

void usage(FILE *f) {
    fprintf(f,
            "usage: vt_engine [--config FILE] [--seconds N] [--save FILE] [--dump] [--each]\n"
            "                 [--replay FILE...]\n"
            "  --config FILE   configuration (CVantrel root or a bare CNmea element);\n"
            "                  the built-in default configuration without it\n"
            "  --seconds N     stop after N seconds\n"
            "  --save FILE     write the whole configuration to FILE on exit\n"
            "  --replay FILE.. feed the files through the engine's framing, then stop\n"
            "  --dump          print the ship record and AIS targets as JSON on exit\n"
            "  --each          print that JSON after every input line or frame\n"
            "exit status: 0; 1 when the configuration's ports could not be loaded, a replay\n"
            "lost lines or the save failed; 2 for bad arguments or an unusable configuration\n");
}

bool parseArgs(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto need = [&](const char *what) -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "vt_engine: %s needs %s\n", a.c_str(), what);
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--config") {
            if (!(o->config = need("a file"))) return false;
        } else if (a == "--save") {
            if (!(o->save = need("a file"))) return false;
        } else if (a == "--seconds") {
            const char *v = need("a number");
            if (!v) return false;
            char *end = nullptr;
            o->seconds = strtod(v, &end);
            if (end == v || *end || !(o->seconds >= 0) || o->seconds > 1e9) {
                fprintf(stderr, "vt_engine: --seconds: not a number of seconds: %s\n", v);
                return false;
            }
        } else if (a == "--dump") {
            o->dump = true;
        } else if (a == "--each") {
            o->each = true;
        } else if (a == "--replay") {
            while (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0) o->replay.push_back(argv[++i]);
            if (o->replay.empty()) {
                fprintf(stderr, "vt_engine: --replay needs at least one file\n");
                return false;
            }
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            exit(0);
        } else {
            fprintf(stderr, "vt_engine: unknown option %s\n", a.c_str());
            usage(stderr);
            return false;
        }
    }
    return true;
}

bool readFile(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The replay hands its lines to the central queue in batches, each once
// there is room for it, so that nothing replayed is lost. The tick and the
// running ports post to the same queue: the replay leaves them a margin
// below the queue's limit.
struct ReplayFeed {
    port_batch_st batch;
    bool stopped = false;
};

const int kReplayBatch = 128;   // lines per post (below PORT_BATCH_MAX)
const int kReplayMargin = 64;   // room left to the other producers

void replayFlush(ReplayFeed *f) {
    int n = f->batch.count;
    if (n == 0) return;
    for (;;) {
        if (g_signal.load()) {
            f->stopped = true;
            break;
        }
        // The dispatcher wakes the wait whenever it takes records out.
        int rc = evtWaitRoom(oneQueue, n + kReplayMargin, 100);
        if (rc == 0) break;
        if (rc != RC_EFULL) {
            f->stopped = true;
            break;
        }
    }
    comm_event_st *chain = portBatchTake(&f->batch);
    if (f->stopped) {
        evtReleaseList(chain);  // nothing more is posted
        return;
    }
    // Counted as handed over: a line the queue still refused shows as lost.
    g_posted.fetch_add((uint64_t)n, std::memory_order_release);
    evtSendList(oneQueue, chain);
}

int replaySink(void *ctx, comm_port_st *port, const uint8_t *bytes, int n) {
    auto *f = static_cast<ReplayFeed *>(ctx);
    if (f->stopped) return RC_EINVAL;
    int rc = portPostSink(&f->batch, port, bytes, n);
    if (f->batch.count >= kReplayBatch) replayFlush(f);
    return rc;
}

// A last line that the end of its file completed (EVT_CUT).
int replayCutSink(void *ctx, comm_port_st *port, const uint8_t *bytes, int n) {
    auto *f = static_cast<ReplayFeed *>(ctx);
    if (f->stopped) return RC_EINVAL;
    return portPostCutSink(&f->batch, port, bytes, n);
}

struct ReplayResult {
    uint64_t frames = 0;
    bool ok = true;
};

// Feeds every file through the framing of an input file port (Actisense
// framing when the file begins with DLE STX, line framing otherwise). The
// files are read in chunks, so memory stays the same whatever their size.
void replayFiles(const std::vector<const char *> &files, comm_port_st *port, ReplayResult *res) {
    const size_t kChunk = 64 * 1024;
    std::vector<uint8_t> buf(kChunk);
    ReplayFeed feed;
    portBatchInit(&feed.batch);
    for (const char *path : files) {
        if (feed.stopped) break;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "vt_engine: cannot read %s: %s\n", path, strerror(errno));
            res->ok = false;
            continue;
        }
        data_buf_st rx{};
        bool first = true, actisense = false, failed = false;
        for (;;) {
            if (g_signal.load() || feed.stopped) break;
            ssize_t got = read(fd, buf.data(), kChunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                fprintf(stderr, "vt_engine: cannot read %s: %s\n", path, strerror(errno));
                res->ok = false;
                failed = true;
                break;
            }
            if (got == 0) break;
            if (first) {
                first = false;
                actisense = got >= 2 && buf[0] == 0x10 && buf[1] == 0x02;
                // The dispatcher reads the port's flags while this runs:
                // changed atomically, as the port's own detection does.
                if (actisense) __atomic_fetch_or(&port->flags, (uint32_t)CPORT_F_ACTISENSE, __ATOMIC_RELEASE);
                else __atomic_fetch_and(&port->flags, ~(uint32_t)CPORT_F_ACTISENSE, __ATOMIC_RELEASE);
            }
            int rc = actisense ? portFrameActisense(port, &rx, buf.data(), (int)got, -1, replaySink, &feed)
                               : portFrameLines(port, &rx, buf.data(), (int)got, -1, replaySink, &feed);
            if (rc < 0) {
                fprintf(stderr, "vt_engine: framing of %s failed (%d)\n", path, rc);
                res->ok = false;
                failed = true;
                break;
            }
        }
        close(fd);
        // A last line without its LF ends with the file, as in an input file
        // port: it is marked as completed by the framing.
        if (!failed && !actisense && !g_signal.load() && !feed.stopped) portFrameTail(port, &rx, replayCutSink, &feed);
        replayFlush(&feed);
        portRxFree(&rx);
    }
    replayFlush(&feed);
    portBatchPost(&feed.batch);  // hands back the unused records
    res->frames = g_posted.load();
}

// The replay's thread: feeds the files, then says it is through.
struct ReplayRun {
    const std::vector<const char *> *files;
    comm_port_st *port;
    ReplayResult *res;
    std::atomic<bool> *fed;
};

void *replayThread(void *arg) {
    auto *run = static_cast<ReplayRun *>(arg);
    replayFiles(*run->files, run->port, run->res);
    run->fed->store(true, std::memory_order_release);
    return nullptr;
}

// The test hook of the header: thread creation fails for the replay alone.
void installTestHooks() {
    const char *no_thread = getenv("VT_ENGINE_TEST_NO_THREAD");
    if (!no_thread || strcmp(no_thread, "replay") != 0) return;
    thr_set_create([](pthread_t *thr, thr_fun_t fun, void *arg) {
        return fun == replayThread ? EAGAIN : pthread_create(thr, nullptr, fun, arg);
    });
}

// Replaces the CNmea element of the loaded document (or builds a CVantrel
// around a bare one) and writes the whole file, through a temporary file
// that replaces the old one only when everything was written. *sys_err gets
// the errno of a failed system call (0 for another failure).
int saveConfig(const char *path, mxml_node_t *top, int *sys_err) {
    *sys_err = 0;
    mxml_node_t *root = top ? vt::mxmlFindElementOrSelf(top, "CVantrel") : nullptr;
    mxml_node_t *doc = nullptr;
    if (!root) {
        doc = mxmlNewElement(MXML_NO_PARENT, "CVantrel");
        if (!doc) return RC_ENOMEM;
        root = doc;
    }
    mxml_node_t *old = vt::mxmlFindElementOrSelf(root, "CNmea");
    mxml_node_t *cnmea = mxmlNewElement(MXML_NO_PARENT, "CNmea");
    if (!cnmea) {
        if (doc) mxmlDelete(doc);
        return RC_ENOMEM;
    }
    int rc = nmeaSaveConfig(cnmea, &g_mgr, &g_conf);
    if (rc != 0) {
        mxmlDelete(cnmea);
        if (doc) mxmlDelete(doc);
        return rc;
    }
    if (old) {
        mxmlAdd(mxmlGetParent(old), MXML_ADD_AFTER, old, cnmea);
        mxmlDelete(old);
    } else {
        mxmlAdd(root, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, cnmea);
    }
    rc = vt::mxmlSaveFileReplace(root, path, 3, sys_err);
    if (doc) mxmlDelete(doc);
    return rc;
}

// Before a save to path: the temporary files of saves to it that ended with
// their process (killed, crashed) are removed, never those of a process that
// runs. When the configuration's ports could not be loaded, the saved file
// will not have them: a file already at path is first kept beside it (as
// the application keeps a configuration it cannot load), and the save is
// refused when that cannot be done. false when the save must not be made.
bool prepareSave(const char *path, const char *conf_name, bool ports_lost) {
    int removed = misc_replace_leftovers_remove(path);
    if (removed > 0)
        fprintf(stderr, "vt_engine: removed %d temporary file%s that saves to %s cut short left\n", removed,
                removed == 1 ? "" : "s", path);
    if (!ports_lost) return true;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "vt_engine: %s is saved without the ports of %s that could not be loaded\n", path, conf_name);
        return true;
    }
    char *kept = nullptr, *file = nullptr;
    int err = misc_keep_beside(path, ".bad", nullptr, &kept, &file);
    if (err == 0)
        fprintf(stderr, "vt_engine: %s kept as %s before it is written over without the ports of %s that could "
                "not be loaded\n", file ? file : path, kept ? kept : "a copy", conf_name);
    else
        fprintf(stderr, "vt_engine: the configuration is not saved: %s cannot be kept aside (%s), and the "
                "ports of %s that could not be loaded would be lost from it\n", file ? file : path, strerror(err),
                conf_name);
    free(kept);
    free(file);
    return err == 0;
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parseArgs(argc, argv, &opt)) return 2;
    installTestHooks();
    g_each = opt.each;
    setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

    // The configuration text first: a bad file ends the tool before anything starts.
    std::string text;
    if (opt.config) {
        if (!readFile(opt.config, &text)) {
            fprintf(stderr, "vt_engine: cannot read the configuration %s: %s\n", opt.config, strerror(errno));
            return 2;
        }
    } else {
        text = vtDefaultConfigText;
    }
    mxml_node_t *top = vt::mxmlLoadStringTop(text.c_str());
    mxml_node_t *cnmea = top ? vt::mxmlFindElementOrSelf(top, "CNmea") : nullptr;
    if (!cnmea) {
        fprintf(stderr, "vt_engine: %s: %s\n", opt.config ? opt.config : "default configuration",
                top ? "no CNmea element" : "not an XML document");
        if (top) mxmlDelete(top);
        return 2;
    }

    // SIGINT and SIGTERM are taken by the main loop's wait: blocked here,
    // before any thread exists, so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    net_init();
    nmeaInit(&g_mgr, &g_conf);
    shipInit(&g_ship, &g_conf);
    aisMgrInit(&g_ais, &g_conf);
    g_conf.ship = &g_ship;
    g_conf.ais = &g_ais;
    nmeaConfStartupDefaults(&g_conf);
    nmeaSetCallbacks(&g_conf, onEngineEvent, nullptr);

    errLogInstall("vt_engine", RC_LOG_ERR);
    // Ports that cannot be loaded one by one are said and kept by the port
    // manager; a CPortManager that cannot be loaded at all leaves the run
    // without the file's ports: said here, with the file, and in the status.
    const char *conf_name = opt.config ? opt.config : "the default configuration";
    int rc = nmeaLoadConfig(cnmea, &g_mgr, &g_conf);
    const bool ports_lost = rc != 0;
    if (ports_lost)
        fprintf(stderr, "vt_engine: %s: %s; the engine runs without the file's ports and ends with status 1\n", conf_name,
                nmeaLoadConfigProblem(cnmea, rc).c_str());
    shipUpdateConf(&g_ship, &g_conf);
    commMgrSHCOMDefault(&g_mgr, &g_conf);

    // The replay's input file port: a slot of its own that the engine never starts.
    comm_port_st *replay_port = nullptr;
    if (!opt.replay.empty()) {
        replay_port = static_cast<comm_port_st *>(calloc(1, sizeof(comm_port_st)));
        replay_port->path = strdup(opt.replay[0]);
        replay_port->name = strdup("Replay");
        replay_port->flags = CPORT_T_FILE | CPORT_F_IN | CPORT_F_STARTOFF;
        replay_port->sock = -1;
        int slot = commMgrAddPort(&g_mgr, replay_port) == 0 ? replay_port->index : -1;
        if (slot < 0) {
            fprintf(stderr, "vt_engine: cannot set up the replay port\n");
            return 1;
        }
        g_replay_source.store(slot);
        nmeaFlagsSet(&g_conf, NMEA_CONF_FORWARD_LINES, 1);
    } else if (opt.each) {
        nmeaFlagsSet(&g_conf, NMEA_CONF_FORWARD_LINES, 1);
    }

    // The tick starts before the dispatcher, as in the application.
    nmeaOnTimer(&g_conf);
    pthread_t disp;
    if (nmeaStart(&disp, &g_self) != 0) {
        fprintf(stderr, "vt_engine: cannot start the dispatcher\n");
        return 1;
    }

    ReplayResult rr;
    pthread_t feeder{};
    bool feeding = false;
    std::atomic<bool> fed{false};
    ReplayRun replay_run{&opt.replay, replay_port, &rr, &fed};
    if (replay_port) {
        int made = thr_create(&feeder, replayThread, &replay_run);
        if (made == 0) {
            feeding = true;
        } else {
            // No thread to feed the replay: the run ends at once, failed,
            // and the engine still stops and saves as it would.
            fprintf(stderr, "vt_engine: cannot start the replay (%s): nothing is replayed\n", strerror(made));
            rr.ok = false;
            fed.store(true, std::memory_order_release);
        }
    }

    auto start = std::chrono::steady_clock::now();
    auto next = start;
    unsigned tick = 0;
    auto idle_since = start;
    uint64_t seen_before = 0;
    std::vector<err_port_seen_st> port_states;
    for (;;) {
        if (g_signal.load()) break;
        auto now = std::chrono::steady_clock::now();
        if (opt.seconds >= 0 && now - start >= std::chrono::duration<double>(opt.seconds)) break;
        if (fed.load(std::memory_order_acquire)) {
            if (g_seen.load(std::memory_order_acquire) >= g_posted.load()) break;
            // Something was lost after all: stop once the queue has stayed
            // empty and the dispatcher has seen nothing new for a second (it
            // takes the queue's records all at once, then works through them).
            pthread_mutex_lock(&oneQueue->lock);
            bool empty = oneQueue->count == 0;
            pthread_mutex_unlock(&oneQueue->lock);
            uint64_t seen = g_seen.load(std::memory_order_acquire);
            if (!empty || seen != seen_before) idle_since = now;
            else if (now - idle_since > std::chrono::seconds(1)) break;
            seen_before = seen;
        }
        if (now >= next) {
            nmeaOnTimer(&g_conf);
            if (++tick % 5 == 0) aisOnTimer(&g_conf, &g_ship, &g_ais);
            errLogFailedPorts(&g_mgr, port_states);
            next += std::chrono::milliseconds(200);
            if (next < now) next = now + std::chrono::milliseconds(200);
        }
        // Sleep until the next tick, the end of the run or a stop signal;
        // while replaying, look again every 2 ms.
        auto wake = next;
        if (opt.seconds >= 0) {
            auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(opt.seconds));
            if (end < wake) wake = end;
        }
        if (replay_port && now + std::chrono::milliseconds(2) < wake) wake = now + std::chrono::milliseconds(2);
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - std::chrono::steady_clock::now()).count();
        if (ns < 0) ns = 0;
        timespec ts{(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
        int sig = sigtimedwait(&stop_signals, nullptr, &ts);
        if (sig > 0) g_signal.store(sig);
    }
    if (feeding) thr_destroy(&feeder);
    errLogFailedPorts(&g_mgr, port_states);

    int status = ports_lost ? 1 : 0;
    const uint64_t posted = g_posted.load(), seen = g_seen.load();
    if (replay_port) {
        if (!rr.ok || posted != seen) status = 1;
        // The replay port is no port of the configuration.
        commMgrDeletePort(&g_mgr, g_replay_source.load());
    }
    // The engine stops before the save: its running ports may hold every
    // descriptor the process may have, and the save needs some. The
    // dispatcher stops the ports as it ends (each within the port stop wait).
    nmeaRequestExit(&g_conf, 1);
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += COMM_PORT_STOP_WAIT + 2;
    if (pthread_timedjoin_np(disp, nullptr, &until) != 0) {
        fprintf(stderr, "vt_engine: the engine's ports did not all stop in time\n");
        nmeaSetCleanupWait(1);  // waited already: cleanup keeps the records at once
    }
    if (opt.save && prepareSave(opt.save, conf_name, ports_lost)) {
        int sys_err = 0;
        int src = saveConfig(opt.save, top, &sys_err);
        if (src != 0) {
            std::string why = sys_err ? strerror(sys_err)
                              : src == RC_ENOMEM ? "out of memory"
                                                 : "the engine's settings could not be written (" + std::to_string(src) + ")";
            fprintf(stderr, "vt_engine: cannot save the configuration to %s: %s\n", opt.save, why.c_str());
            status = 1;
        }
    } else if (opt.save) {
        status = 1;
    }
    nmeaSetCallbacks(&g_conf, nullptr, nullptr);
    // Lines the engine could not take, copies an output port could not, and
    // lines clients of TCP servers did not take, up to the end of the stop
    // (the ports are named before their records go): in the summary of every
    // run that lost any, and of every replay.
    nmeaWaitEnded();
    bool lost = false;
    std::string losses = nmeaLossSummary(&g_mgr, &lost);
    nmeaCleanup(&g_mgr, &g_conf);
    if (replay_port)
        fprintf(stderr, "vt_engine: replayed %llu lines and frames, %llu dispatched, %s\n",
                (unsigned long long)posted, (unsigned long long)seen, losses.c_str());
    else if (lost)
        fprintf(stderr, "vt_engine: %s\n", losses.c_str());
    bool ended = nmeaDispatcherEnded();
    if (opt.dump) {
        std::string out;
        engineJson(&g_ship, &g_ais, out);
        out += '\n';
        fwrite(out.data(), 1, out.size(), stdout);
    }
    fflush(stdout);
    if (ended) {
        aisMgrFree(&g_ais);
        shipFree(&g_ship);
    }
    if (top) mxmlDelete(top);
    return status;
}
