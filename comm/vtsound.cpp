/*
 * Plays WAV sounds over ALSA through one Player whose worker thread does all the device work.
 * Playing or stopping a sound only records what is wanted under mu_ and raises the request number
 * gen_; the worker sees the new number, copies the request and then opens and writes the device
 * with mu_ released, so callers do not wait for the hardware. Samples are shared between the sound
 * object and the worker by shared_ptr. Sounds come from a replaceable maker, while the remaining
 * free functions pass straight on to the Player.
 */
#include "comm/vtsound.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <string>

#include "gps/errlog.h"
#include "util/rc_log.h"
#include "util/rc_thread.h"

// ---------------------------------------------------------------------------
// The player: one worker thread that owns the device while a sound plays.

namespace {

// Takes the place of ALSA's own handler, which prints to standard error. Messages appear only with
// detail logging on, and are cut to 255 characters.
void alsaErrorToLog(const char *file, int line, const char *function, int err, const char *fmt, ...)
{
    (void)file;
    (void)line;
    if (!(__rc_log_mask & RC_LOG_DETAIL)) return;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    rc_log_output(RC_LOG_DETAIL, "Sound: ALSA %s: %s%s%s\n", function ? function : "", text, err ? ": " : "",
                  err ? snd_strerror(err) : "");
}

// Fields are guarded by mu_ except the atomics, which the worker also uses while it does not hold
// the lock. Methods ending in _locked expect the caller to hold mu_.
class Player {
public:
    static Player &get()
    {
        static Player p;
        return p;
    }

    // Replaces whatever was playing. The worker is started before the request is recorded, so a
    // failed start leaves the previous state untouched.
    bool play(std::shared_ptr<const vt_wav_st> wav, const void *owner, bool loop)
    {
        std::lock_guard<std::mutex> lk(mu_);
        if (!start_locked()) return false;
        cur_ = std::move(wav);
        owner_ = owner;
        loop_ = loop;
        bump_locked();
        return true;
    }

    void stop(const void *owner)
    {
        std::lock_guard<std::mutex> lk(mu_);
        // The owner is only compared, never dereferenced. If sound B has started since, a late
        // stop from sound A does nothing.
        if (!cur_ || owner_ != owner) return;
        cur_.reset();
        owner_ = nullptr;
        bump_locked();
    }

    void setDevice(const char *name)
    {
        // The worker copies the name with each request, so a change takes effect at the next one
        // and not in a playback already running.
        std::lock_guard<std::mutex> lk(mu_);
        device_ = name && *name ? name : "default";
    }

    vt_sound_stats_st stats()
    {
        std::lock_guard<std::mutex> lk(mu_);
        vt_sound_stats_st s = stats_;
        // Frames are counted outside the lock during playback, so their total lives in an atomic
        // and is merged in here.
        s.frames = frames_.load();
        return s;
    }

    bool settle(int timeout_ms)
    {
        std::unique_lock<std::mutex> lk(mu_);
        // Without a worker there is nothing to wait for, so this returns true at once.
        return settled_.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                                 [&] { return !running_ || taken_ == gen_; });
    }

    void shutdown()
    {
        pthread_t t{};
        bool running;
        {
            std::lock_guard<std::mutex> lk(mu_);
            quit_ = true;
            cur_.reset();
            owner_ = nullptr;
            t = thread_;
            running = running_;
            running_ = false;
            cv_.notify_all();
        }
        // Joined with mu_ released, because the worker needs that mutex to see quit_ and return.
        if (running) pthread_join(t, nullptr);
        std::lock_guard<std::mutex> lk(mu_);
        quit_ = false;
        // Marks old requests as taken, so that the next worker, which starts counting from taken_,
        // does not replay them.
        taken_ = gen_;
        settled_.notify_all();
    }

    ~Player() { shutdown(); }

private:
    Player() = default;

    // The worker, made when the first sound plays. Without a thread (the
    // user's limit reached) the sound is not played and that is said once,
    // until a worker can be made again: an alarm never ends the application.
    bool start_locked()
    {
        if (running_) return true;
        snd_lib_error_set_handler(alsaErrorToLog);
        int rc = thr_create(&thread_, runThread, this);
        if (rc == 0) {
            running_ = true;
            no_thread_said_ = false;
            return true;
        }
        if (!no_thread_said_) {
            no_thread_said_ = true;
            RC_LOG(RC_LOG_WARN, "Sound: no thread for playback (%s); the alarm is silent\n", strerror(rc));
        }
        return false;
    }

    static void *runThread(void *player)
    {
        static_cast<Player *>(player)->run();
        return nullptr;
    }

    void bump_locked()
    {
        gen_++;
        // A copy of gen_ that the write loop can check for each chunk without taking mu_.
        agen_.store(gen_);
        cv_.notify_all();
    }

