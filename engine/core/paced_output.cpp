/*
 * Plays 16-bit PCM at wall-clock speed with no device behind it. play() applies the volume,
 * resamples to the file format and appends the result to a file when there is one, then blocks
 * until the handed-over frames would have been heard. A steady-clock `start`, moved later by the
 * length of each pause, turns frame counts into instants, and framesHeard reads the same clock.
 * One mutex and condition variable guard all of it and wake a blocked play on pause, resume or
 * close.
 */
#include "paced_output.h"

namespace engine {

FMOD_RESULT PacedOutput::open(const std::string& path, int rate, int channels, std::unique_ptr<AudioOutput>& out) {
    // A positive rate is needed because timeOf and framesHeard divide and multiply by it.
    if (rate <= 0 || channels <= 0) return FMOD_ERR_FORMAT;
    std::FILE* file = nullptr;
    if (!path.empty()) {
        // "ab" keeps what the file already holds and writes binary.
        file = std::fopen(path.c_str(), "ab");
        if (!file) return FMOD_ERR_OUTPUT_INIT;
    }
    out.reset(new PacedOutput(file, rate, channels));
    return FMOD_OK;
}

PacedOutput::PacedOutput(std::FILE* file, int rate, int channels)
    : file(file), rate(rate), channels(channels), resampler(rate, channels) {}

PacedOutput::~PacedOutput() {
    if (file) std::fclose(file);
}

PacedOutput::Clock::time_point PacedOutput::timeOf(std::uint64_t frame) const {
    // Frame n is due n / rate seconds after `start`: at 44100 Hz, frame 88200 is due 2 s in.
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                       static_cast<double>(frame) / rate));
}

bool PacedOutput::play(const std::int16_t* samples, std::size_t frames) {
    std::unique_lock lock(m);
    // Nothing is written while paused; the call waits here first.
    cv.wait(lock, [&] { return closed || !paused; });
    if (closed) return false;
    if (!started) {
        // The clock starts at the first piece, not at open, so a slow first decode does not count
        // as lag.
        start = Clock::now();
        started = true;
    }
    if (file) {
        scratch.assign(samples, samples + frames * channels);
        applyVolume(scratch.data(), scratch.size(), volume.load());
        converted.clear();
        resampler.convert(scratch.data(), frames, converted);
        // Written without the lock: a slow disk must not hold up pause or close.
        lock.unlock();
        std::size_t done = std::fwrite(converted.data(), sizeof(std::int16_t), converted.size(), file);
        std::fflush(file);
        lock.lock();
        // A short write ends playback with false, and `written` is left unadvanced.
        if (done != converted.size()) return false;
    }
    written += frames;
    // Back when this piece has been heard; a pause moves `start` on, a close ends the wait.
    while (!closed && (paused || Clock::now() < timeOf(written))) {
        if (paused)
            cv.wait(lock);
        else
            cv.wait_until(lock, timeOf(written));
    }
    return !closed;
}

std::uint64_t PacedOutput::framesHeard() {
    std::lock_guard lock(m);
    if (!started) return 0;
    auto now = paused ? pausedAt : Clock::now();
    double seconds = std::chrono::duration<double>(now - start).count();
    // The clock can run past the frames handed over when the decoder lags, so the count is capped
    // at `written`.
    auto heard = static_cast<std::uint64_t>(std::max(0.0, seconds) * rate);
    return std::min(heard, written);
}

void PacedOutput::setPaused(bool pause) {
    std::lock_guard lock(m);
    if (pause == paused) return;
    paused = pause;
    if (pause)
        pausedAt = Clock::now();
    else if (started)
        start += Clock::now() - pausedAt;
    cv.notify_all();
}

void PacedOutput::close() {
    std::lock_guard lock(m);
    // Closing cannot be undone: each later play returns false at once.
    closed = true;
    cv.notify_all();
}

} // namespace engine
