#include "servers.h"
#include "tests/project_version.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

// ---- the station-list server ----------------------------------------------------------------------

namespace {
// Where players of this process find their server: the running StationServer's base URL, else a port
// where nothing listens, so that a developer's own server on the build's port is never asked.
const std::string nobodyUrl = "http://127.0.0.1:9/";
std::string currentServerUrl = nobodyUrl;
} // namespace

StationServer::StationServer() {
    setStationList({"(Pop Rock) Radio Paradise,http://127.0.0.1:9/mp3-128",
                    "(Jazz) Tundrel Test Jazz,http://127.0.0.1:9/jazz"});
    setFile("lastlite.pzt", tests::projectVersion);
}

StationServer::~StationServer() {
    stopProcess(process);
    if (currentServerUrl == baseUrl) currentServerUrl = nobodyUrl;
}

void StationServer::setStationList(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    setFile("radiolist07.pzt", text);
}

void StationServer::setFile(const std::string& name, const std::string& bytes) {
    writeFile(www / name, bytes);
}

std::string serverUrlForPlayers() {
    return currentServerUrl;
}

bool StationServer::start() {
    if (!baseUrl.empty() && !hasEnded(process)) return true;
    std::string log = www.path + ".log";
    // A free port, and the URL's path from no one: the player is told where it is.
    process = startProcess(
        {std::string(TUNDREL_SOURCE_DIR) + "/server/station-server", "--root", www.path, "--port", "0"},
        {"TUNDREL_SERVER_URL"}, "", log);
    const std::string readyLine = "station-server ready ";
    std::string text;
    bool ready = waitUntil(
        [&] {
            text = readFile(log);
            std::size_t at = text.find(readyLine);
            return hasEnded(process) || (at != std::string::npos && text.find('\n', at) != std::string::npos);
        },
        10s);
    bool ok = ready && !hasEnded(process);
    if (ok) {
        std::size_t from = text.find(readyLine) + readyLine.size();
        baseUrl = text.substr(from, text.find(' ', from) - from);
        currentServerUrl = baseUrl;
    }
    std::remove(log.c_str());
    return ok;
}

std::string StationServer::url(const std::string& name) const {
    return baseUrl + name;
}

} // namespace e2e
