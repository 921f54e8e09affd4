// End-to-end soak and hostile-station tests of libfmodex.so, each against a stream server of its own
// (fixtures/stream_server.py): a station cut twenty times while playing, and stations that drip, never
// end their headers, send megabyte titles or thousands of tags, garbage between frames, or close
// mid-frame. Every call ends within its bound, audio comes back after every cut, tags stay clean and
// capped, and no thread or file descriptor is left behind.
#include "engine_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sys/stat.h>

using namespace enginetest;

namespace {

Media media;

struct MediaEnvironment : ::testing::Environment {
    void SetUp() override { media.make(); }
    void TearDown() override { media.remove(); }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

constexpr double quiet = 0.01;

std::size_t entriesOf(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++n;
    return n;
}
std::size_t threads() {
    return entriesOf("/proc/self/task");
}
std::size_t descriptors() {
    return entriesOf("/proc/self/fd");
}

// Characters of a tag text; fails the test when it is not clean UTF-8 text.
std::size_t cleanChars(const std::string& text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        EXPECT_TRUE(c >= 0x20 && c != 0x7F && c != 0xC0 && c != 0xC1 && c < 0xF5) << "byte " << int(c);
        if ((c & 0xC0) != 0x80) ++chars;
    }
    return chars;
}

// Every tag of the sound, checked: clean names and values within the caps.
int checkTags(FMOD_SOUND* sound) {
    int count = 0;
    if (FMOD_Sound_GetNumTags(sound, &count, nullptr) != FMOD_OK) return -1;
    EXPECT_LE(count, 64);
    for (int i = 0; i < count; ++i) {
        FMOD_TAG tag{};
        if (FMOD_Sound_GetTag(sound, nullptr, i, &tag) != FMOD_OK) continue;
        std::string name(tag.name), value(static_cast<const char*>(tag.data), tag.datalen);
        std::size_t nameChars = cleanChars(name);
        EXPECT_GT(nameChars, 0u);
        EXPECT_LE(nameChars, 64u);
        EXPECT_LE(cleanChars(value), 300u) << name;
    }
    return count;
}

} // namespace

// --- The station cut twenty times while playing: half as a source that dies (the server ends the
// connection), half as a server killed and started again on the same port.

TEST(EngineSoak, TwentyCutsWhilePlayingEachGiveAudioBackWithoutLeaks) {
    StreamServer station;
    station.start(media);
    const int port = station.port;
    const std::size_t threadsBefore = threads(), descriptorsBefore = descriptors();
    std::size_t threadsPlaying = 0, descriptorsPlaying = 0;
    {
        Engine engine(media.dir / "soak.raw");
        FMOD_SOUND* sound = nullptr;
        ASSERT_EQ(engine.open(station.url("/stream.mp3?id=soak"), &sound), FMOD_OK);
        engine.play(sound);
        ASSERT_TRUE(waitFor(8s, [&] { return engine.capture.seconds() >= 2.0; }));
        for (int cut = 1; cut <= 20; ++cut) {
            int connections = station.counter("count", "soak");
            if (cut % 2) {
                station.get("/drop?id=soak");
            } else {
                station.stop(SIGKILL);
                station.start(media, port);
                connections = 0;
            }
            // The engine connects again (after its backoff), and the new connection's audio is heard:
            // a dropped connection's audio has all played out before libmpv reports its end.
            ASSERT_TRUE(waitFor(15s, [&] { return station.counter("count", "soak") > connections; }))
                << "no reconnect after cut " << cut;
            double reconnected = engine.capture.seconds();
            ASSERT_TRUE(waitFor(8s, [&] { return engine.capture.seconds() >= reconnected + 2.0; }))
                << "no audio after cut " << cut;
            EXPECT_GT(engine.capture.rms(reconnected + 1.0, reconnected + 2.0), quiet) << "cut " << cut;
            if (cut == 1) {
                threadsPlaying = threads();
                descriptorsPlaying = descriptors();
            }
        }
        // One libmpv instance throughout: no thread or descriptor piles up from cut to cut.
        EXPECT_LE(threads(), threadsPlaying + 2);
        EXPECT_LE(descriptors(), descriptorsPlaying + 2);
    }
    // Released: every engine thread has ended and every descriptor is closed.
    EXPECT_TRUE(waitFor(5s, [&] { return threads() == threadsBefore; })) << threads() << " " << threadsBefore;
    EXPECT_TRUE(waitFor(5s, [&] { return descriptors() == descriptorsBefore; }))
        << descriptors() << " " << descriptorsBefore;
    station.stop();
}

