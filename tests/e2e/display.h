// A virtual display for end-to-end tests (Xvfb, optionally with openbox and picom): windows, input
// through xdotool, screenshots, and PNG pictures to compare them with.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "processes.h"

namespace e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// ---- the virtual display --------------------------------------------------------------------------

enum class Desktop { plain, openbox, openboxPicom };
const char* desktopName(Desktop desktop); // "plain", "openbox", "openbox_picom"
inline void PrintTo(Desktop desktop, std::ostream* out) {
    *out << desktopName(desktop);
} // test names

// The picture of the whole screen, as 0xRRGGBB per pixel.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const;
    bool savePng(const std::string& path) const;
};
// Saves the shot as NAME.png in the folder named by TUNDREL_E2E_SHOTS, when set, for a person to look at.
void keepScreenshot(const Screenshot& shot, const std::string& name);
// A PNG file as 0xAARRGGBB per pixel (not premultiplied); empty when it cannot be read.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture readPng(const std::string& path);

int alpha(std::uint32_t argb);
int red(std::uint32_t rgb);
int green(std::uint32_t rgb);
int blue(std::uint32_t rgb);

struct WindowInfo {
    unsigned long id = 0;
    int x = 0; // top-left corner on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// The desktop's colour: a light blue, so that dark fringes show and nothing of the skin has it.
constexpr std::uint32_t desktopColour = 0x8FB0D8;

struct ScreenSize {
    int width = 1024;
    int height = 768;
};

// Xvfb on a free display number, 24 bits deep, with the window manager and compositor of `desktop`.
class VirtualDisplay {
  public:
    explicit VirtualDisplay(Desktop desktop = Desktop::plain, ScreenSize size = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return connection != nullptr; }
    const std::string& name() const { return displayName; } // ":7"
    Desktop desktop() const { return setup; }
    std::vector<std::string> environment() const { return {"DISPLAY=" + displayName}; }

    // Top-level windows of client programs whose title matches exactly.
    std::vector<unsigned long> findWindows(const std::string& title) const;
    // The windows that name `owner` as their transient-for window.
    std::vector<unsigned long> transientsOf(unsigned long owner) const;
    std::optional<WindowInfo> window(unsigned long id) const;
    // The viewable top-level windows that bypass the window manager: menus and drop-down lists.
    std::vector<unsigned long> popups() const;
    // Until a popup is shown (or, with `shown` false, none is); false when `timeout` passes first.
    bool waitForPopup(bool shown = true, Milliseconds timeout = 5s) const;
    std::string windowTitle(unsigned long id) const;
    // The atoms of a window's _NET_WM_STATE, by name.
    std::vector<std::string> windowStates(unsigned long id) const;

    Screenshot screenshot() const;
    // A screenshot once two taken one after the other agree (a window manager or compositor done with
    // its placing and fading), or the last one taken when `timeout` passes first.
    Screenshot steadyScreenshot(Milliseconds timeout = 3s) const;
    // The first window of that exact title, once there is one.
    std::optional<unsigned long> waitForWindow(const std::string& title, Milliseconds timeout = 15s) const;
    int windowPid(unsigned long id) const; // its _NET_WM_PID, 0 when unknown

    // Input, through xdotool, at screen coordinates.
    void moveMouse(int x, int y) const;
    void pressButton() const;   // left button down
    void releaseButton() const; // left button up
    void click(int x, int y) const;
    // Press at `from`, move in steps to `to`, release. With `arrived` (a window that follows the pointer
    // at its place), the button is released only once it holds; false when it did not within `timeout`.
    bool drag(int fromX, int fromY, int toX, int toY, const std::function<bool()>& arrived = {},
              Milliseconds timeout = 5s) const;
    void pressKey(const std::string& key) const;                      // "Return", "Escape", ...
    void pressKeyIn(unsigned long id, const std::string& keys) const; // activates the window first
    // What a window manager's close button does: a WM_DELETE_WINDOW message to the window.
    void requestClose(unsigned long id) const;

    std::string xdotool(const std::vector<std::string>& args) const;

    // The compositor of Desktop::openboxPicom, started or ended while programs run; true once its
    // selection is owned, or free again.
    bool startCompositor();
    bool stopCompositor();

    // Acts as the desktop's system tray (the freedesktop tray protocol) until a program asks to dock an
    // icon in it or `timeout` passes: the icon's window, if one was offered.
    std::optional<unsigned long> trayUntilDocked(Milliseconds timeout) const;

  private:
    bool startWindowManager();

    Desktop setup;
    std::string displayName;
    void* connection = nullptr; // Xlib Display*, for queries and screenshots
    Process server, windowManager, compositor;
    std::string logFolder;
};

} // namespace e2e
