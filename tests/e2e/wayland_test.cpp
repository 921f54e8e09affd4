// The radio in a Wayland session, through XWayland: Weston runs nested on a virtual X display (its X11
// backend gives it a seat, so the mouse of that display is the session's mouse, and the display's
// screenshots are what Weston composes); the player talks to Weston's XWayland server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <sstream>

#include "harness.h"

using namespace e2e;

namespace {

constexpr int playX = 168 + 19, playY = 236 + 11;
constexpr int powerX = 75 + 22, powerY = 252 + 22;
constexpr int bodyPointX = 40, bodyPointY = 160; // the left grille: body, no control
constexpr std::uint32_t sessionBackground = 0x8FB0D8;

struct Geometry {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

// Weston's window holds the outer display's top-left 1024 x 768; the rest lets the pointer start outside
// it. Weston's X11 backend follows the pointer only after it has entered its window, and a window mapped
// under the pointer does not always get that crossing.
constexpr ScreenSize outerSize{1024 + 64, 768 + 64};

// Weston with XWayland on `outer`, its output filling the display's top-left 1024 x 768.
struct WaylandSession {
    explicit WaylandSession(const VirtualDisplay& outer) {
        ::mkdir((folder / "run").c_str(), 0700);
        writeFile(folder / "weston.ini", "[core]\nidle-time=0\n[shell]\nbackground-color=0xff8fb0d8\n"
                                         "panel-position=none\nlocking=false\n");
        compositor = startProcess(
            {"weston", "--backend=x11-backend.so", "--use-pixman", "--width=1024", "--height=768",
             "--xwayland", "--socket=tundrel-wayland", "-c", folder / "weston.ini"},
            {outer.environment()[0], "XDG_RUNTIME_DIR=" + folder / "run"}, "", folder / "weston.log");
        const std::string marker = "xserver listening on display ";
        waitUntil([&] { return hasEnded(compositor) || log().find(marker) != std::string::npos; }, 20s);
        std::string text = log();
        size_t at = text.find(marker);
        if (at != std::string::npos)
            xDisplay = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
    }
    ~WaylandSession() { stopProcess(compositor); }
    std::string log() const { return readFile(folder / "weston.log"); }

    // An X client of XWayland's.
    std::string x(const std::vector<std::string>& argv) const {
        return runCommand(argv, {"DISPLAY=" + xDisplay});
    }

    // XWayland's windows of that exact title, as xwininfo lists them: id, size and place on the screen.
    std::vector<Geometry> windows(const std::string& title) const {
        std::istringstream lines(x({"xwininfo", "-root", "-tree"}));
        std::vector<Geometry> out;
        const std::string quoted = "\"" + title + "\":";
        for (std::string line; std::getline(lines, line);) {
            size_t at = line.find(quoted);
            if (at == std::string::npos) continue;
            Geometry g;
            g.id = line.substr(line.find_first_not_of(' '),
                               line.find(' ', line.find_first_not_of(' ')) - line.find_first_not_of(' '));
            size_t size = line.find_first_of("0123456789", line.find(')', at));
            if (size == std::string::npos ||
                std::sscanf(line.c_str() + size, "%dx%d", &g.width, &g.height) != 2)
                continue;
            size_t absolute = line.rfind(" +");
            if (absolute == std::string::npos ||
                std::sscanf(line.c_str() + absolute, " %d%d", &g.x, &g.y) != 2)
                continue;
            out.push_back(g);
        }
        return out;
    }
    // The one window of that title and the radio's size.
    std::optional<Geometry> radioWindow(const std::string& title) const {
        for (const auto& g : windows(title))
            if (g.width == 512 && g.height == 316) return g;
        return std::nullopt;
    }

