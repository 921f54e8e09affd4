// Titles wait here from when their bytes arrive until their audio is heard: each is queued with the
// position (in output samples) at which it takes effect, and handed out once the output has played
// that far. So a new title replaces the old one when its song is heard, not a buffer earlier.
#pragma once

#include "engine.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace engine {

class TitleSchedule {
  public:
    // A station sending a title with every block cannot make the queue grow: past this many waiting,
    // the newest waiting entry is replaced.
    static constexpr std::size_t maxWaiting = 32;

    void add(std::uint64_t at, std::vector<TagEntry> tags);
    // The newest tags whose position `heard` has reached, when any came due since the last call.
    std::optional<std::vector<TagEntry>> due(std::uint64_t heard);
    void clear() { waiting.clear(); }
    std::size_t size() const { return waiting.size(); }

  private:
    struct Entry {
        std::uint64_t at;
        std::vector<TagEntry> tags;
    };
    std::deque<Entry> waiting;
};

} // namespace engine
