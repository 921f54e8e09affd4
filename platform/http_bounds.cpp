// The bounds of every kind of body, the same on every system.
#include "platform/http.h"

#include "common/station_list_bound.h"

namespace {

constexpr std::int64_t kib = 1024, mib = 1024 * 1024;
constexpr auto stationListBytes = static_cast<std::int64_t>(maxStationListBytes);

// The version file and the signature are a line or a few; a station list of 50,000 stations is
// some megabytes, and no more of one is fetched than the parser would look at; the player's
// executable some tens. The package may take longer than a minute on a slow line: the user watches
// its progress and can close the strip.
HttpBounds bounds[] = {
    {10, 30, 60, 4 * kib},          // versionFile
    {10, 30, 60, stationListBytes}, // stationList
    {10, 30, 60, 4 * kib},          // signature
    {10, 30, 30 * 60, 64 * mib},    // updatePackage
};

} // namespace

HttpBounds httpBounds(HttpBody kind) {
    return bounds[static_cast<int>(kind)];
}

void setHttpBoundsForTests(HttpBody kind, HttpBounds b) {
    bounds[static_cast<int>(kind)] = b;
}
