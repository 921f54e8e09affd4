// ID3v2 tags at the start of an MP3 stream (versions 2.2, 2.3 and 2.4): their size, so that the
// decoder never sees them, and the artist and title they name. A tag may claim up to 256 MiB; the
// reader only ever looks at the bytes it is given (the pipeline keeps the first maxId3Bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

constexpr std::size_t id3HeaderBytes = 10;
constexpr std::size_t maxId3Bytes = 64 * 1024;

// The whole tag's size (header, frames, footer) when `head` (at least 10 bytes) starts one, else 0.
std::size_t id3v2Size(std::string_view head);

struct Id3Names {
    std::string artist; // UTF-8, as found (cleaned and capped by the tag code)
    std::string title;
};

// Reads TPE1/TIT2 (TP1/TT2 in 2.2) from the tag's first bytes; frames cut short are read as far as
// they go. Latin-1, UTF-16 with or without a byte order mark and UTF-8 texts all come out as UTF-8.
Id3Names readId3v2(std::string_view tag);

} // namespace engine
