// The shared core's PCM handling: volume, the resampler to 44.1 kHz stereo, and the paced null and
// file outputs.
#include <gtest/gtest.h>

#include "engine/core/paced_output.h"
#include "engine/core/pcm.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

using namespace engine;

namespace {

// One volume applied to one sample, and the sample the table expects back.
struct VolumeCase {
    float volume;
    std::int16_t in, out;
};

TEST(ApplyVolume, Table) {
    // The rows trace the rounding and limits expected: 0.5 × 3 = 1.5 comes out as 2, a volume
    // below zero silences like zero, and 2.0 leaves 1234 as it was, so gains above one are held at
    // one.
    const VolumeCase cases[] = {
        {1.0f, 32767, 32767}, {0.5f, 1000, 500},    {0.5f, -32768, -16384}, {0.25f, 4000, 1000},
        {0.0f, 1234, 0},      {-1.0f, 1234, 0},     {0.5f, 3, 2},           {2.0f, 1234, 1234},
    };
    for (const auto& c : cases) {
        std::int16_t sample = c.in;
        applyVolume(&sample, 1, c.volume);
        EXPECT_EQ(sample, c.out) << c.volume << " x " << c.in;
    }
}

// Builds interleaved frames of a sine with peak 10000, the same value on every channel; at 441 Hz
// over `rate` frames it holds 441 whole cycles.
std::vector<std::int16_t> sine(int rate, int channels, double hz, int frames) {
    std::vector<std::int16_t> out;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * 3.141592653589793 * hz * i / rate))));
    return out;
}

// Upward zero crossings of one channel of stereo frames: the pitch, whatever the rate was.
int crossings(const std::vector<std::int16_t>& stereo, int channel) {
    int count = 0;
    // Starts at the second frame of the chosen channel and steps one stereo frame at a time,
    // comparing each sample with the same channel one frame earlier.
    for (std::size_t i = 2 + channel; i < stereo.size(); i += 2)
        if (stereo[i - 2] < 0 && stereo[i] >= 0) ++count;
    return count;
}

struct ResampleCase {
    int rate, channels;
};

TEST(StereoResampler, KeepsPitchAndLengthWhateverTheRateAndPieces) {
    // Rates above, at and below 44.1 kHz, with mono, stereo and six channels, all turned into
    // stereo.
    const ResampleCase cases[] = {{44100, 2}, {48000, 2}, {22050, 1}, {8000, 1}, {32000, 2}, {24000, 6}};
    for (const auto& c : cases) {
        auto input = sine(c.rate, c.channels, 441, c.rate); // one second
        std::vector<std::int16_t> whole, pieces;
        StereoResampler a(c.rate, c.channels), b(c.rate, c.channels);
        a.convert(input.data(), c.rate, whole);
        // A 577-frame piece divides none of these rates evenly, so the last piece is short and the
        // splits fall between output frames.
        for (int at = 0; at < c.rate; at += 577) {
            int n = std::min(577, c.rate - at);
            b.convert(input.data() + at * c.channels, n, pieces);
        }
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.channels));
        // Pieces and the single call must give the same samples. The length check below allows one
        // held input frame, counted in output frames, plus one: at 8000 Hz that is 44100 ± 6.5
        // frames.
        EXPECT_EQ(whole, pieces);
        // The last input frame waits for the next piece.
        EXPECT_NEAR(static_cast<double>(whole.size() / 2), 44100, 44100.0 / c.rate + 1);
        // Each half of the stereo output must still hold 441 cycles within one, so no channel is
        // sped up or slowed by the change of rate or channel count.
        EXPECT_NEAR(crossings(whole, 0), 441, 1);
        EXPECT_NEAR(crossings(whole, 1), 441, 1);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PacedOutput, FileGetsStereo441AfterVolumeAndIsAppendedTo) {
    std::string path = ::testing::TempDir() + "paced_output_test.raw";
    std::remove(path.c_str());
    // The second run opens the same path again; the size check after the loop only holds if it
    // appends to the first run's bytes.
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<AudioOutput> out;
        // 22050 Hz mono is doubled in rate and spread to two channels, so 2205 input frames become
        // 4410 stereo frames of four bytes each.
        ASSERT_EQ(PacedOutput::open(path, 22050, 1, out), FMOD_OK);
        out->volume = 0.5f;
        std::vector<std::int16_t> mono(2205, 8000); // a tenth of a second
        EXPECT_TRUE(out->play(mono.data(), mono.size()));
        // The count is expected in input frames, 2205, not the 4410 frames written.
        EXPECT_EQ(out->framesHeard(), 2205u);
    }
    std::string bytes = readFile(path);
    // Each run's last input frame (two output frames) waits for audio that never comes.
    ASSERT_EQ(bytes.size(), 2u * (4410 - 2) * 4);
    auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data());
    // Frame 500's left and right samples: 8000 at volume 0.5 is 4000 on both channels.
    EXPECT_EQ(samples[1000], 4000);
    EXPECT_EQ(samples[1001], 4000);
    std::remove(path.c_str());
}

TEST(PacedOutput, AFolderThatIsNoFileFailsTheOpen) {
    std::unique_ptr<AudioOutput> out;
    // A path in a folder that does not exist cannot be opened; a zero rate with an empty path is
    // refused as a format error instead.
    EXPECT_EQ(PacedOutput::open(::testing::TempDir() + "no-such-folder/x.raw", 44100, 2, out), FMOD_ERR_OUTPUT_INIT);
    EXPECT_EQ(PacedOutput::open("", 0, 2, out), FMOD_ERR_FORMAT);
}

TEST(PacedOutput, NeverRunsAheadOfTheClock) {
    std::unique_ptr<AudioOutput> out;
    ASSERT_EQ(PacedOutput::open("", 8000, 1, out), FMOD_OK);
    // 400 mono frames at 8000 Hz last 50 ms, so the four plays must take at least 200 ms of wall
    // time.
    std::vector<std::int16_t> piece(400); // 50 ms
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(out->play(piece.data(), piece.size()));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(200));
}

TEST(PacedOutput, CloseEndsAPausedPlayFromAnotherThread) {
    std::unique_ptr<AudioOutput> out;
    ASSERT_EQ(PacedOutput::open("", 44100, 2, out), FMOD_OK);
    out->setPaused(true);
    std::vector<std::int16_t> piece(2 * 441);
    bool result = true;
    // The play starts paused and would wait; close from this thread must end it. If close runs
    // before play starts, the play is refused anyway, so either order gives false.
    std::thread player([&] { result = out->play(piece.data(), 441); });
    out->close();
    player.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(out->play(piece.data(), 441));
    // Nothing was heard, paused and then closed.
    EXPECT_EQ(out->framesHeard(), 0u);
}

} // namespace
