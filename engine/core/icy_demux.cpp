/*
 * Splits an ICY byte stream in steps: feed() walks a cycle of metaint audio bytes, one length byte
 * and length times 16 metadata bytes, and keeps its place between calls, so a chunk may end
 * anywhere, even inside a block. Each completed block's StreamTitle is reported with the count of
 * audio bytes seen before it.
 */
#include "icy_demux.h"

#include <algorithm>

namespace engine {

std::optional<std::string> streamTitleOf(std::string_view block) {
    constexpr std::string_view key = "StreamTitle='";
    std::size_t start = block.find(key);
    if (start == std::string_view::npos) return std::nullopt;
    block.remove_prefix(start + key.size());
    std::size_t end = block.find("';");
    if (end == std::string_view::npos) {
        // The block's padding is NULs; a title without its "';" ends at them or at a last quote.
        end = block.find('\0');
        if (end == std::string_view::npos) end = block.size();
        // A quote left just before the padding is dropped, so "StreamTitle='Song'" followed by
        // NULs gives Song.
        if (end > 0 && block[end - 1] == '\'') --end;
    }
    return std::string(block.substr(0, end));
}

void IcyDemux::feed(std::string_view bytes, std::string& audio, std::vector<IcyTitle>& titles) {
    if (metaint == 0) {
        audio.append(bytes);
        audioSeen += bytes.size();
        return;
    }
    while (!bytes.empty()) {
        if (!inMeta && untilMeta > 0) {
            std::size_t take = std::min(untilMeta, bytes.size());
            audio.append(bytes.substr(0, take));
            audioSeen += take;
            untilMeta -= take;
            bytes.remove_prefix(take);
        } else if (!inMeta) {
            // A length byte of 2 means 32 bytes of metadata; a zero byte means no block this time,
            // and the next metaint bytes are audio again.
            metaLeft = static_cast<unsigned char>(bytes[0]) * 16u;
            bytes.remove_prefix(1);
            inMeta = metaLeft > 0;
            block.clear();
            if (!inMeta) untilMeta = metaint;
        } else {
            std::size_t take = std::min(metaLeft, bytes.size());
            block.append(bytes.substr(0, take));
            metaLeft -= take;
            bytes.remove_prefix(take);
            if (metaLeft == 0) {
                // A block without a StreamTitle is read and dropped, adding nothing to `titles`.
                if (auto title = streamTitleOf(block)) titles.push_back({audioSeen, std::move(*title)});
                inMeta = false;
                untilMeta = metaint;
            }
        }
    }
}

} // namespace engine
