// The catalogue's download at start-up: the list from the station-list server, parsed, the user's
// station merged in, sorted.
#include "platform/http.h"
#include "stations/station_list.h"

bool fetchStationCatalogue() {
    auto body = httpGetToMemory(stationListUrl, HttpBody::stationList);
    // Past maxStationListBytes the body is treated like text after the last line end: not part of the list.
    if (!body || !parseStationList(*body)) return false;
    if (readUserStations()) mergeUserStation();
    sortCatalogue();
    return true;
}
