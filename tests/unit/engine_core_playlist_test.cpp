// Playlist URLs: how they are recognised and which entries they give, in which order.
#include <gtest/gtest.h>

#include "engine/core/playlist.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

// One content type and URL, the kind expected from them, and a name for the failure message.
struct KindCase {
    const char* name;
    const char* contentType;
    const char* url;
    PlaylistKind kind;
};

TEST(PlaylistKindOf, Table) {
    // Either the content type or the path's extension, in any case, picks the kind. An extension
    // after `?` is not the path's, so `.pls` in a query gives none, while `radio.PLS?sid=1` and
    // `radio.m3u8#x` still count.
    const KindCase cases[] = {
        {"pls type", "audio/x-scpls", "http://h/listen", PlaylistKind::pls},
        {"m3u type", "audio/x-mpegurl", "http://h/x", PlaylistKind::m3u},
        {"HLS type is M3U until the body says", "application/vnd.apple.mpegurl", "http://h/x", PlaylistKind::m3u},
        {"pls extension", "text/plain", "http://h/radio.PLS?sid=1", PlaylistKind::pls},
        {"m3u extension", "", "http://h/radio.m3u", PlaylistKind::m3u},
        {"m3u8 extension", "", "http://h/radio.m3u8#x", PlaylistKind::m3u},
        {"audio", "audio/mpeg", "http://h/stream.mp3", PlaylistKind::none},
        {"extension only in the query", "audio/mpeg", "http://h/s?f=.pls", PlaylistKind::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playlistKindOf(c.contentType, c.url), c.kind) << c.name;
}

struct BodyKindCase {
    const char* name;
    std::string first;
    PlaylistKind kind;
};

TEST(PlaylistKindOfBody, Table) {
    // The kind is read from the start of the body: a byte-order mark and blank lines before it are
    // skipped, `[Playlist]` matches in any case, `#EXT-X-` tags turn M3U into HLS, and
    // `[playlist]` later in the text gives none.
    const BodyKindCase cases[] = {
        {"pls", "[playlist]\nFile1=http://h/a\n", PlaylistKind::pls},
        {"pls, BOM and blank lines", "\xEF\xBB\xBF\r\n\r\n[Playlist]\r\n", PlaylistKind::pls},
        {"extended m3u", "#EXTM3U\n#EXTINF:-1,Radio\nhttp://h/a\n", PlaylistKind::m3u},
        {"HLS", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\nseg1.ts\n", PlaylistKind::hls},
        {"HLS master", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow/index.m3u8\n", PlaylistKind::hls},
        {"MP3 bytes", "\xFF\xFB\x90\x00", PlaylistKind::none},
        {"HTML", "<html>[playlist]</html>", PlaylistKind::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playlistKindOfBody(c.first), c.kind) << c.name;
}

struct EntriesCase {
    const char* name;
    PlaylistKind kind;
    std::string body;
    std::vector<std::string> urls;
};

TEST(PlaylistEntries, Table) {
    // A base with a port and a query: relative entries take its folder with the query dropped, a
    // leading slash keeps only its host and port, and a leading `//` keeps only its scheme.
    const char* base = "http://host:8000/lists/radio.pls?x=1";
    // PLS entries come out in FileN number order, 1, 2, 10, not text order, and Title and
    // NumberOfEntries lines give nothing. Entries with control bytes, schemes other than http and
    // https, and drive paths are dropped.
    const EntriesCase cases[] = {
        {"pls in FileN order", PlaylistKind::pls,
         "[playlist]\r\nNumberOfEntries=3\r\nFile10=http://c/\r\nFile2=http://b/\r\nTitle2=B\r\nFile1=https://a/\r\n",
         {"https://a/", "http://b/", "http://c/"}},
        {"m3u with comments", PlaylistKind::m3u,
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,One\r\nhttp://one/\r\n\r\n  http://two/stream  \r\n",
         {"http://one/", "http://two/stream"}},
        {"relative entries", PlaylistKind::m3u, "a.mp3\n/root.mp3\n//other:1/x\n",
         {"http://host:8000/lists/a.mp3", "http://host:8000/root.mp3", "http://other:1/x"}},
        {"other schemes dropped", PlaylistKind::m3u,
         "file:///etc/passwd\nrtsp://h/x\nC:\\music\\a.mp3\nhttp://ok/\n", {"http://ok/"}},
        {"control bytes make no URL", PlaylistKind::pls, "File1=http://a/\x01x\nFile2=http://b/\n", {"http://b/"}},
        {"HLS gives nothing", PlaylistKind::m3u, "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg.ts\n", {}},
        {"pls lines that are not entries", PlaylistKind::pls, "Filex=http://x/\nFile=http://y/\nFile3\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playlistEntries(c.kind, c.body, base), c.urls) << c.name;
}

TEST(PlaylistEntries, AHostileListIsCut) {
    std::string m3u, pls = "[playlist]\n";
    // 100000 entries in each list. The PLS numbers run downwards, so its entries must also be
    // ordered, and both lists are cut at maxPlaylistEntries.
    for (int i = 0; i < 100000; ++i) {
        m3u += "http://h/" + std::to_string(i) + "\n";
        pls += "File" + std::to_string(100000 - i) + "=http://h/" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(playlistEntries(PlaylistKind::m3u, m3u, "").size(), maxPlaylistEntries);
    auto entries = playlistEntries(PlaylistKind::pls, pls, "");
    EXPECT_EQ(entries.size(), maxPlaylistEntries);
    // The nine prefix bytes plus maxUrlBytes letters are longer than the bound, so the only entry
    // is dropped.
    std::string longUrl = "http://h/" + std::string(maxUrlBytes, 'a');
    EXPECT_TRUE(playlistEntries(PlaylistKind::m3u, longUrl, "").empty());
}

} // namespace
