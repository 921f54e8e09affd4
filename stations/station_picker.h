// The station picker's decisions: what it lists, which item start-up selects, and what a pick
// resolves to. Owns selectedUrl, the URL that a start opens. No display here: the glue in app/ fills
// the picker control (number 10) from these and hands over the chosen item's text and index.
#pragma once

#include <vector>

#include "common/text.h"

inline constexpr int stationPicker = 10; // the picker's control number on the control window

extern Text selectedUrl; // written only here; read by stream control

// What selectedUrl holds when it names no station: after a failed start, and for a pick whose URL
// is a heading text. Stream control never hands it to the engine: a start from it fails.
inline constexpr char16_t noStationUrl[] = u"error";

// The items in order: the header (msgAllStationsHeading), then the catalogue's names. Like the
// fill's walk through the catalogue, leaves its cursor on the last entry.
std::vector<Text> stationPickerItems();

// The item to select at start: the one entry named exactly lastStationName, whose URL becomes
// selectedUrl and which becomes the last station; 0 (the header) when none or several match.
int selectLastStation();

// A chosen item's text and index: a URL, the empty text, or noStationUrl. Any item but the header
// (or an empty text) moves the catalogue's cursor and becomes the last station.
Text resolveStationUrl(const Text& itemText, int selectedItem);

// The first steps of a pick: selectedUrl from the item. False when the item is the header and
// nothing more happens.
bool resolvePick(const Text& itemText, int selectedItem);

// After a failed start: play fails again until a new pick.
void markSelectedUrlFailed();