// --- Hostile stations: each open ends within its bound; what opens plays, stops and is released
// promptly, and its tags stay clean and capped.

struct Hostile {
    const char* label;
    std::string path;
    int opens; // 1: must open, 0: must fail, -1: either
};

void PrintTo(const Hostile& station, std::ostream* out) {
    *out << station.label;
}

class EngineHostile : public ::testing::TestWithParam<Hostile> {
  protected:
    static void SetUpTestSuite() { server.start(media); }
    static void TearDownTestSuite() { server.stop(); }
    static StreamServer server;
};
StreamServer EngineHostile::server;

TEST_P(EngineHostile, EveryCallEndsWithinItsBoundAndTagsStayClean) {
    const Hostile& station = GetParam();
    FMOD_SOUND* sound = nullptr;
    auto start = std::chrono::steady_clock::now();
    double released;
    {
        Engine engine(media.dir / (std::string(station.label) + ".raw"));
        FMOD_RESULT result = engine.open(server.url(station.path), &sound);
        EXPECT_LT(secondsSince(start), 11.5);
        if (station.opens >= 0) {
            EXPECT_EQ(result == FMOD_OK, station.opens == 1) << result;
        }
        if (result == FMOD_OK) {
            start = std::chrono::steady_clock::now();
            FMOD_CHANNEL* channel = engine.play(sound);
            EXPECT_LT(secondsSince(start), 1.0);
            // Three seconds of whatever the station does, with the player's tag reads meanwhile.
            auto end = std::chrono::steady_clock::now() + 3s;
            while (std::chrono::steady_clock::now() < end) {
                start = std::chrono::steady_clock::now();
                checkTags(sound);
                EXPECT_LT(secondsSince(start), 0.2);
                std::this_thread::sleep_for(100ms); // the player's pace of tag reads
            }
            start = std::chrono::steady_clock::now();
            EXPECT_EQ(FMOD_Channel_Stop(channel), FMOD_OK);
            EXPECT_LT(secondsSince(start), 1.0);
            EXPECT_GE(checkTags(sound), 0);
        }
        start = std::chrono::steady_clock::now();
    }
    released = secondsSince(start);
    EXPECT_LT(released, 6.0);
}

INSTANTIATE_TEST_SUITE_P(
    Stations, EngineHostile,
    ::testing::Values(Hostile{"drip", "/stream.mp3?rate=20", -1},
                      Hostile{"endless_headers", "/endless-headers", 0},
                      Hostile{"two_megabyte_id3_title", "/stream.mp3?id3title=2000000", 1},
                      Hostile{"a_thousand_id3_tags", "/stream.mp3?id3frames=1000", -1},
                      Hostile{"longest_icy_title", "/stream.mp3?titles=" + std::string(4000, 'x'), 1},
                      Hostile{"control_bytes_in_icy_title",
                              "/stream.mp3?titles=A%1B%5B2J%20-%20B%07%7F%0D%0A", 1},
                      Hostile{"garbage_between_frames", "/stream.mp3?garbage=300", -1},
                      Hostile{"closes_mid_frame", "/stream.mp3?cutbytes=10001&cuts=1000000", -1}),
    [](const auto& info) { return std::string(info.param.label); });
