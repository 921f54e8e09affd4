// The "name,url" rule of a station's line, shared by the station list (stations/) and the last
// station kept in the settings file (settings/), which must read a line the same way.
#pragma once

#include <cstddef>
#include <utility>

// A line's name is before its first comma (empty when there is none), its URL after it (the whole line
// when there is none). One rule for the downloaded bytes and for decoded text: a comma is one unit in both.
template <class View> std::pair<View, View> splitStationLine(View line) {
    std::size_t comma = line.find(static_cast<typename View::value_type>(','));
    if (comma == View::npos) return {View(), line};
    return {line.substr(0, comma), line.substr(comma + 1)};
}
