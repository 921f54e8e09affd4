#include "app/player_controls.h"

#include "platform/gui.h"
#include "playback/stream_control.h"
#include "settings/settings.h"
#include "skin/control_table.h"
#include "stations/station_list.h"
#include "stations/station_picker.h"

namespace {

// The face follows the state: STOP while a stream plays or opens for a pick, PLAY otherwise.
void showPlayStopFace() {
    setPlayStopFace(playerState.isPlaying == 1 ? u"STOP" : u"PLAY");
}

} // namespace

void togglePlayback() {
    if (playerState.isPlaying == 0) {
        Text label = labelOf(pickerText(stationPicker));
        // The open blocks up to 10 s; the windows stay painted meanwhile and input waits.
        runBlockingCall([&label] { startPlayback(label); });
    } else {
        stopPlayback();
    }
    showPlayStopFace();
}

void changeStation() {
    if (!resolvePick(pickerText(stationPicker), pickerSelectedIndex(stationPicker))) return;
    beginStationSwitch();
    showPlayStopFace(); // on the screen while the open blocks
    runBlockingCall(finishStationSwitch);
    showPlayStopFace();
}

void changeVolume(float volume) {
    setVolume(volume);
    applyVolume();
}

void fillStationPicker() {
    std::vector<Text> items = stationPickerItems();
    pickerClear(stationPicker);
    pickerAppend(stationPicker, items.front());
    pickerSelect(stationPicker, 0);
    pickerSetRedraw(stationPicker, false);
    for (std::size_t i = 1; i < items.size(); ++i)
        pickerAppend(stationPicker, items[i]);
    pickerSetRedraw(stationPicker, true);
}

void loadStationList() {
    // The download blocks; the radio stays painted meanwhile. The picker is filled on this thread.
    bool rebuilt = false;
    runBlockingCall([&rebuilt] { rebuilt = fetchStationCatalogue(); });
    if (rebuilt) fillStationPicker();
}

void showLastStation() {
    pickerSelect(stationPicker, selectLastStation());
}
