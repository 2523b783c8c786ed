// The whole engine path as the headless tool runs it: `vt_engine --replay FILE`
// with a configuration without ports, on generated files of 1,000,000
// messages (mixed NMEA 0183, AIS from 10,000 and 50,000 vessels, NMEA 2000 as
// Actisense binary and as $PCDIN), and on a 1 GB file for the peak memory.
//
// Counters: per_s (median of the runs' lines or frames per second of
// wall time, start-up included), peak_rss_mb (the child's maximum resident set), file_mb.
// The files are generated once into $TMPDIR/vt_bench_replay and kept.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <algorithm>

#include "replay_gen.h"

namespace {

std::string dataDir()
{
    const char *t = getenv("TMPDIR");
    std::string d = std::string(t && *t ? t : "/tmp") + "/vt_bench_replay";
    mkdir(d.c_str(), 0755);
    return d;
}

bool exists(const std::string &p, off_t *size = nullptr)
{
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    if (size) *size = st.st_size;
    return true;
}

// A generated file (made on first use); its units are kept beside it.
std::string ensureFile(const char *name, vt_gen::Kind kind, uint64_t count, uint32_t vessels, uint64_t max_bytes,
                       long long *units)
{
    std::string path = dataDir() + "/" + name;
    std::string meta = path + ".units";
    if (exists(path) && exists(meta)) {
        FILE *f = fopen(meta.c_str(), "r");
        long long u = -1;
        if (f && fscanf(f, "%lld", &u) == 1 && u > 0) {
            fclose(f);
            *units = u;
            return path;
        }
        if (f) fclose(f);
    }
    *units = vt_gen::writeFile(path + ".tmp", kind, count, vessels, max_bytes);
    if (*units <= 0 || rename((path + ".tmp").c_str(), path.c_str()) != 0) return std::string();
    FILE *f = fopen(meta.c_str(), "w");
    if (f) {
        fprintf(f, "%lld\n", *units);
        fclose(f);
    }
    return path;
}

std::string noPortsConfig()
{
    std::string p = dataDir() + "/noports.xml";
    FILE *f = fopen(p.c_str(), "w");
    if (f) {
        fputs("<CNmea><CPortManager ver=\"0\"></CPortManager></CNmea>\n", f);
        fclose(f);
    }
    return p;
}

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double peak_rss_mb = 0;
};

// Runs the tool on one file; its output goes nowhere.
RunResult replay(const std::string &file)
{
    RunResult r;
    std::string conf = noPortsConfig();
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(VT_ENGINE, VT_ENGINE, "--config", conf.c_str(), "--replay", file.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peak_rss_mb = ru.ru_maxrss / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void runCase(benchmark::State &state, const char *name, vt_gen::Kind kind, uint64_t count, uint32_t vessels,
             uint64_t max_bytes = 0)
{
    long long units = 0;
    std::string path = ensureFile(name, kind, count, vessels, max_bytes, &units);
    if (path.empty()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    off_t size = 0;
    exists(path, &size);
    std::vector<double> rates;
    double rss = 0;
    for (auto _ : state) {
        RunResult r = replay(path);
        if (!r.ok) {
            state.SkipWithError("vt_engine failed (lines lost or the file unreadable)");
            return;
        }
        state.SetIterationTime(r.seconds);
        rates.push_back(units / r.seconds);
        if (r.peak_rss_mb > rss) rss = r.peak_rss_mb;
    }
    std::sort(rates.begin(), rates.end());
    state.counters["per_s"] = rates.empty() ? 0 : rates[rates.size() / 2];
    state.counters["peak_rss_mb"] = rss;
    state.counters["file_mb"] = size / 1048576.0;
    state.counters["units"] = (double)units;
}

void BM_ReplayMixed0183(benchmark::State &s) { runCase(s, "mixed0183.nmea", vt_gen::Kind::Mixed0183, 1000000, 0); }
void BM_ReplayAis10k(benchmark::State &s) { runCase(s, "ais10k.nmea", vt_gen::Kind::Ais, 1000000, 10000); }
void BM_ReplayAis50k(benchmark::State &s) { runCase(s, "ais50k.nmea", vt_gen::Kind::Ais, 1000000, 50000); }
void BM_ReplayActisense(benchmark::State &s) { runCase(s, "n2k.actisense", vt_gen::Kind::Actisense, 1000000, 0); }
void BM_ReplayPcdin(benchmark::State &s) { runCase(s, "n2k.pcdin", vt_gen::Kind::Pcdin, 1000000, 0); }
// Memory stays flat however big the file: 1 GB of the mixed stream.
void BM_ReplayOneGigabyte(benchmark::State &s)
{
    runCase(s, "mixed0183_1g.nmea", vt_gen::Kind::Mixed0183, UINT64_MAX, 0, 1ull << 30);
}

#define REPLAY_CASE(fn, n) BENCHMARK(fn)->Iterations(n)->UseManualTime()->Unit(benchmark::kMillisecond)
REPLAY_CASE(BM_ReplayMixed0183, 5);
REPLAY_CASE(BM_ReplayAis10k, 5);
REPLAY_CASE(BM_ReplayAis50k, 5);
REPLAY_CASE(BM_ReplayActisense, 5);
REPLAY_CASE(BM_ReplayPcdin, 5);
REPLAY_CASE(BM_ReplayOneGigabyte, 1);

} // namespace

BENCHMARK_MAIN();
