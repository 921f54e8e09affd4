// The glue between the subsystems: what a press of play, a pick in the picker and a move of the
// volume knob do across playback, stations, settings and the skin. Only app/ calls these, on the
// program's main thread; a start or a pick waits there while the stream opens on a helper thread
// (runBlockingCall).
#pragma once

// The play/stop control (left button down): starts when nothing plays, stops otherwise.
void togglePlayback();
// Any event of the picker: resolves the chosen item, then switches to it unless it is the header.
void changeStation();
// A volume the user chose: saved for the next run and given to the current channel at once.
void changeVolume(float volume);

// The tags and rotation timers: the screen's text from the player's state and the chosen station.
void refreshScreenTags();
void rotateScreen();

// The picker's items from the catalogue, the header selected.
void fillStationPicker();
// Downloads and parses the station list, and refills the picker when the catalogue was rebuilt.
void loadStationList();
// Chooses and selects the last station of the previous run when the catalogue holds it once; plays
// nothing.
void showLastStation();
