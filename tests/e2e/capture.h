// The player's audio capture (TUNDREL_AUDIO_OUT=file:PATH) and its levels.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// ---- audio captures -------------------------------------------------------------------------------

// A capture of TUNDREL_AUDIO_OUT=file:PATH: signed 16-bit little-endian, 44,100 Hz, stereo.
constexpr int captureRate = 44100;

// A steady 440 Hz sine at toneAmplitude of full scale, as a 44.1 kHz 16-bit stereo WAV file.
constexpr double toneAmplitude = 0.25;
std::string toneWav(int seconds);
std::vector<std::int16_t> readCapture(const std::string& path);
double captureSeconds(const std::vector<std::int16_t>& samples);
// Root mean square of both channels between two times, relative to full scale, in dB (-inf for silence).
double rmsDbfs(const std::vector<std::int16_t>& samples, double fromSeconds, double toSeconds);

} // namespace e2e
