// Response headers of a stream, as the reader met them: WinINet's own header block for an HTTP answer,
// or, for servers answering "ICY 200 OK", the start of the body, where WinINet leaves a status line it
// does not know. Both are hostile text: the block is cut at a size and a line count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

constexpr std::size_t maxHeaderBlockBytes = 16 * 1024;
constexpr std::size_t maxHeaderLines = 100;
// A larger icy-metaint is no station's: 16000 (Icecast) and 8192/32768 (SHOUTcast) are usual.
constexpr std::size_t maxIcyMetaint = 1 << 20;

struct StreamHeaders {
    int status = 0;           // 0 until a status line was read
    std::string contentType;  // lower case, without parameters
    std::size_t metaint = 0;  // 0: no metadata blocks in the audio
    bool badMetaint = false;  // icy-metaint given but not a number in range: the audio cannot be split
    std::string icyName;      // raw bytes, cleaned by the tag code
    std::string icyGenre;
};

// Reads one "Name: value" line (no line end) into `headers`; other lines are ignored.
void readHeaderLine(std::string_view line, StreamHeaders& headers);
// Reads a status line ("ICY 200 OK", "HTTP/1.0 404 Not Found"); false when it is none.
bool readStatusLine(std::string_view line, StreamHeaders& headers);

// The header block at the start of a body, with its status line (as Windows leaves it) or without
// (as Wine does). Fed the body's first bytes until it is done (the block ended with a blank line),
// refused (too long, too many lines, a status line that is none) or not there at all.
class BodyHeaderReader {
  public:
    enum class State { needMore, done, notThere, refused };
    State feed(std::string_view bytes);
    // At the end of the body: a block still open is refused, nothing at all is "not there".
    State finish();
    const StreamHeaders& headers() const { return parsed; }
    // The body's bytes after the block (done), or all bytes fed (notThere).
    std::string takeRest();

  private:
    State state = State::needMore;
    std::string pending;
    bool started = false; // the body starts with a status line
    std::size_t lines = 0;
    std::size_t consumed = 0; // bytes of the lines already read
    StreamHeaders parsed;
};

} // namespace engine
