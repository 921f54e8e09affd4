#include "stations/station_picker.h"

#include "settings/messages.h"
#include "settings/settings.h"
#include "stations/station_list.h"

Text selectedUrl;

std::vector<Text> stationPickerItems() {
    std::vector<Text> items;
    items.reserve(catalogue.entries.size() + 1);
    items.push_back(messages.msgAllStationsHeading);
    for (const Station& station : catalogue.entries)
        items.push_back(station.name);
    if (stationCount(catalogue) > 0) selectStation(catalogue, stationCount(catalogue) - 1);
    return items;
}

int selectLastStation() {
    int matches = 0, last = -1;
    for (int i = 0; i < stationCount(catalogue); ++i) {
        if (catalogue.entries[static_cast<std::size_t>(i)].name == settings.lastStationName) {
            ++matches;
            last = i;
        }
    }
    // The walk leaves the cursor on the last entry, and there it stays unless exactly one matches.
    if (matches != 1) {
        if (stationCount(catalogue) > 0) selectStation(catalogue, stationCount(catalogue) - 1);
        return 0;
    }
    selectStation(catalogue, last);
    const Station& station = catalogue.entries[static_cast<std::size_t>(last)];
    selectedUrl = station.url;
    resolveStationUrl(station.name, last + 1);
    return last + 1;
}

Text resolveStationUrl(const Text& itemText, int selectedItem) {
    if (itemText.empty()) return Text();
    Text candidate;
    if (itemText != messages.msgAllStationsHeading) {
        selectStation(catalogue, selectedItem - 1);
        if (const Station* station = currentStation(catalogue)) {
            rememberLastStation(station->name, station->url);
            candidate = station->url;
        }
    }
    if (candidate == messages.msgAllStationsHeading || candidate == messages.msgFavouritesHeading)
        return noStationUrl;
    return candidate;
}

bool resolvePick(const Text& itemText, int selectedItem) {
    selectedUrl = resolveStationUrl(itemText, selectedItem);
    return itemText != messages.msgAllStationsHeading;
}

void markSelectedUrlFailed() {
    selectedUrl = noStationUrl;
}
