// 16-bit PCM helpers shared by the outputs: volume as linear amplitude (0.5 is 6 dB down), and a
// linear resampler to the file output's fixed 44,100 Hz stereo. Linear interpolation is plain but
// correct (no clicks, the right pitch and length); the file output is for tests and headless runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Multiplies interleaved samples by `volume` (0 to 1), rounding and clipping.
void applyVolume(std::int16_t* samples, std::size_t count, float volume);

class StereoResampler {
  public:
    static constexpr int outputRate = 44100;
    StereoResampler(int inputRate, int inputChannels);
    // Appends the 44.1 kHz stereo frames for `frames` interleaved input frames to `out`. The last
    // input frame waits for the next call (it is needed to interpolate up to it).
    void convert(const std::int16_t* samples, std::size_t frames, std::vector<std::int16_t>& out);

  private:
    int inputRate;
    int channels;
    // The next output frame's place, counted from `previous` in 1/44100ths of an input frame: whole
    // numbers, so that pieces of any size give exactly the samples of one whole.
    std::uint64_t position = 0;
    std::int16_t previous[2] = {0, 0};
    bool primed = false;
};

} // namespace engine
