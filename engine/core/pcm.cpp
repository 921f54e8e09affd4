/*
 * Volume scaling and a stateful linear resampler for interleaved 16-bit PCM. The resampler keeps
 * its position and the last input frame between calls, so pieces fed one after another come out as
 * one continuous stream.
 */
#include "pcm.h"

#include <algorithm>
#include <cmath>

namespace engine {

void applyVolume(std::int16_t* samples, std::size_t count, float volume) {
    // Volumes of 1 or more leave the samples as they are (there is no gain), and negative volumes
    // act as 0.
    if (volume >= 1.0f) return;
    float v = std::max(volume, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
        float scaled = std::nearbyint(static_cast<float>(samples[i]) * v);
        samples[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
    }
}

StereoResampler::StereoResampler(int inputRate, int inputChannels)
    : inputRate(inputRate), channels(std::max(inputChannels, 1)) {}

void StereoResampler::convert(const std::int16_t* samples, std::size_t frames, std::vector<std::int16_t>& out) {
    auto frameAt = [&](std::size_t i, int c) {
        // Mono input feeds both output channels; with more than two input channels only the first
        // two are read.
        return samples[i * channels + (channels == 1 ? 0 : c)];
    };
    if (frames == 0) return;
    // Equal rates are copied straight through, and `previous` and `position` are left untouched.
    if (inputRate == outputRate) {
        for (std::size_t i = 0; i < frames; ++i) {
            out.push_back(frameAt(i, 0));
            out.push_back(frameAt(i, 1));
        }
        return;
    }
    std::size_t start = 0;
    // On the first call, the first frame becomes `previous` and is used only as the left end of
    // interpolation.
    if (!primed) {
        previous[0] = frameAt(0, 0);
        previous[1] = frameAt(0, 1);
        start = 1;
        primed = true;
    }
    // Input frame k (0 = `previous`, k >= 1 = samples[start + k - 1]); output at `position`.
    std::size_t available = frames - start;
    auto sample = [&](std::size_t k, int c) -> double {
        return k == 0 ? previous[c] : frameAt(start + k - 1, c);
    };
    const std::uint64_t unit = outputRate;
    // From 48000 Hz, each output frame advances 48000 units, and one input frame is 44100 units.
    // The loop stops before `k` reaches `available`, so `k + 1` is at most the last frame of this
    // piece.
    while (position < available * unit) {
        std::size_t k = position / unit;
        double t = static_cast<double>(position % unit) / unit;
        for (int c = 0; c < 2; ++c) {
            double v = sample(k, c) * (1 - t) + sample(k + 1, c) * t;
            out.push_back(static_cast<std::int16_t>(std::lround(v)));
        }
        position += static_cast<std::uint64_t>(inputRate);
    }
    if (available > 0) {
        previous[0] = frameAt(frames - 1, 0);
        previous[1] = frameAt(frames - 1, 1);
        // Position is rebased onto the new `previous`, the piece's last frame, which carries over
        // to the next call.
        position -= available * unit;
    }
}

} // namespace engine
