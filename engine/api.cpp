// The sixteen exported entry points. Every handle is looked up in the tables below, so a null, stale
// or foreign handle gets FMOD_ERR_INVALID_HANDLE; no exception leaves the library.
//
// Tag lifetime: FMOD_Sound_GetNumTags takes a snapshot of the sound's current tags; the name and data
// pointers that FMOD_Sound_GetTag hands out point into that snapshot and stay valid until the next
// FMOD_Sound_GetNumTags on the same sound, or until the sound or its system is released. (GetTag on a
// sound without a snapshot takes the first one.)
//
// Threads: the entry points may be called from any thread. The tables have one lock, each sound its
// own; the order is always table, then sound. Neither is held across a backend call that can block.
#include "backend.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

using namespace engine;

namespace {

const Backend& backend = streamBackend();

constexpr auto openLimit = std::chrono::milliseconds(10000);
constexpr auto releaseLimit = std::chrono::milliseconds(5000);
constexpr int channelLimit = 4093;
constexpr std::size_t maxUrlBytes = 8192;
// Sounds that no longer play keep only their last tags; this many per system are kept for late tag
// reads, older ones are forgotten (their handles turn stale).
constexpr std::size_t keptIdleSounds = 16;
constexpr unsigned int unknownLength = 0xFFFFFFFFu;
constexpr int channelFree = -1;
constexpr int channelReuse = -2;

// The handle tables live for the whole process and are never destroyed (allocated once, never freed):
// an entry point running on another thread while the process exits must still find them intact.
struct Tables {
    std::mutex m;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::shared_ptr<System>> systems;
    std::map<std::uint64_t, std::shared_ptr<Sound>> sounds;
    std::map<std::uint64_t, std::shared_ptr<Channel>> channels;
};
Tables& tables = *new Tables;
std::mutex& tableMutex = tables.m;
std::uint64_t& nextId = tables.nextId;
auto& systems = tables.systems;
auto& sounds = tables.sounds;
auto& channels = tables.channels;

template <class Body> FMOD_RESULT guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return FMOD_ERR_MEMORY;
    } catch (...) {
        return FMOD_ERR_INTERNAL;
    }
}

// Each record's table and handle kind.
template <class Record> struct Table;
template <> struct Table<System> {
    static constexpr HandleKind kind = HandleKind::system;
    static auto& entries() { return systems; }
};
template <> struct Table<Sound> {
    static constexpr HandleKind kind = HandleKind::sound;
    static auto& entries() { return sounds; }
};
template <> struct Table<Channel> {
    static constexpr HandleKind kind = HandleKind::channel;
    static auto& entries() { return channels; }
};

// The record a handle names; null for a null, stale or foreign handle. Needs tableMutex held.
template <class Record> std::shared_ptr<Record> lookUp(const void* handle) {
    auto& entries = Table<Record>::entries();
    auto it = entries.find(idOf(Table<Record>::kind, handle));
    return it == entries.end() ? nullptr : it->second;
}

// The sound an entry point acts on: the sound itself, or the one a channel plays.
Sound& soundOf(Sound& sound) {
    return sound;
}
Sound& soundOf(Channel& channel) {
    return *channel.sound;
}

// The prologue every entry point with a handle shares: no exception leaves, the handle is looked up,
// a miss is FMOD_ERR_INVALID_HANDLE. Then, by the locks the body needs:
//
// withTables: the table lock is held while `body` runs (entry points that change the tables). The body
// gets the record's pointer, a reference of its own that outlives the table's entry if it erases it.
template <class Record, class Body> FMOD_RESULT withTables(const void* handle, Body&& body) noexcept {
    return guarded([&]() -> FMOD_RESULT {
        std::lock_guard lock(tableMutex);
        auto record = lookUp<Record>(handle);
        return record ? body(record) : FMOD_ERR_INVALID_HANDLE;
    });
}

template <class Record> std::shared_ptr<Record> liveRecord(const void* handle) {
    std::lock_guard lock(tableMutex);
    return lookUp<Record>(handle);
}

// withSound: the table lock is let go after the look-up, and `body` runs on the sound (of a sound's or a
// channel's handle) with only its lock held.
template <class Record, class Body> FMOD_RESULT withSound(const void* handle, Body&& body) noexcept {
    return guarded([&]() -> FMOD_RESULT {
        auto record = liveRecord<Record>(handle);
        if (!record) return FMOD_ERR_INVALID_HANDLE;
        Sound& sound = soundOf(*record);
        std::lock_guard lock(sound.m);
        return body(sound);
    });
}

