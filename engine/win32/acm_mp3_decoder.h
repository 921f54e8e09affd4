// MP3 decoding through ACM (msacm32): Windows' own MPEG layer III codec, on every Windows since 98
// (under Wine it runs on mpg123). Whole frames in (core/mp3_frames.h), 16-bit PCM out at the
// stream's own rate and channel count. One decoder per connection, used by one thread.
#pragma once

#include "core/mp3_frames.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

class AcmMp3Decoder {
  public:
    AcmMp3Decoder() = default;
    AcmMp3Decoder(const AcmMp3Decoder&) = delete;
    AcmMp3Decoder& operator=(const AcmMp3Decoder&) = delete;
    ~AcmMp3Decoder();

    // Opens the system's codec for frames like `format`; false when none takes them.
    bool open(const MpegHeader& format);
    // Decodes one whole frame and appends its samples (interleaved) to `pcm`; the codec may hold a
    // frame back at first. False when the codec fails.
    bool decode(std::string_view frame, std::vector<std::int16_t>& pcm);
    int sampleRate() const { return rate; }
    int channels() const { return channelCount; }

  private:
    void close();
    void* stream = nullptr; // HACMSTREAM
    int rate = 0;
    int channelCount = 0;
    std::vector<unsigned char> source;      // frames not yet taken by the codec at the front
    std::size_t sourceUsed = 0;
    std::vector<unsigned char> destination;
    bool prepared = false;
    unsigned char header[128] = {}; // ACMSTREAMHEADER, kept opaque here
};

} // namespace engine
