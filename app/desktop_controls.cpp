// The desktop's media controls and the player: requests from the bus become the player's own actions,
// as the event loop dispatches them, and the player's state is published after every pass.
#include "platform/media_controls.h"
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

bool handleDesktopRequest() {
    DesktopRequestDetails details = takeDesktopRequest();
    switch (details.request) {
    case DesktopRequest::play:
        if (!playerFlags().playing) togglePlayback();
        break;
    case DesktopRequest::pause: // the radio cannot pause: it stops
    case DesktopRequest::stop:
        if (playerFlags().playing) togglePlayback();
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
        return true;
    case DesktopRequest::none:
        break;
    }
    return false;
}

void publishDesktopState() {
    bool playing = playerFlags().playing;
    publishDesktopPlayback(playing ? DesktopPlayback::playing : DesktopPlayback::stopped);

    // Playing: the station the screen names. Stopped: the one play would start.
    int item = pickerSelectedIndex(stationPicker);
    const Station* station = playing ? chosenStation() : stationOfItem(item);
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
