// The sound layer: WAV reading, playback on the worker thread over ALSA, and
// silence (with one log line) when the device cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "comm/vtsound.h"
#include "tests/comm/comm_test_util.h"
#include "tests/gps/port_test_util.h"
#include "tests/support/temp_path.h"
#include "util/rc_log.h"
#include "util/rc_thread.h"

namespace {

void put16(std::vector<uint8_t> &v, uint32_t x) { v.push_back(x & 0xFF); v.push_back((x >> 8) & 0xFF); }
void put32(std::vector<uint8_t> &v, uint32_t x) { put16(v, x & 0xFFFF); put16(v, x >> 16); }
void tag(std::vector<uint8_t> &v, const char *t) { v.insert(v.end(), t, t + 4); }

struct WavSpec {
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t samples = 800;
    bool extra_chunk = false;   // an odd-sized chunk before "fmt "
    bool data_first = false;
    int32_t data_size_adjust = 0;
};

std::vector<uint8_t> makeWav(const WavSpec &s)
{
    std::vector<uint8_t> fmt, data, out;
    put16(fmt, s.format);
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    put32(fmt, s.rate * s.channels * s.bits / 8);
    put16(fmt, s.channels * s.bits / 8);
    put16(fmt, s.bits);
    if (s.format == 0xFFFE) {
        put16(fmt, 22);
        put16(fmt, s.bits);
        put32(fmt, 0);
        put16(fmt, 1);  // PCM sub-format
        for (int i = 0; i < 14; i++) fmt.push_back(0);
    }
    for (uint32_t i = 0; i < s.samples * s.channels; i++) {
        if (s.bits == 8) data.push_back(128 + (i % 16));
        else put16(data, (i * 1000) & 0xFFFF);
    }
    tag(out, "RIFF");
    put32(out, 0);
    tag(out, "WAVE");
    if (s.extra_chunk) {
        tag(out, "LIST");
        put32(out, 3);
        out.insert(out.end(), {'a', 'b', 'c', 0});
    }
    auto chunk = [&](const char *t, const std::vector<uint8_t> &b, int32_t adj) {
        tag(out, t);
        put32(out, (uint32_t)((int32_t)b.size() + adj));
        out.insert(out.end(), b.begin(), b.end());
    };
    if (s.data_first) chunk("data", data, s.data_size_adjust);
    chunk("fmt ", fmt, 0);
    if (!s.data_first) chunk("data", data, s.data_size_adjust);
    out[4] = (out.size() - 8) & 0xFF;
    out[5] = ((out.size() - 8) >> 8) & 0xFF;
    out[6] = ((out.size() - 8) >> 16) & 0xFF;
    return out;
}

std::string writeTemp(const std::vector<uint8_t> &bytes)
{
    std::string path;
    int fd = vt_test::make_temp_file("vt_sound_", &path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ((ssize_t)bytes.size(), write(fd, bytes.data(), bytes.size()));
    close(fd);
    return path;
}

// Every line the program logs, from its start on (the worker logs from its
// own thread). The sound layer says some things once in a process, whichever
// test comes first.
std::mutex g_log_mu;
std::vector<std::string> g_log;
void logSink(const char *text)
{
    std::lock_guard<std::mutex> lk(g_log_mu);
    g_log.push_back(text);
}
// The lines logged from index `from` on that hold what.
int logLines(const std::string &what, size_t from = 0)
{
    std::lock_guard<std::mutex> lk(g_log_mu);
    int n = 0;
    for (size_t i = from; i < g_log.size(); i++) n += g_log[i].find(what) != std::string::npos;
    return n;
}
size_t logSize()
{
    std::lock_guard<std::mutex> lk(g_log_mu);
    return g_log.size();
}
struct LogEnv : testing::Environment {
    void SetUp() override
    {
        rc_log_set_fun(logSink);
        rc_log_set_mask(RC_LOG_ERR | RC_LOG_WARN);
    }
    void TearDown() override
    {
        rc_log_set_mask(0);
        rc_log_set_fun(nullptr);
    }
};
testing::Environment *const log_env = testing::AddGlobalTestEnvironment(new LogEnv);

TEST(WavParse, AcceptsAndRefuses)
{
    struct Case {
        const char *name;
        WavSpec spec;
        int rc;
        size_t frames;
    };
    auto spec = [](auto change) {
        WavSpec s;
        change(s);
        return s;
    };
    const WavSpec stereo8 = spec([](WavSpec &s) { s.channels = 2, s.bits = 8; });
    const WavSpec ext = spec([](WavSpec &s) { s.format = 0xFFFE; });
    const WavSpec odd = spec([](WavSpec &s) { s.extra_chunk = true; });
    const WavSpec float32 = spec([](WavSpec &s) { s.format = 3, s.bits = 32; });
    const WavSpec bits24 = spec([](WavSpec &s) { s.bits = 24; });
    const WavSpec noch = spec([](WavSpec &s) { s.channels = 0; });
    const WavSpec datafirst = spec([](WavSpec &s) { s.data_first = true; });
    const WavSpec overlong = spec([](WavSpec &s) { s.data_size_adjust = 4; });
    // A trailing half frame is dropped.
    const WavSpec partial = spec([](WavSpec &s) { s.samples = 3, s.data_size_adjust = -1; });
    const WavSpec empty = spec([](WavSpec &s) { s.samples = 0; });
    const Case cases[] = {
        {"mono16", WavSpec{}, 0, 800},
        {"stereo8", stereo8, 0, 800},
        {"extensible", ext, 0, 800},
        {"odd chunk padded", odd, 0, 800},
        {"float", float32, -17, 0},
        {"24 bit", bits24, -17, 0},
        {"no channels", noch, -17, 0},
        {"data before fmt", datafirst, -17, 0},
        {"chunk beyond end", overlong, -17, 0},
        {"half frame", partial, 0, 2},
        {"no samples", empty, -17, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = makeWav(c.spec);
        vt_wav_st w;
        EXPECT_EQ(c.rc, vtWavParse(b.data(), b.size(), &w)) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(c.frames, w.frames()) << c.name;
        }
    }
    std::vector<uint8_t> b = makeWav(WavSpec{});
    vt_wav_st w;
    EXPECT_EQ(-1, vtWavParse(nullptr, 10, &w));
    EXPECT_EQ(-1, vtWavParse(b.data(), b.size(), nullptr));
    for (size_t cut = 0; cut < 44; cut++) EXPECT_EQ(-17, vtWavParse(b.data(), cut, &w)) << cut;
    b[8] = 'X';
    EXPECT_EQ(-17, vtWavParse(b.data(), b.size(), &w));
}

TEST(Sound, MissingOrBadFileIsSilent)
{
    const uint64_t requests = vtSoundStats().requests;
    auto missing = vtSoundCreate("/nonexistent/vt_alarm.wav");
    ASSERT_NE(nullptr, missing);
    EXPECT_FALSE(missing->IsOk());
    EXPECT_FALSE(missing->Play(true));
    missing->Stop();
    std::string bad = writeTemp({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
    EXPECT_FALSE(vtSoundCreate(bad.c_str())->IsOk());
    EXPECT_FALSE(vtSoundCreate(nullptr)->IsOk());
    unlink(bad.c_str());
    EXPECT_EQ(requests, vtSoundStats().requests);
}

// Anything but a readable regular file in place of a sound (a directory, a
// FIFO nobody writes, a device, a link to nowhere or to a directory, a file
// too large) is refused at once: the sound is silent, and one line on
// standard error names the path and the reason.
TEST(Sound, WhatIsNoReadableFileStaysSilentWithOneLine)
{
    const uint64_t requests = vtSoundStats().requests;
    const std::string dir = vt_test::mkdtemp_dir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(0, mkdir((dir + "/folder.wav").c_str(), 0755));
    ASSERT_EQ(0, mkfifo((dir + "/fifo.wav").c_str(), 0644));
    ASSERT_EQ(0, symlink((dir + "/nothing.wav").c_str(), (dir + "/dangling.wav").c_str()));
    ASSERT_EQ(0, symlink((dir + "/folder.wav").c_str(), (dir + "/tofolder.wav").c_str()));
    int fd = open((dir + "/huge.wav").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, (off_t)VT_WAV_MAX_FILE + 1));
    close(fd);
    ASSERT_TRUE(vt_test::write_file(dir + "/text.wav", "RIFF, but not quite"));
    struct Case {
        std::string path;
        int rc;
        const char *why;
    };
    std::vector<Case> cases = {
        {dir + "/folder.wav", -18, "a directory"},
        {dir + "/tofolder.wav", -18, "a directory"},
        {dir + "/fifo.wav", -18, "not a regular file"},
        {"/dev/zero", -18, "not a regular file"},
        {dir + "/dangling.wav", -18, "No such file"},
        {dir + "/missing/vt_alarm.wav", -18, "No such file"},
        {dir + "/huge.wav", -18, "too large"},
        {dir + "/text.wav", -17, "no PCM WAV file"},
    };
    if (geteuid() != 0) {
        // Permissions do not hold back the superuser.
        ASSERT_TRUE(vt_test::write_file(dir + "/locked.wav", std::string(makeWav(WavSpec{}).size(), 'x')));
        chmod((dir + "/locked.wav").c_str(), 0);
        cases.push_back({dir + "/locked.wav", -18, "Permission denied"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        vt_wav_st w;
        std::string why;
        EXPECT_EQ(c.rc, vtWavLoad(c.path.c_str(), &w, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(0u, w.frames());

        testing::internal::CaptureStderr();
        auto s = vtSoundCreate(c.path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(nullptr, s);
        EXPECT_FALSE(s->IsOk());
        EXPECT_FALSE(s->Play(true));
        s->Stop();
        EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
        // One line as every other of the application: its name first.
        EXPECT_EQ(err.rfind("vantrel: Sound: cannot use " + c.path + " (", 0), 0u) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
    std::string why = "unchanged";
    EXPECT_EQ(-1, vtWavLoad(nullptr, nullptr, &why));
    EXPECT_EQ("unchanged", why);
    // The same folder holds a good sound, read through the same path.
    ASSERT_TRUE(vt_test::write_file(dir + "/good.wav", [] {
        std::vector<uint8_t> b = makeWav(WavSpec{});
        return std::string(b.begin(), b.end());
    }()));
    vt_wav_st w;
    EXPECT_EQ(0, vtWavLoad((dir + "/good.wav").c_str(), &w, nullptr));
    EXPECT_EQ(800u, w.frames());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(vtSoundCreate((dir + "/good.wav").c_str())->IsOk());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(requests, vtSoundStats().requests);
    vt_test::rm_tree(dir);
}

// Without a device (as on a build machine) playing is silent: the device is
// tried, the failure is logged once in the process (this test may not be the
// first to find no device), and nothing blocks.
TEST(Sound, NoDeviceSaysSoOnce)
{
    vtSoundSetDevice("hw:97,0");
    std::string path = writeTemp(makeWav(WavSpec{}));
    const vt_sound_stats_st before = vtSoundStats();
    {
        auto s = vtSoundCreate(path.c_str());
        ASSERT_TRUE(s->IsOk());
        EXPECT_TRUE(s->Play(true));
        ASSERT_TRUE(vtSoundSettle(vt_test::patience_ms()));
        EXPECT_TRUE(s->Play(false));
        ASSERT_TRUE(vtSoundSettle(vt_test::patience_ms()));
        s->Stop();
        ASSERT_TRUE(vtSoundSettle(vt_test::patience_ms()));
    }
    vt_sound_stats_st st = vtSoundStats();
    EXPECT_EQ(2u, st.open_failures - before.open_failures);
    EXPECT_EQ(0u, st.opens - before.opens);
    EXPECT_EQ(0u, st.frames - before.frames);
    EXPECT_EQ(1, logLines("no sound device"));
    vtSoundShutdown();
    unlink(path.c_str());
}

// Without a thread for the worker (the user's thread limit reached) an alarm's
// sound is not played and that is said once; nothing is thrown at the caller
// (the alarm window's timer). Once a thread can be made, sounds play again,
// and a later shortage is said again.
TEST(Sound, NoThreadForTheWorkerIsSaidOnceEachShortageAndLeavesItSilent)
{
    const size_t log_from = logSize();
    vtSoundShutdown();
    vtSoundSetDevice("hw:97,0");
    std::string path = writeTemp(makeWav(WavSpec{}));
    {
        auto s = vtSoundCreate(path.c_str());
        ASSERT_TRUE(s->IsOk());
        const uint64_t before = vtSoundStats().requests;
        thr_create_fn made = thr_set_create([](pthread_t *, thr_fun_t, void *) { return EAGAIN; });
        EXPECT_FALSE(s->Play(true));
        EXPECT_FALSE(s->Play(false));
        thr_set_create(made);
        EXPECT_TRUE(vtSoundSettle(vt_test::patience_ms()));
        EXPECT_EQ(before, vtSoundStats().requests) << "no request was taken";
        EXPECT_TRUE(s->Play(false));
        ASSERT_TRUE(vtSoundSettle(vt_test::patience_ms()));
        EXPECT_EQ(before + 1, vtSoundStats().requests);
        s->Stop();
        vtSoundShutdown();  // the worker ends: the next sound needs a new one
        made = thr_set_create([](pthread_t *, thr_fun_t, void *) { return EAGAIN; });
        EXPECT_FALSE(s->Play(false));
        thr_set_create(made);
    }
    EXPECT_EQ(2, logLines(std::string("Sound: no thread for playback (") + strerror(EAGAIN) + "); the alarm is silent",
                          log_from));
    vtSoundShutdown();
    vtSoundSetDevice("default");
    unlink(path.c_str());
}

// ALSA's "null" device takes samples without a sound card: a loop keeps
// writing until it is stopped, a one-shot ends by itself.
TEST(Sound, LoopRunsUntilStopped)
{
    vtSoundSetDevice("null");
    std::string path = writeTemp(makeWav(WavSpec{}));
    const vt_sound_stats_st before = vtSoundStats();
    auto s = vtSoundCreate(path.c_str());
    ASSERT_TRUE(s->IsOk());
    ASSERT_TRUE(s->Play(true));
    ASSERT_TRUE(vtSoundSettle(vt_test::patience_ms()));
    vt_sound_stats_st st = vtSoundStats();
    if (st.opens == before.opens) GTEST_SKIP() << "ALSA null device not available";
    // The loop goes past the end of the 800 frames.
    auto deadline = vt_test::patience_end();
    while (vtSoundStats().frames - before.frames <= 1600 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(vtSoundStats().frames - before.frames, 1600u);
    s->Stop();
    ASSERT_TRUE(vtSoundSettle(vt_test::patience_ms()));
    uint64_t after = vtSoundStats().frames;
    EXPECT_TRUE(vtSoundSettle(20));
    EXPECT_EQ(after, vtSoundStats().frames);

    // One-shot: exactly the file's frames; a second sound replaces the first.
    auto once = vtSoundCreate(path.c_str());
    ASSERT_TRUE(once->Play(false));
    ASSERT_TRUE(vtSoundSettle(vt_test::patience_ms()));
    s->Stop();   // not the playing sound: no effect
    once.reset(); // destroying a sound stops its playback
    ASSERT_TRUE(vtSoundSettle(vt_test::patience_ms()));
    EXPECT_EQ(2u, vtSoundStats().opens - before.opens);
    vtSoundShutdown();
    unlink(path.c_str());
}

}  // namespace
