/*
 * Wraps one ACM conversion stream that turns MPEG layer III frames into 16-bit PCM at the frames'
 * own rate and channel count. open() builds both wave formats from a parsed frame header, opens
 * the stream, sizes the output and prepares a single stream header over the owned source and
 * destination buffers. decode() appends each frame to the source, converts it, and keeps whatever
 * the codec left unused at the front for the next call. close() runs on every open() and in the
 * destructor.
 */
#include "acm_mp3_decoder.h"

#include <windows.h>
// After windows.h: the lean build leaves the multimedia types out of it.
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

#include <cstring>

namespace engine {

namespace {

// A source block large enough for several of the longest frames: the codec is handed whole frames,
// and keeps none of its input between calls beyond what it reports unused.
constexpr std::size_t sourceBytes = 16 * 1024;

ACMSTREAMHEADER& streamHeader(unsigned char* bytes) {
    static_assert(sizeof(ACMSTREAMHEADER) <= 128);
    return *reinterpret_cast<ACMSTREAMHEADER*>(bytes);
}

} // namespace

AcmMp3Decoder::~AcmMp3Decoder() {
    close();
}

void AcmMp3Decoder::close() {
    if (!stream) return;
    auto has = static_cast<HACMSTREAM>(stream);
    if (prepared) {
        auto& h = streamHeader(header);
        // Unpreparing needs the lengths that were used when preparing, and decode() overwrites
        // them on each call, so the full buffer sizes are put back first.
        h.cbSrcLength = static_cast<DWORD>(source.size());
        h.cbDstLength = static_cast<DWORD>(destination.size());
        acmStreamUnprepareHeader(has, &h, 0);
    }
    acmStreamClose(has, 0);
    stream = nullptr;
    prepared = false;
}

bool AcmMp3Decoder::open(const MpegHeader& format) {
    close();
    if (format.layer != 3) return false;
    MPEGLAYER3WAVEFORMAT mp3 = {};
    mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3.wfx.nChannels = static_cast<WORD>(format.channels);
    mp3.wfx.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
    mp3.wfx.nAvgBytesPerSec = static_cast<DWORD>(format.bitrateKbps * 1000 / 8);
    mp3.wfx.nBlockAlign = 1;
    mp3.wfx.wBitsPerSample = 0;
    mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3.wID = MPEGLAYER3_ID_MPEG;
    mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
    mp3.nBlockSize = static_cast<WORD>(format.frameBytes);
    mp3.nFramesPerBlock = 1;
    mp3.nCodecDelay = 0;

    WAVEFORMATEX pcm = {};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = static_cast<WORD>(format.channels);
    pcm.nSamplesPerSec = static_cast<DWORD>(format.sampleRate);
    pcm.wBitsPerSample = 16;
    // Two bytes per sample per channel: stereo at 44100 Hz gives blocks of 4 bytes and 176400
    // bytes per second.
    pcm.nBlockAlign = static_cast<WORD>(2 * format.channels);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;

    HACMSTREAM has = nullptr;
    if (acmStreamOpen(&has, nullptr, &mp3.wfx, &pcm, nullptr, 0, 0, 0) != 0 || !has) return false;
    // Stored before anything else can fail, so the close() below also closes the stream.
    stream = has;
    DWORD destinationBytes = 0;
    // Asks how much PCM a full source block can yield; when the codec cannot say, a fixed multiple
    // is used instead.
    if (acmStreamSize(has, sourceBytes, &destinationBytes, ACM_STREAMSIZEF_SOURCE) != 0 || destinationBytes == 0)
        destinationBytes = sourceBytes * 24; // a frame of 1152 samples from as little as 72 bytes
    source.assign(sourceBytes, 0);
    destination.assign(destinationBytes, 0);
    sourceUsed = 0;
    auto& h = streamHeader(header);
    std::memset(&h, 0, sizeof h);
    h.cbStruct = sizeof h;
    h.pbSrc = source.data();
    h.cbSrcLength = static_cast<DWORD>(source.size());
    h.pbDst = destination.data();
    h.cbDstLength = static_cast<DWORD>(destination.size());
    if (acmStreamPrepareHeader(has, &h, 0) != 0) {
        close();
        return false;
    }
    prepared = true;
    rate = format.sampleRate;
    channelCount = format.channels;
    return true;
}

bool AcmMp3Decoder::decode(std::string_view frame, std::vector<std::int16_t>& pcm) {
    if (!stream || frame.size() > sourceBytes) return false;
    if (sourceUsed + frame.size() > source.size()) sourceUsed = 0; // the codec stalled: start afresh
    std::memcpy(source.data() + sourceUsed, frame.data(), frame.size());
    sourceUsed += frame.size();
    auto& h = streamHeader(header);
    h.cbSrcLength = static_cast<DWORD>(sourceUsed);
    h.cbDstLength = static_cast<DWORD>(destination.size());
    h.cbSrcLengthUsed = 0;
    h.cbDstLengthUsed = 0;
    // Block alignment has the codec take whole blocks only.
    if (acmStreamConvert(static_cast<HACMSTREAM>(stream), &h, ACM_STREAMCONVERTF_BLOCKALIGN) != 0) return false;
    // Clamped so that an over-reported count cannot make the memmove read past the filled part.
    std::size_t used = std::min<std::size_t>(h.cbSrcLengthUsed, sourceUsed);
    std::memmove(source.data(), source.data() + used, sourceUsed - used);
    sourceUsed -= used;
    auto* samples = reinterpret_cast<const std::int16_t*>(destination.data());
    // The used length counts bytes: 4608 bytes become 2304 interleaved samples, which is one
    // stereo frame of 1152.
    pcm.insert(pcm.end(), samples, samples + h.cbDstLengthUsed / 2);
    return true;
}

} // namespace engine
