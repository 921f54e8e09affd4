// What a stream carries, told from its first bytes (and its content type only where bytes cannot
// tell): the decoders beneath are chosen by this, and anything unknown fails the open as a format
// error rather than reaching a decoder as noise.
#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

enum class StreamFormat {
    needMore,   // not enough bytes yet to tell
    id3v2,      // an ID3v2 tag comes first: skip it, then look again
    mp3,        // MPEG layer III frames
    mpegLayer12, // MPEG layer I or II frames
    aacAdts,    // AAC in ADTS frames
    ogg,        // an Ogg container
    unknown,    // none of these (HTML, text, random bytes, another container)
};

// How far the sniffer looks for the first frame: garbage before it is skipped, up to this much.
constexpr std::size_t sniffWindowBytes = 16 * 1024;

// `ended`: no more bytes will come, so decide on what there is.
StreamFormat sniffFormat(std::string_view first, bool ended);

// The first byte of MPEG audio frames in `bytes` (confirmed by a second frame); npos when none.
std::size_t findMpegStart(std::string_view bytes);

} // namespace engine
