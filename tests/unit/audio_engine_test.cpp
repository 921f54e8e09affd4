/*
 * With a stub library that exports only two entry points, loading resolves those two and leaves
 * every other pointer null. Each engine wrapper then returns engineMissing instead of calling
 * through a null pointer. Shutdown and unload must clear the system and the library pointers
 * again.
 */
#include <gtest/gtest.h>

#include "playback/audio_engine.h"
#include "playback/now_playing.h"
#include "playback/stream_control.h"
#include "settings/messages.h"

namespace {

// LD_LIBRARY_PATH points at a libfmodex.so that exports only System_Create and Sound_GetNumTags.
TEST(PartialEngine, MissingEntryPointsStayNullAndAreNeverCalled) {
    ASSERT_TRUE(loadAudioEngine());
    EXPECT_NE(audioEngine.library, nullptr);
    EXPECT_NE(audioEngine.systemCreate, nullptr);
    EXPECT_NE(audioEngine.soundGetNumTags, nullptr);
    EXPECT_EQ(audioEngine.systemInit, nullptr);
    EXPECT_EQ(audioEngine.systemCreateStream, nullptr);
    EXPECT_EQ(audioEngine.soundGetTag, nullptr);
    EXPECT_EQ(audioEngine.channelStop, nullptr);
    EXPECT_EQ(audioEngine.systemRelease, nullptr);

    startAudioEngine();
    EXPECT_NE(playerState.audioSystem, nullptr);

    FMOD_SOUND* sound = nullptr;
    // The stream open reports engineMissing and leaves `sound` null. The play and volume calls
    // that follow therefore get null objects, and they also report engineMissing.
    EXPECT_EQ(engineSystemCreateStream(playerState.audioSystem, "http://127.0.0.1:1/", FMOD_CREATESTREAM,
                                       nullptr, &sound),
              engineMissing);
    EXPECT_EQ(sound, nullptr);
    FMOD_CHANNEL* channel = nullptr;
    EXPECT_EQ(engineSystemPlaySound(playerState.audioSystem, 1, sound, 0, &channel), engineMissing);
    EXPECT_EQ(engineChannelSetVolume(channel, 0.5f), engineMissing);

    // Two tags counted, none fetchable: both read as nameless tags.
    messages.msgListening = u"You are listening ";
    readNowPlaying(nullptr, u" Radio X");
    EXPECT_EQ(nowPlaying, u"You are listening  Radio X");

    // Shutdown must work without systemRelease, and it still clears the system pointer.
    shutdownAudio();
    EXPECT_EQ(playerState.audioSystem, nullptr);
    unloadAudioEngine();
    EXPECT_EQ(audioEngine.library, nullptr);
    EXPECT_EQ(audioEngine.systemCreate, nullptr);
}

} // namespace
