// Fuzz target: the engine's handle tables and entry points, driven by call sequences over the fake
// stream backend (engine_fake_stream.cpp; no libmpv). Each input byte picks a call and its arguments:
// live, stale, null and made-up handles, odd channel indices, volumes and units, tag changes as a
// station would send them. Nothing may crash or leak; released handles stay invalid; tags stay clean
// and within the caps; a released system leaves no playback running.
#include "engine_fake_stream.h"
#include "engine_fuzz_checks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace enginefuzz;

namespace {

// Once the bytes run out, byte() returns 0, so a call still gets zero arguments.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    // Assembles a little-endian word: bytes 01 02 03 04 give 0x04030201. The top byte is widened
    // before the 24-bit shift so 0xFF cannot overflow an int.
    std::uint32_t word() {
        return byte() | byte() << 8 | byte() << 16 | static_cast<std::uint32_t>(byte()) << 24;
    }
    // A length byte is capped at the bytes left. The view points into the fuzz data and lives only
    // for this run.
    std::string_view text() {
        std::size_t n = std::min<std::size_t>(byte(), size);
        std::string_view t(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        return t;
    }
};

// Byte 255 turns the next four bytes into a made-up pointer. An index past the list gives null:
// with two entries, 1 picks the second and 3 gives null.
template <class T> T* pick(Input& in, const std::vector<T*>& from) {
    std::size_t at = in.byte();
    if (at == 255) return reinterpret_cast<T*>(static_cast<std::uintptr_t>(in.word()));
    return at < from.size() ? from[at] : nullptr;
}

// Mixes in-range volumes with negative, too large, NaN, infinite, negative zero and tiny values.
// Out-of-range values trap in the fake's applyVolume if they reach it.
constexpr float volumes[] = {0.0f,
                             0.5f,
                             1.0f,
                             -1.0f,
                             2.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -0.0f,
                             1e-30f};
// Covers each branch of the fake's path check (live, "/file", "/fail", "/refuse") plus an empty
// host, a file scheme, an empty URL and an uppercase scheme.
const char* const urls[] = {"http://127.0.0.1/live",
                            "https://127.0.0.1/file.mp3",
                            "http://127.0.0.1/fail",
                            "http://127.0.0.1/refuse",
                            "http:///x",
                            "file:///etc/passwd",
                            "",
                            "HTTP://H/live"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    std::vector<FMOD_SYSTEM*> systems;
    std::vector<FMOD_SOUND*> sounds;
    std::vector<FMOD_CHANNEL*> channels;
    std::vector<FMOD_SYSTEM*> released; // handles that must stay invalid
    // Runs at most 200 calls and stops early once the input is used up.
    for (int steps = 0; in.size > 0 && steps < 200; ++steps) {
        switch (in.byte() % 16) {
        case 0: {
            FMOD_SYSTEM* s = nullptr;
            require(FMOD_System_Create(&s) == FMOD_OK && s);
            systems.push_back(s);
            break;
        }
        case 1:
            // The channel count is read as a signed byte, so negative counts are tried.
            FMOD_System_Init(pick(in, systems), static_cast<std::int8_t>(in.byte()), 0, nullptr);
            break;
        case 2: {
            std::string url = urls[in.byte() % std::size(urls)];
            // Appending raw bytes can follow a valid path with arbitrary text.
            if (in.byte() & 1) url += in.text();
            // The sentinel shows whether a failing call wrote its out value; if it did, the value
            // must be null.
            FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(1);
            FMOD_RESULT r = FMOD_System_CreateStream(pick(in, systems), url.c_str(), FMOD_CREATESTREAM,
                                                     nullptr, in.byte() & 1 ? &sound : nullptr);
            if (r == FMOD_OK)
                sounds.push_back(sound);
            else if (sound != reinterpret_cast<FMOD_SOUND*>(1))
                require(sound == nullptr);
            break;
        }
        case 3: {
            FMOD_CHANNEL* channel = nullptr;
            // The index is a signed byte, so negative channel indices are tried.
            int index = static_cast<std::int8_t>(in.byte());
            if (FMOD_System_PlaySound(pick(in, systems), index, pick(in, sounds), in.byte() & 1, &channel) ==
                FMOD_OK)
                channels.push_back(channel);
            else
                require(channel == nullptr);
            break;
        }
        case 4: {
            FMOD_SOUND* sound = pick(in, sounds);
            // A released sound must be invalid right away.
            if (FMOD_Sound_Release(sound) == FMOD_OK) {
                int n = 0;
                require(FMOD_Sound_GetNumTags(sound, &n, nullptr) == FMOD_ERR_INVALID_HANDLE);
            }
            break;
        }
        case 5:
            FMOD_Channel_SetVolume(pick(in, channels), volumes[in.byte() % std::size(volumes)]);
            break;
        case 6: {
            FMOD_CHANNEL* channel = pick(in, channels);
            bool pause = in.byte() & 1;
            if (FMOD_Channel_SetPaused(channel, pause) == FMOD_OK) {
                // Seven is neither true nor false, so a success that leaves the value unwritten
                // fails the check.
                FMOD_BOOL paused = 7;
                require(FMOD_Channel_GetPaused(channel, &paused) == FMOD_OK && paused == pause);
            }
            // A null out pointer must be survivable on any handle.
            FMOD_Channel_GetPaused(channel, nullptr);
            break;
        }
        case 7: {
            FMOD_CHANNEL* channel = pick(in, channels);
            // Stopping the same channel a second time must report an invalid handle.
            if (FMOD_Channel_Stop(channel) == FMOD_OK)
                require(FMOD_Channel_Stop(channel) == FMOD_ERR_INVALID_HANDLE);
            break;
        }
        case 8: {
            FMOD_SYSTEM* system = pick(in, systems);
            // Released systems are kept for case 15.
            if (FMOD_System_Release(system) == FMOD_OK) released.push_back(system);
            break;
        }
        case 9: {
            unsigned int position = 0;
            // Selects one of the first four time units.
            FMOD_TIMEUNIT unit = in.byte() % 4;
            FMOD_CHANNEL* channel = pick(in, channels);
            FMOD_Channel_GetPosition(channel, in.byte() & 1 ? &position : nullptr, unit);
            // An arbitrary 32-bit position tests the fake's 0 to 60 s seek bounds.
            FMOD_Channel_SetPosition(channel, in.word(), unit);
            break;
        }
        case 10: {
            unsigned int length = 0;
            FMOD_Sound_GetLength(pick(in, sounds), in.byte() & 1 ? &length : nullptr, in.byte() % 4);
            break;
        }
        case 11: {
            FMOD_SOUND* sound = pick(in, sounds);
            int count = -1, updated = -1;
            // Invalid or stale handles are skipped.
            if (FMOD_Sound_GetNumTags(sound, &count, &updated) != FMOD_OK) break;
            require(count >= 0 && count <= static_cast<int>(engine::maxTags) && updated >= 0 &&
                    updated <= count);
            // Goes one index past the count so that index count itself must fail.
            for (int i = 0; i <= count; ++i) {
                FMOD_TAG tag{};
                FMOD_RESULT r = FMOD_Sound_GetTag(sound, nullptr, i, &tag);
                require((r == FMOD_OK) == (i < count));
                if (r != FMOD_OK) break;
                std::string_view value(static_cast<const char*>(tag.data), tag.datalen);
                // The value must be NUL-terminated right after its datalen bytes.
                require(static_cast<const char*>(tag.data)[tag.datalen] == '\0');
                checkTag(tag.name, value);
            }
            break;
        }
        case 12: {
            std::string name(in.text());
            FMOD_TAG tag{};
            // The index is a signed byte. A successful lookup by name must return a tag with that
            // name.
            if (FMOD_Sound_GetTag(pick(in, sounds), name.c_str(), static_cast<std::int8_t>(in.byte()),
                                  &tag) == FMOD_OK)
                require(std::strcmp(tag.name, name.c_str()) == 0);
            break;
        }
        case 13: {
            // Reaches a sound through the fake rather than a handle, as libmpv's event thread
            // would; null when none was started.
            auto sound = engine::fake::startedSound(in.byte());
            std::vector<std::pair<std::string_view, std::string_view>> metadata;
            // Up to 79 entries, stopping when the input ends.
            for (int n = in.byte() % 80; n > 0 && in.size > 0; --n) {
                // Half the keys are "icy-title", the key a station's title arrives under.
                std::string_view key = in.byte() & 1 ? std::string_view("icy-title") : in.text();
                metadata.emplace_back(key, in.text());
            }
            if (sound) engine::fake::deliverMetadata(*sound, metadata);
            break;
        }
        case 14: {
            float spectrum[4];
            // Passes a 4-float buffer or null with a signed size byte, so negative sizes and sizes
            // beyond the buffer are tried.
            FMOD_Channel_GetSpectrum(pick(in, channels), in.byte() & 1 ? spectrum : nullptr,
                                     static_cast<std::int8_t>(in.byte()), 0, 0);
            break;
        }
        case 15:
            // Each released system must stay invalid, even to a plain two-channel Init.
            for (FMOD_SYSTEM* system : released)
                require(FMOD_System_Init(system, 2, 0, nullptr) == FMOD_ERR_INVALID_HANDLE);
            break;
        }
    }
    // Releasing every system ends every playback and forgets every sound and channel.
    for (FMOD_SYSTEM* system : systems)
        FMOD_System_Release(system);
    // After every system is released, each sound handle must be invalid.
    for (FMOD_SOUND* sound : sounds) {
        int n = 0;
        require(FMOD_Sound_GetNumTags(sound, &n, nullptr) == FMOD_ERR_INVALID_HANDLE);
    }
    for (FMOD_CHANNEL* channel : channels)
        require(FMOD_Channel_Stop(channel) == FMOD_ERR_INVALID_HANDLE);
    // No playback may still be running once every system is gone.
    require(engine::fake::livePlaybacks() == 0);
    // Resets the fake for the next input.
    engine::fake::forgetAll();
    return 0;
}