// withSoundUnlocked: the same with no lock held, for the backend calls that may wait.
template <class Record, class Body> FMOD_RESULT withSoundUnlocked(const void* handle, Body&& body) noexcept {
    return guarded([&]() -> FMOD_RESULT {
        auto record = liveRecord<Record>(handle);
        return record ? body(soundOf(*record)) : FMOD_ERR_INVALID_HANDLE;
    });
}

OutputChoice outputFromEnvironment() {
    OutputChoice out;
    const char* value = std::getenv("TUNDREL_AUDIO_OUT");
    if (!value || !*value) return out;
    std::string text(value);
    if (text == "null") {
        out.kind = OutputChoice::null;
    } else if (text.rfind("file:", 0) == 0 && text.size() > 5) {
        out.kind = OutputChoice::file;
        out.path = text.substr(5);
    }
    return out;
}

bool isStreamUrl(const char* name) {
    std::string url(name);
    if (url.size() > maxUrlBytes) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    std::string scheme;
    for (char c : url.substr(0, url.find("://")))
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto rest = url.find("://");
    return (scheme == "http" || scheme == "https") && rest != std::string::npos && url.size() > rest + 3 &&
           url[rest + 3] != '/';
}

// Ends what a channel plays and forgets the channel. Needs tableMutex held. Takes its own reference:
// callers pass the table's entry, which the erase below frees.
void dropChannel(std::shared_ptr<Channel> channel, bool stopSound) {
    channels.erase(channel->id);
    auto sys = systems.find(channel->systemId);
    if (sys != systems.end()) {
        auto& slots = sys->second->channelAt;
        if (channel->index >= 0 && channel->index < static_cast<int>(slots.size()) &&
            slots[channel->index] == channel->id)
            slots[channel->index] = 0;
    }
    std::lock_guard lock(channel->sound->m);
    if (channel->sound->channelId == channel->id) channel->sound->channelId = 0;
    if (stopSound) {
        channel->sound->wanted = false;
        backend.retire(*channel->sound);
    }
}

// Forgets the oldest sounds that neither play nor are wanted. Needs tableMutex held.
void forgetIdleSounds(std::uint64_t systemId) {
    std::vector<std::uint64_t> idle;
    for (auto& [id, sound] : sounds) {
        std::lock_guard lock(sound->m);
        if (sound->systemId == systemId && !sound->playback && sound->channelId == 0) idle.push_back(id);
    }
    for (std::size_t i = 0; i + keptIdleSounds < idle.size(); ++i)
        sounds.erase(idle[i]);
}

// Waits (sound.m held through `lock`) until the playback has loaded or failed, at most `limit`.
FMOD_RESULT waitForLoad(std::unique_lock<std::mutex>& lock, Sound& sound, Playback& playback,
                        std::chrono::milliseconds limit) {
    bool done = sound.cv.wait_for(lock, limit, [&] { return playback.load != LoadState::pending; });
    if (!done) return FMOD_ERR_TIMEOUT;
    return playback.load == LoadState::loaded ? FMOD_OK : playback.failure;
}

void takeTagSnapshot(Sound& sound) {
    std::vector<char> updated(sound.liveTags.size(), 0);
    for (std::size_t i = 0; i < sound.liveTags.size(); ++i) {
        const auto& tag = sound.liveTags[i];
        bool same = i < sound.snapshot.size() && sound.snapshot[i].name == tag.name &&
                    sound.snapshot[i].value == tag.value;
        updated[i] = same ? 0 : 1;
    }
    sound.snapshot = sound.liveTags;
    sound.snapshotUpdated = std::move(updated);
    sound.snapshotTaken = true;
}

// Seconds as milliseconds or samples, below the "unknown length" value.
unsigned int inTimeUnit(double seconds, int sampleRate, FMOD_TIMEUNIT unit) {
    double value = unit == FMOD_TIMEUNIT_MS ? seconds * 1000.0 : seconds * sampleRate;
    return static_cast<unsigned int>(std::min(value, static_cast<double>(unknownLength - 1)));
}

// PlaySound's steps. First, under the table lock: the channel index asked for, or the first free one.
FMOD_RESULT channelIndexFor(const System& sys, FMOD_CHANNELINDEX requested, int& index) {
    int slots = static_cast<int>(sys.channelAt.size());
    if (requested != channelFree && requested != channelReuse) {
        if (requested < 0 || requested >= slots) return FMOD_ERR_INVALID_PARAM;
        index = requested;
        return FMOD_OK;
    }
    for (int i = 0; i < slots; ++i) {
        if (sys.channelAt[i] == 0) {
            index = i;
            return FMOD_OK;
        }
    }
    return FMOD_ERR_CHANNEL_ALLOC;
}

