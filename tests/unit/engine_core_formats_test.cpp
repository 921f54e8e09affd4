// The shared core's reading of audio bytes: MPEG frame headers and the splitter that resyncs over
// garbage, format sniffing, and ID3v2 tags.
#include <gtest/gtest.h>

#include "engine/core/format_sniff.h"
#include "engine/core/id3v2.h"
#include "engine/core/mp3_frames.h"

#include <string>
#include <vector>

using namespace engine;
using namespace std::string_literals;

namespace {

// Builds raw bytes from values 0 to 255, so tests can write headers byte by byte.
std::string bytes(std::initializer_list<unsigned> list) {
    std::string out;
    for (unsigned b : list) out += static_cast<char>(b);
    return out;
}

// One whole frame behind `header` (4 bytes), filled with a byte that can never start a sync.
std::string frame(const std::string& header) {
    auto h = parseMpegHeader(reinterpret_cast<const unsigned char*>(header.data()));
    std::string out = header;
    // An invalid header still gets a 100-byte body, so streams can be built around it.
    out.resize(h ? h->frameBytes : 100, '\x11');
    return out;
}

// Layer III frame size is 144 × bitrate ÷ rate plus padding. That gives 144 × 128000 ÷ 44100 =
// 417.96, truncated to 417, and 418 with the padding bit. At 48000 it gives 384.
const std::string mpeg1Stereo128 = bytes({0xFF, 0xFB, 0x90, 0x00});  // 44.1 kHz, 417 bytes
const std::string mpeg1Padded = bytes({0xFF, 0xFB, 0x92, 0x00});     // 418 bytes
const std::string mpeg1At48k = bytes({0xFF, 0xFB, 0x94, 0x00});
const std::string mpeg2Mono64 = bytes({0xFF, 0xF3, 0x84, 0xC0});     // 24 kHz, mono
const std::string mpeg25At8k = bytes({0xFF, 0xE3, 0x18, 0xC0});      // 8 kHz, 8 kbit/s
const std::string layer2 = bytes({0xFF, 0xFD, 0x90, 0x00});

// Cases marked invalid leave the numeric fields zero, and those fields are never compared.
struct HeaderCase {
    const char* name;
    std::string header;
    bool valid;
    int version, layer, bitrate, rate, channels;
    std::size_t frameBytes;
    int samples;
};

// Version 25 stands for MPEG 2.5 in the parser's results. MPEG 2 and 2.5 Layer III use 72 ×
// bitrate ÷ rate, so 72 × 64000 ÷ 24000 = 192 and 72 × 8000 ÷ 8000 = 72. Layer II at 160 kbit/s
// gives 144 × 160000 ÷ 44100 = 522.
TEST(ParseMpegHeader, Table) {
    const HeaderCase cases[] = {
        {"MPEG 1 128k stereo", mpeg1Stereo128, true, 1, 3, 128, 44100, 2, 417, 1152},
        {"padded", mpeg1Padded, true, 1, 3, 128, 44100, 2, 418, 1152},
        {"48 kHz", mpeg1At48k, true, 1, 3, 128, 48000, 2, 384, 1152},
        {"MPEG 2 mono", mpeg2Mono64, true, 2, 3, 64, 24000, 1, 192, 576},
        {"MPEG 2.5", mpeg25At8k, true, 25, 3, 8, 8000, 1, 72, 576},
        {"layer II", layer2, true, 1, 2, 160, 44100, 2, 522, 1152},
        {"free format", bytes({0xFF, 0xFB, 0x00, 0x00}), false},
        {"bad bitrate", bytes({0xFF, 0xFB, 0xF0, 0x00}), false},
        {"reserved rate", bytes({0xFF, 0xFB, 0x9C, 0x00}), false},
        {"reserved version", bytes({0xFF, 0xEB, 0x90, 0x00}), false},
        {"reserved layer", bytes({0xFF, 0xF9, 0x90, 0x00}), false},
        {"no sync", bytes({0xFE, 0xFB, 0x90, 0x00}), false},
        {"ADTS is not MPEG audio", bytes({0xFF, 0xF1, 0x50, 0x80}), false},
    };
    for (const auto& c : cases) {
        auto h = parseMpegHeader(reinterpret_cast<const unsigned char*>(c.header.data()));
        // ASSERT ends the table at the first validity mismatch, so `h` is only dereferenced when
        // it holds a header.
        ASSERT_EQ(h.has_value(), c.valid) << c.name;
        if (!h) continue;
        EXPECT_EQ(h->version, c.version) << c.name;
        EXPECT_EQ(h->layer, c.layer) << c.name;
        EXPECT_EQ(h->bitrateKbps, c.bitrate) << c.name;
        EXPECT_EQ(h->sampleRate, c.rate) << c.name;
        EXPECT_EQ(h->channels, c.channels) << c.name;
        EXPECT_EQ(h->frameBytes, c.frameBytes) << c.name;
        EXPECT_EQ(h->samplesPerFrame, c.samples) << c.name;
    }
}

struct SplitCase {
    const char* name;
    std::string stream;
    std::size_t frames;
    std::size_t skipped;
};

TEST(Mp3FrameSplitter, Table) {
    const std::string f = frame(mpeg1Stereo128), p = frame(mpeg1Padded);
    // The junk holds a valid header that is not followed by another frame at the distance it
    // states. The splitter must skip it, not take it as a frame.
    const std::string fakeSync = "junk" + mpeg1Stereo128 + "more junk";
    const std::string id3v1 = "TAG" + std::string(125, 'x');
    // "GET / HTTP" is 10 skipped bytes, and an ID3v1 block is 128. The 48 kHz frame is skipped
    // whole because its rate differs from its neighbours. A 200-byte tail is neither a frame nor
    // skipped. A lone frame is never emitted, since a frame counts only once the next header
    // confirms it. Of 5000 bytes of 0xFF, the last 3 are held back as a possible header start, so
    // 4997 are skipped.
    const SplitCase cases[] = {
        {"clean", f + p + f + f, 4, 0},
        {"garbage first", "GET / HTTP" + f + f + f, 3, 10},
        {"garbage between, a false sync in it", f + f + fakeSync + f + f, 4, fakeSync.size()},
        {"ID3v1 between songs", f + f + id3v1 + f + f, 4, id3v1.size()},
        {"a frame of another rate", f + f + frame(mpeg1At48k) + f + f, 4, frame(mpeg1At48k).size()},
        {"cut mid-frame", f + f + f.substr(0, 200), 2, 0},
        {"lone frame never confirmed", f, 0, 0},
        {"nothing but garbage", std::string(5000, '\xFF'), 0, 4997},
    };
    for (const auto& c : cases) {
        // Byte by byte, in 97-byte pieces and whole: the frame and skip counts must not depend on
        // where chunks split.
        for (std::size_t chunk : {std::size_t(1), std::size_t(97), c.stream.size()}) {
            Mp3FrameSplitter splitter;
            std::size_t frames = 0;
            std::string out;
            MpegHeader header;
            for (std::size_t at = 0; at < c.stream.size(); at += chunk) {
                splitter.feed(std::string_view(c.stream).substr(at, chunk));
                // Every ready frame is drained after each feed; next returns false until more
                // bytes arrive.
                while (splitter.next(out, header)) {
                    ++frames;
                    EXPECT_EQ(out.size(), header.frameBytes);
                    // The only frame at another rate is skipped, so every frame emitted here is
                    // 44.1 kHz.
                    EXPECT_EQ(header.sampleRate, 44100);
                }
            }
            EXPECT_EQ(frames, c.frames) << c.name << ", chunk " << chunk;
            EXPECT_EQ(splitter.skippedBytes(), c.skipped) << c.name << ", chunk " << chunk;
        }
    }
}

struct SniffCase {
    const char* name;
    std::string first;
    bool ended;
    StreamFormat format;
};

std::string adtsFrame() {
    // AAC LC, 44.1 kHz, stereo, 20 bytes in all
    std::string out = bytes({0xFF, 0xF1, 0x50, 0x80, 0x02, 0x9F, 0xFC});
    // Padded to the 20 bytes named above, so consecutive copies start exactly where the previous
    // frame ends.
    out.resize(20, '\x22');
    return out;
}

TEST(SniffFormat, Table) {
    const std::string f = frame(mpeg1Stereo128);
    // An ID3 header is 10 bytes, so 4 bytes need more. Unrecognised bytes give needMore until the
    // stream ends or sniffWindowBytes are seen, then unknown. A single frame followed by the end
    // stays unconfirmed, so it is unknown.
    const SniffCase cases[] = {
        {"Ogg", "OggS\0\x02", false, StreamFormat::ogg},
        {"ID3 first", "ID3\x04" + std::string(6, '\0'), false, StreamFormat::id3v2},
        {"ID3 header not whole yet", "ID3\x04", false, StreamFormat::needMore},
        {"MP3 frames", f + f, false, StreamFormat::mp3},
        {"MP3 after garbage", std::string(300, 'z') + f + f, false, StreamFormat::mp3},
        {"MPEG 2.5 mono", frame(mpeg25At8k) + frame(mpeg25At8k), false, StreamFormat::mp3},
        {"layer II", frame(layer2) + frame(layer2), false, StreamFormat::mpegLayer12},
        {"AAC ADTS", adtsFrame() + adtsFrame() + adtsFrame(), false, StreamFormat::aacAdts},
        {"an HTML page", "<!DOCTYPE html><html><body>Not here</body></html>", true, StreamFormat::unknown},
        {"an HTML page, still arriving", "<!DOCTYPE html>", false, StreamFormat::needMore},
        {"random bytes past the window", std::string(sniffWindowBytes, '\x5A'), false, StreamFormat::unknown},
        {"one frame then the end", f, true, StreamFormat::unknown},
        {"nothing at all", "", true, StreamFormat::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sniffFormat(c.first, c.ended), c.format) << c.name;
}

// ID3v2 tags built as writers do.
std::string syncsafe(std::size_t n) {
    // Seven bits per byte with the top bit clear: 1000 = 7 × 128 + 104 becomes 00 00 07 68.
    return bytes({unsigned(n >> 21 & 0x7F), unsigned(n >> 14 & 0x7F), unsigned(n >> 7 & 0x7F), unsigned(n & 0x7F)});
}
std::string plain32(std::size_t n) {
    // ID3v2.3 frame sizes are plain big-endian, unlike the syncsafe sizes of 2.4 and of the tag
    // header.
    return bytes({unsigned(n >> 24 & 0xFF), unsigned(n >> 16 & 0xFF), unsigned(n >> 8 & 0xFF), unsigned(n & 0xFF)});
}
std::string frame23(const char* id, const std::string& content, unsigned flags = 0) {
    // A four-character ID, a four-byte size, then two flag bytes; the first is always 0 here and
    // `flags` goes in the second.
    return std::string(id) + plain32(content.size()) + bytes({0, flags}) + content;
}
std::string frame24(const char* id, const std::string& content, unsigned flags = 0) {
    return std::string(id) + syncsafe(content.size()) + bytes({0, flags}) + content;
}
std::string frame22(const char* id, const std::string& content) {
    std::size_t n = content.size();
    // ID3v2.2 frames have a three-character ID and a three-byte size, with no flag bytes.
    return std::string(id) + bytes({unsigned(n >> 16 & 0xFF), unsigned(n >> 8 & 0xFF), unsigned(n & 0xFF)}) + content;
}
std::string tag(int version, const std::string& frames, unsigned flags = 0, std::size_t padding = 32) {
    // A 10-byte header: "ID3", the major version, revision 0, the flags, then the syncsafe size of
    // the frames plus the zero padding.
    return "ID3" + bytes({unsigned(version), 0, flags}) + syncsafe(frames.size() + padding) + frames +
           std::string(padding, '\0');
}

struct Id3Case {
    const char* name;
    std::string tag;
    std::string artist, title;
};

TEST(ReadId3v2, Table) {
    // BOM FF FE, then 'B', é, the surrogate pair D83C DFB5 for U+1F3B5, and a two-byte terminator.
    const std::string utf16le = bytes({0xFF, 0xFE, 'B', 0, 0xE9, 0, 0x3C, 0xD8, 0xB5, 0xDF, 0, 0});
    // Every result is UTF-8, so Latin-1 E9 comes back as C3 A9. A trailing NUL is dropped. The
    // compressed frame is passed over for the next one. The data length indicator's 4 bytes come
    // before the text. The unsynchronised tag turns FF 00 back into FF, which then reads as
    // Latin-1 ÿ. A frame claiming 0x7FFFFFFF bytes is cut at the tag's end, and its text stops at
    // the padding. An unknown version 9 yields no names.
    const Id3Case cases[] = {
        {"2.3 Latin-1", tag(3, frame23("TPE1", "\0Caf\xE9"s) + frame23("TIT2", "\0Song"s)), "Caf\xC3\xA9", "Song"},
        {"2.4 UTF-8", tag(4, frame24("TIT2", "\x03Gr\xC3\xBC\xC3\x9F" "e\0"s) + frame24("TPE1", "\x03" "Band"s)),
         "Band", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"2.3 UTF-16 with BOM, a pair", tag(3, frame23("TIT2", "\x01"s + utf16le)), "", "B\xC3\xA9\xF0\x9F\x8E\xB5"},
        {"2.4 UTF-16BE", tag(4, frame24("TPE1", bytes({2, 0, 'A', 0, 'b'}))), "Ab", ""},
        {"2.2", tag(2, frame22("TP1", "\0Old"s) + frame22("TT2", "\0Times"s)), "Old", "Times"},
        {"other frames first", tag(3, frame23("TALB", "\0Album"s) + frame23("TIT2", "\0T"s)), "", "T"},
        {"compressed frame skipped", tag(3, frame23("TIT2", "\0zz"s, 0x80) + frame23("TPE1", "\0A"s)), "A", ""},
        {"2.4 data length indicator", tag(4, frame24("TIT2", bytes({0, 0, 0, 3}) + "\0Hi"s, 0x01)), "", "Hi"},
        {"2.3 unsynchronised", tag(3, frame23("TIT2", "\0a\xFF\x00" "b"s), 0x80), "", "a\xC3\xBF" "b"},
        {"frame claims more than the tag", tag(3, "TIT2" + plain32(0x7FFFFFFF) + bytes({0, 0}) + "\0cut"s), "", "cut"},
        {"not a tag", "ID3\x09" + std::string(6, '\0'), "", ""},
    };
    for (const auto& c : cases) {
        auto names = readId3v2(c.tag);
        EXPECT_EQ(names.artist, c.artist) << c.name;
        EXPECT_EQ(names.title, c.title) << c.name;
    }
}

TEST(ReadId3v2, AHugeTitleIsReadOnlyAsFarAsTheBytesGiven) {
    std::string title(2 * 1024 * 1024, 'L');
    std::string whole = tag(3, frame23("TIT2", "\0"s + title));
    ASSERT_EQ(id3v2Size(whole), whole.size());
    auto names = readId3v2(std::string_view(whole).substr(0, maxId3Bytes));
    // The 21 bytes not in the title are the 10-byte tag header, the 10-byte frame header and the 1
    // encoding byte.
    EXPECT_EQ(names.title.size(), maxId3Bytes - 21);
}

struct SizeCase {
    const char* name;
    std::string head;
    std::size_t size;
};

TEST(Id3v2Size, Table) {
    const SizeCase cases[] = {
        {"2.3", "ID3\x03\0\0"s + syncsafe(1000), 1010},
        {"2.4 with a footer", "ID3\x04\0\x10"s + syncsafe(1000), 1020},
        {"largest", "ID3\x03\0\0"s + syncsafe(0x0FFFFFFF), 0x0FFFFFFF + 10},
        {"size byte with its top bit", "ID3\x03\0\0\x80\0\0\0"s, 0},
        {"unknown version", "ID3\x05\0\0"s + syncsafe(10), 0},
        {"too short", "ID3\x03\0"s, 0},
        {"not ID3", "TAG\x03\0\0"s + syncsafe(10), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(id3v2Size(c.head), c.size) << c.name;
}

} // namespace
