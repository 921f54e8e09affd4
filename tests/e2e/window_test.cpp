// The radio's windows and its start-up, each test a real run of the player on a virtual display.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "harness.h"
#include "tests/canned_http_server.h"
#include "tests/project_version.h"

using namespace e2e;

namespace {

// The skin's places, in the body window's pixels.
struct Area {
    int x, y, width, height;
};
constexpr Area screenArea{134, 99, 250, 78};
constexpr Area volumeTrack{132, 211, 250, 14};
constexpr int powerX = 75 + 22, powerY = 252 + 22;
constexpr int playX = 168 + 19, playY = 236 + 11;
constexpr int bodyPointX = 40, bodyPointY = 160; // the left grille: body, no control
constexpr int cornerX = 3, cornerY = 3;          // fully transparent
// Centred on the 1024 x 768 screen.
constexpr int centredX = (1024 - 512) / 2, centredY = (768 - 316) / 2;

const std::string mark = "\xEF\xBB\xBF";

std::string newSettingsFile() {
    return mark +
           "\r\n[USERPREF]\r\n"
           "LAST=(Pop Rock) Radio Paradise,http://stream.radioparadise.com/mp3-128\r\n"
           "PLAN=0\r\nWX=0\r\nWY=0\r\nVOL=0.75\r\nLNG=FR\r\n"
           ";  Tundrel " +
           tests::projectVersion +
           "\r\n"
           "; Written by the Tundrel developers\r\n"
           "; Thanks to every radio that shares its stream\r\n"
           "; Ce logiciel utilise le moteur audio FMOD Ex - http://www.fmod.org\r\n";
}

std::string settingsWith(const std::string& keyLines) {
    return mark + "\r\n[USERPREF]\r\n" + keyLines;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The dark text colour of the screen, give or take the anti-aliasing.
bool isScreenInk(std::uint32_t p) {
    return std::abs(red(p) - 33) <= 35 && std::abs(green(p) - 62) <= 35 && std::abs(blue(p) - 2) <= 40;
}

// The silver of the volume knob: bright and nearly grey, unlike the wood and the groove.
bool isKnobSilver(std::uint32_t p) {
    int high = std::max({red(p), green(p), blue(p)}), low = std::min({red(p), green(p), blue(p)});
    return low >= 110 && high - low <= 40;
}

// The groove of the volume track: it shows once the track is painted.
bool isGroove(std::uint32_t p) {
    return std::max({red(p), green(p), blue(p)}) < 70;
}

struct Span {
    int count = 0, left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};

template <typename Test> Span spanOf(const Player& player, const Screenshot& shot, Area area, Test test) {
    WindowInfo body = player.body().value_or(WindowInfo{});
    Span s;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (test(shot.at(body.x + x, body.y + y))) {
                ++s.count;
                s.left = std::min(s.left, x - area.x);
                s.right = std::max(s.right, x - area.x);
                s.top = std::min(s.top, y - area.y);
                s.bottom = std::max(s.bottom, y - area.y);
            }
    return s;
}

// A display, the station server, a home folder and the player in it.
struct Radio {
    explicit Radio(Desktop desktop = Desktop::plain, PlayerOptions options = {})
        : display(desktop), player(display, home.path, std::move(options)) {}

    // Up to the radio's windows on screen.
    void start() {
        ASSERT_TRUE(display.ready()) << "no virtual display (" << desktopName(display.desktop()) << ")";
        ASSERT_TRUE(stations.start()) << "the station server did not start at " << stations.url();
        ASSERT_TRUE(player.start());
        ASSERT_TRUE(player.waitForBody()) << "no radio on screen; log:\n" << player.log();
    }

    // Up to the radio painted.
    void open() {
        ASSERT_NO_FATAL_FAILURE(start());
        // Mapped is not yet painted: wait for the body's grille and the volume track's groove.
        ASSERT_TRUE(waitUntil(
            [&] {
                Screenshot shot = display.screenshot();
                WindowInfo b = body();
                return shot.at(b.x + bodyPointX, b.y + bodyPointY) != desktopColour &&
                       spanOf(player, shot, volumeTrack, isGroove).count > 500;
            },
            5s))
            << "the radio was not painted";
    }

    WindowInfo body() const { return player.body().value_or(WindowInfo{}); }
    // The body once it stands where the radio put it, centred: a window manager may hold it at its
    // origin a moment while it re-parents, even after the first pixels are on screen.
    WindowInfo placedBody() const {
        std::optional<WindowInfo> found;
        waitUntil(
            [&] {
                found = player.body();
                return found && found->x == centredX && found->y == centredY;
            },
            5s);
        return found.value_or(WindowInfo{});
    }
    WindowInfo controls() const { return player.controls().value_or(WindowInfo{}); }

    VirtualDisplay display;
    StationServer stations;
    TempFolder home{"e2e-home"};
    Player player;
};

// A folder of its own with a copy of the player, and of the engine when asked.
std::string copyPlayerTo(const TempFolder& folder, bool withEngine) {
    namespace fs = std::filesystem;
    fs::copy_file(playerBinary(), folder / "TUNDRELlite");
    if (withEngine) fs::copy_file(engineLibrary(), folder / "libfmodex.so");
    return folder / "TUNDRELlite";
}

} // namespace

TEST(FirstStart, WritesANewSettingsFileAndShowsTheBanner) {
    Radio radio;
    ASSERT_NO_FATAL_FAILURE(radio.start());

    // The banner stays until the first tick of the 1.5 s timer: look at once and often.
    Span ink;
    Screenshot shot;
    waitUntil(
        [&] {
            shot = radio.display.screenshot();
            ink = spanOf(radio.player, shot, screenArea, isScreenInk);
            return ink.count > 50;
        },
        5s);
    keepScreenshot(shot, testName());
    ASSERT_GT(ink.count, 50) << "no dark text on the screen";
    // "~ Tundrel ~ v" and the version in one line, centred on 125: narrower than any welcome text.
    int width = ink.right - ink.left + 1;
    EXPECT_GT(width, 100);
    EXPECT_LT(width, 160);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 125, 4);
    EXPECT_GE(ink.top, 30);
    EXPECT_LE(ink.bottom, 52);

