// Tag text: libmpv hands tag names and values over as the bytes it received. ID3 and Vorbis comments
// arrive as UTF-8 already; ICY titles and headers are whatever the station sends, often Latin-1 or
// Windows-1252, and any of it may be hostile (megabytes long, thousands of entries, control bytes).
// Everything leaving the engine is valid UTF-8 without control characters, within the caps of engine.h.
#include "engine.h"

#include "common/utf8.h"

#include <algorithm>

namespace engine {

namespace {

// Windows-1252's characters for 0x80-0x9F; the five holes keep their Latin-1 control code points.
constexpr char16_t windows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lowerAscii(text[i]) != lower[i]) return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && equalsNoCase(text.substr(0, lower.size()), lower);
}

// Splits an ICY StreamTitle into artist and title at its first " - "; without one it is all title.
std::pair<std::string, std::string> splitStreamTitle(const std::string& streamTitle) {
    auto dash = streamTitle.find(" - ");
    if (dash == std::string::npos) return {std::string(), streamTitle};
    return {streamTitle.substr(0, dash), streamTitle.substr(dash + 3)};
}

} // namespace

std::string cleanTagText(std::string_view bytes, std::size_t maxChars) {
    // No character takes more than four bytes: nothing past that many is ever looked at.
    bytes = bytes.substr(0, std::min(bytes.size(), maxChars * 4));
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string out;
    std::size_t chars = 0;
    // One pass, and never further than the cap: a well-formed UTF-8 sequence is kept, any other byte is
    // read as Windows-1252; control characters become blanks.
    for (std::size_t i = 0; i < bytes.size() && chars < maxChars; ++chars) {
        char32_t cp;
        std::size_t len = utf8::decode(bytes.data() + i, bytes.size() - i, cp);
        if (cp == utf8::invalid) {
            auto c = static_cast<unsigned char>(bytes[i]);
            cp = c >= 0x80 && c < 0xA0 ? windows1252High[c - 0x80] : c;
            len = 1;
        }
        i += len;
        utf8::append(out, isControl(cp) ? U' ' : cp);
    }
    return out;
}

std::vector<TagEntry>
tagsFromMetadata(const std::vector<std::pair<std::string_view, std::string_view>>& metadata,
                 const std::string& formatName) {
    FMOD_TAGTYPE fileType = FMOD_TAGTYPE_UNKNOWN;
    if (formatName.find("mp3") != std::string::npos) fileType = FMOD_TAGTYPE_ID3V2;
    if (formatName.find("ogg") != std::string::npos) fileType = FMOD_TAGTYPE_VORBISCOMMENT;

    // Names are cleaned before they are judged: "TITLE\0x" is the tag TITLE, as a reader sees it.
    std::vector<std::string> names;
    names.reserve(metadata.size());
    for (const auto& entry : metadata)
        names.push_back(cleanTagText(entry.first, maxTagNameChars));

    std::vector<TagEntry> tags;
    std::vector<TagEntry> others;
    // The ICY title follows the song on air; a file header's artist and title name only the first
    // song, so they must not win over it.
    bool hasStreamTitle = false;
    for (std::size_t i = 0; i < metadata.size() && !hasStreamTitle; ++i) {
        if (!equalsNoCase(names[i], "icy-title")) continue;
        hasStreamTitle = true;
        // Cleaned whole first, so that the split sees the same text whatever the encoding.
        auto [artist, title] = splitStreamTitle(cleanTagText(metadata[i].second, 2 * maxTagChars + 3));
        if (!artist.empty())
            tags.push_back({"ARTIST", cleanTagText(artist, maxTagChars), FMOD_TAGTYPE_SHOUTCAST});
        tags.push_back({"TITLE", cleanTagText(title, maxTagChars), FMOD_TAGTYPE_SHOUTCAST});
    }
    for (std::size_t i = 0; i < metadata.size(); ++i) {
        if (tags.size() + others.size() >= maxTags) break;
        std::string& name = names[i];
        if (name.empty() || equalsNoCase(name, "icy-title")) continue;
        FMOD_TAGTYPE type = startsWithNoCase(name, "icy-") ? FMOD_TAGTYPE_SHOUTCAST : fileType;
        bool isArtist = equalsNoCase(name, "artist"), isTitle = equalsNoCase(name, "title");
        if (isArtist || isTitle) {
            if (hasStreamTitle) continue;
            tags.push_back(
                {isArtist ? "ARTIST" : "TITLE", cleanTagText(metadata[i].second, maxTagChars), type});
            continue;
        }
        others.push_back({std::move(name), cleanTagText(metadata[i].second, maxTagChars), type});
    }
    // Artist and title first, so that a reader taking the first of each finds these.
    for (auto& tag : others) {
        if (tags.size() >= maxTags) break;
        tags.push_back(std::move(tag));
    }
    return tags;
}

} // namespace engine
