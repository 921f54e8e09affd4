// Text to and from Win32's wide strings. Both are UTF-16 in 16-bit units on Windows, so the units
// are copied as they are. Inside platform/ only.
#pragma once

#include <string>

#include "common/text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide characters are UTF-16 units");

inline std::wstring wideOf(const Text& text) {
    return std::wstring(text.begin(), text.end());
}

inline Text textOfWide(const wchar_t* text, std::size_t size) {
    return Text(reinterpret_cast<const char16_t*>(text), size);
}

// A UTF-8 name (a library's, a URL's) as a wide string; malformed bytes become U+FFFD.
inline std::wstring wideOfUtf8(std::string_view utf8) {
    return wideOf(decodeUtf8(utf8));
}