// Then, still under the table lock: a new channel at that index plays the sound. The index gives up
// what it played and the sound the channel it had (a sound plays on one channel at a time). A live
// playback goes on with the new settings; otherwise `needsPlayback` is set (startPlaybackAgain).
std::shared_ptr<Channel> openChannel(System& sys, const std::shared_ptr<Sound>& snd, int index, bool paused,
                                     bool& needsPlayback) {
    if (auto busy = channels.find(sys.channelAt[index]); busy != channels.end())
        dropChannel(busy->second, busy->second->sound != snd);
    if (auto previous = channels.find(snd->channelId); previous != channels.end())
        dropChannel(previous->second, false);

    auto record = std::make_shared<Channel>();
    record->id = nextId++;
    record->systemId = sys.id;
    record->index = index;
    record->sound = snd;
    {
        std::lock_guard soundLock(snd->m);
        snd->channelId = record->id;
        snd->wanted = true;
        snd->paused = paused;
        snd->volume = 1.0f;
        needsPlayback = !snd->playback || snd->playback->ended;
        if (needsPlayback) {
            backend.retire(*snd);
        } else {
            backend.applyVolume(*snd);
            backend.applyPause(*snd);
        }
    }
    channels[record->id] = record;
    sys.channelAt[index] = record->id;
    return record;
}

// Last, for a sound played again after a stop or after giving up: a new playback, opened without
// waiting for it and without any lock while the backend sets up. It goes to the sound unless the
// channel was stopped or the sound played elsewhere meanwhile.
FMOD_RESULT startPlaybackAgain(const std::shared_ptr<Channel>& record, bool paused) {
    const auto& snd = record->sound;
    std::shared_ptr<Playback> playback;
    FMOD_RESULT result = backend.start(snd, paused, playback);
    std::lock_guard lock(tableMutex);
    if (result != FMOD_OK) {
        if (channels.count(record->id)) dropChannel(record, true);
        return result;
    }
    std::lock_guard soundLock(snd->m);
    if (snd->wanted && snd->channelId == record->id && !snd->playback) {
        snd->playback = std::move(playback);
        backend.applyVolume(*snd); // changes made while the backend was setting up
        backend.applyPause(*snd);
    } else {
        auto current = std::exchange(snd->playback, std::move(playback));
        backend.retire(*snd);
        snd->playback = std::move(current);
    }
    return FMOD_OK;
}

} // namespace

