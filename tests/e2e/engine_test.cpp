// End-to-end tests of libfmodex.so through its sixteen entry points, against the stream server of
// fixtures/stream_server.py on a free loopback port: opening and its failures, tags and their
// encodings, volume, stop, reconnection, playlists, and handle checking. Audio is captured as raw PCM
// through TUNDREL_AUDIO_OUT=file:PATH.
#include "engine_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

using namespace enginetest;

namespace {

Media media;
StreamServer server;

struct ServerEnvironment : ::testing::Environment {
    void SetUp() override {
        media.make();
        // Before the first engine's threads: the HTTPS server's certificate comes from this authority.
        trustTestAuthority(media.dir / "ca.pem");
        server.start(media);
    }
    void TearDown() override {
        server.stop();
        media.remove();
    }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

fs::path capturePath(const std::string& name) {
    return media.dir / (name + ".raw");
}

std::string escaped(const std::string& text) {
    std::string out;
    char buf[4];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

constexpr double quiet = 0.01; // RMS below this is silence; the fixture tone is about 0.35

// The lines a binary tool prints about the engine library (nm, readelf).
std::vector<std::string> toolLinesAboutEngine(const std::string& tool) {
    std::string command = tool + " " + TUNDREL_BIN_DIR + "/libfmodex.so";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        lines.emplace_back(line);
    pclose(pipe);
    return lines;
}

} // namespace

TEST(EngineLibrary, ExportsOnlyTheSixteenEntryPoints) {
    std::set<std::string> exported;
    for (const std::string& line : toolLinesAboutEngine("nm -D --defined-only")) {
        char kind[8], name[400];
        if (std::sscanf(line.c_str(), "%*s %7s %399s", kind, name) == 2) exported.insert(name);
    }
    std::set<std::string> expected = {
        "FMOD_System_Create",      "FMOD_System_Init",         "FMOD_System_CreateStream",
        "FMOD_System_PlaySound",   "FMOD_Sound_Release",       "FMOD_Channel_SetVolume",
        "FMOD_Channel_SetPaused",  "FMOD_Channel_GetPaused",   "FMOD_Channel_Stop",
        "FMOD_System_Release",     "FMOD_Channel_GetPosition", "FMOD_Channel_SetPosition",
        "FMOD_Sound_GetLength",    "FMOD_Sound_GetNumTags",    "FMOD_Sound_GetTag",
        "FMOD_Channel_GetSpectrum"};
    EXPECT_EQ(exported, expected);
}

// libmpv and the libraries it brings are opened by the first stream, not with the engine.
TEST(EngineLibrary, LinksNoLibmpv) {
    std::vector<std::string> needed;
    for (const std::string& line : toolLinesAboutEngine("readelf -d")) {
        char name[400];
        if (std::sscanf(line.c_str(), "%*s (NEEDED) Shared library: [%399[^]]", name) == 1)
            needed.push_back(name);
    }
    EXPECT_FALSE(needed.empty()); // the C and C++ libraries: the lines were read
    for (const std::string& library : needed)
        EXPECT_NE(library.rfind("libmpv", 0), 0u) << library;
}

// --- Opening: what must fail, fails with a non-zero result, soon, and writes no sound handle.

struct BadOpen {
    const char* label;
    std::string url; // "{port}" stands for the stream server, "{closed}" for a port nobody listens on
    double limitSeconds;
};

void PrintTo(const BadOpen& open, std::ostream* out) {
    *out << open.label;
}

class EngineBadOpen : public ::testing::TestWithParam<BadOpen> {};

TEST_P(EngineBadOpen, FailsCleanlyWithinTheBound) {
    std::string url = GetParam().url;
    if (auto at = url.find("{port}"); at != std::string::npos)
        url.replace(at, 6, std::to_string(server.port));
    if (auto at = url.find("{closed}"); at != std::string::npos) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        close(s); // the port is free again, and nothing listens there
        url.replace(at, 8, std::to_string(ntohs(a.sin_port)));
    }
    Engine engine(capturePath(GetParam().label));
    FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(0x1);
    auto start = std::chrono::steady_clock::now();
    FMOD_RESULT result = engine.open(url, &sound);
    double took = secondsSince(start);
    EXPECT_NE(result, FMOD_OK) << url;
    EXPECT_EQ(sound, nullptr);
    EXPECT_LT(took, GetParam().limitSeconds) << url;
    EXPECT_EQ(engine.capture.bytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EngineBadOpen,
    ::testing::Values(BadOpen{"refused", "http://127.0.0.1:{closed}/stream.mp3", 3},
                      BadOpen{"not_found", "http://127.0.0.1:{port}/status/404", 3},
                      BadOpen{"forbidden", "http://127.0.0.1:{port}/status/403", 3},
                      BadOpen{"server_error", "http://127.0.0.1:{port}/status/500", 3},
                      BadOpen{"html_page", "http://127.0.0.1:{port}/page.html", 5},
                      BadOpen{"random_bytes", "http://127.0.0.1:{port}/noise", 5},
                      BadOpen{"no_answer", "http://127.0.0.1:{port}/stall", 11.5},
                      BadOpen{"headers_then_nothing", "http://127.0.0.1:{port}/stall-body", 11.5},
                      BadOpen{"empty", "", 1}, BadOpen{"word", "error", 1}, BadOpen{"path", "/etc/passwd", 1},
                      BadOpen{"file_url", "file:///etc/passwd", 1},
                      BadOpen{"other_scheme", "ftp://127.0.0.1/x.mp3", 1},
                      BadOpen{"no_host", "http:///stream.mp3", 1},
                      BadOpen{"control_character", "http://127.0.0.1:{port}/stream.mp3\n", 1}),
    [](const auto& info) { return std::string(info.param.label); });

// --- Playing: each of these opens, plays non-silent audio, and reports the expected artist and title.

struct GoodStream {
    const char* label;
    std::string path;
    std::string artist; // "" = no artist tag expected
    std::string title;
};

void PrintTo(const GoodStream& stream, std::ostream* out) {
    *out << stream.label;
}

class EngineStream : public ::testing::TestWithParam<GoodStream> {};

TEST_P(EngineStream, PlaysAudioAndReportsArtistAndTitle) {
    Engine engine(capturePath(GetParam().label));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url(GetParam().path), &sound), FMOD_OK) << GetParam().path;
    ASSERT_NE(sound, nullptr);
    engine.play(sound);
    std::map<std::string, std::string> tags;
    EXPECT_TRUE(waitFor(6s,
                        [&] {
                            tags = readTags(sound);
                            return tags["TITLE"] == GetParam().title;
                        }))
        << "TITLE is \"" << tags["TITLE"] << "\"";
    if (GetParam().artist.empty())
        EXPECT_EQ(tags.count("ARTIST"), 0u) << tags["ARTIST"];
    else
        EXPECT_EQ(tags["ARTIST"], GetParam().artist);
    ASSERT_TRUE(waitFor(8s, [&] { return engine.capture.seconds() >= 2.5; }));
    EXPECT_GT(engine.capture.rms(1.0, 2.5), quiet);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, EngineStream,
    ::testing::Values(
        GoodStream{"icy_utf8", "/stream.mp3?enc=utf8&titles=" + escaped("Café Zoë - Ça va"), "Café Zoë",
                   "Ça va"},
        GoodStream{"icy_latin1", "/stream.mp3?enc=latin1&titles=" + escaped("Café Zoë - Ça va"), "Café Zoë",
                   "Ça va"},
        GoodStream{"icy_windows1252", "/stream.mp3?enc=cp1252&titles=" + escaped("Beyoncé – “Halo” €"), "",
                   "Beyoncé – “Halo” €"},
        GoodStream{"icy_quotes", "/stream.mp3?titles=" + escaped("Guns N' Roses - Don't Cry"),
                   "Guns N' Roses", "Don't Cry"},
        GoodStream{"icy_no_dash", "/stream.mp3?titles=" + escaped("Station Jingle"), "", "Station Jingle"},
        GoodStream{"icy_two_dashes", "/stream.mp3?titles=" + escaped("A - B - C"), "A", "B - C"},
        GoodStream{"icy_status_line", "/stream.mp3?status=icy&titles=" + escaped("Old Server - Still Fine"),
                   "Old Server", "Still Fine"},
        GoodStream{"pls_playlist", "/list.pls?titles=" + escaped("Pls Artist - Pls Title"), "Pls Artist",
                   "Pls Title"},
        GoodStream{"m3u_playlist", "/list.m3u?titles=" + escaped("M3u Artist - M3u Title"), "M3u Artist",
                   "M3u Title"},
        GoodStream{"id3v23", "/files/id3v23.mp3", "Id3 Artist", "Id3 Title"},
        GoodStream{"id3v22", "/files/id3v22.mp3", "Old Artist", "Old Title"},
        GoodStream{"vorbis_comments", "/files/vorbis.ogg", "Vorbis Artist", "Vorbis Title"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EngineStreams, HlsPlaysLikeAPlainStream) {
    Engine engine(capturePath("hls"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/files/hls.m3u8"), &sound), FMOD_OK);
    engine.play(sound);
    ASSERT_TRUE(waitFor(8s, [&] { return engine.capture.seconds() >= 2.5; }));
    EXPECT_GT(engine.capture.rms(1.0, 2.5), quiet);
}

// --- Titles follow the audio: the second title shows when its audio plays, not when it arrives.

TEST(EngineStreams, NewTitleReplacesTheOldWhenItsAudioPlays) {
    Engine engine(capturePath("title_change"));
    FMOD_SOUND* sound = nullptr;
    std::string path =
        "/stream.mp3?every=5&titles=" + escaped("First Artist - First Song|Second Artist - Second Song");
    ASSERT_EQ(engine.open(server.url(path), &sound), FMOD_OK);
    engine.play(sound);
    std::map<std::string, std::string> tags;
    ASSERT_TRUE(waitFor(4s, [&] { return (tags = readTags(sound))["TITLE"] == "First Song"; }));
    EXPECT_EQ(tags["ARTIST"], "First Artist");
    // The server sends the second title with the audio at 5 s, a second ahead of real time (its burst).
    double heardWhenChanged = -1;
    ASSERT_TRUE(waitFor(10s, [&] {
        tags = readTags(sound);
        heardWhenChanged = engine.capture.seconds();
        return tags["TITLE"] == "Second Song";
    })) << tags["TITLE"];
    EXPECT_EQ(tags["ARTIST"], "Second Artist");
    EXPECT_GT(heardWhenChanged, 4.0);
    EXPECT_LT(heardWhenChanged, 6.5);
}

// --- Volume, stop, pause.

TEST(EngineStreams, QuarterVolumeIsTwelveDecibelsQuieter) {
    double level[2];
    const float volumes[2] = {1.0f, 0.25f};
    for (int i = 0; i < 2; ++i) {
        Engine engine(capturePath("volume" + std::to_string(i)));
        FMOD_SOUND* sound = nullptr;
        ASSERT_EQ(engine.open(server.url("/stream.mp3"), &sound), FMOD_OK);
        FMOD_CHANNEL* channel = engine.play(sound);
        ASSERT_EQ(FMOD_Channel_SetVolume(channel, volumes[i]), FMOD_OK);
        ASSERT_TRUE(waitFor(8s, [&] { return engine.capture.seconds() >= 3.0; }));
        level[i] = engine.capture.rms(1.0, 3.0);
    }
    ASSERT_GT(level[1], 0.0);
    double decibels = 20.0 * std::log10(level[0] / level[1]);
    EXPECT_NEAR(decibels, 12.04, 1.0);
}

TEST(EngineStreams, StopEndsTheAudioAndClosesTheConnection) {
    Engine engine(capturePath("stop"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3?id=stop"), &sound), FMOD_OK);
    FMOD_CHANNEL* channel = engine.play(sound);
    ASSERT_TRUE(waitFor(6s, [&] { return engine.capture.seconds() >= 1.5; }));
    ASSERT_EQ(FMOD_Channel_Stop(channel), FMOD_OK);
    ASSERT_TRUE(waitForSteady(3s, 200ms, [&] { return engine.capture.bytes(); })) << "the audio goes on";
    auto afterStop = engine.capture.bytes();
    std::this_thread::sleep_for(1500ms); // proves that no more audio comes
    EXPECT_EQ(engine.capture.bytes(), afterStop);
    EXPECT_TRUE(waitFor(3s, [&] { return server.counter("open", "stop") == 0; }));
    // The stopped channel is gone; the sound keeps its last tags for a late read.
    EXPECT_EQ(FMOD_Channel_Stop(channel), FMOD_ERR_INVALID_HANDLE);
    int count = -1;
    EXPECT_EQ(FMOD_Sound_GetNumTags(sound, &count, nullptr), FMOD_OK);
}

TEST(EngineStreams, PlayingAStoppedSoundAgainReopensIt) {
    Engine engine(capturePath("replay"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3?id=replay"), &sound), FMOD_OK);
    ASSERT_EQ(FMOD_Channel_Stop(engine.play(sound)), FMOD_OK);
    ASSERT_TRUE(waitFor(3s, [&] { return server.counter("open", "replay") == 0; }));
    auto before = engine.capture.bytes();
    engine.play(sound);
    EXPECT_TRUE(waitFor(8s, [&] { return engine.capture.bytes() > before + 2 * bytesPerSecond; }));
    EXPECT_EQ(server.counter("open", "replay"), 1);
}

TEST(EngineStreams, SecondPlayOnABusyChannelStopsTheFirst) {
    Engine engine(capturePath("busy"));
    FMOD_SOUND* first = nullptr;
    FMOD_SOUND* second = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3?id=busy1"), &first), FMOD_OK);
    FMOD_CHANNEL* firstChannel = engine.play(first);
    ASSERT_EQ(engine.open(server.url("/stream.mp3?id=busy2"), &second), FMOD_OK);
    FMOD_CHANNEL* secondChannel = engine.play(second);
    EXPECT_NE(secondChannel, nullptr);
    EXPECT_EQ(FMOD_Channel_SetVolume(firstChannel, 0.5f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_Channel_SetVolume(secondChannel, 0.5f), FMOD_OK);
    EXPECT_TRUE(waitFor(3s, [&] { return server.counter("open", "busy1") == 0; }));
    EXPECT_EQ(server.counter("open", "busy2"), 1);
}

TEST(EngineStreams, PauseHoldsTheAudioAndPositionAdvancesWhilePlaying) {
    Engine engine(capturePath("pause"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3"), &sound), FMOD_OK);
    FMOD_CHANNEL* channel = engine.play(sound);
    ASSERT_TRUE(waitFor(6s, [&] { return engine.capture.seconds() >= 1.5; }));
    unsigned int position = 0;
    EXPECT_EQ(FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_GT(position, 500u);
    ASSERT_EQ(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
    FMOD_BOOL paused = 0;
    EXPECT_EQ(FMOD_Channel_GetPaused(channel, &paused), FMOD_OK);
    EXPECT_EQ(paused, 1);
    ASSERT_TRUE(waitForSteady(3s, 200ms, [&] { return engine.capture.bytes(); })) << "the audio goes on";
    auto held = engine.capture.bytes();
    std::this_thread::sleep_for(1000ms); // proves that the audio stays held
    EXPECT_EQ(engine.capture.bytes(), held);
    ASSERT_EQ(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
    EXPECT_TRUE(waitFor(3s, [&] { return engine.capture.bytes() > held + bytesPerSecond / 2; }));
    unsigned int length = 0;
    EXPECT_EQ(FMOD_Sound_GetLength(sound, &length, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_EQ(length, 0xFFFFFFFFu); // live radio has no end
    float spectrum[64];
    EXPECT_EQ(FMOD_Channel_GetSpectrum(channel, spectrum, 64, 0, 0), FMOD_ERR_UNSUPPORTED);
}

// --- Faults while playing.

TEST(EngineStreams, DroppedStreamIsReconnectedAndAudioResumes) {
    Engine engine(capturePath("drop"));
    FMOD_SOUND* sound = nullptr;
    // The first connection ends after 3 s of audio; the next ones play on.
    ASSERT_EQ(engine.open(server.url("/stream.mp3?id=drop&cut=3&titles=" + escaped("Back - Again")), &sound),
              FMOD_OK);
    engine.play(sound);
    ASSERT_TRUE(waitFor(8s, [&] { return server.counter("count", "drop") >= 2; }));
    double atReconnect = engine.capture.seconds();
    ASSERT_TRUE(waitFor(6s, [&] { return engine.capture.seconds() >= atReconnect + 2.0; }));
    EXPECT_GT(engine.capture.rms(atReconnect + 0.5, atReconnect + 2.0), quiet);
    EXPECT_EQ(readTags(sound)["TITLE"], "Again");
}

TEST(EngineStreams, ReconnectionGivesUpOnAClientErrorAnswer) {
    Engine engine(capturePath("give_up"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3?id=gone&cut=1&after=403"), &sound), FMOD_OK);
    engine.play(sound);
    ASSERT_TRUE(waitFor(6s, [&] { return server.counter("count", "gone") >= 2; }));
    std::this_thread::sleep_for(5s); // the pauses would have retried several times by now
    EXPECT_EQ(server.counter("count", "gone"), 2);
}

// A restarted Icecast answers 404 for the mount until its source client is back.
TEST(EngineStreams, ReconnectionRetriesAMountMissingAfterAServerRestart) {
    Engine engine(capturePath("mount_back"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3?id=mount_back&cut=1&after=404&afterfor=2"), &sound),
              FMOD_OK);
    engine.play(sound);
    // The drop, two 404 answers a quarter and half a second apart, then the mount streams again.
    ASSERT_TRUE(waitFor(12s, [&] { return server.counter("count", "mount_back") >= 4; }));
    double atReturn = engine.capture.seconds();
    ASSERT_TRUE(waitFor(6s, [&] { return engine.capture.seconds() >= atReturn + 2.0; }));
    EXPECT_GT(engine.capture.rms(atReturn + 0.5, atReturn + 2.0), quiet);
}

TEST(EngineStreams, HttpsPlaysAndReconnectionGivesUpOnAFailedHandshake) {
    Engine engine(capturePath("tls"));
    FMOD_SOUND* sound = nullptr;
    std::string url = "https://127.0.0.1:" + std::to_string(server.tlsPort) +
                      "/stream.mp3?id=tls&cut=2&titles=" + escaped("Secure - Song");
    ASSERT_EQ(engine.open(url, &sound), FMOD_OK);
    engine.play(sound);
    EXPECT_TRUE(waitFor(4s, [&] { return readTags(sound)["TITLE"] == "Song"; }));
    // The cut comes after 2 s of audio; the reconnect meets a server that does not speak TLS.
    ASSERT_TRUE(waitFor(12s, [&] { return server.counter("count", "tls-accepts") >= 2; }));
    std::this_thread::sleep_for(5s); // the pauses would have retried several times by now
    EXPECT_EQ(server.counter("count", "tls-accepts"), 2);
}

TEST(EngineStreams, ReconnectionKeepsTryingAfterAServerError) {
    Engine engine(capturePath("keep_trying"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3?id=busy_server&cut=1&after=503"), &sound), FMOD_OK);
    engine.play(sound);
    // Drop at about 0 s (burst) and retries a quarter, half and a whole second apart.
    EXPECT_TRUE(waitFor(12s, [&] { return server.counter("count", "busy_server") >= 4; }));
}

// --- Handles: null, made-up and stale handles get errors, never a crash.

TEST(EngineHandles, NullAndMadeUpHandlesGiveErrors) {
    for (void* handle :
         {static_cast<void*>(nullptr), reinterpret_cast<void*>(0x12345), reinterpret_cast<void*>(-1)}) {
        auto* system = static_cast<FMOD_SYSTEM*>(handle);
        auto* sound = static_cast<FMOD_SOUND*>(handle);
        auto* channel = static_cast<FMOD_CHANNEL*>(handle);
        FMOD_SOUND* newSound = nullptr;
        FMOD_CHANNEL* newChannel = nullptr;
        unsigned int u = 0;
        int n = 0;
        FMOD_BOOL b = 0;
        FMOD_TAG tag{};
        float spectrum[8];
        EXPECT_NE(FMOD_System_Init(system, 2, 0, nullptr), FMOD_OK);
        EXPECT_NE(FMOD_System_CreateStream(system, "http://127.0.0.1:1/", 0x80, nullptr, &newSound), FMOD_OK);
        EXPECT_NE(FMOD_System_PlaySound(system, 1, sound, 0, &newChannel), FMOD_OK);
        EXPECT_NE(FMOD_Sound_Release(sound), FMOD_OK);
        EXPECT_NE(FMOD_Channel_SetVolume(channel, 0.5f), FMOD_OK);
        EXPECT_NE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
        EXPECT_NE(FMOD_Channel_GetPaused(channel, &b), FMOD_OK);
        EXPECT_NE(FMOD_Channel_Stop(channel), FMOD_OK);
        EXPECT_NE(FMOD_System_Release(system), FMOD_OK);
        EXPECT_NE(FMOD_Channel_GetPosition(channel, &u, FMOD_TIMEUNIT_MS), FMOD_OK);
        EXPECT_NE(FMOD_Channel_SetPosition(channel, 0, FMOD_TIMEUNIT_MS), FMOD_OK);
        EXPECT_NE(FMOD_Sound_GetLength(sound, &u, FMOD_TIMEUNIT_MS), FMOD_OK);
        EXPECT_NE(FMOD_Sound_GetNumTags(sound, &n, nullptr), FMOD_OK);
        EXPECT_NE(FMOD_Sound_GetTag(sound, nullptr, 0, &tag), FMOD_OK);
        EXPECT_NE(FMOD_Channel_GetSpectrum(channel, spectrum, 8, 0, 0), FMOD_OK);
        EXPECT_EQ(newSound, nullptr);
        EXPECT_EQ(newChannel, nullptr);
    }
    EXPECT_NE(FMOD_System_Create(nullptr), FMOD_OK);
}

TEST(EngineHandles, StaleHandlesGiveErrorsAfterRelease) {
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
    FMOD_SOUND* sound = nullptr;
    EXPECT_EQ(FMOD_System_CreateStream(system, server.url("/stream.mp3").c_str(), 0x80, nullptr, &sound),
              FMOD_ERR_UNINITIALIZED);
    setenv("TUNDREL_AUDIO_OUT", "null", 1);
    ASSERT_EQ(FMOD_System_Init(system, 2, 0, nullptr), FMOD_OK);
    ASSERT_EQ(FMOD_System_CreateStream(system, server.url("/stream.mp3").c_str(), 0x80, nullptr, &sound),
              FMOD_OK);
    FMOD_CHANNEL* channel = nullptr;
    EXPECT_EQ(FMOD_System_PlaySound(system, 2, sound, 0, &channel),
              FMOD_ERR_INVALID_PARAM); // two channels: 0, 1
    ASSERT_EQ(FMOD_System_PlaySound(system, 1, sound, 0, &channel), FMOD_OK);
    ASSERT_EQ(FMOD_Sound_Release(sound), FMOD_OK);
    int n = 0;
    EXPECT_EQ(FMOD_Sound_GetNumTags(sound, &n, nullptr), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_Channel_SetVolume(channel, 0.5f), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_System_PlaySound(system, 1, sound, 0, &channel), FMOD_ERR_INVALID_HANDLE);
    ASSERT_EQ(FMOD_System_Release(system), FMOD_OK);
    EXPECT_EQ(FMOD_System_Release(system), FMOD_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_System_Init(system, 2, 0, nullptr), FMOD_ERR_INVALID_HANDLE);
}

TEST(EngineHandles, TagPointersStayValidUntilTheNextCount) {
    Engine engine(capturePath("tag_lifetime"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(
        engine.open(server.url("/stream.mp3?every=1&titles=" + escaped("A - One|B - Two|C - Three")), &sound),
        FMOD_OK);
    engine.play(sound);
    int count = 0;
    ASSERT_EQ(FMOD_Sound_GetNumTags(sound, &count, nullptr), FMOD_OK);
    std::vector<FMOD_TAG> tags(count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(FMOD_Sound_GetTag(sound, nullptr, i, &tags[i]), FMOD_OK);
    std::vector<std::string> copies;
    for (auto& t : tags)
        copies.emplace_back(static_cast<char*>(t.data), t.datalen);
    // Titles move on meanwhile: one a second of the stream.
    double from = engine.capture.seconds();
    ASSERT_TRUE(waitFor(8s, [&] { return engine.capture.seconds() >= from + 1.5; })) << "the stream stalled";
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(std::string(static_cast<char*>(tags[i].data), tags[i].datalen), copies[i]);
        EXPECT_EQ(static_cast<char*>(tags[i].data)[tags[i].datalen], '\0');
    }
    FMOD_TAG missing{};
    EXPECT_NE(FMOD_Sound_GetTag(sound, nullptr, count, &missing), FMOD_OK);
    EXPECT_NE(FMOD_Sound_GetTag(sound, nullptr, -1, &missing), FMOD_OK);
}

// --- Output: without TUNDREL_AUDIO_OUT the desktop device is used; with no working device the stream
// still plays (silently, in real time) rather than failing or hanging.

TEST(EngineOutput, DefaultDeviceOrItsFallbackPlays) {
    unsetenv("TUNDREL_AUDIO_OUT");
    FMOD_SYSTEM* system = nullptr;
    FMOD_System_Create(&system);
    FMOD_System_Init(system, 2, 0, nullptr);
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(FMOD_System_CreateStream(system, server.url("/stream.mp3").c_str(), 0x80, nullptr, &sound),
              FMOD_OK);
    FMOD_CHANNEL* channel = nullptr;
    ASSERT_EQ(FMOD_System_PlaySound(system, 1, sound, 0, &channel), FMOD_OK);
    FMOD_Channel_SetVolume(channel, 0.0f); // no noise on a developer's speakers
    unsigned int position = 0;
    EXPECT_TRUE(waitFor(6s, [&] {
        FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_MS);
        return position > 1500;
    })) << position;
    EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
}

// --- The host's locale: libmpv needs LC_NUMERIC "C". Under another numeric locale an open fails with
// an error instead of crashing, and the engine leaves the process's locale as it found it.

TEST(EngineLocale, AnotherNumericLocaleFailsTheOpenAndIsLeftAlone) {
    Engine engine(capturePath("locale"));
    int tried = 0;
    for (const char* name : {"fr_FR.UTF-8", "de_DE.UTF-8", "C.UTF-8"}) {
        if (!std::setlocale(LC_NUMERIC, name)) continue;
        ++tried;
        std::string chosen = std::setlocale(LC_NUMERIC, nullptr);
        FMOD_SOUND* sound = reinterpret_cast<FMOD_SOUND*>(0x1);
        EXPECT_EQ(engine.open(server.url("/stream.mp3"), &sound), FMOD_ERR_UNSUPPORTED) << name;
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), chosen);
    }
    EXPECT_GT(tried, 0);
    std::setlocale(LC_NUMERIC, "C");
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3"), &sound), FMOD_OK);
    FMOD_CHANNEL* channel = engine.play(sound);
    // A volume that is not a whole number reaches libmpv intact.
    EXPECT_EQ(FMOD_Channel_SetVolume(channel, 0.5f), FMOD_OK);
    EXPECT_TRUE(waitFor(8s, [&] { return engine.capture.seconds() >= 2.5; }));
    EXPECT_GT(engine.capture.rms(1.0, 2.5), quiet);
}

// --- Threads: the player's tag reads on one thread while another plays, stops, pauses and changes
// the volume (the ThreadSanitizer build runs this too).

TEST(EngineThreads, TagReadsWhileAnotherThreadControlsTheSound) {
    Engine engine(capturePath("threads"));
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(engine.open(server.url("/stream.mp3?every=1&titles=" + escaped("A - One|B - Two")), &sound),
              FMOD_OK);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            readTags(sound);
            ++reads;
        }
    });
    FMOD_CHANNEL* channel = engine.play(sound);
    for (int round = 0; round < 6; ++round) {
        FMOD_Channel_SetVolume(channel, round % 2 ? 0.25f : 1.0f);
        FMOD_Channel_SetPaused(channel, 1);
        FMOD_Channel_SetPaused(channel, 0);
        unsigned int position = 0;
        FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_MS);
        // The rounds' pace, not a wait for anything: the stops land at different points of an open.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(FMOD_Channel_Stop(channel), FMOD_OK);
        channel = engine.play(sound);
        ASSERT_NE(channel, nullptr);
    }
    auto before = engine.capture.bytes();
    EXPECT_TRUE(waitFor(8s, [&] { return engine.capture.bytes() > before + bytesPerSecond; }));
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 10);
    EXPECT_FALSE(readTags(sound)["TITLE"].empty());
}

// --- Locks: a hung sound device stalls libmpv's core, and with it every call that waits for the core.
// The player's calls (tags, volume, pause, stop) still return at once.

TEST(EngineLocks, PlayerCallsReturnAtOnceWhileTheOutputHangs) {
    fs::path fifo = media.dir / "hung-output";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The capture is a FIFO, read until the stream plays; then it is left full, and libmpv's PCM writer
    // hangs in its next write, as on a wedged sound server.
    std::atomic<bool> reading{true}, released{false};
    std::atomic<long> readBytes{0};
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        char buf[65536];
        while (!released) {
            ssize_t n = reading ? read(fd, buf, sizeof buf) : 0;
            if (n > 0)
                readBytes += n;
            else
                std::this_thread::sleep_for(10ms); // a non-blocking FIFO: poll again shortly
        }
        close(fd);
    });
    setenv("TUNDREL_AUDIO_OUT", ("file:" + fifo.string()).c_str(), 1);
    FMOD_SYSTEM* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
    ASSERT_EQ(FMOD_System_Init(system, 2, 0, nullptr), FMOD_OK);
    FMOD_SOUND* sound = nullptr;
    ASSERT_EQ(FMOD_System_CreateStream(system, server.url("/stream.mp3?titles=" + escaped("A - B")).c_str(),
                                       FMOD_CREATESTREAM, nullptr, &sound),
              FMOD_OK);
    FMOD_CHANNEL* channel = nullptr;
    ASSERT_EQ(FMOD_System_PlaySound(system, 1, sound, 0, &channel), FMOD_OK);
    waitFor(5s, [&] { return readBytes.load() > 0; }); // the stream plays
    reading = false;
    // Position reads wait for the core: once the writer hangs, one of them stays stuck until the FIFO
    // is read.
    auto msNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::atomic<bool> stopReading{false};
    std::atomic<long long> readSince{-1}; // when the position read in progress began; -1: none
    std::thread stuck([&] {
        while (!stopReading) {
            readSince = msNow();
            unsigned int position = 0;
            FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_MS);
            readSince = -1;
            std::this_thread::sleep_for(50ms); // the reads' pace, not a wait for anything
        }
    });
    ASSERT_TRUE(waitFor(8s, [&] {
        long long since = readSince;
        return since >= 0 && msNow() - since > 700;
    })) << "the output did not hang; nothing would be tested";
    double worst = 0;
    for (int i = 0; i < 15; ++i) {
        auto start = std::chrono::steady_clock::now();
        readTags(sound);
        FMOD_Channel_SetVolume(channel, 0.5f);
        FMOD_Channel_SetPaused(channel, 0);
        FMOD_BOOL paused = 1;
        FMOD_Channel_GetPaused(channel, &paused);
        worst = std::max(worst, secondsSince(start));
        std::this_thread::sleep_for(100ms); // the player's pace of calls, not a wait for anything
    }
    EXPECT_LT(worst, 0.2);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FMOD_Channel_Stop(channel), FMOD_OK);
    EXPECT_LT(secondsSince(start), 0.2);

    // The device comes back: the FIFO is read again until the engine is released.
    reading = true;
    stopReading = true;
    stuck.join();
    EXPECT_EQ(FMOD_System_Release(system), FMOD_OK);
    released = true;
    reader.join();
}
