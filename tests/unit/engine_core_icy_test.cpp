// The shared core's reading of stream headers and ICY metadata, and the timing of titles.
#include <gtest/gtest.h>

#include "engine/core/icy_demux.h"
#include "engine/core/icy_headers.h"
#include "engine/core/title_schedule.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

struct BodyHeadersCase {
    const char* name;
    std::string body;
    BodyHeaderReader::State state;
    int status;
    std::size_t metaint;
    std::string contentType;
    std::string rest;
};

// Content-Type is lowercased, and anything from ';' on is dropped. A body that starts with no
// header block is notThere, and takeRest hands back everything fed. A status line is optional
// (status 0); bare LF line ends and an HTTP status line are both accepted. A non-numeric status is
// refused. So is a block still open at finish, even though its status was already read.
TEST(BodyHeaderReader, Table) {
    const std::string icy = "ICY 200 OK\r\nicy-name: R\xE9seau\r\nicy-metaint: 8192\r\n"
                            "Content-Type: Audio/MPEG; charset=x\r\n\r\n";
    const BodyHeadersCase cases[] = {
        {"ICY answer", icy + "\xFF\xFB audio", BodyHeaderReader::State::done, 200, 8192, "audio/mpeg",
         "\xFF\xFB audio"},
        {"header lines without their status line", "icy-metaint: 8000\r\ncontent-type: audio/mpeg\r\n\r\nAB",
         BodyHeaderReader::State::done, 0, 8000, "audio/mpeg", "AB"},
        {"ID3 is no header", "ID3\x03\0\0\0\0\x10\0", BodyHeaderReader::State::notThere, 0, 0, "",
         "ID3\x03"},
        {"bare line ends", "ICY 200 OK\nicy-metaint:16000\n\nAB", BodyHeaderReader::State::done, 200, 16000, "", "AB"},
        {"ICY refusal", "ICY 404 Resource Not Found\r\n\r\n", BodyHeaderReader::State::done, 404, 0, "", ""},
        {"HTTP status in the body", "HTTP/1.0 200 OK\r\nicy-metaint: 32\r\n\r\n", BodyHeaderReader::State::done,
         200, 32, "", ""},
        {"plain audio", "\xFF\xFB\x90\x00rest", BodyHeaderReader::State::notThere, 0, 0, "", "\xFF\xFB\x90\x00rest"},
        {"an HTML page", "<html>", BodyHeaderReader::State::notThere, 0, 0, "", "<html>"},
        {"too short to tell", "IC", BodyHeaderReader::State::notThere, 0, 0, "", "IC"},
        {"status that is no number", "ICY OK\r\n\r\n", BodyHeaderReader::State::refused, 0, 0, "", ""},
        {"block never ends", "ICY 200 OK\r\nicy-name: x\r\n", BodyHeaderReader::State::refused, 200, 0, "", ""},
    };
    for (const auto& c : cases) {
        // Whole, and one byte at a time: the outcome never depends on how the bytes arrive.
        for (bool byByte : {false, true}) {
            BodyHeaderReader reader;
            auto state = BodyHeaderReader::State::needMore;
            if (byByte) {
                for (char b : c.body) state = reader.feed(std::string_view(&b, 1));
            } else {
                state = reader.feed(c.body);
            }
            // finish is called only while the reader still wants more, to settle input that ended
            // mid-block, such as "IC" or an unterminated header block.
            if (state == BodyHeaderReader::State::needMore) state = reader.finish();
            SCOPED_TRACE(std::string(c.name) + (byByte ? " (byte by byte)" : ""));
            EXPECT_EQ(state, c.state);
            // A refused reader's headers are not compared.
            if (state == BodyHeaderReader::State::refused) continue;
            EXPECT_EQ(reader.headers().status, c.status);
            EXPECT_EQ(reader.headers().metaint, c.metaint);
            EXPECT_EQ(reader.headers().contentType, c.contentType);
            EXPECT_EQ(reader.takeRest(), c.rest);
        }
    }
}

