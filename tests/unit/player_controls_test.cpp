// The heart of the player: play, stop and picks through the glue, with stream control, the picker's
// decisions and the screen text behind it, against a fake engine and a fake screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/player_controls.h"
#include "fixtures/fake_screen.h"
#include "playback/audio_engine.h"
#include "playback/now_playing.h"
#include "playback/stream_control.h"
#include "settings/messages.h"
#include "settings/settings.h"
#include "stations/station_list.h"
#include "stations/station_picker.h"

namespace {

// The engine as the player sees it: URLs under "http://good/" open, anything else fails. Every call
// that matters is written down, with the face the screen showed at the time of an open.
struct Open {
    std::string url;
    PlayStopFace faceDuringOpen;
};
struct FakeEngine {
    std::vector<Open> opens;
    std::vector<FMOD_CHANNEL*> stops;
    std::vector<std::pair<FMOD_CHANNEL*, float>> volumes;
    int played = 0;
} engine;

FMOD_SYSTEM* const fakeSystem = reinterpret_cast<FMOD_SYSTEM*>(0x5);
FMOD_SOUND* const fakeSound = reinterpret_cast<FMOD_SOUND*>(0x50);
FMOD_CHANNEL* channelNumber(int n) {
    return reinterpret_cast<FMOD_CHANNEL*>(static_cast<std::uintptr_t>(0x100 + n));
}

FMOD_RESULT FMOD_API fakeCreateStream(FMOD_SYSTEM*, const char* name, FMOD_MODE, FMOD_CREATESOUNDEXINFO*,
                             FMOD_SOUND** sound) {
    engine.opens.push_back({name, fakeScreen.face});
    if (std::string(name).rfind("http://good/", 0) != 0) return FMOD_ERR_NET_CONNECT;
    *sound = fakeSound;
    return FMOD_OK;
}
FMOD_RESULT FMOD_API fakePlaySound(FMOD_SYSTEM*, FMOD_CHANNELINDEX, FMOD_SOUND*, FMOD_BOOL, FMOD_CHANNEL** channel) {
    *channel = channelNumber(++engine.played);
    return FMOD_OK;
}
FMOD_RESULT FMOD_API fakeStop(FMOD_CHANNEL* channel) {
    engine.stops.push_back(channel);
    return FMOD_OK;
}
FMOD_RESULT FMOD_API fakeSetVolume(FMOD_CHANNEL* channel, float volume) {
    engine.volumes.emplace_back(channel, volume);
    return FMOD_OK;
}
FMOD_RESULT FMOD_API noTags(FMOD_SOUND*, int* numTags, int*) {
    *numTags = 0;
    return FMOD_OK;
}

// The picker's items: the header, then the catalogue sorted by name.
enum Item { header = 0, dead = 1, empty = 2, favourites = 3, jazz = 4, pop = 5 };

class Player : public ::testing::Test {
  protected:
    void SetUp() override {
        engine = FakeEngine{};
        audioEngine = AudioEngine{};
        audioEngine.systemCreateStream = fakeCreateStream;
        audioEngine.systemPlaySound = fakePlaySound;
        audioEngine.channelStop = fakeStop;
        audioEngine.channelSetVolume = fakeSetVolume;
        audioEngine.soundGetNumTags = noTags;
        playerState = PlayerState{};
        playerState.audioSystem = fakeSystem;

        loadMessages(u"US");
        settings = Settings{};
        settings.volume = 0.5f;
        settings.lastStationName = u"(Jazz) Good One";
        clearStations(catalogue);
        for (auto [name, url] :
             {std::pair{u"(Dead) Station", u"http://dead/"}, std::pair{u"", u"http://good/nameless"},
              std::pair{u"(Fav) Heading", u" >> My favorites"},
              std::pair{u"(Jazz) Good One", u"http://good/jazz"},
              std::pair{u"(Pop) Good Two", u"http://good/pop"}})
            addStation(catalogue) = {url, name};
        screenText.clear();
        stationLabel.clear();
        fakeScreen = FakeScreen{};
        fillStationPicker();
    }
    // Start-up's choice: the station of the previous run, or none.
    void startWith(const char16_t* lastStation) {
        settings.lastStationName = lastStation;
        showLastStation();
    }
    void TearDown() override { audioEngine = AudioEngine{}; }