    EXPECT_EQ(readFile(radio.home / "user_radio.pzt"), newSettingsFile());
}

TEST(Windows, TheControlWindowIsTheBodysTransientAndBothOpenCentred) {
    Radio radio;
    // The saved position is only written, never used to place the windows.
    writeFile(radio.home / "user_radio.pzt", settingsWith("WX=10\r\nWY=20\r\n"));
    ASSERT_NO_FATAL_FAILURE(radio.open());
    WindowInfo body = radio.body(), controls = radio.controls();
    EXPECT_EQ(radio.display.windowTitle(body.id), "Alpha Window Test");
    EXPECT_EQ(radio.display.findWindows("Alpha Window Test").size(), 1u);
    EXPECT_EQ(body.width, 512);
    EXPECT_EQ(body.height, 316);
    EXPECT_EQ(body.x, centredX);
    EXPECT_EQ(body.y, centredY);
    EXPECT_EQ(controls.width, 512);
    EXPECT_EQ(controls.height, 316);
    EXPECT_EQ(controls.x, body.x);
    EXPECT_EQ(controls.y, body.y);
    // One taskbar entry, the body's.
    auto states = radio.display.windowStates(controls.id);
    EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
    states = radio.display.windowStates(body.id);
    EXPECT_EQ(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
}

TEST(Windows, CloseRequestsAreNotActedOn) {
    Radio radio(Desktop::openbox);
    ASSERT_NO_FATAL_FAILURE(radio.open());
    radio.display.requestClose(radio.body().id);
    radio.display.requestClose(radio.controls().id);
    pauseFor(1s); // proves that the requests are not acted on
    EXPECT_TRUE(radio.player.running());
    EXPECT_TRUE(radio.body().viewable);
    EXPECT_TRUE(radio.controls().viewable);
}

// ---- moving, in the three desktops ----------------------------------------------------------------

class Moving : public ::testing::TestWithParam<Desktop> {};

TEST_P(Moving, APressOnTheBodyDragsBothWindowsTogether) {
    Radio radio(GetParam());
    ASSERT_NO_FATAL_FAILURE(radio.open());
    radio.display.steadyScreenshot(); // the window manager done placing
    WindowInfo before = radio.placedBody();
    keepScreenshot(radio.display.screenshot(), testName() + "_before");

    EXPECT_TRUE(
        radio.player.drag(bodyPointX, bodyPointY, bodyPointX + 60, bodyPointY + 40, Player::Carries::window));

    WindowInfo body = radio.body(), controls = radio.controls();
    keepScreenshot(radio.display.screenshot(), testName() + "_after");
    EXPECT_EQ(body.x, before.x + 60);
    EXPECT_EQ(body.y, before.y + 40);
    EXPECT_EQ(controls.x, body.x);
    EXPECT_EQ(controls.y, body.y);
    EXPECT_EQ(body.width, 512);
    EXPECT_EQ(controls.height, 316);
    EXPECT_TRUE(radio.player.running());
}

// A control is pressed too: the screen, which does nothing else, carries the radio like the body.
TEST_P(Moving, APressOnTheScreenDragsBothWindowsToo) {
    Radio radio(GetParam());
    ASSERT_NO_FATAL_FAILURE(radio.open());
    WindowInfo before = radio.placedBody();

    EXPECT_TRUE(radio.player.drag(screenArea.x + 20, screenArea.y + 10, screenArea.x - 30, screenArea.y + 60,
                                  Player::Carries::window));

    WindowInfo body = radio.body(), controls = radio.controls();
    EXPECT_EQ(body.x, before.x - 50);
    EXPECT_EQ(body.y, before.y + 50);
    EXPECT_EQ(controls.x, body.x);
    EXPECT_EQ(controls.y, body.y);
}

TEST_P(Moving, APressOnATransparentCornerMovesNothing) {
    Radio radio(GetParam());
    ASSERT_NO_FATAL_FAILURE(radio.open());
    radio.display.steadyScreenshot(); // the window manager done placing
    WindowInfo before = radio.placedBody();

    radio.player.drag(cornerX, cornerY, cornerX + 50, cornerY + 50);
    pauseFor(300ms); // proves that nothing moves

    WindowInfo body = radio.body(), controls = radio.controls();
    EXPECT_EQ(body.x, before.x);
    EXPECT_EQ(body.y, before.y);
    EXPECT_EQ(controls.x, before.x);
    EXPECT_EQ(controls.y, before.y);
}

INSTANTIATE_TEST_SUITE_P(Desktops, Moving,
                         ::testing::Values(Desktop::plain, Desktop::openbox, Desktop::openboxPicom),
                         [](const auto& info) { return std::string(desktopName(info.param)); });

// ---- transparency, in the three desktops ----------------------------------------------------------

// The controls and the picker cover the body; everywhere else the body picture shows.
constexpr Area controlAreas[] = {{134, 99, 250, 78}, {168, 236, 38, 23},  {215, 236, 38, 23},
                                 {266, 236, 38, 23}, {315, 236, 38, 23},  {420, 252, 34, 34},
                                 {75, 252, 45, 45},  {132, 211, 250, 14}, {170, 272, 175, 22}};

bool underAControl(int x, int y) {
    for (const Area& a : controlAreas)
        if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height) return true;
    return false;
}

