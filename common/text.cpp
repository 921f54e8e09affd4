#include "common/text.h"

#include "common/utf8.h"

namespace {

constexpr char16_t replacementChar = 0xFFFD;

char16_t* putCodePoint(char16_t* out, char32_t cp) {
    if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    return out;
}

} // namespace

Text decodeUtf8(const char* data, std::size_t size) {
    // No byte gives more than one code unit (a four-byte sequence gives two), so the text is sized once
    // and written through a pointer: a push_back per character was most of the cost on long lists.
    Text out(size, u'\0');
    char16_t* const start = out.data();
    char16_t* o = start;
    const char* p = data;
    const char* const end = data + size;
    // A NUL ends the text even inside a sequence: the bad part before it becomes one U+FFFD.
    while (p < end && *p != 0) {
        if (static_cast<unsigned char>(*p) < 0x80) { // most of any text, kept out of the general path
            *o++ = static_cast<unsigned char>(*p++);
            continue;
        }
        char32_t cp;
        p += utf8::decode(p, static_cast<std::size_t>(end - p), cp);
        o = putCodePoint(o, cp == utf8::invalid ? replacementChar : cp);
    }
    out.resize(static_cast<std::size_t>(o - start));
    return out;
}

std::string encodeUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = replacementChar;
        }
        utf8::append(out, cp);
    }
    return out;
}

Text upperCaseAscii(std::u16string_view text) {
    Text out(text);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return out;
}

int compareFoldAscii(std::u16string_view a, std::u16string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = foldAscii(a[i]), y = foldAscii(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}
