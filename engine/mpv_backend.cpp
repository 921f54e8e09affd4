// The stream backend on libmpv: one libmpv instance per live sound, and the thread that follows its
// events: the open's outcome, tag changes, and drops, which it loads again when the reconnect policy
// (reconnect.h) says so. libmpv tells why a connection failed only in its log lines, so the thread
// reads the HTTP status and TLS failures from them and hands them on as failures. The thread also
// frees libmpv when asked to.
//
// A libmpv call that waits for libmpv's core (property reads, commands, creation, destruction) is made
// with no engine lock held, so a wedged sound server or network stalls only the thread that asked,
// never the player's tag reads. The event thread owns its instance; other callers borrow it.
#include "backend.h"
#include "mpv_library.h"
#include "reconnect.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <malloc.h>
#include <unistd.h>

namespace engine {

namespace {

// libmpv's metadata entries looked at per change; a station may send thousands.
constexpr int maxMetadataEntries = 256;

// One libmpv instance and what its event thread knows, guarded by the owning Sound's mutex. Only the
// event thread destroys `mpv`: it sets it to null under that mutex, waits until no caller borrows it
// (`borrowers`, for the calls made without the mutex), then frees it.
struct MpvPlayback : Playback {
    mpv_handle* mpv = nullptr;
    int borrowers = 0;
    int fileEnds = 0;
    bool retryPending = false;
    Clock::time_point retryAt;
    ReconnectPolicy reconnect;
};

// libmpv's functions. startPlayback opens the library before the first instance exists; every other
// call here works on an instance, so the table is complete wherever it is read.
const MpvApi& api() {
    return *mpvApi();
}

// libmpv's volume is cubic: a linear loudness v is its volume 100 x cube root of v.
double mpvVolume(float volume) {
    return 100.0 * std::cbrt(static_cast<double>(volume));
}

// The event threads. Never destroyed (allocated once, never freed): a thread may still be ending while
// the process exits, and must not meet a destroyed mutex. Threads are joined once they have finished.
struct Workers {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    std::vector<std::thread> threads;
    std::vector<std::thread::id> finished;
};
Workers& workers() {
    static Workers* w = new Workers;
    return *w;
}

// Joins the threads that have finished their work. Needs no lock held.
void reapFinished() {
    std::vector<std::thread> done;
    {
        Workers& w = workers();
        std::lock_guard lock(w.m);
        for (auto it = w.threads.begin(); it != w.threads.end();) {
            if (std::find(w.finished.begin(), w.finished.end(), it->get_id()) != w.finished.end()) {
                w.finished.erase(std::find(w.finished.begin(), w.finished.end(), it->get_id()));
                done.push_back(std::move(*it));
                it = w.threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& t : done)
        t.join();
}

enum : std::uint64_t { ObserveMetadata = 1 };

bool containsNoCase(const std::string& text, const char* word) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(word) != std::string::npos;
}

bool pipewireRunning() {
    if (const char* remote = std::getenv("PIPEWIRE_REMOTE"); remote && *remote) return true;
    for (const char* name : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* dir = std::getenv(name);
        if (dir && *dir) return ::access((std::string(dir) + "/pipewire-0").c_str(), F_OK) == 0;
    }
    return false;
}

// The output back-ends worth trying, in order: libpipewire without a PipeWire server and alsa-lib
// without a sound card print errors of their own to stderr at every open, so those are not tried.
std::string audioOutputs() {
    std::string outputs = pipewireRunning() ? "pipewire,pulse" : "pulse";
    if (::access("/dev/snd", F_OK) == 0) outputs += ",alsa";
    return outputs + ",null";
}

void setOption(mpv_handle* mpv, const char* name, const std::string& value) {
    api().set_option_string(mpv, name, value.c_str());
}

// A number as libmpv reads it, whatever the locale: shortest round-trip form, decimal point.
std::string numberText(double value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Views into the event's node, valid until the next mpv_wait_event.
std::vector<std::pair<std::string_view, std::string_view>> metadataPairs(const mpv_node* node) {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    if (!node || node->format != MPV_FORMAT_NODE_MAP || !node->u.list) return pairs;
    const mpv_node_list* list = node->u.list;
    for (int i = 0; i < list->num && i < maxMetadataEntries; ++i) {
        const mpv_node& value = list->values[i];
        if (value.format == MPV_FORMAT_STRING && value.u.string && list->keys && list->keys[i])
            pairs.emplace_back(list->keys[i], value.u.string);
    }
    return pairs;
}

void loadUrl(mpv_handle* mpv, const std::string& url) {
    const char* command[] = {"loadfile", url.c_str(), "replace", nullptr};
    api().command_async(mpv, 0, command);
}

// What an error line of libmpv or FFmpeg says about a failed connection, if anything: libmpv's end of
// file carries no HTTP status, its log is the only place that tells it.
std::optional<ConnectionFailure> failureOfLogLine(const mpv_event_log_message& line) {
    if (line.log_level > MPV_LOG_LEVEL_WARN || !line.text) return std::nullopt;
    std::string text = line.text;
    if (auto at = text.find("HTTP error "); at != std::string::npos) {
        const char* digits = text.c_str() + at + 11;
        int status = 0;
        auto [end, ec] = std::from_chars(digits, text.c_str() + text.size(), status);
        if (ec == std::errc() && end - digits == 3)
            return ConnectionFailure{ConnectionFailure::httpStatus, status};
    }
    if (containsNoCase(text, "connection refused") || containsNoCase(text, "resolve") ||
        containsNoCase(text, "network is unreachable") || containsNoCase(text, "no route"))
        return ConnectionFailure{ConnectionFailure::unreachable};
    if ((line.prefix && std::strcmp(line.prefix, "ffmpeg") == 0 && containsNoCase(text, "tls")) ||
        containsNoCase(text, "handshake"))
        return ConnectionFailure{ConnectionFailure::tls};
    return std::nullopt;
}

void failOpen(Sound& s, MpvPlayback& p) {
    p.load = LoadState::failed;
    p.failure = p.reconnect.openFailure();
    s.cv.notify_all();
}

// Applies one event to the records. Needs s.m held; calls no libmpv function. `tags` holds the tags
// of a metadata change, made beforehand without the lock.
void handleEvent(Sound& s, MpvPlayback& p, const mpv_event& e, std::vector<TagEntry>& tags) {
    switch (e.event_id) {
    case MPV_EVENT_FILE_LOADED:
        p.load = LoadState::loaded;
        p.reconnect.onLoaded(Clock::now());
        s.cv.notify_all();
        break;
    case MPV_EVENT_END_FILE: {
        auto* end = static_cast<mpv_event_end_file*>(e.data);
        if (end->reason == MPV_END_FILE_REASON_EOF || end->reason == MPV_END_FILE_REASON_ERROR) {
            ++p.fileEnds;
            // A reconnect that loaded nothing leaves the state "pending" for the next try.
            if (p.reconnect.hasLoaded()) p.load = LoadState::pending;
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE:
        // libmpv clears the metadata between reconnects; the last song stays until a new one shows.
        if (e.reply_userdata == ObserveMetadata && !tags.empty()) s.liveTags = std::move(tags);
        break;
    case MPV_EVENT_LOG_MESSAGE:
        if (auto failure = failureOfLogLine(*static_cast<mpv_event_log_message*>(e.data)))
            p.reconnect.onFailure(*failure, Clock::now());
        break;
    default:
        break;
    }
}

// After a file ended, libmpv either opens the playlist's next entry or goes idle; idle means the URL
// (or every entry of its playlist) is done. Polled, because a quick idle-busy-idle flip may never be
// reported as a property change. Needs s.m held.
bool needsIdleCheck(const MpvPlayback& p) {
    return p.fileEnds > 0 && p.load != LoadState::loaded && !p.retryPending;
}
void settle(Sound& s, MpvPlayback& p) {
    ReconnectStep next = p.reconnect.onEnded(Clock::now());
    switch (next.action) {
    case ReconnectStep::failOpen:
        if (p.load == LoadState::pending) failOpen(s, p);
        break;
    case ReconnectStep::giveUp:
        // The server said no for good: free libmpv now; the sound keeps its last tags.
        p.ended = true;
        break;
    case ReconnectStep::retryAt:
    case ReconnectStep::reconnectNow:
        p.retryPending = true;
        p.retryAt = next.at;
        break;
    }
}

void runEvents(std::shared_ptr<Sound> sound, std::shared_ptr<MpvPlayback> playback) {
    Sound& s = *sound;
    MpvPlayback& p = *playback;
    mpv_handle* mpv = p.mpv;
    std::string formatName; // only this thread reads and writes it
    for (;;) {
        double timeout = 1.0;
        bool reload = false;
        {
            std::lock_guard lock(s.m);
            if (p.ended) break;
            if (p.retryPending) {
                auto left = std::chrono::duration<double>(p.retryAt - Clock::now()).count();
                if (left > 0) {
                    timeout = std::min(timeout, left);
                } else if (p.reconnect.onRetryDue().action == ReconnectStep::giveUp) {
                    break;
                } else {
                    p.retryPending = false;
                    p.fileEnds = 0;
                    reload = true;
                }
            }
            if (needsIdleCheck(p)) timeout = 0.2;
        }
        if (reload) loadUrl(mpv, s.url);
        mpv_event* e = api().wait_event(mpv, timeout);
        // What an event needs from libmpv is read before the lock is taken.
        std::vector<TagEntry> tags;
        if (e->event_id == MPV_EVENT_FILE_LOADED) {
            if (char* format = api().get_property_string(mpv, "file-format")) {
                formatName = format;
                api().free(format);
            }
        } else if (e->event_id == MPV_EVENT_PROPERTY_CHANGE && e->reply_userdata == ObserveMetadata) {
            auto* prop = static_cast<mpv_event_property*>(e->data);
            if (prop->format == MPV_FORMAT_NODE)
                tags = tagsFromMetadata(metadataPairs(static_cast<mpv_node*>(prop->data)), formatName);
        }
        bool checkIdle;
        {
            std::lock_guard lock(s.m);
            if (p.ended || e->event_id == MPV_EVENT_SHUTDOWN) break;
            if (e->event_id != MPV_EVENT_NONE) handleEvent(s, p, *e, tags);
            checkIdle = needsIdleCheck(p);
        }
        if (!checkIdle) continue;
        int idle = 0;
        if (api().get_property(mpv, "idle-active", MPV_FORMAT_FLAG, &idle) < 0 || !idle) continue;
        std::lock_guard lock(s.m);
        if (!p.ended && needsIdleCheck(p)) settle(s, p);
    }
    {
        std::unique_lock lock(s.m);
        p.ended = true;
        p.mpv = nullptr;
        if (p.load == LoadState::pending) failOpen(s, p);
        s.cv.notify_all();
        s.cv.wait(lock, [&] { return p.borrowers == 0; });
    }
    api().terminate_destroy(mpv);
    // What the instance's threads freed stays with the process unless given back.
    malloc_trim(0);
    playback.reset();
    sound.reset();
    Workers& w = workers();
    std::lock_guard lock(w.m);
    --w.running;
    w.finished.push_back(std::this_thread::get_id());
    w.cv.notify_all();
}

// Runs `call` on the sound's live libmpv instance without holding the sound's mutex; false when there
// is none. The event thread frees the instance only once no call borrows it.
template <class Call> bool withLiveMpv(Sound& s, Call&& call) {
    std::shared_ptr<MpvPlayback> p;
    mpv_handle* mpv;
    {
        std::lock_guard lock(s.m);
        p = std::static_pointer_cast<MpvPlayback>(s.playback);
        if (!p || !p->mpv) return false;
        mpv = p->mpv;
        ++p->borrowers;
    }
    bool ok = false;
    try {
        ok = call(mpv);
    } catch (...) {
    }
    std::lock_guard lock(s.m);
    if (--p->borrowers == 0) s.cv.notify_all();
    return ok;
}

void prepareStreams() {
    startOpeningMpv();
}

// The options every instance gets: no configuration, scripts, video or screens of libmpv's own, no
// cache, and the sound's pause and volume.
void setPlayerOptions(mpv_handle* mpv, bool paused, float volume) {
    setOption(mpv, "config", "no");
    setOption(mpv, "terminal", "no");
    setOption(mpv, "video", "no");
    setOption(mpv, "audio-display", "no");
    setOption(mpv, "ytdl", "no");
    setOption(mpv, "load-scripts", "no");
    setOption(mpv, "osc", "no");
    // The built-in Lua scripts that would still load (stats overlay, console, auto profiles) cost a
    // thread and about 2.5 MiB each per instance, for screens we never show.
    setOption(mpv, "load-stats-overlay", "no");
    setOption(mpv, "load-osd-console", "no");
    setOption(mpv, "load-auto-profiles", "no");
    setOption(mpv, "input-default-bindings", "no");
    setOption(mpv, "sub-auto", "no");
    setOption(mpv, "audio-file-auto", "no");
    setOption(mpv, "resume-playback", "no");
    // Without the cache, memory stays flat however long a station plays.
    setOption(mpv, "cache", "no");
    setOption(mpv, "idle", "yes");
    setOption(mpv, "network-timeout", "10");
    // HTTPS streams must show a certificate the system trusts (GnuTLS reads the system's store).
    setOption(mpv, "tls-verify", "yes");
    setOption(mpv, "pause", paused ? "yes" : "no");
    setOption(mpv, "volume", numberText(mpvVolume(volume)));
}

// Where the sound goes: nowhere in real time, a raw PCM file in real time, or the desktop's device.
void setOutputOptions(mpv_handle* mpv, const OutputChoice& out) {
    if (out.kind == OutputChoice::null) {
        setOption(mpv, "ao", "null");
    } else if (out.kind == OutputChoice::file) {
        setOption(mpv, "ao", "pcm");
        setOption(mpv, "ao-pcm-file", out.path);
        setOption(mpv, "ao-pcm-waveheader", "no");
        setOption(mpv, "ao-pcm-append", "yes");
        setOption(mpv, "audio-format", "s16");
        setOption(mpv, "audio-samplerate", "44100");
        setOption(mpv, "audio-channels", "stereo");
        // The PCM writer takes samples as fast as they decode; pace them to the clock like a device.
        // Pacing upstream of libmpv's clock keeps it behind the live edge, where ICY titles land on
        // time; a writer fed faster (a FIFO drained at the clock, a head start) starves there. The
        // cost: the writer's 1.5 s prefill passes at the clock's pace before the first byte.
        setOption(mpv, "af", "lavfi=[arealtime]");
    } else {
        // The device is opened only once audio decodes, after the open has succeeded: when no device
        // works, carry on silently in real time instead of ending the stream.
        setOption(mpv, "ao", audioOutputs());
    }
}

// A set-up instance for the sound, or null when libmpv refuses one.
mpv_handle* createPlayer(Sound& sound, bool paused) {
    mpv_handle* mpv = api().create();
    if (!mpv) return nullptr;
    float volume;
    {
        std::lock_guard lock(sound.m);
        volume = sound.volume;
    }
    setPlayerOptions(mpv, paused, volume);
    setOutputOptions(mpv, sound.output);
    if (api().initialize(mpv) < 0) {
        api().terminate_destroy(mpv);
        return nullptr;
    }
    api().request_log_messages(mpv, "warn");
    api().observe_property(mpv, ObserveMetadata, "metadata", MPV_FORMAT_NODE);
    return mpv;
}

// Loads the sound's URL into the instance and hands both to an event thread of their own.
FMOD_RESULT runPlayer(const std::shared_ptr<Sound>& sound, mpv_handle* mpv, std::shared_ptr<Playback>& playback) {
    auto record = std::make_shared<MpvPlayback>();
    record->mpv = mpv;
    loadUrl(mpv, sound->url);
    Workers& w = workers();
    std::lock_guard lock(w.m);
    try {
        w.threads.reserve(w.threads.size() + 1);
        w.threads.emplace_back(runEvents, sound, record);
    } catch (...) {
        api().terminate_destroy(mpv);
        return FMOD_ERR_MEMORY;
    }
    ++w.running;
    playback = std::move(record);
    return FMOD_OK;
}

FMOD_RESULT startPlayback(const std::shared_ptr<Sound>& sound, bool paused,
                          std::shared_ptr<Playback>& playback) {
    playback.reset();
    reapFinished();
    // libmpv parses and prints numbers with the C library and refuses any other numeric locale. The
    // host keeps LC_NUMERIC at "C" (fmodex.h); the engine never changes the process's locale itself.
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!numeric || std::strcmp(numeric, "C") != 0) return FMOD_ERR_UNSUPPORTED;
    if (!mpvApi()) return FMOD_ERR_OUTPUT_INIT;
    mpv_handle* mpv = createPlayer(*sound, paused);
    if (!mpv) return FMOD_ERR_OUTPUT_INIT;
    return runPlayer(sound, mpv, playback);
}

void retirePlayback(Sound& sound) {
    auto* p = static_cast<MpvPlayback*>(sound.playback.get());
    if (!p) return;
    p->ended = true;
    // mpv_wakeup only signals the event thread; it never waits for libmpv's core.
    if (p->mpv) api().wakeup(p->mpv);
    sound.playback.reset();
}

void waitForRetired(std::chrono::milliseconds limit) {
    {
        Workers& w = workers();
        std::unique_lock lock(w.m);
        w.cv.wait_for(lock, limit, [&] { return w.running == 0; });
    }
    reapFinished();
}

// The live instance, if any. Needs sound.m held.
mpv_handle* liveMpv(Sound& sound) {
    auto* p = static_cast<MpvPlayback*>(sound.playback.get());
    return p ? p->mpv : nullptr;
}

// The two async setters queue the change for libmpv's core and return at once.
void applyVolume(Sound& sound) {
    mpv_handle* mpv = liveMpv(sound);
    if (!mpv) return;
    double volume = mpvVolume(sound.volume);
    api().set_property_async(mpv, 0, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void applyPause(Sound& sound) {
    mpv_handle* mpv = liveMpv(sound);
    if (!mpv) return;
    int flag = sound.paused ? 1 : 0;
    api().set_property_async(mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
}

int sampleRateOf(mpv_handle* mpv) {
    std::int64_t rate = 0;
    if (api().get_property(mpv, "audio-params/samplerate", MPV_FORMAT_INT64, &rate) >= 0 && rate > 0 &&
        rate < 10'000'000)
        return static_cast<int>(rate);
    return 44100;
}

bool playbackTime(Sound& sound, double& seconds, int& sampleRate) {
    return withLiveMpv(sound, [&](mpv_handle* mpv) {
        if (api().get_property(mpv, "playback-time", MPV_FORMAT_DOUBLE, &seconds) < 0) return false;
        sampleRate = sampleRateOf(mpv);
        return true;
    });
}

bool streamDuration(Sound& sound, double& seconds, int& sampleRate) {
    return withLiveMpv(sound, [&](mpv_handle* mpv) {
        // FFmpeg guesses a duration for live MP3 from the first bytes; only a seekable stream has one.
        int seekable = 0;
        if (api().get_property(mpv, "seekable", MPV_FORMAT_FLAG, &seekable) < 0 || !seekable) return false;
        if (api().get_property(mpv, "duration", MPV_FORMAT_DOUBLE, &seconds) < 0) return false;
        sampleRate = sampleRateOf(mpv);
        return true;
    });
}

bool seekTo(Sound& sound, double seconds) {
    return withLiveMpv(sound, [&](mpv_handle* mpv) {
        std::string target = numberText(seconds);
        const char* command[] = {"seek", target.c_str(), "absolute+exact", nullptr};
        return api().command(mpv, command) >= 0;
    });
}

// Every playback of this backend is an MpvPlayback, made by startPlayback.
constexpr Backend mpvBackend = {
    .prepare = prepareStreams,
    .start = startPlayback,
    .retire = retirePlayback,
    .waitForRetired = waitForRetired,
    .applyVolume = applyVolume,
    .applyPause = applyPause,
    .playbackTime = playbackTime,
    .duration = streamDuration,
    .seek = seekTo,
};

} // namespace

const Backend& streamBackend() {
    return mpvBackend;
}

} // namespace engine