class Transparency : public ::testing::TestWithParam<Desktop> {};

TEST_P(Transparency, TheCornersShowTheDesktopBelow) {
    Radio radio(GetParam());
    ASSERT_NO_FATAL_FAILURE(radio.open());
    Screenshot shot = radio.display.steadyScreenshot();
    keepScreenshot(shot, testName());
    EXPECT_EQ(shot.at(5, 5), desktopColour);
    for (auto [x, y] : {std::pair{cornerX, cornerY}, {508, 3}, {3, 312}, {508, 312}})
        EXPECT_EQ(radio.player.pixel(shot, x, y), desktopColour) << x << "," << y;
}

// With a compositor the soft edges blend into the desktop; without one every pixel is either the picture's
// or the desktop's (cut at half alpha). Either way no pixel comes out darker: no fringe.
TEST_P(Transparency, TheBodyShowsItsPictureWithoutFringe) {
    Picture picture = readPng(std::string(TUNDREL_SOURCE_DIR) + "/assets/png/bg.png");
    ASSERT_EQ(picture.width, 512);
    Radio radio(GetParam());
    ASSERT_NO_FATAL_FAILURE(radio.open());
    Screenshot shot = radio.display.steadyScreenshot();
    WindowInfo body = radio.body();
    bool soft = GetParam() == Desktop::openboxPicom;
    int wrong = 0;
    std::string examples;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (underAControl(x, y)) continue;
            std::uint32_t p = picture.at(x, y), shown = shot.at(body.x + x, body.y + y);
            int a = alpha(p);
            if (!soft) a = a >= 128 ? 255 : 0;
            auto expected = [&](int image, int desk) { return (image * a + desk * (255 - a) + 127) / 255; };
            bool close = std::abs(red(shown) - expected(red(p), red(desktopColour))) <= 3 &&
                         std::abs(green(shown) - expected(green(p), green(desktopColour))) <= 3 &&
                         std::abs(blue(shown) - expected(blue(p), blue(desktopColour))) <= 3;
            if (!close && ++wrong <= 5) {
                char line[120];
                std::snprintf(line, sizeof line, " (%d,%d) alpha %d picture %06X shown %06X;", x, y, alpha(p),
                              p & 0xFFFFFFu, shown);
                examples += line;
            }
        }
    EXPECT_EQ(wrong, 0) << examples;
}

INSTANTIATE_TEST_SUITE_P(Desktops, Transparency,
                         ::testing::Values(Desktop::plain, Desktop::openbox, Desktop::openboxPicom),
                         [](const auto& info) { return std::string(desktopName(info.param)); });

// A compositor that starts after the radio gives it soft edges; once it ends, the hard ones come back.
TEST(Transparency, TheEdgesFollowACompositorThatStartsAndEndsLater) {
    Picture picture = readPng(std::string(TUNDREL_SOURCE_DIR) + "/assets/png/bg.png");
    ASSERT_EQ(picture.width, 512);
    // Half-transparent pixels of the picture: cut away without a compositor, blended with one.
    std::vector<std::pair<int, int>> edge;
    for (int y = 0; y < picture.height && edge.size() < 20; ++y)
        for (int x = 0; x < picture.width && edge.size() < 20; ++x) {
            std::uint32_t p = picture.at(x, y);
            if (!underAControl(x, y) && alpha(p) >= 40 && alpha(p) < 110 &&
                std::abs(red(p) - red(desktopColour)) + std::abs(blue(p) - blue(desktopColour)) > 80)
                edge.emplace_back(x, y);
        }
    ASSERT_FALSE(edge.empty());
    Radio radio(Desktop::openbox);
    ASSERT_NO_FATAL_FAILURE(radio.open());
    WindowInfo body = radio.placedBody();
    auto blendedPixels = [&] {
        Screenshot shot = radio.display.screenshot();
        int blended = 0;
        for (auto [x, y] : edge)
            if (shot.at(body.x + x, body.y + y) != desktopColour) ++blended;
        return blended;
    };
    EXPECT_EQ(blendedPixels(), 0) << "edges without a compositor";
    ASSERT_TRUE(radio.display.startCompositor());
    EXPECT_TRUE(waitUntil([&] { return blendedPixels() == static_cast<int>(edge.size()); }, 10s))
        << blendedPixels() << " of " << edge.size() << " edge pixels blended";
    ASSERT_TRUE(radio.display.stopCompositor());
    EXPECT_TRUE(waitUntil([&] { return blendedPixels() == 0; }, 10s)) << blendedPixels() << " still blended";
}

