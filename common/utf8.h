// UTF-8 sequences one at a time, shared by the player's text (common/text.cpp) and the engine's tag
// cleaning (engine/tags.cpp). Header-only and free of everything else, so that the engine can use it
// without linking any of the player.
#pragma once

#include <cstddef>
#include <string>

namespace utf8 {

// What decode() gives for an ill-formed sequence.
inline constexpr char32_t invalid = 0xFFFFFFFF;

// Reads the sequence at the start of `p` (`size` > 0 bytes there) into `cp` and returns its length.
// An ill-formed one (a stray byte, a cut, an overlong or surrogate form, past U+10FFFF) gives `invalid`
// and the length of its maximal ill-formed part, at least 1: the bytes a reader replaces by one
// character before it goes on.
inline std::size_t decode(const char* p, std::size_t size, char32_t& cp) {
    auto b = static_cast<unsigned char>(p[0]);
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    // The allowed range of the first continuation byte rules out the overlong forms, the surrogates
    // and the values past U+10FFFF before they are read.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        value = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        value = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        cp = invalid;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        auto next = k < size ? static_cast<unsigned char>(p[k]) : 0;
        if (k >= size || next < lo || next > hi) {
            cp = invalid;
            return k;
        }
        value = value << 6 | (next & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    cp = value;
    return len;
}

// Appends a code point (at most U+10FFFF, not a surrogate) as UTF-8.
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace utf8
