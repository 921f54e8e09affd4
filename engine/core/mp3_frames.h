// MPEG audio layer III frames: header parsing, and a splitter that hands a decoder whole frames only,
// skipping whatever lies between them (garbage, ID3v1 tags, a cut frame). Layers I and II are told
// apart so that they can be refused: the system decoders beneath take layer III.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct MpegHeader {
    int version = 1;     // 1, 2, or 25 for MPEG 2.5
    int layer = 3;
    int bitrateKbps = 0;
    int sampleRate = 0;
    int channels = 2;
    std::size_t frameBytes = 0; // header included
    int samplesPerFrame = 0;
};

// The header at `p` (4 bytes); none for reserved values, free-format bitrates and anything without the
// 11-bit sync.
std::optional<MpegHeader> parseMpegHeader(const unsigned char* p);

// The longest layer III frame: 320 kbit/s at 32 kHz (MPEG 1), padded.
constexpr std::size_t maxMp3FrameBytes = 1441;

class Mp3FrameSplitter {
  public:
    void feed(std::string_view bytes);
    // The next whole frame; false when more bytes are needed. Out of sync (the start, after garbage),
    // a header only counts when the next frame's header follows it and agrees; in sync, each frame
    // must keep the layer, version and sample rate of the first.
    bool next(std::string& frame, MpegHeader& header);
    std::uint64_t skippedBytes() const { return skipped; }
    const std::optional<MpegHeader>& format() const { return first; }

  private:
    std::string buffer;
    std::size_t pos = 0;
    bool inSync = false;
    std::optional<MpegHeader> first;
    std::uint64_t skipped = 0;
    bool agrees(const MpegHeader& h) const;
};

} // namespace engine
