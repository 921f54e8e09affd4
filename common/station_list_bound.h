// The largest station list the program takes, in bytes. One number for two owners that must agree:
// the HTTP layer fetches no larger list (platform/, HttpBody::stationList) and the parser looks at no
// more of a body (stations/). It lives here because neither of them may include the other.
#pragma once

#include <cstddef>

inline constexpr std::size_t maxStationListBytes = 16 * 1024 * 1024;
