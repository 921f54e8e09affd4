// Stream control: starting, stopping and switching the radio stream, and the PlayerState it alone
// writes. No display here and no choice of station: the glue in app/ hands over the chosen station's
// URL and label, shows the play/stop face (it follows isPlaying) and calls these in the order a press
// or a pick needs. Every stream open blocks its caller (at most about 10 s); the glue runs it on a
// helper thread with runBlockingCall while the event loop's thread waits.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "engine/fmodex.h"
#include "playback/now_playing.h"

// The flags keep the widths of the player's record: 8-bit, 1 or 0.
struct PlayerState {
    FMOD_SYSTEM* audioSystem = nullptr;
    FMOD_SOUND* currentSound = nullptr;
    FMOD_CHANNEL* currentChannel = nullptr;
    std::uint8_t isPlaying = 0;
    std::uint8_t streamFailed = 0;
};

extern PlayerState playerState;

// The two flags as the screen's timers read them.
PlayerFlags playerFlags();

void startAudioEngine(); // System_Create + System_Init(2 channels, flags 0)
void shutdownAudio();    // Channel_Stop, then System_Release; the handles are null afterwards

// The play/stop control while nothing plays (Stopped or Failed): opens `url` (the chosen station's;
// `stationLabel` names it when the stream has no tags) and ends Playing, true; or Failed when the
// open fails, false, and the caller marks the choice failed. A blank screen then names `pickerLabel`.
bool startPlayback(const Text& url, const Text& stationLabel, const Text& pickerLabel);
// The play/stop control while playing: stops, and the screen says welcome.
void stopPlayback();

// A pick of a station, in two halves around the STOP face the glue shows while the open runs:
// the current channel stops and the player counts as playing; then the new station opens, with the
// same answer as startPlayback.
void beginStationSwitch();
bool finishStationSwitch(const Text& url, const Text& stationLabel);

// The saved volume to the current channel, whether or not a stream plays.
void applyVolume();