    snd_pcm_t *open(const std::string &dev, const vt_wav_st &w)
    {
        snd_pcm_t *pcm = nullptr;
        // Non-blocking mode keeps the open from waiting for a busy device, and makes writes return
        // -EAGAIN when the buffer is full.
        int rc = snd_pcm_open(&pcm, dev.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (rc >= 0) {
            // The 1 allows ALSA to resample when the device lacks the file's rate; 200000 is the
            // wanted latency in microseconds, 0.2 s.
            rc = snd_pcm_set_params(pcm, w.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                                    SND_PCM_ACCESS_RW_INTERLEAVED, w.channels, w.rate, 1, 200000);
            if (rc < 0) {
                snd_pcm_close(pcm);
                pcm = nullptr;
            }
        } else {
            pcm = nullptr;
        }
        if (!pcm && !warned_.exchange(true))
            RC_LOG(RC_LOG_WARN, "Sound: no sound device \"%s\" (%s); alarms are silent\n", dev.c_str(), snd_strerror(rc));
        return pcm;
    }

    // Writes the samples until they end (or forever with loop) or another
    // request arrives; then lets the device play out what it holds.
    void write(snd_pcm_t *pcm, const vt_wav_st &w, bool loop, uint64_t my)
    {
        // Bytes per frame: 16-bit stereo gives 2 * 2 = 4, so frame 1024 starts at byte 4096.
        const size_t fb = w.channels * (w.bits / 8u);
        const size_t total = w.frames();
        size_t pos = 0;
        while (agen_.load() == my) {
            if (pos == total) {
                if (!loop) break;
                pos = 0;
            }
            // ALSA counts in frames, not bytes. Small chunks keep the checks for a newer request
            // close together.
            size_t chunk = std::min<size_t>(total - pos, 1024);
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, w.data.data() + pos * fb, chunk);
            if (n == -EAGAIN) {
                // Waits at most 50 ms for room, then the loop looks for a newer request again.
                snd_pcm_wait(pcm, 50);
                continue;
            }
            if (n < 0) {
                // Recovers from an underrun or a suspend. pos has not moved, so the same chunk is
                // written again.
                if (snd_pcm_recover(pcm, (int)n, 1) < 0) {
                    RC_LOG(RC_LOG_ERR, "Sound: playback failed (%s)\n", snd_strerror((int)n));
                    return;
                }
                continue;
            }
            pos += (size_t)n;
            frames_ += (uint64_t)n;
        }
        std::unique_lock<std::mutex> lk(mu_);
        // A positive delay means frames not yet heard; returning now would cut off the end, as
        // run() drops the device's buffer next. A new request wakes the wait early.
        while (gen_ == my && !quit_) {
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(pcm, &delay) < 0 || delay <= 0) break;
            cv_.wait_for(lk, std::chrono::milliseconds(20));
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lk(mu_);
        // Starts from taken_, not gen_: the play that created this worker may already have raised
        // gen_, and its request would be missed.
        uint64_t seen = taken_;
        for (;;) {
            cv_.wait(lk, [&] { return quit_ || gen_ != seen; });
            if (quit_) break;
            // Only the newest request counts. If gen_ goes from 3 to 5 before the worker wakes, it
            // serves 5 once and skips 4.
            seen = gen_;
            // This reference keeps the samples alive during playback even if the sound object is
            // destroyed meanwhile.
            std::shared_ptr<const vt_wav_st> wav = cur_;
            bool loop = loop_;
            std::string dev = device_;
            stats_.requests++;
            snd_pcm_t *pcm = nullptr;
            if (wav) {
                lk.unlock();
                pcm = open(dev, *wav);
                lk.lock();
                if (pcm) {
                    stats_.opens++;
                    stats_.plays++;
                } else {
                    stats_.open_failures++;
                }
            }
            // Set to seen, not gen_: a request made while the device was opening is still pending,
            // and makes write() leave its loop at once.
            taken_ = seen;
            settled_.notify_all();
            if (!pcm) continue;
            lk.unlock();
            write(pcm, *wav, loop, seen);
            // Discards what the device still holds, so a replaced or stopped sound falls silent
            // without playing out its buffer.
            snd_pcm_drop(pcm);
            snd_pcm_close(pcm);
            lk.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::condition_variable settled_;
    pthread_t thread_{};
    bool running_ = false;  // thread_ made and not yet joined
    bool no_thread_said_ = false;
    bool quit_ = false;
    std::shared_ptr<const vt_wav_st> cur_;
    const void *owner_ = nullptr;
    bool loop_ = false;
    uint64_t gen_ = 0;
    uint64_t taken_ = 0;
    std::atomic<uint64_t> agen_{0};
    std::atomic<uint64_t> frames_{0};
    std::atomic<bool> warned_{false};
    std::string device_ = "default";
    vt_sound_stats_st stats_{};
};

class alsaSound : public vtSound {
public:
    explicit alsaSound(const char *path)
    {
        if (!path) return;
        auto w = std::make_shared<vt_wav_st>();
        std::string why;
        if (vtWavLoad(path, w.get(), &why) != 0) {
            // Whatever the log mask: a sound that stays silent must be told.
            errLogLine((std::string("Sound: cannot use ") + path + " (" + why + "); this sound stays silent").c_str());
            return;
        }
        // Set only after a successful load and const from here on, so the worker can read the
        // samples without a lock.
        wav_ = std::move(w);
    }
    // Withdraws the request while this address is still valid as owner, so a later sound at the
    // same address cannot be mistaken for it.
    ~alsaSound() override { Stop(); }
    bool IsOk() const override { return wav_ != nullptr; }
    bool Play(bool loop) override
    {
        if (!wav_) return false;
        return Player::get().play(wav_, this, loop);
    }
    void Stop() override { Player::get().stop(this); }

private:
    std::shared_ptr<const vt_wav_st> wav_;
};

std::unique_ptr<vtSound> makeAlsaSound(const char *path) { return std::make_unique<alsaSound>(path); }

std::atomic<vtSoundMaker> soundMaker{makeAlsaSound};

} // namespace

std::unique_ptr<vtSound> vtSoundCreate(const char *path) { return soundMaker.load()(path); }

vtSoundMaker vtSoundSetMaker(vtSoundMaker maker) { return soundMaker.exchange(maker ? maker : makeAlsaSound); }

void vtSoundSetDevice(const char *name) { Player::get().setDevice(name); }

vt_sound_stats_st vtSoundStats(void) { return Player::get().stats(); }

bool vtSoundSettle(int timeout_ms) { return Player::get().settle(timeout_ms); }

void vtSoundShutdown(void) { Player::get().shutdown(); }
