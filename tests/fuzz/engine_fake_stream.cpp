// A stream backend (engine/backend.h) for the fuzz targets, in place of libmpv's: no libmpv, no
// threads, no waiting. What a URL's path starts with decides the open: "/fail" fails to load, "/refuse"
// fails to start, "/file" is a seekable file of 60 s, anything else a live stream that loads at once.
#include "engine_fake_stream.h"

#include <algorithm>

namespace engine {

namespace {
// Weak pointers to every sound that was given a playback, including "/fail" loads but not
// "/refuse" ones. The list owns nothing, so a released sound drops out when startedSound prunes
// expired entries.
std::vector<std::weak_ptr<Sound>> started;
// Counts playbacks started and not yet retired. Each start adds one, including failed loads, and
// retirePlayback takes one away per playback. The handles target requires zero after every system
// is released.
int liveCount = 0;

bool pathStarts(const Sound& s, const char* prefix) {
    auto host = s.url.find("://");
    auto path = s.url.find('/', host == std::string::npos ? 0 : host + 3);
    return path != std::string::npos && s.url.compare(path, std::string(prefix).size(), prefix) == 0;
}

void prepareStreams() {}

// The out value is reset first, so a refused start leaves it null and is neither recorded nor
// counted. A "/fail" URL still returns FMOD_OK with a failed load state and counts as live until
// it is retired.
FMOD_RESULT startPlayback(const std::shared_ptr<Sound>& sound, bool, std::shared_ptr<Playback>& playback) {
    playback.reset();
    if (pathStarts(*sound, "/refuse")) return FMOD_ERR_OUTPUT_INIT;
    auto record = std::make_shared<Playback>();
    if (pathStarts(*sound, "/fail")) {
        record->load = LoadState::failed;
        record->failure = FMOD_ERR_FILE_NOTFOUND;
    } else {
        record->load = LoadState::loaded;
    }
    started.push_back(sound);
    ++liveCount;
    playback = std::move(record);
    return FMOD_OK;
}

// Once the shared record is marked ended, retiring it again cannot lower the count a second time.
void retirePlayback(Sound& sound) {
    if (!sound.playback) return;
    if (!sound.playback->ended) --liveCount;
    sound.playback->ended = true;
    sound.playback.reset();
}

void waitForRetired(std::chrono::milliseconds) {}

// Traps on a volume outside [0,1] for a sound that has a playback. NaN fails both comparisons, so
// it traps too.
void applyVolume(Sound& sound) {
    if (sound.playback && !(sound.volume >= 0.0f && sound.volume <= 1.0f)) __builtin_trap();
}
void applyPause(Sound&) {}

// Every sound with a playback reports 1.5 s at 48000 Hz, which is 72000 samples.
bool playbackTime(Sound& sound, double& seconds, int& sampleRate) {
    std::lock_guard lock(sound.m);
    if (!sound.playback) return false;
    seconds = 1.5;
    sampleRate = 48000;
    return true;
}

// Only "/file" URLs have a duration: 60 s at 44100 Hz. Live streams return false.
bool streamDuration(Sound& sound, double& seconds, int& sampleRate) {
    std::lock_guard lock(sound.m);
    if (!sound.playback || !pathStarts(sound, "/file")) return false;
    seconds = 60.0;
    sampleRate = 44100;
    return true;
}

// Accepts 0 to 60 s inclusive for any sound with a playback, whatever its URL.
bool seekTo(Sound& sound, double seconds) {
    std::lock_guard lock(sound.m);
    return sound.playback && seconds >= 0 && seconds <= 60.0;
}

constexpr Backend fakeBackend = {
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
    return fakeBackend;
}

namespace fake {

// The pick wraps around the number of sounds still alive: pick 7 over 3 sounds gives index 1. The
// result is null only when none are left.
std::shared_ptr<Sound> startedSound(std::size_t pick) {
    started.erase(std::remove_if(started.begin(), started.end(), [](auto& w) { return w.expired(); }),
                  started.end());
    return started.empty() ? nullptr : started[pick % started.size()].lock();
}

// Cleans the metadata as "mp3" before taking the lock. An empty result keeps the previous
// liveTags.
void deliverMetadata(Sound& sound,
                     const std::vector<std::pair<std::string_view, std::string_view>>& metadata) {
    auto tags = tagsFromMetadata(metadata, "mp3");
    std::lock_guard lock(sound.m);
    if (!tags.empty()) sound.liveTags = std::move(tags);
}

int livePlaybacks() {
    return liveCount;
}

// Clears state so nothing carries over into the next input.
void forgetAll() {
    started.clear();
    liveCount = 0;
}

} // namespace fake

} // namespace engine