    TempFolder folder{"e2e-wayland"};
    Process compositor;
    std::string xDisplay;
};

bool isBackground(std::uint32_t p) {
    return std::abs(red(p) - red(sessionBackground)) <= 6 &&
           std::abs(green(p) - green(sessionBackground)) <= 6 &&
           std::abs(blue(p) - blue(sessionBackground)) <= 6;
}

int brightness(std::uint32_t p) {
    return (red(p) + green(p) + blue(p)) / 3;
}

} // namespace

TEST(Wayland, BothWindowsStackedMoveTogetherCornersClearAndPowerEnds) {
    VirtualDisplay outer(Desktop::plain, outerSize);
    ASSERT_TRUE(outer.ready());
    outer.moveMouse(outerSize.width - 8, outerSize.height - 8);
    WaylandSession session(outer);
    ASSERT_FALSE(session.xDisplay.empty()) << session.log();
    StationServer stations;
    ASSERT_TRUE(stations.start());

    TempFolder home{"e2e-wayland-radio"};
    Process radio = startProcess(
        {playerBinary()},
        {"DISPLAY=" + session.xDisplay, "TUNDREL_AUDIO_OUT=null", "TUNDREL_SERVER_URL=" + stations.url()},
        home.path, home / "radio.log");
    // Qt keeps a 1 x 1 helper window of the control window's title: the radio's are those of its size.
    std::optional<Geometry> foundBody, foundControl;
    ASSERT_TRUE(waitUntil(
        [&] {
            foundBody = session.radioWindow("Alpha Window Test");
            foundControl = session.radioWindow("TUNDRELlite");
            return foundBody && foundControl;
        },
        20s))
        << readFile(home / "radio.log") << session.x({"xwininfo", "-root", "-tree"});
    Geometry body = *foundBody, control = *foundControl;
    EXPECT_EQ(body.width, 512);
    EXPECT_EQ(body.height, 316);
    EXPECT_EQ(control.x, body.x) << "the controls are not over the body";
    EXPECT_EQ(control.y, body.y);
    EXPECT_EQ(body.x, (1024 - 512) / 2);
    EXPECT_EQ(body.y, (768 - 316) / 2);

    // What the session shows. The nested compositor repaints its window on the outer display when the
    // pointer moves; a move away from the radio, to one of two places in turn, makes the next screenshot
    // current (the callers poll until it shows what they wait for).
    bool nudge = false;
    auto look = [&] {
        nudge = !nudge;
        outer.moveMouse(nudge ? 1000 : 1010, nudge ? 700 : 710);
        return outer.screenshot();
    };
    auto seesRadioAt = [&](const Screenshot& shot, int x, int y) {
        // The play control's grey triangle (the body has a plain white button there), the grille's body
        // pixel, and the see-through corners with no frame or shadow around them.
        return brightness(shot.at(x + playX - 3, y + playY)) < 200 &&
               !isBackground(shot.at(x + bodyPointX, y + bodyPointY)) &&
               isBackground(shot.at(x + 2, y + 2)) && isBackground(shot.at(x + 508, y + 312)) &&
               isBackground(shot.at(x - 6, y + 150)) && isBackground(shot.at(x + 150, y + 322));
    };
    Screenshot first;
    EXPECT_TRUE(waitUntil([&] { return seesRadioAt(first = look(), body.x, body.y); }, 10s));
    // The session's pointer follows the outer one over the radio (XWayland sees it only over its windows).
    const std::string onBody =
        "x:" + std::to_string(body.x + bodyPointX) + " y:" + std::to_string(body.y + bodyPointY) + " ";
    EXPECT_TRUE(waitUntil(
        [&] {
            outer.moveMouse(body.x + bodyPointX, body.y + bodyPointY);
            return session.x({"xdotool", "getmouselocation"}).rfind(onBody, 0) == 0;
        },
        5s))
        << session.x({"xdotool", "getmouselocation"});
    if (const char* folder = std::getenv("TUNDREL_E2E_SHOTS"); folder && *folder)
        first.savePng(std::string(folder) + "/wayland-start.png");

    // A drag on the body moves both windows together, exactly.
    Geometry movedBody, movedControl;
    EXPECT_TRUE(outer.drag(body.x + bodyPointX, body.y + bodyPointY, body.x + bodyPointX - 120,
                           body.y + bodyPointY - 90,
                           [&] {
                               movedBody = session.radioWindow("Alpha Window Test").value_or(Geometry{});
                               movedControl = session.radioWindow("TUNDRELlite").value_or(Geometry{});
                               return movedBody.x == body.x - 120 && movedBody.y == body.y - 90;
                           }))
        << movedBody.x << "," << movedBody.y;
    EXPECT_EQ(movedControl.x, movedBody.x);
    EXPECT_EQ(movedControl.y, movedBody.y);
    Screenshot moved;
    EXPECT_TRUE(waitUntil(
        [&] {
            moved = look();
            return seesRadioAt(moved, movedBody.x, movedBody.y) &&
                   isBackground(moved.at(body.x + 500, body.y + 300));
        },
        5s))
        << "the radio is not shown at its new place alone";

    // The power button ends the program.
    outer.click(movedBody.x + powerX, movedBody.y + powerY);
    EXPECT_EQ(waitForExit(radio, 10s), 0) << readFile(home / "radio.log");
    stopProcess(radio);
}
