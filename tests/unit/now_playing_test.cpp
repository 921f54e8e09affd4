/*
 * Tests readNowPlaying, rotateScreenText, refreshTags and showUnreachable, which turn a stream's
 * tags and the player's flags into the shared nowPlaying, nowPlayingArtist, nowPlayingTitle,
 * stationLabel, screenText and rotationTick. The tags reach the code through the audio engine's
 * soundGetNumTags and soundGetTag entries, which SetUp replaces with doubles that read the shared
 * fakeTags vector. SetUp also resets the engine, the messages and the screen state, and sets short
 * English texts so that the expected strings can be spelled out. TearDown empties the engine
 * again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/program.h"
#include "playback/audio_engine.h"
#include "playback/now_playing.h"
#include "playback/stream_control.h"
#include "settings/messages.h"

namespace {

// A stream's tags as the engine would report them; the engine double hands them out by index.
struct FakeTag {
    std::string name;
    std::string data;
    int datalen = -1; // -1: the data's own length
};

// Shared by both doubles and the tests; SetUp clears it so one test's tags cannot carry into the
// next.
std::vector<FakeTag> fakeTags;

// Reports the count as the number of fake tags and ignores the sound handle and the updated-count
// argument.
FMOD_RESULT FMOD_API fakeGetNumTags(FMOD_SOUND*, int* numTags, int*) {
    *numTags = static_cast<int>(fakeTags.size());
    return FMOD_OK;
}

// at() throws if the code asks for an index past the count. Every tag comes back as an Icecast
// string, and a datalen of -1 becomes the data's byte size. For example, "Alice" gives 5, while
// {"ARTIST", "Alphabet", 5} also gives 5, so only "Alpha" is read.
FMOD_RESULT FMOD_API fakeGetTag(FMOD_SOUND*, const char*, int index, FMOD_TAG* tag) {
    FakeTag& t = fakeTags.at(static_cast<std::size_t>(index));
    tag->type = FMOD_TAGTYPE_ICECAST;
    tag->datatype = FMOD_TAGDATATYPE_STRING;
    tag->name = t.name.data();
    tag->data = t.data.data();
    tag->datalen = static_cast<unsigned>(t.datalen < 0 ? static_cast<int>(t.data.size()) : t.datalen);
    return FMOD_OK;
}

// Swapped in by FailedTagFetchReadsAsANamelessTag: the count still says there are tags, but every
// fetch fails.
FMOD_RESULT FMOD_API failingGetTag(FMOD_SOUND*, const char*, int, FMOD_TAG*) {
    return FMOD_ERR_INVALID_HANDLE;
}

class NowPlaying : public ::testing::Test {
  protected:
    void SetUp() override {
        // The engine starts empty and gets only the two tag entries, so every other entry point
        // stays unset.
        audioEngine = AudioEngine{};
        audioEngine.soundGetNumTags = fakeGetNumTags;
        audioEngine.soundGetTag = fakeGetTag;
        fakeTags.clear();
        messages = Messages{};
        messages.msgWelcome = u"~ Welcome ~ " + programVersion;
        // msgListening ends in a space and radioX begins with one, which is why the station line
        // below reads "You are listening  Radio X" with two spaces.
        messages.msgListening = u"You are listening ";
        messages.msgUnreachable = u" seems to be unable, please retry later";
        messages.msgAdvert = u"Ad";
        playerState = PlayerState{};
        screenText.clear();
        nowPlaying.clear();
        stationLabel.clear();
        rotationTick = 0;
    }
    // Emptying the engine keeps later code from reaching the doubles, which point into fakeTags.
    void TearDown() override { audioEngine = AudioEngine{}; }

    // The chosen station's label, as the glue hands it over.
    const Text radioX = u" Radio X";
    // Flag sets passed to rotateScreenText and refreshTags; stopped has neither playing nor failed
    // set.
    static constexpr PlayerFlags stopped{}, playing{.playing = true}, failed{.failed = true};
};

TEST_F(NowPlaying, TagsMakeTheLine) {
    const struct {
        const char* name;
        std::vector<FakeTag> tags;
        Text expected;
    } cases[] = {
        {"only artist", {{"ARTIST", "Alice"}}, u"Alice - "},
        {"only title", {{"TITLE", "Song"}}, u" - Song"},
        {"both", {{"TITLE", "Song"}, {"ARTIST", "Alice"}}, u"Alice - Song"},
        {"none of the eight names", {{"ALBUM", "x"}, {"GENRE", "y"}}, u"You are listening  Radio X"},
        {"lower-case names match", {{"artist", "A"}, {"Title", "T"}}, u"A - T"},
        {"ID3v2.3 names", {{"TPE1", "A"}, {"TIT2", "T"}}, u"A - T"},
        {"ID3v2.2 names", {{"TP1", "A"}, {"TT2", "T"}}, u"A - T"},
        {"band and group names", {{"TPE2", "A"}, {"TIT1", "T"}}, u"A - T"},
        {"Commercial Break in the artist", {{"ARTIST", "Commercial Break"}, {"TITLE", "x"}}, u"Ad"},
        {"Commercial Break in the title", {{"ARTIST", "a"}, {"TITLE", "-- Commercial Break --"}}, u"Ad"},
        {"the marker is case-sensitive", {{"TITLE", "commercial break"}}, u" - commercial break"},
        {"first non-empty wins",
         {{"ARTIST", ""}, {"ARTIST", "Bob"}, {"TPE1", "Carol"}, {"TITLE", "One"}, {"TIT2", "Two"}},
         u"Bob - One"},
        {"UTF-16 data yields its first letter", {{"TITLE", std::string("T\0i\0t\0", 6)}}, u" - T"},
        {"data length shorter than the text", {{"ARTIST", "Alphabet", 5}}, u"Alpha - "},
        {"data ends at a NUL", {{"ARTIST", std::string("Ab\0cd", 5)}}, u"Ab - "},
        {"data is UTF-8", {{"ARTIST", "Caf\xC3\xA9"}, {"TITLE", "\xE2\x82\xAC"}}, u"Caf\u00E9 - \u20AC"},
        {"the last tag's verdict stands", {{"ALBUM", "x"}, {"ARTIST", "A"}}, u"A - "},
        {"an advert stays an advert", {{"ARTIST", "Commercial Break"}, {"GENRE", "x"}}, u"Ad"},
    };
    // Each case first sets nowPlaying to "previous", so a case that wrongly kept the old line
    // fails. The null sound handle is fine because the doubles ignore it.
    for (const auto& c : cases) {
        fakeTags = c.tags;
        nowPlaying = u"previous";
        readNowPlaying(nullptr, radioX);
        EXPECT_EQ(nowPlaying, c.expected) << c.name;
    }
}

// The desktop's media controls show the same tags as separate artist and title.
TEST_F(NowPlaying, TheLinesTagsAreKeptApartForTheDesktop) {
    const struct {
        const char* name;
        std::vector<FakeTag> tags;
        Text artist, title;
    } cases[] = {
        {"both", {{"TITLE", "Song - Part 2"}, {"ARTIST", "Alice"}}, u"Alice", u"Song - Part 2"},
        {"only a title", {{"TITLE", "Song"}}, u"", u"Song"},
        {"an advert shows neither", {{"ARTIST", "Commercial Break"}, {"TITLE", "x"}}, u"", u""},
        {"the station line shows neither", {{"ALBUM", "x"}}, u"", u""},
    };
    for (const auto& c : cases) {
        fakeTags = c.tags;
        // Primed with "old" so that a case where the fields should be empty proves they were
        // cleared.
        nowPlayingArtist = u"old";
        nowPlayingTitle = u"old";
        readNowPlaying(nullptr, radioX);
        EXPECT_EQ(nowPlayingArtist, c.artist) << c.name;
        EXPECT_EQ(nowPlayingTitle, c.title) << c.name;
    }
    // No tags at all: the previous stream's, like the line itself.
    fakeTags.clear();
    nowPlayingArtist = u"A";
    nowPlayingTitle = u"T";
    readNowPlaying(nullptr, radioX);
    EXPECT_EQ(nowPlayingArtist, u"A");
    EXPECT_EQ(nowPlayingTitle, u"T");
}

TEST_F(NowPlaying, NoTagsKeepsThePreviousLine) {
    nowPlaying = u"Old Artist - Old Title";
    readNowPlaying(nullptr, radioX);
    EXPECT_EQ(nowPlaying, u"Old Artist - Old Title");
}

TEST_F(NowPlaying, NamelessLineTakesTheStationLabelAfresh) {
    fakeTags = {{"ALBUM", "x"}};
    readNowPlaying(nullptr, radioX);
    EXPECT_EQ(stationLabel, u" Radio X");

    // No chosen station: no label.
    stationLabel = u"stale";
    // With an empty label, stationLabel is cleared and the line is msgListening alone, trailing
    // space included.
    readNowPlaying(nullptr, u"");
    EXPECT_EQ(stationLabel, u"");
    EXPECT_EQ(nowPlaying, u"You are listening ");
}

TEST_F(NowPlaying, FailedTagFetchReadsAsANamelessTag) {
    fakeTags = {{"ARTIST", "A"}};
    // The count is still one, so the failed fetch counts as a tag with no recognised name, and the
    // station line results.
    audioEngine.soundGetTag = failingGetTag;
    readNowPlaying(nullptr, radioX);
    EXPECT_EQ(nowPlaying, u"You are listening  Radio X");
}

TEST_F(NowPlaying, MissingEntryPointsAreNeverCalled) {
    // With no entry points set, readNowPlaying keeps the line, and the start and shutdown calls
    // must not crash. Stream creation reports failure and leaves the out-pointer null.
    audioEngine = AudioEngine{};
    nowPlaying = u"kept";
    readNowPlaying(nullptr, radioX);
    EXPECT_EQ(nowPlaying, u"kept");
    startAudioEngine();
    shutdownAudio();
    FMOD_SOUND* sound = nullptr;
    EXPECT_NE(engineSystemCreateStream(nullptr, "http://x/", FMOD_CREATESTREAM, nullptr, &sound), FMOD_OK);
    EXPECT_EQ(sound, nullptr);
}

TEST_F(NowPlaying, RotationAlternatesTitleAndStationLine) {
    nowPlaying = u"Artist - Title";
    const Text station = u"You are listening  Radio X";
    // After a start: six ticks of title, two of station line, then five and two for ever.
    const std::vector<Text> expected = {
        nowPlaying, nowPlaying, nowPlaying, nowPlaying, nowPlaying, nowPlaying, station, station,
        nowPlaying, nowPlaying, nowPlaying, nowPlaying, nowPlaying, station,    station, nowPlaying,
        nowPlaying, nowPlaying, nowPlaying, nowPlaying, station,    station};
    // The tick runs from 1 to 7 and wraps. The station line shows at tick 7 and at the 1 reached
    // by wrapping, so the first cycle, starting from 0, has six title ticks and every later cycle
    // has five.
    const std::vector<int> ticks = {1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 1};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        rotateScreenText(playing, radioX);
        EXPECT_EQ(screenText, expected[i]) << "tick " << i;
        EXPECT_EQ(rotationTick, ticks[i]) << "tick " << i;
    }
}

TEST_F(NowPlaying, ShortLinesAndFailuresHoldTheRotation) {
    const struct {
        const char* name;
        Text line;
        bool failed;
        bool advances;
    } cases[] = {
        {"5 characters", u"12345", false, false},
        {"6 characters", u"123456", false, true},
        {"English advert", u"Ad", false, false},
        {"German advert", u"Werbung", false, true},
        {"failed stream", u"Artist - Title", true, false},
    };
    // A line under six characters, or a failed stream, leaves both screenText and rotationTick
    // untouched. "Ad" (2 characters) is held, while "Werbung" (7) advances.
    for (const auto& c : cases) {
        nowPlaying = c.line;
        screenText = u"before";
        rotationTick = 0;
        rotateScreenText({.playing = true, .failed = c.failed}, radioX);
        EXPECT_EQ(screenText, c.advances ? c.line : Text(u"before")) << c.name;
        EXPECT_EQ(rotationTick, c.advances ? 1 : 0) << c.name;
    }
}

TEST_F(NowPlaying, AdvertShowsOnlyInLanguagesWithALongEnoughWord) {
    const struct {
        const char16_t* code;
        bool shown;
    } cases[] = {{u"US", false}, {u"FR", false}, {u"ES", true}, {u"DE", true}};
    for (const auto& c : cases) {
        // loadMessages replaces the hand-set texts with the language's own, so msgAdvert becomes
        // that language's word. Whether it shows then follows the same length rule as above.
        loadMessages(c.code);
        fakeTags = {{"ARTIST", "Commercial Break"}};
        readNowPlaying(nullptr, radioX);
        EXPECT_EQ(nowPlaying, messages.msgAdvert) << std::string(c.code, c.code + 2);
        screenText = u"Artist - Title";
        rotationTick = 0;
        rotateScreenText(playing, radioX);
        EXPECT_EQ(screenText, c.shown ? messages.msgAdvert : Text(u"Artist - Title"))
            << std::string(c.code, c.code + 2);
    }
}

TEST_F(NowPlaying, StoppedShowsWelcomeAndFailureAlternates) {
    nowPlaying = u"Artist - Title";
    // Starting at 3 shows that a stopped player leaves the tick alone.
    rotationTick = 3;
    rotateScreenText(stopped, radioX);
    EXPECT_EQ(screenText, messages.msgWelcome);
    EXPECT_EQ(rotationTick, 3);
    refreshTags(nullptr, stopped, radioX);
    EXPECT_EQ(screenText, messages.msgWelcome);

    const Text failure = u" Radio X seems to be unable, please retry later";
    // While failed, refreshTags shows stationLabel followed by msgUnreachable, and
    // rotateScreenText puts the welcome text back, so the two alternate on every round.
    for (int round = 0; round < 3; ++round) {
        refreshTags(nullptr, failed, radioX);
        EXPECT_EQ(screenText, failure);
        rotateScreenText(failed, radioX);
        EXPECT_EQ(screenText, messages.msgWelcome);
    }
}

TEST_F(NowPlaying, FailureTextWithoutAChosenStation) {
    stationLabel = u"stale";
    // With no chosen station the label is cleared, so the failure text is msgUnreachable alone,
    // starting with its space.
    refreshTags(nullptr, failed, u"");
    EXPECT_EQ(stationLabel, u"");
    EXPECT_EQ(screenText, messages.msgUnreachable);
}

TEST_F(NowPlaying, PlayingScreenIsLeftToTheRotation) {
    fakeTags = {{"ARTIST", "A"}, {"TITLE", "T"}};
    screenText = u"shown";
    // While playing, refreshTags still reads the tags into nowPlaying but leaves screenText to the
    // rotation.
    refreshTags(nullptr, playing, radioX);
    EXPECT_EQ(screenText, u"shown");
    EXPECT_EQ(nowPlaying, u"A - T");
}

TEST_F(NowPlaying, AFailedStartShowsTheLabelAsItStands) {
    stationLabel = u" Old";
    // showUnreachable uses stationLabel as it stands, without reading a station again.
    showUnreachable();
    EXPECT_EQ(screenText, u" Old seems to be unable, please retry later");
}

} // namespace
