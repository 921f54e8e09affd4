// What every tag leaving the engine must be: valid UTF-8 without control characters, within the caps.
#pragma once

#include "common/utf8.h"
#include "engine/engine.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace enginefuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

inline bool isValidUtf8(std::string_view text) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size() && cp != utf8::invalid;)
        i += utf8::decode(text.data() + i, text.size() - i, cp);
    return cp != utf8::invalid;
}

// Characters of a valid UTF-8 text; aborts on a control character (C0, DEL, C1) or a NUL.
inline std::size_t checkedChars(std::string_view text) {
    require(isValidUtf8(text));
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        require(c >= 0x20 && c != 0x7F);
        // C1 controls are U+0080-U+009F: C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < text.size()) require(static_cast<unsigned char>(text[i + 1]) >= 0xA0);
        if ((c & 0xC0) != 0x80) ++chars;
    }
    return chars;
}

// Characters of a valid UTF-8 text, or past any cap when it holds a control character.
inline std::size_t checkedCharsIfClean(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return SIZE_MAX;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return SIZE_MAX;
        if ((c & 0xC0) != 0x80) ++chars;
    }
    return chars;
}

inline void checkTag(std::string_view name, std::string_view value) {
    std::size_t nameChars = checkedChars(name);
    require(nameChars > 0 && nameChars <= engine::maxTagNameChars);
    require(checkedChars(value) <= engine::maxTagChars);
}

} // namespace enginefuzz
