// The desktop's media controls and the real sound server: the player on a virtual display, with a session
// bus and a PulseAudio server of the test's own (a null sink whose monitor is recorded with parec),
// driven by playerctl as media keys and shells drive it. The screen, the picker, the knob and the level
// at the sink must follow each request, and status changes must be signalled.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "harness.h"

using namespace e2e;

namespace {

// The skin's places, in the body window's pixels.
struct Area {
    int x, y, width, height;
};
constexpr Area screenArea{134, 99, 250, 78};
constexpr Area pickerArea{172, 274, 150, 18};
constexpr int trackX = 132, trackY = 211 + 7;

const std::string tonesUrl = "http://127.0.0.1:8420/demo.mp3";

const double toneDbfs = 20.0 * std::log10(toneAmplitude / std::sqrt(2.0));
constexpr double audible = -40.0, silent = -70.0;

// A session bus of the test's own.
struct SessionBus {
    SessionBus() {
        process = startProcess({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                               {}, "", folder / "bus.log");
        waitUntil([&] { return readFile(folder / "bus.log").find("unix:") != std::string::npos; }, 10s);
        std::string log = readFile(folder / "bus.log");
        size_t at = log.find("unix:");
        if (at != std::string::npos) address = log.substr(at, log.find('\n', at) - at);
    }
    ~SessionBus() { stopProcess(process); }
    std::string env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address; }

    TempFolder folder{"e2e-bus"};
    Process process;
    std::string address;
};

// PulseAudio as a user's daemon with one null sink, in a runtime folder of its own; its sink's monitor
// recorded from the start. Root may run it too (it warns).
struct SoundServer {
    explicit SoundServer(const SessionBus& bus) {
        ::mkdir((folder / "run").c_str(), 0700);
        ::mkdir((folder / "home").c_str(), 0700);
        writeFile(folder / "server.pa",
                  "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket() +
                      "\nload-module module-null-sink sink_name=tundrel rate=44100 "
                      "channels=2\nset-default-sink tundrel\n");
        std::vector<std::string> env = {"HOME=" + folder / "home", "XDG_RUNTIME_DIR=" + folder / "run",
                                        "PULSE_RUNTIME_PATH=" + folder / "run", bus.env(), "DISPLAY="};
        daemon = startProcess({"pulseaudio", "--daemonize=no", "-n", "-F", folder / "server.pa",
                               "--exit-idle-time=-1", "--disallow-exit", "--log-target=stderr"},
                              env, "", folder / "pulse.log");
        ready = waitUntil([&] { return hasEnded(daemon) || fileExists(socket()); }, 15s) && !hasEnded(daemon);
        if (!ready) return;
        recorder =
            startProcess({"parec", "--server=unix:" + socket(), "-d", "tundrel.monitor", "--format=s16le",
                          "--rate=44100", "--channels=2", "--latency-msec=50", capture()},
                         env, "", folder / "parec.log");
        ready = waitUntil([&] { return captureSeconds(readCapture(capture())) > 0.2; }, 10s);
    }
    ~SoundServer() {
        stopProcess(recorder);
        stopProcess(daemon);
    }
    std::string socket() const { return folder / "run/native"; }
    std::string capture() const { return folder / "sink.pcm"; }
    std::string clientEnv() const { return "PULSE_SERVER=unix:" + socket(); }

    double lastSecondLevel() const {
        auto samples = readCapture(capture());
        double end = captureSeconds(samples);
        return rmsDbfs(samples, end - 1.0, end);
    }
    // The last second's level once it is within 1 dB of `expected`, or the last reading after 5 s.
    double levelOnceNear(double expected) const {
        double level = lastSecondLevel();
        waitUntil(
            [&] {
                level = lastSecondLevel();
                return std::abs(level - expected) < 1.0;
            },
            5s);
        return level;
    }

