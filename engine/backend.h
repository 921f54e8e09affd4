// The stream backend: what plays a sound's URL and reports back into its records (engine.h). The
// core (api.cpp) calls it only through this table; each backend is one file that defines
// streamBackend(), and the build links exactly one: libmpv's (mpv_backend.cpp) into libfmodex.so,
// a fake without threads into the fuzz targets.
#pragma once

#include "engine.h"

#include <chrono>

namespace engine {

struct Backend {
    // Gets ready for the first stream without waiting for it (FMOD_System_Init).
    void (*prepare)();
    // Starts playing the sound's URL, paused or playing, into `playback`, which reports the open's
    // outcome in its `load`. Called with no lock held (it may block while the backend sets up).
    // FMOD_ERR_UNSUPPORTED when the process's state forbids it, FMOD_ERR_OUTPUT_INIT when the backend
    // cannot be set up.
    FMOD_RESULT (*start)
    (const std::shared_ptr<Sound>& sound, bool paused, std::shared_ptr<Playback>& playback);
    // Ends the sound's playback, if any, and clears sound.playback; returns at once, the backend frees
    // it in the background. Needs sound.m held.
    void (*retire)(Sound& sound);
    // Waits until every retired playback is freed, at most `limit`. Needs no lock held.
    void (*waitForRetired)(std::chrono::milliseconds limit);
    // Applies sound.volume (linear loudness, 0 to 1) or sound.paused to the live playback, if any,
    // without waiting for it. Need sound.m held.
    void (*applyVolume)(Sound& sound);
    void (*applyPause)(Sound& sound);
    // Position and length in seconds and the audio's sample rate; false when unknown (a live stream
    // has no length). These may wait for the backend: call them with no lock held.
    bool (*playbackTime)(Sound& sound, double& seconds, int& sampleRate);
    bool (*duration)(Sound& sound, double& seconds, int& sampleRate);
    bool (*seek)(Sound& sound, double seconds);
};

// The backend linked into this build.
const Backend& streamBackend();

} // namespace engine