// The desktop had no tray when the radio started; its icon docks in the tray that comes later.
TEST(TrayIcon, DocksInATrayThatStartsLater) {
    Radio radio(Desktop::openbox);
    ASSERT_NO_FATAL_FAILURE(radio.open());
    std::optional<unsigned long> icon = radio.display.trayUntilDocked(10s);
    EXPECT_TRUE(icon.has_value()) << "no dock request; log:\n" << radio.player.log();
}

// ---- ending -------------------------------------------------------------------------------------

TEST(PowerButton, EndsWithCodeZeroAndSavesTheWindowPosition) {
    Radio radio;
    ASSERT_NO_FATAL_FAILURE(radio.open());
    radio.display.steadyScreenshot(); // the window manager done placing
    radio.player.drag(bodyPointX, bodyPointY, bodyPointX + 40, bodyPointY + 30, Player::Carries::window);
    WindowInfo moved = radio.controls();
    ASSERT_EQ(moved.x, centredX + 40);

    radio.player.click(powerX, powerY);

    EXPECT_EQ(radio.player.waitForExit(10s), 0) << radio.player.log();
    std::string expected = newSettingsFile();
    // The one station of the list with the default's name is selected, and its URL is the one kept.
    expected = replaced(expected, "http://stream.radioparadise.com/mp3-128", "http://127.0.0.1:9/mp3-128");
    expected = replaced(expected, "WX=0\r\n", "WX=" + std::to_string(moved.x) + "\r\n");
    expected = replaced(expected, "WY=0\r\n", "WY=" + std::to_string(moved.y) + "\r\n");
    EXPECT_EQ(readFile(radio.home / "user_radio.pzt"), expected);
}

// A whole session: the last station is selected at start, play is pressed, it sounds, power ends it.
TEST(Session, PlaysTheLastStationUntilPowerOff) {
    TempFolder capture{"e2e-capture"};
    PlayerOptions options;
    options.audioOut = "file:" + (capture / "out.pcm");
    Radio radio(Desktop::plain, options);
    // 20 s of a 1 kHz tone at half scale: RMS -9.5 dBFS, -12 dBFS at volume 0.75.
    runCommand({"sox", "-n", "-r", "44100", "-c", "2", radio.stations.www / "tone.mp3", "synth", "20", "sine",
                "1000", "vol", "0.5"});
    ASSERT_TRUE(fileExists(radio.stations.www / "tone.mp3")) << "sox could not make the tone";
    ASSERT_TRUE(radio.stations.start());
    radio.stations.setStationList({"(Test) Tone," + radio.stations.url("tone.mp3")});
    writeFile(radio.home / "user_radio.pzt", settingsWith("LAST=(Test) Tone,\r\nVOL=0.75\r\nLNG=US\r\n"));
    ASSERT_NO_FATAL_FAILURE(radio.open());

    radio.player.click(playX, playY);
    bool heard = waitUntil(
        [&] {
            auto samples = readCapture(capture / "out.pcm");
            return captureSeconds(samples) > 3 && rmsDbfs(samples, captureSeconds(samples) - 1, 1e9) > -30;
        },
        20s);
    radio.player.click(powerX, powerY);
    EXPECT_EQ(radio.player.waitForExit(10s), 0) << radio.player.log();
    ASSERT_TRUE(heard) << "no sound in the capture; log:\n" << radio.player.log();

    auto samples = readCapture(capture / "out.pcm");
    double end = captureSeconds(samples);
    EXPECT_NEAR(rmsDbfs(samples, end - 2.5, end - 1), -12.0, 1.5);
    EXPECT_NE(
        readFile(radio.home / "user_radio.pzt").find("LAST=(Test) Tone," + radio.stations.url("tone.mp3")),
        std::string::npos);
}

TEST(Offline, ShowsTheErrorBoxAndWritesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "a network namespace needs root";
    PlayerOptions offline;
    offline.offline = true;
    Radio radio(Desktop::openbox, offline);
    ASSERT_TRUE(radio.display.ready());
    writeFile(radio.home / "last.bak", "left over");
    ASSERT_TRUE(radio.player.start());

    std::vector<unsigned long> boxes;
    ASSERT_TRUE(waitUntil([&] { return !(boxes = radio.display.findWindows("Erreur")).empty(); }, 15s))
        << radio.player.log();
    keepScreenshot(radio.display.steadyScreenshot(), testName());
    EXPECT_TRUE(radio.display.findWindows("Alpha Window Test").empty());

    radio.display.xdotool({"windowactivate", "--sync", std::to_string(boxes.front())});
    radio.display.pressKey("Return");

    EXPECT_EQ(radio.player.waitForExit(10s), 0) << radio.player.log();
    EXPECT_EQ(filesIn(radio.home.path), std::vector<std::string>{"last.bak"});
}

