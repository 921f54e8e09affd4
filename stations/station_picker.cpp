#include "stations/station_picker.h"

#include "settings/messages.h"
#include "settings/settings.h"

namespace {

struct ChosenStation {
    int entry = -1; // index in the catalogue, -1 for none
    Text url;
};
ChosenStation chosen;

// An item's text names a station unless it is empty or the header's: an entry named like the header
// counts as the header.
bool namesAStation(const Text& itemText) {
    return !itemText.empty() && itemText != messages.msgAllStationsHeading;
}

// A station's URL as play uses it: a URL that is a heading text is no address.
Text playableUrl(const Text& url) {
    if (url == messages.msgAllStationsHeading || url == messages.msgFavouritesHeading) return noStationUrl;
    return url;
}

void chooseEntry(int entry) {
    chosen.entry = entry >= 0 && entry < stationCount(catalogue) ? entry : -1;
}

} // namespace

int pickerItemOf(int entry) {
    return entry + 1;
}

bool isStationItem(int item) {
    return item >= 1 && item <= stationCount(catalogue);
}

const Station* stationOfItem(int item) {
    return isStationItem(item) ? &catalogue.entries[static_cast<std::size_t>(item - 1)] : nullptr;
}

std::vector<Text> stationPickerItems() {
    std::vector<Text> items;
    items.reserve(catalogue.entries.size() + 1);
    items.push_back(messages.msgAllStationsHeading);
    for (const Station& station : catalogue.entries)
        items.push_back(station.name);
    return items;
}

const Text& chosenStationUrl() {
    return chosen.url;
}

const Station* chosenStation() {
    return chosen.entry >= 0 && chosen.entry < stationCount(catalogue)
               ? &catalogue.entries[static_cast<std::size_t>(chosen.entry)]
               : nullptr;
}

Text chosenStationLabel() {
    const Station* station = chosenStation();
    return station ? labelOf(station->name) : Text();
}

int chooseLastStation() {
    int matches = 0, last = -1;
    for (int i = 0; i < stationCount(catalogue); ++i) {
        if (catalogue.entries[static_cast<std::size_t>(i)].name == settings.lastStationName) {
            ++matches;
            last = i;
        }
    }
    chosen.url.clear();
    if (matches != 1) {
        chooseEntry(stationCount(catalogue) - 1);
        return headerItem;
    }
    chooseEntry(last);
    const Station& station = catalogue.entries[static_cast<std::size_t>(last)];
    // The URL as the entry has it, heading text or not: only a pick judges it.
    chosen.url = station.url;
    if (namesAStation(station.name)) rememberLastStation(station.name, station.url);
    return pickerItemOf(last);
}

bool chooseStationItem(const Text& itemText, int item) {
    bool isHeader = itemText == messages.msgAllStationsHeading;
    Text url;
    if (namesAStation(itemText)) {
        chooseEntry(item - 1);
        if (const Station* station = chosenStation()) {
            rememberLastStation(station->name, station->url);
            url = station->url;
        }
    }
    chosen.url = playableUrl(url);
    return !isHeader;
}

void markChosenStationFailed() {
    chosen.url = noStationUrl;
}
