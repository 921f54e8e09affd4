#include "player.h"
#include "servers.h"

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

// ---- the player -----------------------------------------------------------------------------------

std::string playerBinary() {
    return std::string(TUNDREL_BIN_DIR) + "/TUNDRELlite";
}
std::string engineLibrary() {
    return std::string(TUNDREL_BIN_DIR) + "/libfmodex.so";
}

namespace {
std::string logFileFor(const std::string& folder) {
    return (fs::temp_directory_path() /
            ("tundrel-e2e-player-" + fs::path(folder).filename().string() + ".log"))
        .string();
}
} // namespace

Player::Player(const VirtualDisplay& display, const std::string& folder, PlayerOptions options)
    : folder(folder), display(display), options(std::move(options)) {}

Player::~Player() {
    stopProcess(process);
    std::remove(logFileFor(folder).c_str());
}

bool Player::start() {
    std::vector<std::string> env = display.environment();
    env.push_back("TUNDREL_AUDIO_OUT=" + options.audioOut);
    env.push_back("TUNDREL_SERVER_URL=" + serverUrlForPlayers());
    env.insert(env.end(), options.env.begin(), options.env.end());
    std::vector<std::string> argv{options.binary};
    // Loopback only: the program must find itself offline. The X server's socket is a file, so the
    // display still works.
    if (options.offline)
        argv = {"unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$0\"", options.binary};
    std::remove(logFileFor(folder).c_str());
    process = startProcess(argv, env, folder, logFileFor(folder));
    return process.pid > 0;
}

bool Player::running() {
    return !hasEnded(process);
}

std::optional<int> Player::waitForExit(Milliseconds timeout) {
    return e2e::waitForExit(process, timeout);
}

std::string Player::log() const {
    return readFile(logFileFor(folder));
}

std::optional<WindowInfo> Player::waitForBody(Milliseconds timeout) {
    waitUntil(
        [&] {
            if (hasEnded(process)) return true;
            for (unsigned long id : display.findWindows("Alpha Window Test")) {
                auto info = display.window(id);
                if (info && info->viewable) bodyId = id;
            }
            auto c = controls();
            return bodyId != 0 && c && c->viewable;
        },
        timeout);
    auto c = controls();
    if (!c || !c->viewable) return std::nullopt;
    return body();
}

std::optional<WindowInfo> Player::body() const {
    if (!bodyId) return std::nullopt;
    return display.window(bodyId);
}

std::optional<WindowInfo> Player::controls() const {
    if (!bodyId) return std::nullopt;
    for (unsigned long id : display.transientsOf(bodyId))
        if (auto info = display.window(id); info && info->viewable) return info;
    return std::nullopt;
}

void Player::click(int x, int y) const {
    auto b = body();
    if (b) display.click(b->x + x, b->y + y);
}

bool Player::drag(int fromX, int fromY, int toX, int toY, Carries carries) const {
    auto b = body();
    if (!b) return false;
    std::function<bool()> arrived;
    if (carries == Carries::window)
        arrived = [&] {
            auto now = body();
            return now && now->x == b->x + toX - fromX && now->y == b->y + toY - fromY;
        };
    return display.drag(b->x + fromX, b->y + fromY, b->x + toX, b->y + toY, arrived);
}

std::uint32_t Player::pixel(const Screenshot& shot, int x, int y) const {
    auto b = body();
    return b ? shot.at(b->x + x, b->y + y) : 0;
}

std::string settingsWith(const std::vector<std::string>& keyLines) {
    std::string text = "\xEF\xBB\xBF\r\n[USERPREF]\r\nLNG=US\r\n";
    for (const auto& line : keyLines)
        text += line + "\r\n";
    return text;
}

} // namespace e2e
