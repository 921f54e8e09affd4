// Fuzz target: the engine's tag cleaning. The input is a list of metadata entries as libmpv would hand
// them over ("key\x01value\x02key\x01value..."), raw station bytes of any encoding and length. Every tag
// that comes out is valid UTF-8 without control characters, within the caps; cleaning is idempotent and
// keeps clean text as it is.
#include "engine_fuzz_checks.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace enginefuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    std::string once = engine::cleanTagText(input, engine::maxTagChars);
    require(checkedChars(once) <= engine::maxTagChars);
    require(engine::cleanTagText(once, engine::maxTagChars) == once);
    std::string_view beforeNul = input.substr(0, input.find('\0'));
    if (isValidUtf8(beforeNul) && checkedCharsIfClean(beforeNul) <= engine::maxTagChars)
        require(once == beforeNul);

    std::vector<std::pair<std::string_view, std::string_view>> metadata;
    std::size_t at = 0;
    while (at <= input.size()) {
        std::size_t end = input.find('\x02', at);
        std::string_view entry =
            input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        std::size_t split = entry.find('\x01');
        if (split != std::string_view::npos)
            metadata.emplace_back(entry.substr(0, split), entry.substr(split + 1));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    for (const char* format : {"mp3", "ogg", ""}) {
        auto tags = engine::tagsFromMetadata(metadata, format);
        require(tags.size() <= engine::maxTags);
        bool pastArtistAndTitle = false;
        for (const auto& tag : tags) {
            checkTag(tag.name, tag.value);
            bool lead = tag.name == "ARTIST" || tag.name == "TITLE";
            require(!(lead && pastArtistAndTitle));
            pastArtistAndTitle = pastArtistAndTitle || !lead;
        }
    }
    return 0;
}
