#include "title_schedule.h"

namespace engine {

void TitleSchedule::add(std::uint64_t at, std::vector<TagEntry> tags) {
    // Positions only grow; one from before a reset of the count starts the queue afresh.
    if (!waiting.empty() && at < waiting.back().at) waiting.clear();
    if (waiting.size() >= maxWaiting) waiting.pop_back();
    waiting.push_back({at, std::move(tags)});
}

std::optional<std::vector<TagEntry>> TitleSchedule::due(std::uint64_t heard) {
    std::optional<std::vector<TagEntry>> newest;
    while (!waiting.empty() && waiting.front().at <= heard) {
        newest = std::move(waiting.front().tags);
        waiting.pop_front();
    }
    return newest;
}

} // namespace engine
