// The desktop's media controls on Windows: the multimedia keys (WM_APPCOMMAND, on one of the radio's
// windows or reported by the shell) become the same requests MPRIS gives on Linux, one desktop event
// each in the window layer's queue. Windows has no place to publish the player's state to; the volume
// is kept, since the volume keys step from it.
#include "platform/media_controls.h"

#include <windows.h>

#include <algorithm>
#include <deque>

#include "platform/win32/gui_internal.h"

namespace {

constexpr double volumeStep = 0.05;

bool started = false;
std::deque<DesktopRequestDetails> requests;
double volume = 0;

void request(DesktopRequest kind, double level = 0) {
    requests.push_back({kind, level});
    queueEvent(WindowEvent{EventKind::desktop});
}

bool takeAppCommand(int command) {
    switch (command) {
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
        request(DesktopRequest::playPause);
        return true;
    case APPCOMMAND_MEDIA_PLAY:
        request(DesktopRequest::play);
        return true;
    case APPCOMMAND_MEDIA_PAUSE:
        request(DesktopRequest::pause);
        return true;
    case APPCOMMAND_MEDIA_STOP:
        request(DesktopRequest::stop);
        return true;
    case APPCOMMAND_MEDIA_NEXTTRACK:
        request(DesktopRequest::next);
        return true;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK:
        request(DesktopRequest::previous);
        return true;
    case APPCOMMAND_VOLUME_UP:
    case APPCOMMAND_VOLUME_DOWN:
        // Presses that come faster than the player publishes its volume still add up.
        volume = std::clamp(volume + (command == APPCOMMAND_VOLUME_UP ? volumeStep : -volumeStep), 0.0, 1.0);
        request(DesktopRequest::setVolume, volume);
        return true;
    default:
        return false; // mute and the rest stay the system's
    }
}

} // namespace

bool startDesktopControls(const Text&, const Text&) {
    if (!gui.started) return false;
    setAppCommandHandler(takeAppCommand);
    started = true;
    return true;
}

void stopDesktopControls() {
    if (!started) return;
    setAppCommandHandler(nullptr);
    requests.clear();
    started = false;
}

DesktopRequestDetails takeDesktopRequest() {
    if (requests.empty()) return {};
    DesktopRequestDetails next = requests.front();
    requests.pop_front();
    return next;
}

void publishDesktopPlayback(DesktopPlayback) {}

void publishDesktopTrack(const DesktopTrack&) {}

void publishDesktopVolume(double level) {
    volume = std::clamp(level, 0.0, 1.0);
}

void publishDesktopNavigation(bool, bool) {}
