#include "playback/stream_control.h"

#include "playback/audio_engine.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "stations/station_picker.h"

PlayerState playerState;

namespace {

void stopChannel() {
    engineChannelStop(playerState.currentChannel);
}

void enterFailedState() {
    showUnreachable();
    playerState.streamFailed = 1;
    playerState.isPlaying = 0;
}

// Opens url and plays it: the open's result.
FMOD_RESULT startStream(const Text& url, const Text& stationLabel) {
    playerState.currentSound = nullptr;
    FMOD_RESULT opened = FMOD_ERR_FILE_NOTFOUND;
    // The failure mark is no address: it never reaches the engine, which would take it for a file name.
    if (url != noStationUrl) {
        std::string address = engineUrlBytes(url);
        opened = engineSystemCreateStream(playerState.audioSystem, address.c_str(), FMOD_CREATESTREAM, nullptr,
                                          &playerState.currentSound);
    }
    resetRotation();
    // A failed open leaves no sound: reading its tags or playing it would only hand the engine a
    // dead handle.
    if (opened != FMOD_OK) return opened;
    readNowPlaying(playerState.currentSound, stationLabel);
    engineSystemPlaySound(playerState.audioSystem, 1, playerState.currentSound, 0, &playerState.currentChannel);
    return opened;
}

} // namespace

PlayerFlags playerFlags() {
    return {.playing = playerState.isPlaying == 1, .failed = playerState.streamFailed == 1};
}

void startAudioEngine() {
    engineSystemCreate(&playerState.audioSystem);
    engineSystemInit(playerState.audioSystem, 2, 0, nullptr);
}

void shutdownAudio() {
    stopChannel();
    engineSystemRelease(playerState.audioSystem);
    // The handles die with the system; nothing may use them after this.
    playerState.audioSystem = nullptr;
    playerState.currentSound = nullptr;
    playerState.currentChannel = nullptr;
}

bool startPlayback(const Text& url, const Text& stationLabel, const Text& pickerLabel) {
    if (startStream(url, stationLabel) != FMOD_OK) {
        enterFailedState();
        return false;
    }
    playerState.streamFailed = 0;
    applyVolume();
    showListeningWhenBlank(pickerLabel);
    playerState.isPlaying = 1;
    return true;
}

void stopPlayback() {
    stopChannel();
    showWelcome();
    playerState.isPlaying = 0;
}

void beginStationSwitch() {
    stopChannel();
    playerState.isPlaying = 1;
}

bool finishStationSwitch(const Text& url, const Text& stationLabel) {
    if (startStream(url, stationLabel) == FMOD_OK) {
        playerState.streamFailed = 0;
        applyVolume();
        return true;
    }
    stopChannel();
    enterFailedState();
    return false;
}

void applyVolume() {
    engineChannelSetVolume(playerState.currentChannel, settings.volume);
}
