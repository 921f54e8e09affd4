// The fake stream backend's own controls, for the fuzz targets that link it in place of libmpv's.
#pragma once

#include "engine/backend.h"

namespace engine::fake {

// One of the sounds the fake has started and that still exists, picked by number; null when none.
std::shared_ptr<Sound> startedSound(std::size_t pick);
// What the event thread does with a metadata change from libmpv.
void deliverMetadata(Sound& sound,
                     const std::vector<std::pair<std::string_view, std::string_view>>& metadata);
// Playbacks started and not yet retired.
int livePlaybacks();
void forgetAll();

} // namespace engine::fake
