// The desktop's media controls: an MPRIS 2 player on the session bus (media keys, the shell's sound
// menu, playerctl). Requests from the bus never act here: each one becomes an event of kind
// EventKind::desktop in the window layer's queue, and the event loop takes its details with
// takeDesktopRequest. The player pushes its state with the publish procedures; a change is signalled
// (PropertiesChanged). Everything runs on the program's one thread, between startGui and stopGui.
#pragma once

#include "common/text.h"

// Registers the player on the session bus; false, and nothing happens afterwards, without a bus.
bool startDesktopControls(const Text& identity, const Text& desktopEntry);
void stopDesktopControls();

enum class DesktopRequest { none, play, pause, playPause, stop, next, previous, setVolume, quit };

struct DesktopRequestDetails {
    DesktopRequest request = DesktopRequest::none;
    double volume = 0; // setVolume: 0.0 to 1.0
};

// The oldest request not taken yet, one per desktop event; none when there is none.
DesktopRequestDetails takeDesktopRequest();

enum class DesktopPlayback { stopped, playing };

struct DesktopTrack {
    Text station; // the station's own name
    Text artist;  // empty when the stream announced none
    Text title;
};

// Each publish signals only what changed since the last one.
void publishDesktopPlayback(DesktopPlayback playback);
void publishDesktopTrack(const DesktopTrack& track);
void publishDesktopVolume(double volume);
void publishDesktopNavigation(bool canGoNext, bool canGoPrevious);
