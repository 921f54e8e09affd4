// Decodes a local MP3 file through the engine's Win32 decoding path (the core's ID3v2 skip and frame
// splitter, then ACM) into raw s16le PCM, so that a check on the Linux side can compare the samples
// with another decoder's. Prints "RATE CHANNELS FRAMES" on success.
#include "core/id3v2.h"
#include "core/mp3_frames.h"
#include "win32/acm_mp3_decoder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: acm_decode IN.mp3 OUT.pcm\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return 2;
    std::size_t skip = std::min(engine::id3v2Size(bytes), bytes.size());
    engine::Mp3FrameSplitter splitter;
    engine::AcmMp3Decoder decoder;
    std::vector<std::int16_t> pcm;
    std::string frame;
    engine::MpegHeader header;
    // Fed in pieces as a network would hand them over.
    std::size_t frames = 0;
    for (std::size_t at = skip; at < bytes.size(); at += 1000) {
        splitter.feed(std::string_view(bytes).substr(at, 1000));
        while (splitter.next(frame, header)) {
            if (frames++ == 0 && !decoder.open(header)) {
                std::fprintf(stderr, "acm_decode: no codec takes %d Hz, %d channels\n", header.sampleRate,
                             header.channels);
                return 1;
            }
            if (!decoder.decode(frame, pcm)) {
                std::fprintf(stderr, "acm_decode: the codec failed at frame %zu\n", frames);
                return 1;
            }
        }
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    if (!out) return 1;
    std::printf("%d %d %zu\n", decoder.sampleRate(), decoder.channels(), pcm.size() / decoder.channels());
    return 0;
}
