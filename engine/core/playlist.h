// Playlist URLs (.pls, .m3u): recognised by content type, the URL's extension or the body's first
// bytes; their entries are stream URLs tried in order. HLS (an M3U with #EXT-X- lines) is a playlist
// of segments, not of stations: it is told apart so that the open can fail as a format error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

constexpr std::size_t maxPlaylistBytes = 64 * 1024;
constexpr std::size_t maxPlaylistEntries = 16;
constexpr std::size_t maxUrlBytes = 2048;

enum class PlaylistKind { none, pls, m3u, hls };

// From what is known before the body: content type (lower case, no parameters) and URL.
PlaylistKind playlistKindOf(std::string_view contentType, std::string_view url);
// From the body's first bytes; none when they do not look like a playlist.
PlaylistKind playlistKindOfBody(std::string_view first);

// The http(s) entries of a playlist body (at most maxPlaylistBytes are read), in order: .pls by their
// FileN number, .m3u by line. Relative entries are resolved against `baseUrl`; other schemes are
// dropped. An M3U that turns out to be HLS gives no entries.
std::vector<std::string> playlistEntries(PlaylistKind kind, std::string_view body, std::string_view baseUrl);

// True for an M3U body with HLS lines.
bool isHlsBody(std::string_view body);

} // namespace engine
