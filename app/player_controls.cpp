#include "app/player_controls.h"

#include "platform/gui.h"
#include "playback/now_playing.h"
#include "playback/stream_control.h"
#include "settings/settings.h"
#include "skin/control_table.h"
#include "stations/station_list.h"
#include "stations/station_picker.h"

namespace {

// The face follows the state: STOP while a stream plays or opens for a pick, PLAY otherwise.
void showPlayStopFace() {
    setPlayStopFace(playerFlags().playing ? PlayStopFace::stop : PlayStopFace::play);
}

} // namespace

void togglePlayback() {
    if (!playerFlags().playing) {
        Text url = chosenStationUrl(), label = chosenStationLabel();
        Text pickerLabel = labelOf(pickerText(stationPicker));
        bool started = false;
        // The open blocks up to 10 s; the windows stay painted meanwhile and input waits.
        runBlockingCall([&] { started = startPlayback(url, label, pickerLabel); });
        if (!started) markChosenStationFailed();
    } else {
        stopPlayback();
    }
    showPlayStopFace();
}

void changeStation() {
    if (!chooseStationItem(pickerText(stationPicker), pickerSelectedIndex(stationPicker))) return;
    beginStationSwitch();
    showPlayStopFace(); // on the screen while the open blocks
    Text url = chosenStationUrl(), label = chosenStationLabel();
    bool switched = false;
    runBlockingCall([&] { switched = finishStationSwitch(url, label); });
    if (!switched) markChosenStationFailed();
    showPlayStopFace();
}

void changeVolume(float volume) {
    setVolume(volume);
    applyVolume();
}

void refreshScreenTags() {
    refreshTags(playerState.currentSound, playerFlags(), chosenStationLabel());
}

void rotateScreen() {
    rotateScreenText(playerFlags(), chosenStationLabel());
}

void fillStationPicker() {
    std::vector<Text> items = stationPickerItems();
    pickerClear(stationPicker);
    pickerAppend(stationPicker, items.front());
    pickerSelect(stationPicker, headerItem);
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
    pickerSelect(stationPicker, chooseLastStation());
}
