#include "playback/stream_control.h"

#include "playback/audio_engine.h"
#include "playback/now_playing.h"
#include "settings/messages.h"
#include "settings/settings.h"
#include "stations/station_picker.h"

PlayerState playerState;

namespace {

void stopChannel() {
    engineChannelStop(playerState.currentChannel);
}

void enterFailedState() {
    markSelectedUrlFailed();
    showUnreachable();
    playerState.streamFailed = 1;
    playerState.isPlaying = 0;
}

} // namespace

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

void startStream() {
    playerState.currentSound = nullptr;
    // The failure mark is no address: it never reaches the engine, which would take it for a file name.
    if (selectedUrl == noStationUrl) {
        playerState.createResult = FMOD_ERR_FILE_NOTFOUND;
    } else {
        std::string url = encodeUtf8(selectedUrl);
        playerState.createResult = engineSystemCreateStream(
            playerState.audioSystem, url.c_str(), FMOD_CREATESTREAM, nullptr, &playerState.currentSound);
    }
    resetRotation();
    // A failed open leaves no sound: reading its tags or playing it would only hand the engine a
    // dead handle.
    if (playerState.createResult != FMOD_OK) return;
    readNowPlaying(playerState.currentSound);
    engineSystemPlaySound(playerState.audioSystem, 1, playerState.currentSound, 0,
                          &playerState.currentChannel);
}

void startPlayback(const Text& pickerLabel) {
    startStream();
    if (playerState.createResult != FMOD_OK) {
        enterFailedState();
        return;
    }
    playerState.streamFailed = 0;
    applyVolume();
    showListeningWhenBlank(pickerLabel);
    playerState.isPlaying = 1;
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

void finishStationSwitch() {
    startStream();
    if (playerState.createResult == FMOD_OK) {
        playerState.streamFailed = 0;
        applyVolume();
        return;
    }
    stopChannel();
    enterFailedState();
}

void applyVolume() {
    engineChannelSetVolume(playerState.currentChannel, settings.volume);
}
