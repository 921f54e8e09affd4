// Where a backend's decoded audio goes: the system's device or a paced stand-in (paced_output.h).
// One playback thread calls play(); setPaused, the volume and close() come from the engine's calls
// on other threads and never wait for the device.
#pragma once

#include "fmodex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Plays interleaved 16-bit frames in the stream's own format, waiting (real time) while the
    // output is full or paused. False once the output was closed or failed.
    virtual bool play(const std::int16_t* samples, std::size_t frames) = 0;
    // Frames of the stream's format heard so far.
    virtual std::uint64_t framesHeard() = 0;
    virtual void setPaused(bool paused) = 0;
    // From any thread: a waiting play() returns false at once, and so does every later one.
    virtual void close() = 0;
    // Linear amplitude, 0 to 1, applied to the samples before they leave.
    std::atomic<float> volume{1.0f};
};

} // namespace engine
