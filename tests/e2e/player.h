// The real player in a folder of its own on a virtual display, and the means to drive it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "display.h"
#include "processes.h"

namespace e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// ---- the player -----------------------------------------------------------------------------------

std::string playerBinary();  // the build's TUNDRELlite
std::string engineLibrary(); // libfmodex.so beside it

struct PlayerOptions {
    std::string binary = playerBinary();
    std::string audioOut = "null"; // TUNDREL_AUDIO_OUT: "null" or "file:PATH"
    bool offline = false;          // in a network namespace with loopback only (needs root)
    std::vector<std::string> env;  // more NAME=VALUE pairs
};

// The player running in `folder` (its current folder) on a display. Stopped at the end if still running.
class Player {
  public:
    Player(const VirtualDisplay& display, const std::string& folder, PlayerOptions options = {});
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool start();
    bool running();
    std::optional<int> waitForExit(Milliseconds timeout = 10s);
    std::string log() const;

    // The body window "Alpha Window Test" once it is viewable, and the control window above it.
    std::optional<WindowInfo> waitForBody(Milliseconds timeout = 15s);
    std::optional<WindowInfo> body() const;
    std::optional<WindowInfo> controls() const;

    // Input at points of the body window (its top-left corner is 0,0).
    void click(int x, int y) const;
    // A drag that carries the window waits, button held, until the body has moved by to - from; false
    // when it did not.
    enum class Carries { nothing, window };
    bool drag(int fromX, int fromY, int toX, int toY, Carries carries = Carries::nothing) const;
    std::uint32_t pixel(const Screenshot& shot, int x, int y) const; // a body point in a screenshot

    const std::string folder;

  private:
    const VirtualDisplay& display;
    PlayerOptions options;
    Process process;
    unsigned long bodyId = 0;
};

// A settings file of the player with these "KEY=value" lines in its group (and English texts).
std::string settingsWith(const std::vector<std::string>& keyLines);

} // namespace e2e
