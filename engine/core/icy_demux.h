// Splits an ICY stream into its audio and its metadata blocks: after every `metaint` bytes of audio
// comes one length byte and that many times 16 bytes of "StreamTitle='...';" text (at most 4080, so a
// block is bounded by the format itself). Plain bytes in, plain bytes out; no threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A StreamTitle and the number of audio bytes that came before it in the stream.
struct IcyTitle {
    std::uint64_t audioOffset = 0;
    std::string streamTitle; // raw bytes as the station sent them
};

// The StreamTitle of one metadata block; none when the block does not name one. The title ends at
// "';" (not at the first quote, so "Don't Cry" survives) or at the block's end.
std::optional<std::string> streamTitleOf(std::string_view block);

class IcyDemux {
  public:
    // metaint 0: no metadata, every byte is audio.
    explicit IcyDemux(std::size_t metaint) : metaint(metaint), untilMeta(metaint) {}
    // Appends the audio among `bytes` to `audio` and the titles of the blocks completed to `titles`.
    void feed(std::string_view bytes, std::string& audio, std::vector<IcyTitle>& titles);
    std::uint64_t audioBytes() const { return audioSeen; }

  private:
    std::size_t metaint;
    std::size_t untilMeta;   // audio bytes left before the next length byte
    std::size_t metaLeft = 0; // bytes of the current block still to come
    bool inMeta = false;
    std::string block;
    std::uint64_t audioSeen = 0;
};

} // namespace engine
