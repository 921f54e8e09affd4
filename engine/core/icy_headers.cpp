/*
 * Parses response headers from untrusted text: a status line and the few fields the stream reader
 * uses (content type, metadata interval, station name and genre). Lines are read one at a time, or
 * through BodyHeaderReader from the start of a body fed in chunks. The reader first decides from
 * the first bytes whether a header block is there at all, then reads whole lines, dropping each
 * from its buffer, until a blank line ends the block or a size or line cap refuses it; the bytes
 * after the block wait for takeRest().
 */
#include "icy_headers.h"

#include <charconv>

namespace engine {

namespace {

// ASCII only; every other byte, including those above 0x7F, passes unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A trailing '\r' is trimmed too, so lines ending in CRLF compare like bare LF lines.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

bool readStatusLine(std::string_view line, StreamHeaders& headers) {
    line = trim(line);
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    std::string_view protocol = line.substr(0, space);
    if (!equalsNoCase(protocol, "ICY") && !(protocol.size() > 5 && equalsNoCase(protocol.substr(0, 5), "HTTP/")))
        return false;
    std::string_view rest = trim(line.substr(space + 1));
    int status = 0;
    // Exactly three digits are needed: from_chars sees at most three characters and must use all
    // of them, so "20 OK" fails while "2000" reads as 200.
    auto [end, error] = std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), status);
    if (error != std::errc() || end != rest.data() + 3 || status < 100 || status > 599) return false;
    headers.status = status;
    return true;
}

void readHeaderLine(std::string_view line, StreamHeaders& headers) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    if (equalsNoCase(name, "content-type")) {
        // Parameters after ';' are dropped and the type is lower-cased and capped at 128
        // characters: "Audio/MPEG; charset=x" becomes "audio/mpeg".
        value = trim(value.substr(0, value.find(';')));
        headers.contentType.clear();
        for (char c : value.substr(0, 128)) headers.contentType += lower(c);
    } else if (equalsNoCase(name, "icy-metaint")) {
        std::size_t metaint = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), metaint);
        // An empty, signed, partly numeric or too large value leaves metaint 0 and marks it bad; a
        // later icy-metaint line overwrites both.
        bool valid = error == std::errc() && end == value.data() + value.size() && metaint <= maxIcyMetaint;
        headers.metaint = valid ? metaint : 0;
        headers.badMetaint = !valid;
    } else if (equalsNoCase(name, "icy-name")) {
        headers.icyName = value.substr(0, 1024);
    } else if (equalsNoCase(name, "icy-genre")) {
        headers.icyGenre = value.substr(0, 1024);
    }
}

BodyHeaderReader::State BodyHeaderReader::feed(std::string_view bytes) {
    if (state != State::needMore) {
        // Once decided, bytes only accumulate, so that takeRest() returns them with the rest.
        pending.append(bytes);
        return state;
    }
    pending.append(bytes);
    // Windows keeps the ICY status line in the body; Wine reads it and leaves only the header lines.
    // Audio starts with neither (an MP3 frame's 0xFF, "ID3" and a version byte, "OggS" and a zero).
    if (!started) {
        if (pending.size() < 4) return state;
        std::string_view head(pending.data(), 4);
        if (equalsNoCase(head, "ICY ") || equalsNoCase(head, "HTTP")) {
            started = true;
        } else {
            std::size_t name = 0;
            while (name < pending.size() && name < 64 && isTokenChar(pending[name])) ++name;
            // All bytes so far could still be a header name: wait for more.
            if (name == pending.size() && name < 64) return state;
            if (name == 0 || name == 64 || pending[name] != ':') return state = State::notThere;
            started = true;
            lines = 1; // no status line: the outer answer's status stands
        }
    }
    std::size_t lineStart = 0;
    // Lines already read were removed; scan what is left for whole lines.
    for (std::size_t at; (at = pending.find('\n', lineStart)) != std::string::npos; lineStart = at + 1) {
        std::string_view line(pending.data() + lineStart, at - lineStart);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lines == 0) {
            if (!readStatusLine(line, parsed)) return state = State::refused;
        } else if (line.empty()) {
            pending.erase(0, at + 1);
            return state = State::done;
        } else {
            readHeaderLine(line, parsed);
        }
        // A block is refused on its 101st counted line, the status line included; without one,
        // counting starts at 1.
        if (++lines > maxHeaderLines) return state = State::refused;
        consumed += at + 1 - lineStart;
    }
    pending.erase(0, lineStart);
    // The unfinished line counts too, so a line that never ends is refused once the cap is passed
    // rather than buffered without bound.
    if (consumed + pending.size() > maxHeaderBlockBytes) return state = State::refused;
    return state;
}

BodyHeaderReader::State BodyHeaderReader::finish() {
    // Under four bytes cannot have started a status line; anything longer that did and never ended is cut.
    if (state == State::needMore) state = lines == 0 && pending.size() < 4 ? State::notThere : State::refused;
    return state;
}

// Swapping leaves the reader's buffer empty, so a second call returns nothing.
std::string BodyHeaderReader::takeRest() {
    std::string rest;
    rest.swap(pending);
    return rest;
}

} // namespace engine
