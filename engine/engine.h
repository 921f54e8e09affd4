// The engine's inner records: systems, sounds and channels, the tables that map handles to them, and
// the procedures the entry points (api.cpp) call. One libmpv instance plays each live sound; its event
// thread (stream.cpp) follows loading, tags and drops. Nothing here is visible outside the library.
//
// The stream backend (the functions under "stream.cpp" below) is the only part that calls libmpv, which
// it opens in the background after the system's init, or on an earlier first stream (mpv_library.h);
// the tests and fuzz targets link a fake of their own in its place. Locks: the entry points take the
// table lock, then a sound's mutex, and never hold either across a libmpv call that can block.
#pragma once

#include "fmodex.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct mpv_handle;

namespace engine {

using Clock = std::chrono::steady_clock;

// Tag caps: more than any screen line, far less than a hostile station can send.
constexpr std::size_t maxTagChars = 300;    // characters of a value
constexpr std::size_t maxTagNameChars = 64; // characters of a name
constexpr std::size_t maxTags = 64;         // tags per sound

// One tag as the engine shows it: name and value are UTF-8.
struct TagEntry {
    std::string name;
    std::string value;
    FMOD_TAGTYPE type = FMOD_TAGTYPE_UNKNOWN;
};

// Where the sound goes: the desktop device, nowhere (real time), or raw PCM appended to a file.
struct OutputChoice {
    enum Kind { device, null, file } kind = device;
    std::string path;
};

enum class LoadState { pending, loaded, failed };

// One libmpv instance and what its event thread knows, guarded by the owning Sound's mutex. Only the
// event thread destroys `mpv`: it sets it to null under that mutex, waits until no caller borrows it
// (`borrowers`, for the calls made without the mutex), then frees it.
struct Playback {
    mpv_handle* mpv = nullptr;
    int borrowers = 0;
    bool quit = false;
    LoadState load = LoadState::pending;
    FMOD_RESULT failure = FMOD_ERR_FORMAT;
    bool everLoaded = false;
    int fileEnds = 0;
    bool giveUp = false;
    bool reconnecting = false; // a reload was asked for since the last successful load
    bool mountMissing = false; // a reconnect met 404 since the last load, first at missingSince
    Clock::time_point missingSince;
    int attempt = 0;
    bool retryPending = false;
    Clock::time_point retryAt;
    Clock::time_point loadedAt;
};

struct Sound {
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t id = 0;
    std::uint64_t systemId = 0;
    std::string url;
    OutputChoice output;
    std::shared_ptr<Playback> playback; // null once the sound no longer plays
    bool wanted = false;                // played and not stopped: drops are reconnected
    bool paused = false;
    float volume = 1.0f;
    std::uint64_t channelId = 0;
    std::vector<TagEntry> liveTags; // written by the event thread
    std::vector<TagEntry> snapshot; // what GetTag hands out; replaced by GetNumTags only
    std::vector<char> snapshotUpdated;
    bool snapshotTaken = false;
};

struct Channel {
    std::uint64_t id = 0;
    std::uint64_t systemId = 0;
    int index = 0;
    std::shared_ptr<Sound> sound;
};

struct System {
    std::uint64_t id = 0;
    bool initialized = false;
    OutputChoice output;
    std::vector<std::uint64_t> channelAt; // channel id per channel index, 0 when free
};

// Handle <-> id: handles are tagged numbers, never addresses, so a stale one can only miss the table.
enum class HandleKind : std::uintptr_t { system = 1, sound = 2, channel = 3 };
inline void* handleOf(HandleKind kind, std::uint64_t id) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id << 2 | static_cast<std::uintptr_t>(kind)));
}
inline std::uint64_t idOf(HandleKind kind, const void* handle) {
    auto bits = reinterpret_cast<std::uintptr_t>(handle);
    return (bits & 3) == static_cast<std::uintptr_t>(kind) ? bits >> 2 : 0;
}

// The stream backend (stream.cpp).
OutputChoice outputFromEnvironment();
// Gets ready for the first stream without waiting for it: libmpv starts opening in the background.
void prepareStreams();
// Starts a libmpv instance on the sound's URL, paused or playing, into `playback`. Called with no lock
// held (it may block while libmpv sets up). FMOD_ERR_UNSUPPORTED when the process's LC_NUMERIC is not
// "C" (libmpv refuses to run then), FMOD_ERR_OUTPUT_INIT when libmpv cannot be opened or set up.
FMOD_RESULT startPlayback(const std::shared_ptr<Sound>& sound, bool paused,
                          std::shared_ptr<Playback>& playback);
// Asks the playback's event thread to end and free libmpv; returns at once. Needs sound->m held.
void retirePlayback(Sound& sound);
// Waits until every retired libmpv instance is freed, at most `limit`. Needs no lock held.
void waitForRetired(std::chrono::milliseconds limit);
// Applies volume and pause to the live instance, if any, without waiting for it. Needs sound->m held.
void applyVolume(Sound& sound);
void applyPause(Sound& sound);
// Playback position in seconds and audio sample rate of the live instance; false when unknown. These
// ask libmpv and wait for its answer: call them with no lock held.
bool playbackTime(Sound& sound, double& seconds, int& sampleRate);
bool streamDuration(Sound& sound, double& seconds, int& sampleRate);
bool seekTo(Sound& sound, double seconds);

// tags.cpp
bool isValidUtf8(std::string_view bytes);
// Text up to its first NUL, as valid UTF-8 of at most `maxChars` characters: well-formed UTF-8 is kept,
// other bytes are read as Windows-1252, control characters become blanks.
std::string cleanTagText(std::string_view bytes, std::size_t maxChars);
// Splits an ICY StreamTitle into artist and title at its first " - "; without one it is all title.
std::pair<std::string, std::string> splitStreamTitle(const std::string& streamTitle);
// Turns libmpv's metadata (key, value pairs in its order) into the tags the engine reports: names and
// values cleaned and capped, at most maxTags of them, artist and title first.
std::vector<TagEntry>
tagsFromMetadata(const std::vector<std::pair<std::string_view, std::string_view>>& metadata,
                 const std::string& formatName);

} // namespace engine
