/*
 * Reads an ID3v2 tag's size from its 10-byte header and walks its frames for the first artist and
 * title, handling what differs by version: 2.2's 3-byte ids and lengths, 2.3's plain and 2.4's
 * syncsafe frame lengths, whole-tag or per-frame unsynchronisation, and the extended header. Frame
 * texts in each of the four encodings come out as UTF-8 through the helpers above.
 */
#include "id3v2.h"

#include <cstdint>

namespace engine {

namespace {

// Seven bits per byte, the high bit ignored: 00 00 02 01 gives 2 * 128 + 1 = 257, and four bytes
// reach at most 2^28 - 1.
std::uint32_t syncsafe(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] & 0x7F) << 21 | (p[1] & 0x7F) << 14 | (p[2] & 0x7F) << 7 |
           (p[3] & 0x7F);
}

std::uint32_t bigEndian(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// Undoes unsynchronisation: 0xFF 0x00 was written for every 0xFF that a sync could follow.
std::string resync(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        // Only a zero after 0xFF is dropped: FF 00 E0 becomes FF E0, while FF 01 stays as it is.
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') ++i;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    // One to four bytes by code point range; the callers here pass no surrogates.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string fromUtf16(std::string_view bytes, bool bigEndianOrder) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        char32_t unit = bigEndianOrder ? (a << 8 | b) : (b << 8 | a);
        // A zero unit ends the text; an odd last byte is ignored.
        if (unit == 0) break;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            auto c = static_cast<unsigned char>(bytes[i + 2]), d = static_cast<unsigned char>(bytes[i + 3]);
            char32_t low = bigEndianOrder ? (c << 8 | d) : (d << 8 | c);
            if (low >= 0xDC00 && low < 0xE000) {
                // A high and a low surrogate combine: D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600; an unpaired one becomes U+FFFD below.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? char32_t(0xFFFD) : unit);
    }
    return out;
}

// A text frame's content: one encoding byte, then the text, which ends at its terminator.
std::string frameText(std::string_view content) {
    if (content.empty()) return {};
    unsigned char encoding = static_cast<unsigned char>(content[0]);
    content.remove_prefix(1);
    switch (encoding) {
    case 0: { // Latin-1
        std::string out;
        for (char c : content) {
            if (c == '\0') break;
            // Each Latin-1 byte is the code point of the same value, so 0xE9 becomes two UTF-8
            // bytes.
            appendUtf8(out, static_cast<unsigned char>(c));
        }
        return out;
    }
    case 1: { // UTF-16 with a byte order mark (little-endian without one, as writers do)
        bool big = content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFE &&
                   static_cast<unsigned char>(content[1]) == 0xFF;
        bool little = content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0xFF &&
                      static_cast<unsigned char>(content[1]) == 0xFE;
        if (big || little) content.remove_prefix(2);
        return fromUtf16(content, big);
    }
    case 2:
        // Encoding 2 is big-endian UTF-16 without a mark; 3 is UTF-8, copied up to the first NUL.
        return fromUtf16(content, true);
    case 3:
        return std::string(content.substr(0, content.find('\0')));
    default:
        return {};
    }
}

} // namespace

std::size_t id3v2Size(std::string_view head) {
    if (head.size() < id3HeaderBytes || head.substr(0, 3) != "ID3") return 0;
    auto* p = reinterpret_cast<const unsigned char*>(head.data());
    // Refuses versions outside 2 to 4, a revision byte of 0xFF and size bytes with the high bit
    // set, which a syncsafe size never has.
    if (p[3] < 2 || p[3] > 4 || p[4] == 0xFF || (p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;
    bool footer = p[3] == 4 && (p[5] & 0x10);
    // A size field of 257 with a 2.4 footer flag gives 10 + 257 + 10 = 277; the result may exceed
    // the bytes in `head`.
    return id3HeaderBytes + syncsafe(p + 6) + (footer ? 10 : 0);
}

Id3Names readId3v2(std::string_view tag) {
    Id3Names names;
    std::size_t size = id3v2Size(tag);
    if (size == 0) return names;
    auto* h = reinterpret_cast<const unsigned char*>(tag.data());
    int version = h[3];
    bool unsynchronised = h[5] & 0x80;
    // substr clamps the body to the bytes given, so a tag longer than `tag` is read only as far as
    // it goes.
    std::string_view body = tag.substr(id3HeaderBytes, size - id3HeaderBytes);
    std::string whole;
    // Up to 2.3 the whole tag is unsynchronised at once; 2.4 marks it per frame.
    if (unsynchronised && version < 4) {
        whole = resync(body);
        body = whole;
    }
    if ((h[5] & 0x40) && version >= 3 && body.size() >= 4) { // extended header
        auto* e = reinterpret_cast<const unsigned char*>(body.data());
        // The 2.4 extended header size counts its own four bytes and the 2.3 one does not, hence
        // the added 4.
        std::size_t skip = version == 4 ? syncsafe(e) : bigEndian(e, 4) + 4;
        body.remove_prefix(std::min(skip, body.size()));
    }
    std::size_t idBytes = version == 2 ? 3 : 4, headBytes = version == 2 ? 6 : 10;
    while (body.size() >= headBytes && (names.artist.empty() || names.title.empty())) {
        auto* f = reinterpret_cast<const unsigned char*>(body.data());
        if (f[0] == 0) break; // padding
        std::string_view id = body.substr(0, idBytes);
        std::size_t length = version == 2 ? bigEndian(f + 3, 3) : version == 3 ? bigEndian(f + 4, 4) : syncsafe(f + 4);
        int formatFlags = version == 2 ? 0 : f[9];
        body.remove_prefix(headBytes);
        // A length past the end is cut to what remains, which also ends the loop after this frame.
        std::string_view content = body.substr(0, std::min(length, body.size()));
        body.remove_prefix(content.size());
        bool wanted = id == "TPE1" || id == "TP1" || id == "TIT2" || id == "TT2";
        // Compressed or encrypted frames (2.3: 0x80/0x40; 2.4: 0x08/0x04) are not read.
        bool opaque = version == 3 ? (formatFlags & 0xC0) : version == 4 ? (formatFlags & 0x0C) : false;
        if (!wanted || opaque) continue;
        std::string frame;
        if (version == 4) {
            // In 2.4 a data length indicator (flag 0x01) comes before the content and is skipped;
            // either unsynchronisation flag then undoes it for this frame.
            if (formatFlags & 0x01) content.remove_prefix(std::min<std::size_t>(4, content.size()));
            if ((formatFlags & 0x02) || unsynchronised) {
                frame = resync(content);
                content = frame;
            }
        }
        std::string text = frameText(content);
        if (id == "TPE1" || id == "TP1") {
            // A repeated frame never replaces the first one read.
            if (names.artist.empty()) names.artist = std::move(text);
        } else if (names.title.empty()) {
            names.title = std::move(text);
        }
    }
    return names;
}

} // namespace engine