    TempFolder folder{"e2e-pulse"};
    Process daemon, recorder;
    bool ready = false;
};

using Pixels = std::vector<std::uint32_t>;

Pixels areaOf(const Screenshot& shot, const WindowInfo& body, Area a) {
    Pixels p;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            p.push_back(shot.at(body.x + a.x + x, body.y + a.y + y));
    return p;
}

int differingPixels(const Pixels& a, const Pixels& b) {
    int count = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        count += std::abs(red(a[i]) - red(b[i])) > 40 || std::abs(green(a[i]) - green(b[i])) > 40 ||
                 std::abs(blue(a[i]) - blue(b[i])) > 40;
    return count;
}

// The knob's x on the track (where the player draws it, x - 5 .. x + 10): the middle of its silver.
int knobPosition(const Screenshot& shot, const WindowInfo& body) {
    std::vector<int> silver;
    for (int x = 0; x < 250; ++x) {
        std::uint32_t p = shot.at(body.x + trackX + x, body.y + trackY);
        int high = std::max({red(p), green(p), blue(p)}), low = std::min({red(p), green(p), blue(p)});
        if (low >= 110 && high - low <= 40) silver.push_back(x);
    }
    if (silver.empty()) return -1000;
    return (silver.front() + silver.back()) / 2 - 3;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

TEST(MediaControls, PlayerctlDrivesTheRadioAndTheSinkFollows) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty()) << readFile(bus.folder / "bus.log");
    SoundServer sound(bus);
    ASSERT_TRUE(sound.ready) << readFile(sound.folder / "pulse.log") << readFile(sound.folder / "parec.log");

    StationServer stations;
    ASSERT_TRUE(stations.start());
    stations.setFile("tone.wav", toneWav(60));
    // Sorted: the test tone, then the demo station with announced titles.
    stations.setStationList(
        {"(Demo) Tundrel Tones," + tonesUrl, "(Demo) Tundrel Test Tone," + stations.url("tone.wav")});
    TempFolder home{"e2e-mpris"};
    writeFile(home / "user_radio.pzt",
              settingsWith({"LAST=(Demo) Tundrel Test Tone," + stations.url("tone.wav"), "VOL=0.25"}));
    PlayerOptions options;
    options.audioOut = ""; // the desktop's sound server
    options.env = {bus.env(), sound.clientEnv()};
    Player player(display, home.path, options);
    ASSERT_TRUE(player.start());
    auto body = player.waitForBody();
    ASSERT_TRUE(body) << player.log();

