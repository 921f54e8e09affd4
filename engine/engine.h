// The engine's inner records: systems, sounds and channels, the tables that map handles to them, and
// the procedures the entry points (api.cpp) call. A stream backend (backend.h) plays each live sound
// on threads of its own and reports loading, tags and drops into these records. Nothing here is
// visible outside the library, and nothing here names the backend's library or the OS.
//
// Locks: the entry points take the table lock, then a sound's mutex, and never hold either across a
// backend call that can block.
#pragma once

#include "fmodex.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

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

// What the core reads of one playback of a sound, guarded by the sound's mutex; each backend derives
// its own record from it and keeps the rest private. Written by the backend only.
struct Playback {
    virtual ~Playback() = default;
    LoadState load = LoadState::pending;
    FMOD_RESULT failure = FMOD_ERR_FORMAT; // why the open failed, once `load` is failed
    bool ended = false;                    // retired or given up: playing again needs a new playback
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
    std::vector<TagEntry> liveTags; // written by the backend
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

// tags.cpp
// Text up to its first NUL, as valid UTF-8 of at most `maxChars` characters: well-formed UTF-8 is kept,
// other bytes are read as Windows-1252, control characters become blanks.
std::string cleanTagText(std::string_view bytes, std::size_t maxChars);
// Turns a stream's metadata (key, value pairs in the order the backend got them) into the tags the
// engine reports: names and values cleaned and capped, at most maxTags of them, artist and title first.
std::vector<TagEntry>
tagsFromMetadata(const std::vector<std::pair<std::string_view, std::string_view>>& metadata,
                 const std::string& formatName);

} // namespace engine
