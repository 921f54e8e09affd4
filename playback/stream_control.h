// Stream control: starting, stopping and switching the radio stream, and the PlayerState it alone
// writes. No display here: the glue in app/ reads the picker, shows the play/stop face (it follows
// isPlaying) and calls these in the order a press or a pick needs. One thread, the event loop's;
// every stream open blocks it (at most about 10 s).
#pragma once

#include <cstdint>

#include "common/text.h"
#include "engine/fmodex.h"

struct PlayerState {
    FMOD_SYSTEM* audioSystem = nullptr;
    FMOD_SOUND* currentSound = nullptr;
    FMOD_CHANNEL* currentChannel = nullptr;
    std::int32_t createResult = 0;
    std::uint8_t isPlaying = 0;
    std::uint8_t streamFailed = 0;
};

extern PlayerState playerState;

void startAudioEngine(); // System_Create + System_Init(2 channels, flags 0)
void shutdownAudio();    // Channel_Stop, then System_Release; the handles are null afterwards

// Opens selectedUrl and plays it; the caller judges playerState.createResult.
void startStream();

// The play/stop control while nothing plays (Stopped or Failed): starts selectedUrl and ends
// Playing, or Failed when the open fails. A blank screen then names the picker's station.
void startPlayback(const Text& pickerLabel);
// The play/stop control while playing: stops, and the screen says welcome.
void stopPlayback();

// A pick of a station, in two halves around the STOP face the glue shows while the open runs:
// the current channel stops and the player counts as playing; then the new station opens.
void beginStationSwitch();
void finishStationSwitch();

// The saved volume to the current channel, whether or not a stream plays.
void applyVolume();
