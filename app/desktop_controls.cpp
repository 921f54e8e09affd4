// The desktop's media controls and the player: requests from the bus become the player's own actions,
// as the event loop dispatches them, and the player's state is published after every pass.
#include "platform/desktop_controls.h"
#include "app/app.h"
#include "app/player_controls.h"
#include "platform/gui.h"
#include "playback/now_playing.h"
#include "playback/stream_control.h"
#include "settings/settings.h"
#include "skin/volume_slider.h"
#include "stations/station_list.h"
#include "stations/station_picker.h"

namespace {

// The picker's items are the header and then the catalogue: entries are items 1 to count.
bool isStationItem(int item) {
    return item >= 1 && item <= stationCount(catalogue);
}

// What a user's pick of the neighbouring item does: the picker shows it, then changeStation.
void pickNeighbour(int step) {
    int item = pickerSelectedIndex(stationPicker) + step;
    if (!isStationItem(item)) return;
    pickerSelect(stationPicker, item);
    changeStation();
}

Text withoutLeadingBlanks(Text text) {
    std::size_t first = text.find_first_not_of(u' ');
    return first == Text::npos ? Text() : text.substr(first);
}

} // namespace

void startDesktopIntegration() {
    startDesktopControls(u"Tundrel", u"org.tundrel.Tundrel");
    publishDesktopState();
}

void handleDesktopRequest() {
    DesktopRequestDetails details = takeDesktopRequest();
    switch (details.request) {
    case DesktopRequest::play:
        if (playerState.isPlaying == 0) togglePlayback();
        break;
    case DesktopRequest::pause: // the radio cannot pause: it stops
    case DesktopRequest::stop:
        if (playerState.isPlaying == 1) togglePlayback();
        break;
    case DesktopRequest::playPause:
        togglePlayback();
        break;
    case DesktopRequest::next:
        pickNeighbour(1);
        break;
    case DesktopRequest::previous:
        pickNeighbour(-1);
        break;
    case DesktopRequest::setVolume:
        // The knob goes where the volume puts it, as at start; the engine gets it at once.
        placeVolumeKnob(static_cast<float>(details.volume));
        changeVolume(static_cast<float>(details.volume));
        break;
    case DesktopRequest::quit:
        quitRequested = 1;
        break;
    case DesktopRequest::none:
        break;
    }
}

void publishDesktopState() {
    bool playing = playerState.isPlaying == 1;
    publishDesktopPlayback(playing ? DesktopPlayback::playing : DesktopPlayback::stopped);

    // Playing: the station the screen names. Stopped: the one play would start.
    int item = pickerSelectedIndex(stationPicker);
    const Station* station = playing               ? currentStation(catalogue)
                             : isStationItem(item) ? &catalogue.entries[static_cast<std::size_t>(item - 1)]
                                                   : nullptr;
    DesktopTrack track;
    if (station) track.station = withoutLeadingBlanks(labelOf(station->name));
    if (playing) {
        track.artist = nowPlayingArtist;
        track.title = nowPlayingTitle;
    }
    publishDesktopTrack(track);
    publishDesktopVolume(settings.volume);
    publishDesktopNavigation(isStationItem(item + 1), isStationItem(item - 1));
}