    void pick(Item item) {
        userPicks(item);
        changeStation();
    }
    std::vector<std::string> openedUrls() const {
        std::vector<std::string> urls;
        for (const auto& open : engine.opens)
            urls.push_back(open.url);
        return urls;
    }
};

TEST_F(Player, StartUpSelectsTheLastStationAndPlaysNothing) {
    showLastStation();
    EXPECT_EQ(fakeScreen.selected, jazz);
    EXPECT_EQ(chosenStationUrl(), u"http://good/jazz");
    EXPECT_EQ(settings.lastStationUrl, u"http://good/jazz");
    EXPECT_TRUE(engine.opens.empty());
    EXPECT_EQ(fakeScreen.face, PlayStopFace::play);
}

TEST_F(Player, PlayStartsAndStopsTheSelectedStation) {
    showLastStation();
    togglePlayback();
    EXPECT_EQ(openedUrls(), std::vector<std::string>{"http://good/jazz"});
    EXPECT_EQ(playerState.isPlaying, 1);
    EXPECT_EQ(playerState.streamFailed, 0);
    EXPECT_EQ(fakeScreen.face, PlayStopFace::stop);
    ASSERT_EQ(engine.volumes.size(), 1u);
    EXPECT_EQ(engine.volumes[0], std::make_pair(channelNumber(1), 0.5f));
    // A blank screen names the picker's station, blank after ")" included.
    EXPECT_EQ(screenText, u"You are listening  Good One");

    togglePlayback();
    EXPECT_EQ(engine.stops, std::vector<FMOD_CHANNEL*>{channelNumber(1)});
    EXPECT_EQ(playerState.isPlaying, 0);
    EXPECT_EQ(fakeScreen.face, PlayStopFace::play);
    EXPECT_EQ(screenText, messages.msgWelcome);
}

TEST_F(Player, AScreenWithSixCharactersKeepsItsTextOnPlay) {
    showLastStation();
    for (const Text& before : {Text(u"12345"), Text(u"123456")}) {
        screenText = before;
        togglePlayback();
        EXPECT_EQ(screenText, before.size() < 6 ? messages.msgListening + u" Good One" : before);
        togglePlayback();
    }
}

TEST_F(Player, AFailedStartStaysFailedUntilAPick) {
    struct {
        const char* name;
        const char16_t* lastStation; // start-up's choice, whose URL play opens
        const char* opened;          // what the engine was asked to open, if anything
    } cases[] = {{"unreachable station", u"(Dead) Station", "http://dead/"},
                 {"empty URL (no last station)", u"Nothing", ""}};
    for (const auto& c : cases) {
        SetUp();
        startWith(c.lastStation);
        stationLabel = u" Old Label";
        togglePlayback();
        EXPECT_EQ(openedUrls(), std::vector<std::string>{c.opened}) << c.name;
        EXPECT_EQ(playerState.isPlaying, 0) << c.name;
        EXPECT_EQ(playerState.streamFailed, 1) << c.name;
        EXPECT_EQ(fakeScreen.face, PlayStopFace::play) << c.name;
        EXPECT_EQ(chosenStationUrl(), noStationUrl) << c.name;
        // The label as it stands, stale or not; the next tag refresh rewrites it.
        EXPECT_EQ(screenText, u" Old Label" + messages.msgUnreachable) << c.name;
        EXPECT_TRUE(engine.volumes.empty()) << c.name;

        // Play again: fails without asking the engine; a file named like the mark is never opened.
        togglePlayback();
        EXPECT_EQ(engine.opens.size(), 1u) << c.name;
        EXPECT_EQ(playerState.streamFailed, 1) << c.name;

        pick(pop);
        EXPECT_EQ(engine.opens.back().faceDuringOpen, PlayStopFace::stop) << c.name; // up before the open, from PLAY
        EXPECT_EQ(playerState.isPlaying, 1) << c.name;
        EXPECT_EQ(playerState.streamFailed, 0) << c.name;
    }
}

TEST_F(Player, APickSwitchesWithTheStopFaceUpDuringTheOpen) {
    showLastStation();
    togglePlayback();
    screenText = u"Artist - Title";
    pick(pop);
    ASSERT_EQ(engine.opens.size(), 2u);
    EXPECT_EQ(engine.opens[1].url, "http://good/pop");
    EXPECT_EQ(engine.opens[1].faceDuringOpen, PlayStopFace::stop);
    EXPECT_EQ(engine.stops, std::vector<FMOD_CHANNEL*>{channelNumber(1)});
    EXPECT_EQ(engine.volumes.back(), std::make_pair(channelNumber(2), 0.5f));
    EXPECT_EQ(playerState.isPlaying, 1);
    EXPECT_EQ(fakeScreen.face, PlayStopFace::stop);
    EXPECT_EQ(screenText, u"Artist - Title"); // left to the rotation
    EXPECT_EQ(settings.lastStationName, u"(Pop) Good Two");
    EXPECT_EQ(settings.lastStationUrl, u"http://good/pop");
    EXPECT_EQ(chosenStation(), stationOfItem(pop));
}

TEST_F(Player, AFailedPickStopsTwiceAndStillRecordsTheStation) {
    showLastStation();
    togglePlayback();
    pick(dead);
    EXPECT_EQ(engine.opens.back().faceDuringOpen, PlayStopFace::stop);
    // Once before the open and once after its failure: the same, old channel.
    EXPECT_EQ(engine.stops, (std::vector<FMOD_CHANNEL*>{channelNumber(1), channelNumber(1)}));
    EXPECT_EQ(playerState.isPlaying, 0);
    EXPECT_EQ(playerState.streamFailed, 1);
    EXPECT_EQ(fakeScreen.face, PlayStopFace::play);
    EXPECT_EQ(chosenStationUrl(), noStationUrl);
    EXPECT_EQ(settings.lastStationName, u"(Dead) Station");
}

TEST_F(Player, TheHeaderPickChangesNothingButTheChosenUrl) {
    showLastStation();
    togglePlayback();
    pick(header);
    EXPECT_EQ(engine.opens.size(), 1u);
    EXPECT_TRUE(engine.stops.empty());
    EXPECT_EQ(playerState.isPlaying, 1);
    EXPECT_EQ(fakeScreen.face, PlayStopFace::stop);
    EXPECT_EQ(chosenStationUrl(), u"");
    EXPECT_EQ(settings.lastStationName, u"(Jazz) Good One");
    // Stop, then play: the empty URL fails.
    togglePlayback();
    togglePlayback();
    EXPECT_EQ(engine.opens.back().url, "");
    EXPECT_EQ(playerState.streamFailed, 1);
}

TEST_F(Player, PicksThatYieldNoUsableUrlStillReachTheOpen) {
    struct {
        Item item;
        const char* opened; // nothing when the engine is not asked
        bool recorded;      // the item becomes the last station
    } cases[] = {{empty, "", false}, {favourites, nullptr, true}};
    for (const auto& c : cases) {
        SetUp();
        pick(c.item);
        EXPECT_EQ(engine.opens.size(), c.opened ? 1u : 0u) << c.item;
        if (c.opened) {
            EXPECT_EQ(engine.opens[0].url, c.opened);
        }
        EXPECT_EQ(playerState.streamFailed, 1) << c.item;
        EXPECT_EQ(fakeScreen.face, PlayStopFace::play) << c.item;
        EXPECT_EQ(settings.lastStationName == catalogue.entries[c.item - 1].name, c.recorded) << c.item;
    }
}

TEST_F(Player, AVolumeChosenWhileStoppedWaitsForTheNextStart) {
    changeVolume(0.25f);
    EXPECT_EQ(settings.volume, 0.25f);
    ASSERT_EQ(engine.volumes.size(), 1u);
    EXPECT_EQ(engine.volumes[0].first, nullptr);
    showLastStation();
    togglePlayback();
    EXPECT_EQ(engine.volumes.back(), std::make_pair(channelNumber(1), 0.25f));
}

} // namespace
