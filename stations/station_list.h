// The station catalogue: the Station record, the catalogue and userStations lists with their cursor,
// the station list format and its download. Filled once at start-up; the cursor moves afterwards
// (the picker and the now-playing text). Everything runs on the program's main thread;
// the download itself runs on a helper thread while the main thread waits (runBlockingCall).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/station_list_bound.h"
#include "common/text.h"

struct Station {
    Text url;
    Text name;
};

// An ordered list with a cursor on one entry or on none (-1).
struct StationList {
    std::vector<Station> entries;
    int cursor = -1;
};

extern StationList catalogue;
extern StationList userStations;
extern Text stationListUrl;   // server base URL + "radiolist07.pzt"
extern Text userStationsPath; // baseFolder + "UserRadio.txt"

// Sets stationListUrl and userStationsPath from the server URL and baseFolder.
void setStationPaths();

// List operations with the cursor semantics the catalogue relies on.
void clearStations(StationList& list);
Station& addStation(StationList& list); // empty entry after the cursor (front when none); cursor on it
void selectStation(StationList& list, int index); // out of range: cursor on none
Station* currentStation(StationList& list);       // entry under the cursor, or nothing
int stationIndex(const StationList& list);        // index of the cursor's entry, -1 for none
int stationCount(const StationList& list);
// Stable, by name, ASCII letters folded; the cursor stays on the entry it was on.
void sortCatalogue();

// Bounds on what the network or the user's file can make us hold (docs/notes/station-list.md): the
// first maxStationListBytes of a list (common/station_list_bound.h; the HTTP layer fetches no more), its
// first maxStations lines; names are cut to maxStationNameLength UTF-16 units and a line whose URL is
// longer than maxStationUrlLength is skipped.
inline constexpr std::size_t maxStations = 100000;
inline constexpr std::size_t maxStationNameLength = 256;
inline constexpr std::size_t maxStationUrlLength = 4096;

// Applies the length bounds above: false when the station is to be skipped.
bool boundStation(Station& station);

// Splits a line at its first comma: name before it (empty when none), URL after it (whole line when none).
Station parseStationLine(std::u16string_view line);

// Parses a downloaded body, UTF-8 as decodeUtf8 reads it (up to its first NUL byte), into the catalogue:
// LF-separated fields, each with its CR as the URL's last character removed. False (and nothing changed)
// when the text holds no LF. Only the first maxStationListBytes bytes and maxStations lines are looked
// at; boundStation drops or cuts the rest.
bool parseStationList(std::string_view body);

// Download, parse, merge the user's station, sort (station_download.cpp). True when the catalogue was
// rebuilt; the caller (loadStationList, in app/) then fills the picker.
bool fetchStationCatalogue();

// The user stations file: readUserStations refills userStations from it (cursor on the last line) and
// is false, leaving the list alone, when the file is missing, a folder, empty, unreadable or larger than
// maxStationListBytes. mergeUserStation inserts a copy of that last line's station at index 2 (the front
// of a one-entry catalogue); it adds nothing when userStations has no current entry or boundStation
// refuses it.
bool readUserStations();
void mergeUserStation();

// Everything after the first ")" of a name, or the whole name when it has none.
Text labelOf(std::u16string_view name);
