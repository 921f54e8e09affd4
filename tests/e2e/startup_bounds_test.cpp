// Start-up against a hostile station-list server: a version file or station list that drips one byte
// a second, or never ends. The real player on a virtual display, the server on a free port named
// through TUNDREL_SERVER_URL. The window must appear, start-up must end (the power button then ends
// the program), and memory must stay bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "harness.h"
#include "tests/canned_http_server.h"
#include "tests/project_version.h"

using namespace e2e;

namespace {

constexpr int powerX = 75 + 22, powerY = 252 + 22;
const std::string stationList = "(Demo) Nowhere,http://127.0.0.1:1/nowhere\r\n";

// VmHWM of a process in KiB: the most memory it ever held.
long peakKib(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class StartupBounds : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display.ready());
        ASSERT_TRUE(server.start(0));
        server.answer("/lastlite.pzt", {200, tests::projectVersion + "\r\n"});
        server.answer("/radiolist07.pzt", {200, stationList});
    }

    struct Outcome {
        double secondsToWindow = -1;
        long peakKib = -1;
        bool endedOnPower = false;
    };

    Outcome run(Milliseconds windowLimit) {
        Outcome o;
        Player player(display, folder.path, {.env = {"TUNDREL_SERVER_URL=" + server.url("/")}});
        auto start = std::chrono::steady_clock::now();
        if (!player.start()) return o;
        auto body = player.waitForBody(windowLimit);
        if (!body) return o;
        o.secondsToWindow = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string pid = display.xdotool({"getwindowpid", std::to_string(body->id)});
        pid = pid.substr(0, pid.find('\n'));
        // The power button works only once start-up has handed over to the event loop.
        waitUntil(
            [&] {
                player.click(powerX, powerY);
                o.peakKib = std::max(o.peakKib, peakKib(pid));
                return !player.running();
            },
            90s);
        o.endedOnPower = player.waitForExit(1s) == 0;
        std::printf("window after %.1f s, peak memory %ld KiB\n", o.secondsToWindow, o.peakKib);
        return o;
    }

    VirtualDisplay display{Desktop::openbox};
    TempFolder folder{"bounds"};
    CannedHttpServer server;
};

// The real bounds: a drip is cut at the version file's 60 s total, then the window comes.
TEST_F(StartupBounds, ADrippingVersionFileDelaysTheWindowByItsTotalBoundAtMost) {
    server.answer("/lastlite.pzt", {200, "1", 1, "", 1000, true});
    Outcome o = run(100s);
    EXPECT_GE(o.secondsToWindow, 55);
    EXPECT_LT(o.secondsToWindow, 90);
    EXPECT_TRUE(o.endedOnPower);
}

TEST_F(StartupBounds, EndlessBodiesStopAtTheirSizeBound) {
    Outcome plain = run(30s);
    ASSERT_TRUE(plain.endedOnPower);
    struct {
        const char* file;
        long allowedKib; // above a plain start-up
    } cases[] = {
        {"/lastlite.pzt", 16 * 1024},
        {"/radiolist07.pzt", 100 * 1024}, // the 16 MiB bound, with the growth of the block holding it, and room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        server.answer("/lastlite.pzt", {200, tests::projectVersion + "\r\n"});
        server.answer("/radiolist07.pzt", {200, stationList});
        server.answer(c.file, {200, std::string(65536, '7'), 0, "", 100, true});
        Outcome o = run(40s);
        EXPECT_GT(o.secondsToWindow, 0);
        EXPECT_LT(o.secondsToWindow, 30);
        EXPECT_TRUE(o.endedOnPower);
        EXPECT_LT(o.peakKib, plain.peakKib + c.allowedKib);
    }
}

} // namespace
