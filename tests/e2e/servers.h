// The station-list server of end-to-end tests: server/station-server on a free port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "processes.h"

namespace e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// ---- the station-list server ----------------------------------------------------------------------

// server/station-server on a free port over a www folder of the test's: by default a station list of
// two stations on unreachable ports and the version file naming the project's version, so no update is
// offered. Players started while it runs are told its URL (TUNDREL_SERVER_URL); without one they are given a
// port where nothing listens, never the build's own.
class StationServer {
  public:
    StationServer();
    ~StationServer();
    StationServer(const StationServer&) = delete;
    StationServer& operator=(const StationServer&) = delete;

    // Lines are written with CR LF endings.
    void setStationList(const std::vector<std::string>& lines);
    void setFile(const std::string& name, const std::string& bytes);
    bool start(); // waits for its "ready" line; true at once when it already runs
    std::string url(const std::string& name = "") const; // its base URL + name, once started

    TempFolder www{"e2e-www"};

  private:
    Process process;
    std::string baseUrl;
};
// The server URL that Player::start gives the player.
std::string serverUrlForPlayers();

} // namespace e2e