TEST(NoEngine, EndsAtOnceWithoutWindowOrFiles) {
    TempFolder programFolder{"e2e-program"};
    PlayerOptions options;
    options.binary = copyPlayerTo(programFolder, false);
    options.env = {"LD_LIBRARY_PATH="};
    Radio radio(Desktop::plain, options);
    ASSERT_TRUE(radio.display.ready());
    writeFile(radio.home / "TUNDREL.old", "left over");
    writeFile(radio.home / "last.bak", "left over");
    bool windowSeen = false;
    ASSERT_TRUE(radio.player.start());

    EXPECT_TRUE(waitUntil(
        [&] {
            windowSeen = windowSeen || !radio.display.findWindows("Alpha Window Test").empty();
            return !radio.player.running();
        },
        10s));
    EXPECT_EQ(radio.player.waitForExit(1s), 0) << radio.player.log();
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(filesIn(radio.home.path), (std::vector<std::string>{"TUNDREL.old", "last.bak"}));
    EXPECT_EQ(filesIn(programFolder.path), std::vector<std::string>{"TUNDRELlite"});
}

// ---- folders ------------------------------------------------------------------------------------

TEST(Folders, FilesLiveInTheCurrentFolderNotBesideTheProgram) {
    TempFolder programFolder{"e2e-program"};
    PlayerOptions options;
    options.binary = copyPlayerTo(programFolder, true);
    Radio radio(Desktop::plain, options);
    const std::string programSettings = settingsWith("VOL=0.5\r\nLNG=US\r\n");
    for (const std::string& folder : {programFolder.path, radio.home.path}) {
        writeFile(folder + "/TUNDREL.old", "left over");
        writeFile(folder + "/last.bak", "left over");
    }
    writeFile(programFolder / "user_radio.pzt", programSettings);
    ASSERT_NO_FATAL_FAILURE(radio.open());
    waitUntil([&] { return filesIn(radio.home.path) == std::vector<std::string>{"user_radio.pzt"}; }, 5s);

    // Start-up cleaned the current folder and created the settings there.
    EXPECT_EQ(filesIn(radio.home.path), std::vector<std::string>{"user_radio.pzt"});
    EXPECT_EQ(readFile(radio.home / "user_radio.pzt"), newSettingsFile());
    // The default volume, 0.75, not the program folder's 0.5: no knob on the track.
    Screenshot shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            return spanOf(radio.player, shot = radio.display.screenshot(), volumeTrack, isGroove).count > 500;
        },
        5s));
    EXPECT_EQ(spanOf(radio.player, shot, volumeTrack, isKnobSilver).count, 0);

    radio.player.click(powerX, powerY);
    EXPECT_EQ(radio.player.waitForExit(10s), 0);
    EXPECT_NE(readFile(radio.home / "user_radio.pzt").find("WX=" + std::to_string(centredX) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(filesIn(programFolder.path), (std::vector<std::string>{"TUNDREL.old", "TUNDRELlite", "last.bak",
                                                                     "libfmodex.so", "user_radio.pzt"}));
    EXPECT_EQ(readFile(programFolder / "user_radio.pzt"), programSettings);
}

// ---- what the settings change on screen ---------------------------------------------------------

struct KnobCase {
    const char* volume;
    int expectedKnobX; // on the track; -1: none visible
};

void PrintTo(const KnobCase& c, std::ostream* out) {
    *out << "VOL=" << c.volume;
}

class VolumeKnob : public ::testing::TestWithParam<KnobCase> {};

TEST_P(VolumeKnob, IsDrawnWhereTheSavedVolumePutsIt) {
    Radio radio;
    writeFile(radio.home / "user_radio.pzt", settingsWith(std::string("VOL=") + GetParam().volume + "\r\n"));
    ASSERT_NO_FATAL_FAILURE(radio.open());
    Span knob;
    Screenshot shot;
    ASSERT_TRUE(waitUntil(
        [&] {
            return spanOf(radio.player, shot = radio.display.screenshot(), volumeTrack, isGroove).count > 500;
        },
        5s));
    knob = spanOf(radio.player, shot, volumeTrack, isKnobSilver);
    keepScreenshot(shot, testName());
    if (GetParam().expectedKnobX < 0) {
        EXPECT_EQ(knob.count, 0) << "silver at x " << knob.left << " to " << knob.right;
        return;
    }
    // The knob is 16 pixels wide, drawn from x - 5.
    EXPECT_GT(knob.count, 30);
    EXPECT_GE(knob.left, GetParam().expectedKnobX - 5);
    EXPECT_LE(knob.right, GetParam().expectedKnobX + 10);
    EXPECT_NEAR((knob.left + knob.right) / 2.0, GetParam().expectedKnobX + 2.5, 3);
}

INSTANTIATE_TEST_SUITE_P(Volumes, VolumeKnob,
                         ::testing::Values(KnobCase{"0.5", 200}, KnobCase{"0.25", 100}, KnobCase{"0.75", -1}),
                         [](const auto& info) {
                             std::string name = std::string("VOL_") + info.param.volume;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

struct TopCase {
    const char* plan;
    bool radioStaysVisible;
};

void PrintTo(const TopCase& c, std::ostream* out) {
    *out << "PLAN=" << c.plan;
}

class AlwaysOnTop : public ::testing::TestWithParam<TopCase> {};

// Another window opened over the radio: with PLAN on, the radio still shows; off, it is covered.
TEST_P(AlwaysOnTop, KeepsTheWholeRadioAboveOtherWindows) {
    Radio radio(Desktop::openbox);
    writeFile(radio.home / "user_radio.pzt", settingsWith(std::string("PLAN=") + GetParam().plan + "\r\n"));
    ASSERT_NO_FATAL_FAILURE(radio.open());
    Screenshot alone = radio.display.steadyScreenshot();
    WindowInfo body = radio.body();
    // The left grille and the power button: nothing there changes by itself.
    const Area covered{20, 40, 110, 240};

    Process other =
        startProcess({"xmessage", "-geometry",
                      std::to_string(covered.width) + "x" + std::to_string(covered.height) + "+" +
                          std::to_string(body.x + covered.x) + "+" + std::to_string(body.y + covered.y),
                      "a window over the radio"},
                     radio.display.environment());
    bool shown = waitUntil(
        [&] {
            auto found = radio.display.findWindows("xmessage");
            auto info = found.empty() ? std::nullopt : radio.display.window(found.front());
            return info && info->viewable;
        },
        10s);
    Screenshot withOther = radio.display.steadyScreenshot();
    keepScreenshot(withOther, testName());
    stopProcess(other);
    ASSERT_TRUE(shown) << "xmessage did not open";

    int changed = 0;
    Span where;
    body = radio.body();
    for (int y = covered.y + 10; y < covered.y + covered.height - 10; ++y)
        for (int x = covered.x + 10; x < covered.x + covered.width - 10; ++x)
            if (alone.at(body.x + x, body.y + y) != withOther.at(body.x + x, body.y + y)) {
                ++changed;
                where.left = std::min(where.left, x), where.right = std::max(where.right, x);
                where.top = std::min(where.top, y), where.bottom = std::max(where.bottom, y);
            }
    if (GetParam().radioStaysVisible) {
        EXPECT_EQ(changed, 0) << "changed between x " << where.left << ".." << where.right << ", y "
                              << where.top << ".." << where.bottom;
        if (changed) keepScreenshot(alone, testName() + "_alone");
        for (auto id : {radio.body().id, radio.controls().id}) {
            auto states = radio.display.windowStates(id);
            EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end()) << id;
        }
    } else {
        EXPECT_GT(changed, 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(Plan, AlwaysOnTop, ::testing::Values(TopCase{"1", true}, TopCase{"0", false}),
                         [](const auto& info) { return std::string("PLAN_") + info.param.plan; });

// ---- the radio keeps its pixels while the program waits -------------------------------------------

namespace {

constexpr Area playFace{168, 236, 38, 23};
constexpr int pickerX = 170 + 80, pickerY = 272 + 11;

Picture assetPicture(const std::string& name) {
    return readPng(std::string(TUNDREL_SOURCE_DIR) + "/assets/png/" + name + ".png");
}

// Pixels of an area whose colour differs clearly from an opaque picture's.
int differingFrom(const WindowInfo& body, const Screenshot& shot, Area area, const Picture& picture) {
    int count = 0;
    for (int y = 0; y < area.height && y < picture.height; ++y)
        for (int x = 0; x < area.width && x < picture.width; ++x) {
            std::uint32_t p = picture.at(x, y), s = shot.at(body.x + area.x + x, body.y + area.y + y);
            count += std::abs(red(p) - red(s)) > 24 || std::abs(green(p) - green(s)) > 24 ||
                     std::abs(blue(p) - blue(s)) > 24;
        }
    return count;
}

// Which face the play/stop control shows: "PLAY", "STOP" or "?".
std::string faceShown(const WindowInfo& body, const Screenshot& shot) {
    static const Picture play = assetPicture("play"), stop = assetPicture("stop");
    int p = differingFrom(body, shot, playFace, play), s = differingFrom(body, shot, playFace, stop);
    if (p <= 5 && p < s) return "PLAY";
    if (s <= 5 && s < p) return "STOP";
    return "?";
}

// Pixels of an area that differ between two screenshots.
int changedPixels(const WindowInfo& body, const Screenshot& a, const Screenshot& b, Area area) {
    int count = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            count += a.at(body.x + x, body.y + y) != b.at(body.x + x, body.y + y);
    return count;
}

// A station that takes the connection and never answers: an open waits for the engine's time limit.
struct StalledStation {
    StalledStation() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(listener, 16) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
    }
    ~StalledStation() { ::close(listener); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/stalled.mp3"; }
    int listener = -1;
    int port = 0;
};

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A radio whose one station stalls, picked with the keys as a user would: returns when the pick's
// Return key has been sent.
struct StalledPick {
    StalledPick() { radio.stations.setStationList({"(Test) Stalled Station," + stalled.url()}); }

    void openAndPick() {
        ASSERT_NE(stalled.port, 0);
        ASSERT_NO_FATAL_FAILURE(radio.open());
        ASSERT_TRUE(waitUntil([&] { return face() == "PLAY"; }, 5s)) << "no PLAY face at start";
        radio.player.click(pickerX, pickerY);
        ASSERT_TRUE(radio.display.waitForPopup()) << "the picker's list did not open";
        radio.display.pressKey("Home");
        radio.display.pressKey("Down");
        radio.display.pressKey("Return");
        pickedAt = Clock::now();
    }

    std::string face() const { return faceShown(radio.body(), radio.display.screenshot()); }

    StalledStation stalled;
    Radio radio;
    Clock::time_point pickedAt;
};

} // namespace

TEST(StalledOpen, ThePickShowsStopAtOnceThePixelsComeBackWhenUncoveredAndPlayFollowsTheFailure) {
    StalledPick test;
    ASSERT_NO_FATAL_FAILURE(test.openAndPick());
    Radio& radio = test.radio;
    ASSERT_TRUE(waitUntil([&] { return test.face() == "STOP"; }, 2s)) << "no STOP face during the open";
    double stopAfter = secondsSince(test.pickedAt);
    ::testing::Test::RecordProperty("stop_face_ms", std::to_string(static_cast<int>(stopAfter * 1000)));
    EXPECT_LT(stopAfter, 0.25) << "the STOP face came " << stopAfter << " s after the pick";

    // Nothing on the radio changes while the open waits: cover it, uncover it, and it is back.
    WindowInfo body = radio.body();
    Screenshot before = radio.display.screenshot();
    const Area covered{100, 60, 320, 200};
    Process cover =
        startProcess({"xmessage", "-geometry",
                      std::to_string(covered.width) + "x" + std::to_string(covered.height) + "+" +
                          std::to_string(body.x + covered.x) + "+" + std::to_string(body.y + covered.y),
                      "over the radio"},
                     radio.display.environment());
    bool shown = waitUntil(
        [&] {
            auto found = radio.display.findWindows("xmessage");
            auto info = found.empty() ? std::nullopt : radio.display.window(found.front());
            return info && info->viewable;
        },
        5s);
    Screenshot coveredShot = radio.display.steadyScreenshot();
    stopProcess(cover);
    ASSERT_TRUE(shown) << "xmessage did not open";
    EXPECT_GT(changedPixels(body, before, coveredShot, covered), 10000) << "the radio was not covered";
    Screenshot after;
    bool back = waitUntil(
        [&] { return changedPixels(body, before, after = radio.display.screenshot(), covered) == 0; }, 3s);
    keepScreenshot(coveredShot, testName() + "_covered");
    keepScreenshot(after, testName() + "_uncovered");
    EXPECT_TRUE(back) << changedPixels(body, before, after, covered) << " pixels still differ";
    EXPECT_EQ(faceShown(body, after), "STOP");
    EXPECT_LT(secondsSince(test.pickedAt), 8.0) << "the open ended before the radio was uncovered";

    // The engine gives up after 10 s; then the failure puts the PLAY face back.
    ASSERT_TRUE(waitUntil([&] { return test.face() == "PLAY"; }, 15s)) << radio.player.log();
    EXPECT_GT(secondsSince(test.pickedAt), 8.0) << "the open did not wait";
    EXPECT_TRUE(radio.player.running());
}

TEST(StalledOpen, InputWaitsUntilTheOpenHasEnded) {
    StalledPick test;
    ASSERT_NO_FATAL_FAILURE(test.openAndPick());
    Radio& radio = test.radio;
    ASSERT_TRUE(waitUntil([&] { return test.face() == "STOP"; }, 2s)) << "no STOP face during the open";

    // The power button, pressed during the open, ends the radio once the open has failed.
    radio.player.click(powerX, powerY);
    pauseFor(3s); // proves that the press is not taken during the open
    EXPECT_TRUE(radio.player.running()) << "the press was taken during the open";
    EXPECT_EQ(test.face(), "STOP");
    EXPECT_EQ(radio.player.waitForExit(15s), 0) << radio.player.log();
    EXPECT_GT(secondsSince(test.pickedAt), 8.0);
    EXPECT_NE(readFile(radio.home / "user_radio.pzt").find("LAST=(Test) Stalled Station,"),
              std::string::npos);
}

// The station list answers 5 s late: meanwhile the radio shows painted, with its glass empty; the banner
// comes once the list is in.
TEST(StartUp, ASlowStationListLeavesThePaintedRadioOnScreenAndTheBannerFollowsIt) {
    CannedHttpServer server;
    server.answer("/lastlite.pzt", HttpAnswer{200, tests::projectVersion});
    server.answer(
        "/radiolist07.pzt",
        HttpAnswer{.status = 200, .body = "(Jazz) Late Jazz,http://127.0.0.1:9/jazz\r\n", .delayMs = 5000});
    ASSERT_TRUE(server.start(0));
    Radio radio(Desktop::plain, {.env = {"TUNDREL_SERVER_URL=" + server.url("/")}});
    ASSERT_TRUE(radio.display.ready());
    ASSERT_TRUE(radio.player.start());
    ASSERT_TRUE(radio.player.waitForBody()) << radio.player.log();
    ASSERT_TRUE(waitUntil([&] { return server.requests() >= 2; }, 5s)) << "the list was not asked for";
    auto askedAt = Clock::now();

    static const Picture glass = assetPicture("ecran"), play = assetPicture("play");
    Screenshot shot;
    bool painted = waitUntil(
        [&] {
            shot = radio.display.screenshot();
            WindowInfo b = radio.body();
            return shot.at(b.x + bodyPointX, b.y + bodyPointY) != desktopColour &&
                   spanOf(radio.player, shot, volumeTrack, isGroove).count > 500 &&
                   differingFrom(b, shot, playFace, play) == 0 &&
                   differingFrom(b, shot, screenArea, glass) == 0;
        },
        3s);
    double paintedAfter = secondsSince(askedAt);
    keepScreenshot(shot, testName() + "_waiting");
    EXPECT_TRUE(painted) << "the radio was not painted while the list was awaited";
    EXPECT_LT(paintedAfter, 4.0);
    // Until the answer the glass stays empty.
    while (secondsSince(askedAt) < 4.5) {
        shot = radio.display.screenshot();
        ASSERT_EQ(spanOf(radio.player, shot, screenArea, isScreenInk).count, 0)
            << "text on the screen " << secondsSince(askedAt) << " s after the list was asked for";
        pauseFor(100ms); // samples until the answer: proves that the glass stays empty
    }
    ASSERT_TRUE(waitUntil(
        [&] { return spanOf(radio.player, radio.display.screenshot(), screenArea, isScreenInk).count > 50; },
        5s))
        << "no banner after the list";
    EXPECT_GT(secondsSince(askedAt), 4.9) << "the banner came before the list";
}

// ---- double clicks ------------------------------------------------------------------------------

// Clicks as a hand makes them, well within the double-click time; the button stays down after the
// second press. The pauses are the hand's pace, part of the input, not waits.
void doubleClickAndHold(const VirtualDisplay& display) {
    display.pressButton();
    pauseFor(80ms);
    display.releaseButton();
    pauseFor(80ms);
    display.pressButton();
}

// The second press of a double click is a button-down of the control it falls on, never a press that
// carries the radio: on the play control it stops what the first started; held and dragged on the
// body, it moves nothing.
TEST(DoubleClick, OnPlayStartsAndStopsAgainOnTheBodyCarriesNothing) {
    Radio radio(Desktop::openbox);
    runCommand({"sox", "-n", "-r", "44100", "-c", "2", radio.stations.www / "tone.mp3", "synth", "20", "sine",
                "1000", "vol", "0.5"});
    ASSERT_TRUE(fileExists(radio.stations.www / "tone.mp3")) << "sox could not make the tone";
    CannedHttpServer station;
    station.answer("/tone.mp3", HttpAnswer{200, readFile(radio.stations.www / "tone.mp3")});
    ASSERT_TRUE(station.start(0));
    radio.stations.setStationList({"(Test) Tone," + station.url("/tone.mp3")});
    writeFile(radio.home / "user_radio.pzt", settingsWith("LAST=(Test) Tone,\r\nVOL=0.5\r\nLNG=US\r\n"));
    ASSERT_NO_FATAL_FAILURE(radio.open());
    radio.display.steadyScreenshot(); // the window manager done placing
    WindowInfo before = radio.body();

    radio.display.moveMouse(before.x + bodyPointX, before.y + bodyPointY);
    doubleClickAndHold(radio.display);
    pauseFor(200ms); // time for a wrongly begun move to take hold: proves that none does
    for (int i = 1; i <= 10; ++i)
        radio.display.moveMouse(before.x + bodyPointX + 6 * i, before.y + bodyPointY + 4 * i);
    radio.display.releaseButton();
    pauseFor(300ms); // proves that the windows do not move
    EXPECT_EQ(radio.body().x, before.x);
    EXPECT_EQ(radio.body().y, before.y);
    EXPECT_EQ(radio.controls().x, before.x);
    pauseFor(600ms); // past the double-click time: the next click is a first one (the input's pace)

    radio.display.moveMouse(before.x + playX, before.y + playY);
    doubleClickAndHold(radio.display);
    radio.display.releaseButton();
    EXPECT_TRUE(waitUntil([&] { return station.requests() > 0; }, 5s)) << "the first press played nothing";
    // The second button-down follows once the open has ended: stopped again, and it stays so.
    pauseFor(2s); // long past the open: proves that no press is left to act
    EXPECT_EQ(faceShown(radio.body(), radio.display.screenshot()), "PLAY");
    pauseFor(1s); // proves that it stays stopped
    EXPECT_EQ(faceShown(radio.body(), radio.display.screenshot()), "PLAY");
    EXPECT_EQ(radio.body().x, before.x);
    EXPECT_EQ(radio.body().y, before.y);
    EXPECT_TRUE(radio.player.running());
}

// ---- without a display ----------------------------------------------------------------------------

struct NoDisplayCase {
    const char* name;
    std::vector<std::string> env; // laid over the test display's
};

void PrintTo(const NoDisplayCase& c, std::ostream* out) {
    *out << c.name;
}

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// One line on stderr and a failure exit, not a silent success nor an abort.
TEST_P(NoDisplay, SaysSoOnOneLineAndFails) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    TempFolder home{"e2e-home"};
    PlayerOptions options;
    options.env = GetParam().env;
    Player player(display, home.path, options);
    ASSERT_TRUE(player.start());
    std::optional<int> code = player.waitForExit(10s);
    std::string log = player.log();
    ASSERT_TRUE(code) << "still running";
    EXPECT_EQ(*code, 1) << log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.rfind("TUNDRELlite: ", 0), 0u) << log;
    EXPECT_NE(log.find("display"), std::string::npos) << log;
    EXPECT_TRUE(display.findWindows("Alpha Window Test").empty());
    EXPECT_TRUE(filesIn(home.path).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay,
                         ::testing::Values(NoDisplayCase{"unset", {"DISPLAY", "QT_QPA_PLATFORM"}},
                                           NoDisplayCase{"refused", {"DISPLAY=:999", "QT_QPA_PLATFORM"}},
                                           NoDisplayCase{"no_platform_plugin",
                                                         {"QT_QPA_PLATFORM=nosuchplatform"}}),
                         [](const auto& info) { return std::string(info.param.name); });
