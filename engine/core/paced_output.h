// The outputs that are no device: TUNDREL_AUDIO_OUT=null (decoded and discarded in real time) and
// file:PATH (raw s16le 44.1 kHz stereo, after volume, appended to PATH in real time). The pacing
// keeps the decoder at the speed a device would, so that titles change when their audio is "heard".
#pragma once

#include "audio_output.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "pcm.h"

namespace engine {

class PacedOutput : public AudioOutput {
  public:
    // An empty path discards. Fails (FMOD_ERR_OUTPUT_INIT) when the file cannot be opened to append.
    static FMOD_RESULT open(const std::string& path, int rate, int channels, std::unique_ptr<AudioOutput>& out);
    ~PacedOutput() override;

    bool play(const std::int16_t* samples, std::size_t frames) override;
    std::uint64_t framesHeard() override;
    void setPaused(bool paused) override;
    void close() override;

  private:
    PacedOutput(std::FILE* file, int rate, int channels);
    using Clock = std::chrono::steady_clock;
    std::mutex m;
    std::condition_variable cv;
    std::FILE* file;
    int rate;
    int channels;
    StereoResampler resampler;
    std::vector<std::int16_t> scratch, converted;
    bool paused = false;
    bool closed = false;
    bool started = false;
    Clock::time_point start;     // when frame 0 would have been heard, pauses left out
    Clock::time_point pausedAt;
    std::uint64_t written = 0;   // frames handed over
    Clock::time_point timeOf(std::uint64_t frame) const;
};

} // namespace engine
