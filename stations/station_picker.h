// The station the user chose, and the picker's decisions around it: what the picker lists, which
// station start-up chooses, and what a pick chooses. The chosen station is one catalogue entry (or
// none), whose label the screen names, and the URL a start opens; only the choose* and mark*
// procedures here write them. No display here: the glue in app/ fills the picker control (number 10)
// from these, hands over the chosen item's text and index, and gives playback the chosen URL.
#pragma once

#include <vector>

#include "common/text.h"
#include "stations/station_list.h"

inline constexpr int stationPicker = 10; // the picker's control number on the control window

// What the chosen URL holds when it names no station: after a failed start, and for a pick whose
// URL is a heading text. Stream control never hands it to the engine: a start from it fails.
inline constexpr char16_t noStationUrl[] = u"error";

// The picker's items are the header, item 0, then the catalogue: entry i is item i + 1.
inline constexpr int headerItem = 0;
int pickerItemOf(int entry);
bool isStationItem(int item);          // an item that is a catalogue entry
const Station* stationOfItem(int item); // its entry; nothing for the header or past the end

// The items in order: the header (msgAllStationsHeading), then the catalogue's names.
std::vector<Text> stationPickerItems();

// The chosen station as it stands.
const Text& chosenStationUrl();       // what play opens: a URL, the empty text, or noStationUrl
const Station* chosenStation();       // its catalogue entry, or nothing
Text chosenStationLabel();            // labelOf that entry's name; empty when there is none

// At start: the one entry named exactly lastStationName is chosen, with its URL, and recorded as the
// last station again; the item to select is its item. When none or several match, the last entry is
// chosen with no URL, and the item is the header.
int chooseLastStation();

// A pick of an item (its text and index). The header's text chooses no URL and ends the pick: false.
// An empty text chooses no URL and leaves the entry. Any other text chooses the item's entry (none
// past the end), records it as the last station, and chooses its URL, or noStationUrl for a URL that
// is a heading text. True when the station switch goes on.
bool chooseStationItem(const Text& itemText, int item);

// After a failed start: play fails again until a new pick.
void markChosenStationFailed();
