/*
 * Reads the player's audio captures as interleaved 16-bit little-endian stereo samples, measures
 * their length and their RMS level over a time window, and builds a WAV tone in that same format
 * for the player to play. captureSeconds and rmsDbfs both assume two channels at captureRate.
 */
#include "capture.h"
#include "processes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

// ---- audio captures -------------------------------------------------------------------------------

std::vector<std::int16_t> readCapture(const std::string& path) {
    std::string bytes = readFile(path);
    // An odd trailing byte is dropped by the division.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

double captureSeconds(const std::vector<std::int16_t>& samples) {
    // Two samples make one frame, so 88,200 samples give 1.0 s.
    return static_cast<double>(samples.size()) / 2.0 / captureRate;
}

double rmsDbfs(const std::vector<std::int16_t>& samples, double fromSeconds, double toSeconds) {
    auto frameAt = [&](double seconds) {
        // Clamping keeps negative or too-late times inside the capture, so the indices never pass
        // the end.
        double frame = std::clamp(seconds, 0.0, captureSeconds(samples)) * captureRate;
        return static_cast<size_t>(frame);
    };
    // Doubling a frame index gives that frame's first sample, so both channels enter the sum: 0.5
    // s is frame 22,050, which starts at sample 44,100.
    size_t from = frameAt(fromSeconds) * 2, to = frameAt(toSeconds) * 2;
    if (to <= from) return -std::numeric_limits<double>::infinity();
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    // Dividing by 32768 puts full scale at 0 dB; a sine at toneAmplitude 0.25 has an RMS of about
    // 0.177, about -15 dB.
    double rms = std::sqrt(sum / static_cast<double>(to - from)) / 32768.0;
    return rms > 0 ? 20.0 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}

std::string toneWav(int seconds) {
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::uint32_t frames = static_cast<std::uint32_t>(seconds) * captureRate, dataBytes = frames * 4;
    // Header fields: RIFF size 36 plus the data, fmt length 16, PCM format 1, two channels, rate,
    // byte rate rate × 4, block align 4, 16 bits.
    std::string wav = "RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) +
                      le(captureRate, 4) + le(captureRate * 4, 4) + le(4, 2) + le(16, 2) + "data" +
                      le(dataBytes, 4);
    wav.reserve(wav.size() + dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>(
            std::lround(toneAmplitude * 32767 * std::sin(2 * M_PI * 440.0 * i / captureRate)));
        std::string sample = le(static_cast<std::uint16_t>(v), 2);
        // The same value goes to both channels.
        wav += sample + sample;
    }
    return wav;
}

} // namespace e2e
