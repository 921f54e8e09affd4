// The catalogue's download at start-up: the list from the station-list server, parsed, the user's
// station merged in, sorted.
#include <algorithm>

#include "platform/http.h"
#include "stations/station_list.h"

bool fetchStationCatalogue() {
    Text body;
    {
        auto block = httpGetToMemory(stationListUrl, HttpBody::stationList);
        if (!block) return false;
        // Past the bound the body is treated like text after the last line end: not part of the list.
        body = decodeUtf8(block->data(), std::min(block->size(), maxStationListBytes));
    }
    if (!parseStationList(body)) return false;
    if (readUserStations()) mergeUserStation();
    sortCatalogue();
    return true;
}
