// The volume track with its knob (control 9): drawing, and the track's mouse events, which the event
// loop routes here. Owns the knob position and the two pointer flags. It only reports the volume
// the pointer chose; the glue in app/ saves it and hands it to the engine.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gui.h"

extern std::int32_t volumeKnobX;
extern std::int32_t pointerInVolume; // 1 between the track's pointer-enter and pointer-leave
extern std::int32_t volumeDragging;  // 1 between a left-button-down and the next left-button-up

void drawVolumeKnob(int x);

// The track's canvas ("VOL"), first drawn with the knob at 50, then where `volume` puts it.
void createVolumeTrack(float volume);

// One event of the track: enter, leave, button down and up keep the flags; a press, and a move
// while dragging over the track, place the knob. The volume the pointer chose, or nothing.
std::optional<float> handleVolumeEvent(ControlEventType type, int pointerX);

// Places the knob under the pointer's x within the track and draws it there; the chosen volume.
float setVolumeFromPointer(int pointerX);
// Places the knob where a volume chosen elsewhere puts it, as at start.
void placeVolumeKnob(float volume);

// Knob position for a volume: volume x 400, rounded; not clamped.
int knobPositionFor(float volume);
// Volume and knob position for a pointer x, with the clamps of the track's two ends.
float volumeForPointer(int pointerX, int trackWidth, int& knobX);