extern "C" {

FMOD_RESULT FMOD_API FMOD_System_Create(FMOD_SYSTEM** system) {
    return guarded([&]() -> FMOD_RESULT {
        if (!system) return FMOD_ERR_INVALID_PARAM;
        *system = nullptr;
        auto record = std::make_shared<System>();
        std::lock_guard lock(tableMutex);
        record->id = nextId++;
        systems[record->id] = record;
        *system = static_cast<FMOD_SYSTEM*>(handleOf(HandleKind::system, record->id));
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_System_Init(FMOD_SYSTEM* system, int maxChannels, FMOD_INITFLAGS, void*) {
    return withTables<System>(system, [&](const std::shared_ptr<System>& record) -> FMOD_RESULT {
        if (record->initialized) return FMOD_ERR_INITIALIZED;
        if (maxChannels < 1 || maxChannels > channelLimit) return FMOD_ERR_INVALID_PARAM;
        record->channelAt.assign(maxChannels, 0);
        record->output = outputFromEnvironment();
        record->initialized = true;
        backend.prepare();
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_System_CreateStream(FMOD_SYSTEM* system, const char* nameOrData, FMOD_MODE,
                                              FMOD_CREATESOUNDEXINFO*, FMOD_SOUND** sound) {
    return guarded([&]() -> FMOD_RESULT {
        if (!sound) return FMOD_ERR_INVALID_PARAM;
        *sound = nullptr;
        auto record = std::make_shared<Sound>();
        FMOD_RESULT result =
            withTables<System>(system, [&](const std::shared_ptr<System>& sys) -> FMOD_RESULT {
                if (!sys->initialized) return FMOD_ERR_UNINITIALIZED;
                record->id = nextId++;
                record->systemId = sys->id;
                record->output = sys->output;
                return FMOD_OK;
            });
        if (result != FMOD_OK) return result;
        if (!nameOrData || !*nameOrData) return FMOD_ERR_INVALID_PARAM;
        if (!isStreamUrl(nameOrData)) return FMOD_ERR_FILE_NOTFOUND;
        record->url = nameOrData;

        std::shared_ptr<Playback> playback;
        result = backend.start(record, true, playback);
        if (result != FMOD_OK) return result;
        {
            std::unique_lock lock(record->m);
            record->playback = playback;
            result = waitForLoad(lock, *record, *playback, openLimit);
            if (result != FMOD_OK) backend.retire(*record);
        }
        if (result != FMOD_OK) return result;

        std::lock_guard lock(tableMutex);
        if (!systems.count(record->systemId)) {
            std::lock_guard soundLock(record->m);
            backend.retire(*record);
            return FMOD_ERR_INVALID_HANDLE;
        }
        sounds[record->id] = record;
        forgetIdleSounds(record->systemId);
        *sound = static_cast<FMOD_SOUND*>(handleOf(HandleKind::sound, record->id));
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_System_PlaySound(FMOD_SYSTEM* system, FMOD_CHANNELINDEX channelId,
                                           FMOD_SOUND* sound, FMOD_BOOL paused, FMOD_CHANNEL** channel) {
    if (channel) *channel = nullptr;
    std::shared_ptr<Channel> record;
    bool needsPlayback = false;
    FMOD_RESULT result = withTables<System>(system, [&](const std::shared_ptr<System>& sys) -> FMOD_RESULT {
        auto snd = lookUp<Sound>(sound);
        if (!snd) return FMOD_ERR_INVALID_HANDLE;
        if (snd->systemId != sys->id) return FMOD_ERR_INVALID_PARAM;
        int index = 0;
        if (FMOD_RESULT found = channelIndexFor(*sys, channelId, index); found != FMOD_OK) return found;
        record = openChannel(*sys, snd, index, paused != 0, needsPlayback);
        return FMOD_OK;
    });
    if (result == FMOD_OK && needsPlayback)
        result = guarded([&] { return startPlaybackAgain(record, paused != 0); });
    if (result == FMOD_OK && channel)
        *channel = static_cast<FMOD_CHANNEL*>(handleOf(HandleKind::channel, record->id));
    return result;
}

FMOD_RESULT FMOD_API FMOD_Sound_Release(FMOD_SOUND* sound) {
    return withTables<Sound>(sound, [&](const std::shared_ptr<Sound>& snd) -> FMOD_RESULT {
        if (auto ch = channels.find(snd->channelId); ch != channels.end()) dropChannel(ch->second, false);
        sounds.erase(snd->id);
        std::lock_guard soundLock(snd->m);
        snd->wanted = false;
        backend.retire(*snd);
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_Channel_SetVolume(FMOD_CHANNEL* channel, float volume) {
    return withSound<Channel>(channel, [&](Sound& snd) -> FMOD_RESULT {
        if (std::isnan(volume)) return FMOD_ERR_INVALID_PARAM;
        snd.volume = std::clamp(volume, 0.0f, 1.0f);
        backend.applyVolume(snd);
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_Channel_SetPaused(FMOD_CHANNEL* channel, FMOD_BOOL paused) {
    return withSound<Channel>(channel, [&](Sound& snd) -> FMOD_RESULT {
        snd.paused = paused != 0;
        backend.applyPause(snd);
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_Channel_GetPaused(FMOD_CHANNEL* channel, FMOD_BOOL* paused) {
    if (!paused) return FMOD_ERR_INVALID_PARAM;
    return withSound<Channel>(channel, [&](Sound& snd) -> FMOD_RESULT {
        *paused = snd.paused ? 1 : 0;
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_Channel_Stop(FMOD_CHANNEL* channel) {
    return withTables<Channel>(channel, [&](const std::shared_ptr<Channel>& ch) -> FMOD_RESULT {
        dropChannel(ch, true);
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_System_Release(FMOD_SYSTEM* system) {
    FMOD_RESULT result = withTables<System>(system, [&](const std::shared_ptr<System>& sys) -> FMOD_RESULT {
        for (auto it = channels.begin(); it != channels.end();) {
            auto next = std::next(it);
            if (it->second->systemId == sys->id) dropChannel(it->second, true);
            it = next;
        }
        for (auto it = sounds.begin(); it != sounds.end();) {
            if (it->second->systemId == sys->id) {
                // Our own reference: once erased, the event thread may hold the last one.
                auto sound = it->second;
                it = sounds.erase(it);
                std::lock_guard soundLock(sound->m);
                backend.retire(*sound);
            } else {
                ++it;
            }
        }
        systems.erase(sys->id);
        return FMOD_OK;
    });
    // With no lock held: the retired playbacks report back while they end.
    if (result != FMOD_OK) return result;
    return guarded([] {
        backend.waitForRetired(releaseLimit);
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_Channel_GetPosition(FMOD_CHANNEL* channel, unsigned int* position,
                                              FMOD_TIMEUNIT unit) {
    if (!position) return FMOD_ERR_INVALID_PARAM;
    *position = 0;
    if (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM) return FMOD_ERR_FORMAT;
    return withSoundUnlocked<Channel>(channel, [&](Sound& snd) -> FMOD_RESULT {
        double seconds = 0;
        int rate = 44100;
        if (!backend.playbackTime(snd, seconds, rate) || seconds < 0) seconds = 0;
        *position = inTimeUnit(seconds, rate, unit);
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_Channel_SetPosition(FMOD_CHANNEL* channel, unsigned int position,
                                              FMOD_TIMEUNIT unit) {
    if (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM) return FMOD_ERR_FORMAT;
    return withSoundUnlocked<Channel>(channel, [&](Sound& snd) -> FMOD_RESULT {
        double seconds = 0;
        int rate = 44100;
        if (!backend.duration(snd, seconds, rate)) return FMOD_ERR_UNSUPPORTED;
        double target = unit == FMOD_TIMEUNIT_MS ? position / 1000.0 : static_cast<double>(position) / rate;
        if (target > seconds) return FMOD_ERR_INVALID_POSITION;
        return backend.seek(snd, target) ? FMOD_OK : FMOD_ERR_UNSUPPORTED;
    });
}

FMOD_RESULT FMOD_API FMOD_Sound_GetLength(FMOD_SOUND* sound, unsigned int* length, FMOD_TIMEUNIT unit) {
    if (!length) return FMOD_ERR_INVALID_PARAM;
    *length = 0;
    if (unit != FMOD_TIMEUNIT_MS && unit != FMOD_TIMEUNIT_PCM) return FMOD_ERR_FORMAT;
    return withSoundUnlocked<Sound>(sound, [&](Sound& snd) -> FMOD_RESULT {
        double seconds = 0;
        int rate = 44100;
        // Live radio has no end: the largest length, as for any endless stream.
        if (!backend.duration(snd, seconds, rate) || seconds <= 0) {
            *length = unknownLength;
            return FMOD_OK;
        }
        *length = inTimeUnit(seconds, rate, unit);
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_Sound_GetNumTags(FMOD_SOUND* sound, int* numTags, int* numTagsUpdated) {
    if (!numTags && !numTagsUpdated) return FMOD_ERR_INVALID_PARAM;
    return withSound<Sound>(sound, [&](Sound& snd) -> FMOD_RESULT {
        takeTagSnapshot(snd);
        if (numTags) *numTags = static_cast<int>(snd.snapshot.size());
        if (numTagsUpdated)
            *numTagsUpdated =
                static_cast<int>(std::count(snd.snapshotUpdated.begin(), snd.snapshotUpdated.end(), 1));
        return FMOD_OK;
    });
}

FMOD_RESULT FMOD_API FMOD_Sound_GetTag(FMOD_SOUND* sound, const char* name, int index, FMOD_TAG* tag) {
    if (!tag || index < 0) return FMOD_ERR_INVALID_PARAM;
    return withSound<Sound>(sound, [&](Sound& snd) -> FMOD_RESULT {
        if (!snd.snapshotTaken) takeTagSnapshot(snd);
        // Without a name the index is the position: no scan.
        std::size_t first = name ? 0 : static_cast<std::size_t>(index);
        int seen = name ? 0 : index;
        for (std::size_t i = first; i < snd.snapshot.size(); ++i) {
            TagEntry& entry = snd.snapshot[i];
            if (name && entry.name != name) continue;
            if (seen++ != index) continue;
            tag->type = entry.type;
            tag->datatype = FMOD_TAGDATATYPE_STRING_UTF8;
            tag->name = entry.name.data();
            tag->data = entry.value.data();
            tag->datalen = static_cast<unsigned int>(entry.value.size());
            tag->updated = snd.snapshotUpdated[i];
            return FMOD_OK;
        }
        return FMOD_ERR_TAGNOTFOUND;
    });
}

FMOD_RESULT FMOD_API FMOD_Channel_GetSpectrum(FMOD_CHANNEL* channel, float* spectrum, int numValues, int,
                                              FMOD_DSP_FFT_WINDOW) {
    return withSoundUnlocked<Channel>(channel, [&](Sound&) -> FMOD_RESULT {
        if (!spectrum || numValues <= 0) return FMOD_ERR_INVALID_PARAM;
        // No backend hands the core decoded samples (libmpv has none to give); an invented spectrum
        // would be worse than none.
        return FMOD_ERR_UNSUPPORTED;
    });
}

} // extern "C"
