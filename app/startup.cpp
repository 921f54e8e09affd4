// Start-up in its fixed order, and the common end of every run.
#include <cstdlib>

#include "app/app.h"
#include "app/player_controls.h"
#include "common/program.h"
#include "platform/media_controls.h"
#include "platform/files.h"
#include "platform/gui.h"
#include "platform/http.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "playback/audio_engine.h"
#include "playback/now_playing.h"
#include "playback/stream_control.h"
#include "settings/messages.h"
#include "settings/settings.h"
#include "skin/control_table.h"
#include "skin/skin_windows.h"
#include "skin/volume_slider.h"
#include "stations/station_list.h"
#include "stations/station_picker.h"
#include "update/update_check.h"
#include "update/update_handoff.h"

namespace {

// Set only when startNetwork succeeded, so shutDown calls stopNetwork only after a network that
// really started, and not after an early end before it or after a failed start.
bool networkStarted = false;

// Reads settings.volume and settings.alwaysOnTop, so it must follow loadSettings, and it must
// follow buildSkin. It creates the canvases of seven control keys, the volume track at the saved
// volume and the picker, then shows both windows and the tray icon and starts the control window's
// timers at 1000, 1500 and 2000 ms.
void createSkin() {
    for (const char16_t* key : {u"ECRAN", u"PLAY", u"LIST", u"ADD", u"MINUS", u"TIMEROFF", u"ONOFF"})
        createControlCanvas(key);
    createVolumeTrack(settings.volume);
    createPicker(stationPicker, 170, 272, 175, 22);
    setWindowCallback(controlWindow, followControlWindow);
    showWindow(bodyWindow);
    showWindow(controlWindow);
    addTrayIcon(trayIcon, traySlot, u"Tundrel");
    addWindowTimer(controlWindow, secondTimer, 1000);
    addWindowTimer(controlWindow, tagsTimer, 1500);
    addWindowTimer(controlWindow, rotationTimer, 2000);
    // Both windows: the body alone below other windows would let them slide between the two.
    setWindowTopmost(bodyWindow, settings.alwaysOnTop != 0);
    setWindowTopmost(controlWindow, settings.alwaysOnTop != 0);
}

} // namespace

// Each step needs the ones before it: the GUI before any message box, paths before the settings,
// the settings and messages before the update check, the skin before the picker is filled. Every
// end before the loop goes through shutDown(false).
void startUp() {
    // Without a display there is nothing the radio can show, not even the offline box; the platform
    // has said why, and the run failed.
    if (!startGui()) shutDown(false, 1);

    // startNetwork runs only when isOnline holds, and its result is kept for shutDown.
    if (!isOnline() || !(networkStarted = startNetwork())) {
        showMessageBox(u"Erreur", u"NO NET ! Let's shutdown", MessageIcon::error, MessageButtons::ok);
        shutDown(false);
    }

    setBaseFolder(currentFolder());
    setSettingsPath();
    setStationPaths();
    loadFont(screenFont, u"ARIAL", 12);
    clearStations(catalogue);
    clearStations(userStations);

    if (!loadAudioEngine()) shutDown(false);
    loadSettings();
    loadMessages(settings.languageCode);
    startAudioEngine();
    createControlTable();

    removeUpdateLeftovers();
    if (checkForUpdate() == 1 && handOffToUpdater()) shutDown(false);

    if (!buildSkin()) shutDown(false);
    createSkin();

    // The picker is filled again below whatever the download returned, so it always shows the
    // catalogue as it stands.
    loadStationList();
    showBanner();
    fillStationPicker();
    showLastStation();

    startDesktopIntegration();
    runEventLoop();
    shutDown(true);
}

// Position, settings and audio are saved or shut only after the loop ran. std::_Exit ends the
// process without running atexit handlers or static destructors.
void shutDown(bool loopRan, int exitCode) {
    if (loopRan) {
        int x = 0, y = 0;
        windowPosition(controlWindow, x, y);
        saveSettings(x, y);
        shutdownAudio();
    }
    stopDesktopControls();
    stopGui();
    unloadAudioEngine();
    if (networkStarted) stopNetwork();
    std::_Exit(exitCode);
}