// The icy-name keeps its raw Latin-1 byte E9, while the genre loses its trailing blank.
TEST(BodyHeaderReader, KeepsTheNameRawForTheTagCode) {
    BodyHeaderReader reader;
    reader.feed("ICY 200 OK\r\nicy-name: R\xE9seau\r\nicy-genre: Jazz \r\n\r\n");
    EXPECT_EQ(reader.headers().icyName, "R\xE9seau");
    EXPECT_EQ(reader.headers().icyGenre, "Jazz");
}

TEST(BodyHeaderReader, HostileBlocksAreRefusedWithinTheirBounds) {
    std::string endless = "ICY 200 OK\r\n";
    for (int i = 0; i < 1000; ++i) endless += "X-Filler-" + std::to_string(i) + ": y\r\n";
    std::string longLine = "ICY 200 OK\r\nicy-name: " + std::string(2 * 1024 * 1024, 'a');
    for (const std::string* body : {&endless, &longLine}) {
        BodyHeaderReader reader;
        // 1000 filler lines and a 2 MiB line are both refused inside a single feed, without
        // waiting for finish.
        EXPECT_EQ(reader.feed(*body), BodyHeaderReader::State::refused);
    }
}

struct MetaintCase {
    const char* value;
    std::size_t metaint;
    bool bad;
};

TEST(ReadHeaderLine, MetaintTable) {
    // Blanks around the number are allowed. A sign, trailing letters, an empty value or 99999999
    // set badMetaint and leave 0. 1048576 is still accepted.
    const MetaintCase cases[] = {
        {"16000", 16000, false}, {" 8192 ", 8192, false}, {"0", 0, false},      {"-5", 0, true},
        {"12abc", 0, true},      {"", 0, true},           {"99999999", 0, true}, {"1048576", 1048576, false},
    };
    for (const auto& c : cases) {
        StreamHeaders headers;
        readHeaderLine(std::string("icy-metaint:") + c.value, headers);
        EXPECT_EQ(headers.metaint, c.metaint) << c.value;
        EXPECT_EQ(headers.badMetaint, c.bad) << c.value;
    }
}

struct TitleCase {
    const char* name;
    std::string block;
    std::optional<std::string> title;
};

TEST(StreamTitleOf, Table) {
    // The title ends at "';", so an inner quote is kept. Without that mark it ends at the closing
    // quote before the padding. Raw bytes are kept unconverted. A missing StreamTitle gives
    // nullopt, while an empty one gives "".
    const TitleCase cases[] = {
        {"plain", "StreamTitle='A - B';StreamUrl='';", "A - B"},
        {"quote inside", "StreamTitle='Guns - Don't Cry';", "Guns - Don't Cry"},
        {"padding", std::string("StreamTitle='X';\0\0\0\0", 20), "X"},
        {"no end mark", std::string("StreamTitle='Cut'\0\0", 19), "Cut"},
        {"empty", "StreamTitle='';", ""},
        {"raw Latin-1 kept", "StreamTitle='Caf\xE9';", "Caf\xE9"},
        {"url only", "StreamUrl='http://x/';", std::nullopt},
        {"nothing", std::string(16, '\0'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(streamTitleOf(c.block), c.title) << c.name;
}

// An ICY stream of `audio` with a metadata block after every `metaint` bytes.
std::string icyStream(const std::string& audio, std::size_t metaint, const std::vector<std::string>& titles) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t at = 0; at < audio.size(); at += metaint) {
        out += audio.substr(at, metaint);
        // A short final piece of audio gets no metadata block after it.
        if (at + metaint > audio.size()) break;
        std::string block;
        if (next < titles.size()) block = "StreamTitle='" + titles[next++] + "';";
        // Blocks are padded to a multiple of 16, and the length byte counts 16-byte units.
        // "StreamTitle='One';" is 18 bytes, so it pads to 32 with length byte 2. A block without a
        // title is a single 0 byte.
        block.resize((block.size() + 15) / 16 * 16, '\0');
        out += static_cast<char>(block.size() / 16);
        out += block;
    }
    return out;
}

TEST(IcyDemux, SplitsTheSameWhateverTheChunks) {
    std::string audio;
    for (int i = 0; i < 100; ++i) audio += static_cast<char>('a' + i % 26);
    // 100 bytes at metaint 16 give blocks after 16, 32, 48, 64, 80 and 96. Only the first three
    // carry titles, at offsets 16, 32 and 48. The empty title still counts because its block is
    // not empty, and the last 4 bytes get no block.
    std::string stream = icyStream(audio, 16, {"One", "", "Two - 2"});
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(17), stream.size()}) {
        IcyDemux demux(16);
        std::string out;
        std::vector<IcyTitle> titles;
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            demux.feed(std::string_view(stream).substr(at, chunk), out, titles);
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        EXPECT_EQ(out, audio);
        ASSERT_EQ(titles.size(), 3u);
        EXPECT_EQ(titles[0].streamTitle, "One");
        EXPECT_EQ(titles[0].audioOffset, 16u);
        EXPECT_EQ(titles[1].streamTitle, "");
        EXPECT_EQ(titles[2].streamTitle, "Two - 2");
        EXPECT_EQ(titles[2].audioOffset, 48u);
        EXPECT_EQ(demux.audioBytes(), 100u);
    }
}

