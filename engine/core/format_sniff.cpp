/*
 * Decides a stream's format from its first bytes: Ogg by its magic, an ID3v2 tag by its header,
 * then AAC ADTS or MPEG audio within the first sniffWindowBytes. A frame candidate is believed
 * only when the header one frame length further on also parses and agrees, so a stray 0xFF in
 * garbage does not pick a decoder. Until the window is full or the stream has ended, an undecided
 * stream asks for more bytes.
 */
#include "format_sniff.h"

#include "id3v2.h"
#include "mp3_frames.h"

#include <optional>

namespace engine {

namespace {

struct Adts {
    std::size_t frameBytes;
    int rateIndex;
};

std::optional<Adts> parseAdts(const unsigned char* p) {
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return std::nullopt; // sync, layer 00
    int rateIndex = (p[2] >> 2) & 0x0F;
    if (rateIndex > 12) return std::nullopt;
    // The frame length, header included, is built from the low two bits of p[3], all of p[4] and
    // the top three bits of p[5]; anything shorter than the seven bytes read here is refused.
    std::size_t length = static_cast<std::size_t>((p[3] & 0x03) << 11 | p[4] << 3 | p[5] >> 5);
    if (length < 7) return std::nullopt;
    return Adts{length, rateIndex};
}

} // namespace

std::size_t findMpegStart(std::string_view bytes) {
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        auto h = parseMpegHeader(p + i);
        if (!h) continue;
        std::size_t next = i + h->frameBytes;
        // A candidate whose following header would lie past the end is passed over, not waited
        // for, so a first frame too near the end of `bytes` is never returned.
        if (next + 4 > bytes.size()) continue;
        auto following = parseMpegHeader(p + next);
        if (following && following->layer == h->layer && following->sampleRate == h->sampleRate) return i;
    }
    return std::string_view::npos;
}

StreamFormat sniffFormat(std::string_view first, bool ended) {
    if (first.size() < 4 && !ended) return StreamFormat::needMore;
    if (first.substr(0, 4) == "OggS") return StreamFormat::ogg;
    if (first.size() < id3HeaderBytes && first.substr(0, 3) == "ID3" && !ended) return StreamFormat::needMore;
    if (id3v2Size(first) > 0) return StreamFormat::id3v2;

    std::string_view window = first.substr(0, sniffWindowBytes);
    auto* p = reinterpret_cast<const unsigned char*>(window.data());
    for (std::size_t i = 0; i + 7 <= window.size(); ++i) {
        if (p[i] != 0xFF) continue;
        if (auto adts = parseAdts(p + i)) {
            std::size_t next = i + adts->frameBytes;
            if (next + 7 <= window.size()) {
                auto following = parseAdts(p + next);
                if (following && following->rateIndex == adts->rateIndex) return StreamFormat::aacAdts;
            }
        }
    }
    std::size_t start = findMpegStart(window);
    if (start != std::string_view::npos)
        return parseMpegHeader(p + start)->layer == 3 ? StreamFormat::mp3 : StreamFormat::mpegLayer12;
    if (!ended && first.size() < sniffWindowBytes) return StreamFormat::needMore;
    return StreamFormat::unknown;
}

} // namespace engine
