/*
 * Parses MPEG audio frame headers into layer, version, rate, channels and frame size, and uses
 * them to cut a byte stream fed in chunks into whole frames. The splitter keeps a buffer and a
 * read position: next() moves past one byte at a time until it finds a header it trusts, and
 * feed() drops what lies before that position only when new bytes arrive, so positions stay valid
 * between calls.
 */
#include "mp3_frames.h"

namespace engine {

namespace {

// kbit/s by [MPEG 1 or 2/2.5][layer - 1][index]
constexpr int bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
constexpr int sampleRates[3] = {44100, 48000, 32000};

} // namespace

std::optional<MpegHeader> parseMpegHeader(const unsigned char* p) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    int versionBits = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3;
    // Rejects the reserved version and layer codes, the free-format and invalid bitrate indexes
    // and the reserved rate code.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    MpegHeader h;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    bool mpeg1 = h.version == 1;
    h.bitrateKbps = bitrates[mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex];
    // MPEG 2 halves the table's rate and MPEG 2.5 quarters it.
    h.sampleRate = sampleRates[rateIndex] / (mpeg1 ? 1 : h.version == 2 ? 2 : 4);
    h.channels = (p[3] >> 6) == 3 ? 1 : 2;
    int padding = (p[2] >> 1) & 1;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameBytes = static_cast<std::size_t>((12 * h.bitrateKbps * 1000 / h.sampleRate + padding) * 4);
    } else {
        h.samplesPerFrame = h.layer == 3 && !mpeg1 ? 576 : 1152;
        int perByte = h.samplesPerFrame / 8;
        // Layer III, MPEG 1, at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 = 417 bytes, 418
        // with the padding bit.
        h.frameBytes = static_cast<std::size_t>(perByte * h.bitrateKbps * 1000 / h.sampleRate + padding);
    }
    return h;
}

bool Mp3FrameSplitter::agrees(const MpegHeader& h) const {
    // Before the first frame is handed out, every header agrees.
    return !first || (h.layer == first->layer && h.version == first->version &&
                      h.sampleRate == first->sampleRate);
}

void Mp3FrameSplitter::feed(std::string_view bytes) {
    // What was handed out or skipped goes first, so the buffer holds at most a frame or two and a chunk.
    if (pos > 0) {
        buffer.erase(0, pos);
        pos = 0;
    }
    buffer.append(bytes);
}

bool Mp3FrameSplitter::next(std::string& frame, MpegHeader& header) {
    auto* data = reinterpret_cast<const unsigned char*>(buffer.data());
    while (buffer.size() - pos >= 4) {
        auto h = parseMpegHeader(data + pos);
        if (h && agrees(*h)) {
            std::size_t end = pos + h->frameBytes;
            if (!inSync) {
                // Confirm by the next header; wait for it when it has not arrived.
                if (buffer.size() < end + 4) return false;
                auto following = parseMpegHeader(data + end);
                if (!following || following->layer != h->layer || following->version != h->version ||
                    following->sampleRate != h->sampleRate) {
                    ++pos;
                    ++skipped;
                    continue;
                }
            }
            // In sync, a frame is trusted on its own header, and handed out only once all its
            // bytes are in.
            if (buffer.size() < end) return false;
            frame.assign(buffer, pos, h->frameBytes);
            header = *h;
            if (!first) first = h;
            inSync = true;
            pos = end;
            return true;
        }
        // A header that fails to parse or disagrees drops sync, so the next frame must again be
        // confirmed by the one after it.
        inSync = false;
        ++pos;
        ++skipped;
    }
    return false;
}

} // namespace engine