// Metaint 0 means no blocks, so the text passes through as audio.
TEST(IcyDemux, WithoutMetaintEveryByteIsAudio) {
    IcyDemux demux(0);
    std::string out;
    std::vector<IcyTitle> titles;
    demux.feed("StreamTitle='x';", out, titles);
    EXPECT_EQ(out, "StreamTitle='x';");
    EXPECT_TRUE(titles.empty());
}

TEST(IcyDemux, TheLongestBlockIsReadWhole) {
    // The longest block is 255 × 16 = 4080 bytes. The 15 bytes of "StreamTitle='" and "';" plus
    // this title fill it exactly, with length byte 255.
    std::string title(4080 - 15, 'T');
    std::string stream = icyStream(std::string(8, 'a'), 8, {title});
    IcyDemux demux(8);
    std::string out;
    std::vector<IcyTitle> titles;
    demux.feed(stream, out, titles);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0].streamTitle, title);
}

std::vector<TagEntry> titled(const char* title) {
    return {{"TITLE", title, FMOD_TAGTYPE_SHOUTCAST}};
}

TEST(TitleSchedule, ATitleIsDueWhenItsAudioIsHeard) {
    TitleSchedule schedule;
    schedule.add(1000, titled("first"));
    schedule.add(5000, titled("second"));
    // due returns the newest title whose audio offset is at or before the position, and drops
    // every title up to it.
    EXPECT_FALSE(schedule.due(999));
    auto first = schedule.due(1000);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)[0].value, "first");
    EXPECT_FALSE(schedule.due(4999));
    schedule.add(6000, titled("third"));
    // Heard past both at once: the newest wins.
    auto newest = schedule.due(7000);
    ASSERT_TRUE(newest);
    EXPECT_EQ((*newest)[0].value, "third");
    EXPECT_EQ(schedule.size(), 0u);
}

TEST(TitleSchedule, AFloodOfTitlesStaysBounded) {
    TitleSchedule schedule;
    for (int i = 0; i < 1000; ++i) schedule.add(100 + i, titled(std::to_string(i).c_str()));
    // Only a bounded number wait, yet the newest one survives the flood.
    EXPECT_LE(schedule.size(), TitleSchedule::maxWaiting);
    auto last = schedule.due(1'000'000);
    ASSERT_TRUE(last);
    EXPECT_EQ((*last)[0].value, "999");
}

TEST(TitleSchedule, APositionFromBeforeARestartStartsAfresh) {
    TitleSchedule schedule;
    schedule.add(9000, titled("old connection"));
    // An offset lower than the titles already waiting is taken as a restart, and the older titles
    // are dropped. So after this title is taken, nothing remains even at 100000.
    schedule.add(10, titled("new connection"));
    auto due = schedule.due(10);
    ASSERT_TRUE(due);
    EXPECT_EQ((*due)[0].value, "new connection");
    EXPECT_FALSE(schedule.due(100000));
}

} // namespace