    auto ctl = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"playerctl", "-p", "tundrel"};
        argv.insert(argv.end(), args.begin(), args.end());
        return trimmed(runCommand(argv, {bus.env()}));
    };
    ASSERT_TRUE(waitUntil([&] { return ctl({"status"}) == "Stopped"; }, 10s)) << "no player on the bus";
    EXPECT_EQ(ctl({"metadata", "xesam:title"}), "Tundrel Test Tone");
    EXPECT_EQ(ctl({"metadata", "mpris:trackid"}), "'/org/mpris/MediaPlayer2/TrackList/NoTrack'");
    EXPECT_EQ(ctl({"volume"}), "0.250000");
    // What follows is watched as a shell does: through the signals.
    TempFolder watch{"e2e-follow"};
    Process follow = startProcess({"playerctl", "-p", "tundrel", "--follow", "status"}, {bus.env()}, "",
                                  watch / "status.log");
    ASSERT_TRUE(
        waitUntil([&] { return readFile(watch / "status.log").find("Stopped") != std::string::npos; }, 5s));

    auto shot = [&] {
        Screenshot s = display.screenshot();
        if (const char* folder = std::getenv("TUNDREL_E2E_SHOTS"); folder && *folder)
            s.savePng(std::string(folder) + "/media-controls-last.png");
        return s;
    };
    // The banner first, then the welcome text at timer 1's first tick.
    Pixels banner = areaOf(shot(), *body, screenArea);
    waitUntil([&] { return differingPixels(areaOf(shot(), *body, screenArea), banner) > 100; }, 4s);
    Pixels welcome = areaOf(shot(), *body, screenArea);
    Pixels firstPick = areaOf(shot(), *body, pickerArea);
    EXPECT_NEAR(knobPosition(shot(), *body), 100, 2);
    EXPECT_LT(sound.lastSecondLevel(), silent) << "sound before play";

    // Play: the stream reaches the sink at the knob's volume. (The tone announces nothing, so the screen
    // keeps its text; the next station's titles show below.)
    ctl({"play-pause"});
    ASSERT_TRUE(waitUntil([&] { return sound.lastSecondLevel() > audible; }, 10s)) << player.log();
    EXPECT_NEAR(sound.levelOnceNear(toneDbfs + 20 * std::log10(0.25)), toneDbfs + 20 * std::log10(0.25), 1.0);
    EXPECT_EQ(ctl({"status"}), "Playing");

    // The knob: the desktop's volume follows it, and the sink gets 20 log10 of the ratio.
    double quarter = sound.lastSecondLevel();
    player.click(trackX + 160, trackY); // 0.4
    EXPECT_NEAR(sound.levelOnceNear(quarter + 20 * std::log10(0.4 / 0.25)) - quarter,
                20 * std::log10(0.4 / 0.25), 1.0);
    EXPECT_TRUE(waitUntil([&] { return ctl({"volume"}) == "0.400000"; }, 3s)) << ctl({"volume"});

    // The desktop's volume: the knob goes where the volume puts it (x = volume x 400).
    ctl({"volume", "0.5"});
    EXPECT_NEAR(sound.levelOnceNear(quarter + 20 * std::log10(0.5 / 0.25)) - quarter,
                20 * std::log10(0.5 / 0.25), 1.0);
    EXPECT_TRUE(waitUntil([&] { return std::abs(knobPosition(shot(), *body) - 200) <= 2; }, 3s))
        << knobPosition(shot(), *body);

    // Next: the neighbouring station, as a pick: the picker shows it and its titles come to the desktop.
    EXPECT_EQ(ctl({"metadata", "xesam:album"}), "Tundrel Test Tone");
    ctl({"next"});
    EXPECT_TRUE(
        waitUntil([&] { return differingPixels(areaOf(shot(), *body, pickerArea), firstPick) > 20; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return ctl({"metadata", "xesam:album"}) == "Tundrel Tones"; }, 10s));
    EXPECT_TRUE(waitUntil(
        [&] {
            return !ctl({"metadata", "xesam:artist"}).empty();
        },
        10s))
        << "no artist announced: " << ctl({"metadata"});
    EXPECT_FALSE(ctl({"metadata", "xesam:title"}).empty());
    EXPECT_TRUE(waitUntil([&] { return sound.lastSecondLevel() > audible; }, 10s));
    EXPECT_EQ(ctl({"status"}), "Playing");
    EXPECT_TRUE(
        waitUntil([&] { return differingPixels(areaOf(shot(), *body, screenArea), welcome) > 100; }, 5s))
        << "the screen does not name what plays";
    // The last station: no further neighbour.
    ctl({"next"});
    pauseFor(1s); // proves that it does not move on
    EXPECT_EQ(ctl({"metadata", "xesam:album"}), "Tundrel Tones");

    // Stop: silence at the sink, the welcome text again.
    ctl({"stop"});
    EXPECT_TRUE(waitUntil([&] { return ctl({"status"}) == "Stopped"; }, 5s));
    EXPECT_TRUE(
        waitUntil([&] { return differingPixels(areaOf(shot(), *body, screenArea), welcome) < 60; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return sound.lastSecondLevel() < silent; }, 5s)) << sound.lastSecondLevel();

    // Each change of status was signalled, in order.
    EXPECT_TRUE(
        waitUntil([&] { return readFile(watch / "status.log") == "Stopped\nPlaying\nStopped\n"; }, 3s))
        << readFile(watch / "status.log");
    stopProcess(follow);

    player.click(97, 274);
    EXPECT_EQ(player.waitForExit(10s), 0);
    std::string saved = readFile(home / "user_radio.pzt");
    EXPECT_NE(saved.find("\r\nLAST=(Demo) Tundrel Tones," + tonesUrl + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\nVOL=0.5\r\n"), std::string::npos) << saved;
}

TEST(MediaControls, WithoutAReachableBusTheRadioRunsAsBefore) {
    VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    StationServer stations;
    ASSERT_TRUE(stations.start());
    TempFolder home{"e2e-nobus"};
    PlayerOptions options;
    options.env = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + home / "no-bus"};
    Player player(display, home.path, options);
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(player.waitForBody()) << player.log();
    player.click(97, 274);
    EXPECT_EQ(player.waitForExit(10s), 0);
}
