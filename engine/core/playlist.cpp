/*
 * Recognises .pls, .m3u and HLS playlists and extracts their stream URLs. forEachLine caps the
 * body, strips a byte-order mark and hands out trimmed lines until its callback returns false.
 * Each entry passes through resolve, which keeps absolute http(s) URLs, joins relative ones onto
 * the playlist's URL and rejects the rest as an empty string. playlistEntries uses isHlsBody so
 * that HLS yields no entries.
 */
#include "playlist.h"

#include <algorithm>
#include <charconv>

namespace engine {

namespace {

char lower(char c) {
    // Only ASCII letters are folded; bytes above 0x7F stay as they are, so UTF-8 is compared byte
    // for byte.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && startsWithNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Every byte up to and including space is stripped from both ends, which covers tab, CR and other
// control bytes; bytes of 0x80 and above are kept.
std::string_view trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

std::string_view withoutBom(std::string_view s) {
    // Removes the UTF-8 byte-order mark.
    if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    return s;
}

bool isHttpUrl(std::string_view url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

// An entry as a URL: absolute http(s) kept, a path resolved against the playlist's own URL.
std::string resolve(std::string_view entry, std::string_view base) {
    // An empty string means the entry is rejected; callers drop it.
    if (entry.empty() || entry.size() > maxUrlBytes) return {};
    for (char c : entry)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    if (isHttpUrl(entry)) return std::string(entry);
    // Another scheme, a drive letter or a Windows path names no stream of this server.
    std::size_t colon = entry.find(':');
    // A colon before the first slash is a scheme or drive letter: "C:/x" has its colon at 1 and
    // its slash at 2, so it is rejected, while "a/b:c" is kept. With no slash at all, any colon
    // rejects. A relative entry also needs an http(s) base.
    if ((colon != std::string_view::npos && colon < entry.find('/')) || entry.find('\\') != std::string_view::npos ||
        !isHttpUrl(base))
        return {};
    // The base is known to be http(s) here, so "://" is present.
    std::size_t hostStart = base.find("://") + 3;
    std::size_t pathStart = base.find('/', hostStart);
    std::string_view origin = base.substr(0, pathStart);
    if (entry.substr(0, 2) == "//") return std::string(base.substr(0, hostStart - 2)) + std::string(entry);
    // `origin` is the scheme, host and port, without a trailing slash.
    if (entry.front() == '/') return std::string(origin) + std::string(entry);
    std::string_view path = pathStart == std::string_view::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    path = path.substr(0, path.rfind('/') + 1);
    return std::string(origin) + std::string(path) + std::string(entry);
}

template <typename Each> void forEachLine(std::string_view body, Each each) {
    // The size cap is applied before the mark is stripped.
    body = withoutBom(body.substr(0, maxPlaylistBytes));
    while (!body.empty()) {
        // A CR or an LF each end a line, so CRLF yields an empty line in between; both callers
        // skip empty lines.
        std::size_t end = body.find_first_of("\r\n");
        std::string_view line = body.substr(0, end);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        if (!each(trim(line))) return;
    }
}

} // namespace

PlaylistKind playlistKindOf(std::string_view contentType, std::string_view url) {
    if (contentType == "audio/x-scpls" || contentType == "application/pls+xml") return PlaylistKind::pls;
    // HLS shares M3U's types and extensions: only the body tells them apart (isHlsBody).
    if (contentType == "audio/x-mpegurl" || contentType == "audio/mpegurl" ||
        contentType == "application/x-mpegurl" || contentType == "application/vnd.apple.mpegurl")
        return PlaylistKind::m3u;
    // The extension test ignores the query and fragment and is case-insensitive.
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    if (endsWithNoCase(path, ".pls")) return PlaylistKind::pls;
    if (endsWithNoCase(path, ".m3u") || endsWithNoCase(path, ".m3u8")) return PlaylistKind::m3u;
    return PlaylistKind::none;
}

PlaylistKind playlistKindOfBody(std::string_view first) {
    // Only the first 512 bytes are checked for the signature, but the HLS test reads all of
    // `first`.
    std::string_view start = trim(withoutBom(first.substr(0, 512)));
    if (startsWithNoCase(start, "[playlist]")) return PlaylistKind::pls;
    if (startsWithNoCase(start, "#EXTM3U")) return isHlsBody(first) ? PlaylistKind::hls : PlaylistKind::m3u;
    return PlaylistKind::none;
}

bool isHlsBody(std::string_view body) {
    bool hls = false;
    forEachLine(body, [&](std::string_view line) {
        // The scan stops at the first #EXT-X- line, so `hls` ends true only when one was found.
        hls = startsWithNoCase(line, "#EXT-X-");
        return !hls;
    });
    return hls;
}

std::vector<std::string> playlistEntries(PlaylistKind kind, std::string_view body, std::string_view baseUrl) {
    std::vector<std::string> urls;
    if (kind == PlaylistKind::m3u && isHlsBody(body)) return urls;
    if (kind == PlaylistKind::m3u) {
        forEachLine(body, [&](std::string_view line) {
            if (line.empty() || line.front() == '#') return true;
            if (std::string url = resolve(line, baseUrl); !url.empty()) urls.push_back(std::move(url));
            // Collection stops once maxPlaylistEntries URLs are kept.
            return urls.size() < maxPlaylistEntries;
        });
    } else if (kind == PlaylistKind::pls) {
        std::vector<std::pair<long, std::string>> numbered;
        forEachLine(body, [&](std::string_view line) {
            if (!startsWithNoCase(line, "file")) return true;
            std::size_t equals = line.find('=');
            if (equals == std::string_view::npos) return true;
            long number = 0;
            std::string_view digits = trim(line.substr(4, equals - 4));
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            // The number must fill the whole text; "File=" or "File1x=" is skipped.
            if (error != std::errc() || end != digits.data() + digits.size()) return true;
            if (std::string url = resolve(trim(line.substr(equals + 1)), baseUrl); !url.empty())
                numbered.emplace_back(number, std::move(url));
            // Up to four times the cap is collected, so that entries numbered out of order can
            // still be sorted before the cap is applied.
            return numbered.size() < 4 * maxPlaylistEntries;
        });
        // A stable sort keeps entries with the same number in file order.
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [number, url] : numbered) {
            if (urls.size() >= maxPlaylistEntries) break;
            urls.push_back(std::move(url));
        }
    }
    return urls;
}

} // namespace engine
