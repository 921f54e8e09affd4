// The desktop's sound device on Windows: waveOut on the default device (WAVE_MAPPER), opened in the
// stream's own rate and channel count, fed from a few buffers of about a tenth of a second each.
#pragma once

#include "core/audio_output.h"

#include <memory>

namespace engine {

// FMOD_ERR_OUTPUT_INIT when no device opens in this format.
FMOD_RESULT openWaveOut(int rate, int channels, std::unique_ptr<AudioOutput>& out);

} // namespace engine
