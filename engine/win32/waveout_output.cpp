/*
 * Plays interleaved 16-bit PCM through the default waveOut device, cycling through four buffers of
 * a tenth of a second each. play() runs on the playing thread. It copies samples into whichever
 * buffer the device has marked done, scales them by the volume and writes that buffer, waiting on
 * the event the device signals when a buffer comes back. setPaused() and close() only set atomics
 * and signal that same event, so the device calls for pausing stay on the playing thread.
 * framesHeard() turns the device's 32-bit sample position into a running 64-bit count.
 */
#include "waveout_output.h"

#include "core/pcm.h"

#include <windows.h>
// After windows.h: the lean build leaves the multimedia types out of it.
#include <mmsystem.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace engine {

namespace {

constexpr int bufferCount = 4;

class WaveOutOutput : public AudioOutput {
  public:
    WaveOutOutput() = default;
    // Reset hands every queued buffer back, so each header that is still prepared can be
    // unprepared before the device closes.
    ~WaveOutOutput() override {
        if (device) {
            waveOutReset(device);
            for (auto& h : headers)
                if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device, &h, sizeof h);
            waveOutClose(device);
        }
        if (done) CloseHandle(done);
    }

    FMOD_RESULT open(int rate, int channels) {
        this->channels = channels;
        // Auto-reset: the device signals it as buffers finish, and each SetEvent wakes one wait in
        // play().
        done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!done) return FMOD_ERR_OUTPUT_INIT;
        WAVEFORMATEX format = {};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = static_cast<WORD>(channels);
        format.nSamplesPerSec = static_cast<DWORD>(rate);
        format.wBitsPerSample = 16;
        format.nBlockAlign = static_cast<WORD>(2 * channels);
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
        if (waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) !=
            MMSYSERR_NOERROR) {
            device = nullptr;
            return FMOD_ERR_OUTPUT_INIT;
        }
        // A tenth of a second: 44100 Hz gives 4410 frames, which is 8820 samples in stereo.
        framesPerBuffer = static_cast<std::size_t>(rate / 10);
        for (int i = 0; i < bufferCount; ++i) {
            data[i].assign(framesPerBuffer * channels, 0);
            std::memset(&headers[i], 0, sizeof headers[i]);
            // Marked done so that play() finds every buffer free before the device has returned
            // any of them.
            headers[i].dwFlags = WHDR_DONE; // free
        }
        return FMOD_OK;
    }

    bool play(const std::int16_t* samples, std::size_t frames) override {
        while (frames > 0) {
            if (closed) return false;
            if (wantPaused != devicePaused) {
                devicePaused = wantPaused;
                if (devicePaused)
                    waveOutPause(device);
                else
                    waveOutRestart(device);
            }
            WAVEHDR* free = nullptr;
            int index = 0;
            for (; index < bufferCount; ++index)
                if (headers[index].dwFlags & WHDR_DONE) {
                    free = &headers[index];
                    break;
                }
            if (!free) {
                // A buffer comes back every tenth of a second; close() sets the event too.
                WaitForSingleObject(done, 200);
                continue;
            }
            // A returned buffer is still prepared; it is unprepared before its data and length
            // change.
            if (free->dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device, free, sizeof *free);
            // For example, 10000 frames go out as buffers of 4410, 4410 and 1182.
            std::size_t take = std::min(frames, framesPerBuffer);
            std::memcpy(data[index].data(), samples, take * channels * 2);
            applyVolume(data[index].data(), take * channels, volume.load());
            free->lpData = reinterpret_cast<LPSTR>(data[index].data());
            free->dwBufferLength = static_cast<DWORD>(take * channels * 2);
            // Cleared so the search skips this buffer until the device sets WHDR_DONE on it again.
            free->dwFlags = 0;
            if (waveOutPrepareHeader(device, free, sizeof *free) != MMSYSERR_NOERROR ||
                waveOutWrite(device, free, sizeof *free) != MMSYSERR_NOERROR) {
                // Marked free again so a later search does not wait on a buffer the device never
                // took.
                free->dwFlags = WHDR_DONE;
                return false;
            }
            samples += take * channels;
            frames -= take;
        }
        return !closed;
    }

    std::uint64_t framesHeard() override {
        MMTIME time = {};
        time.wType = TIME_SAMPLES;
        if (waveOutGetPosition(device, &time, sizeof time) != MMSYSERR_NOERROR || time.wType != TIME_SAMPLES)
            return 0;
        // The count wraps at 2^32 samples (a day at 48 kHz); unwrap it.
        std::lock_guard lock(positionLock);
        // A position smaller than the last one means the counter wrapped, so 2^32 is added once;
        // the lock keeps lastSample and wraps consistent across callers.
        if (time.u.sample < lastSample) wraps += std::uint64_t(1) << 32;
        lastSample = time.u.sample;
        return wraps + time.u.sample;
    }

    // Only noted here: the playing thread makes the device calls, so a caller holding the engine's
    // locks never waits for a hung device.
    void setPaused(bool paused) override {
        wantPaused = paused;
        SetEvent(done);
    }

    void close() override {
        closed = true;
        SetEvent(done);
    }

  private:
    HWAVEOUT device = nullptr;
    HANDLE done = nullptr;
    int channels = 2;
    std::size_t framesPerBuffer = 4410;
    WAVEHDR headers[bufferCount];
    std::vector<std::int16_t> data[bufferCount];
    std::atomic<bool> closed{false};
    std::atomic<bool> wantPaused{false};
    bool devicePaused = false;
    std::mutex positionLock;
    DWORD lastSample = 0;
    std::uint64_t wraps = 0;
};

} // namespace

// The output is handed out only after open() succeeds; on failure its destructor releases whatever
// was opened.
FMOD_RESULT openWaveOut(int rate, int channels, std::unique_ptr<AudioOutput>& out) {
    auto output = std::make_unique<WaveOutOutput>();
    FMOD_RESULT result = output->open(rate, channels);
    if (result != FMOD_OK) return result;
    out = std::move(output);
    return FMOD_OK;
}

} // namespace engine
