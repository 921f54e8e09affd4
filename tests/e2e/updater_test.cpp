// The updater as the user meets it: the real executable in a folder of its own, on a virtual display
// with openbox, downloading from an HTTP server on a free port; message boxes answered with the
// keyboard through xdotool.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/program.h"
#include "harness.h"
#include "platform/files.h"
#include "tests/canned_http_server.h"
#include "tests/project_version.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

const std::string stripTitle = "Tundrel Lite Updater";

// Pixels of a window's area on the screen.
struct AreaColours {
    int green = 0; // text pixels: pure green or close to it
    int black = 0;
    int total = 0;
};

AreaColours screenArea(const VirtualDisplay& display, unsigned long id) {
    AreaColours c;
    auto w = display.window(id);
    if (!w) return c;
    Screenshot shot = display.screenshot();
    for (int y = std::max(w->y, 0); y < std::min(w->y + w->height, shot.height); ++y)
        for (int x = std::max(w->x, 0); x < std::min(w->x + w->width, shot.width); ++x) {
            std::uint32_t p = shot.at(x, y);
            c.green += red(p) < 60 && green(p) > 200 && blue(p) < 60;
            c.black += red(p) < 20 && green(p) < 20 && blue(p) < 20;
            ++c.total;
        }
    return c;
}

std::string fakePlayer() {
    return readWholeFile(textOf(TUNDREL_BIN_DIR "/updater_fake_player")).value_or("");
}

// A runnable player that differs from fakePlayer (bytes after the program are never read).
std::string newPlayer() {
    return fakePlayer() + "the new release";
}

const std::string devKey = TUNDREL_SOURCE_DIR "/server/release-keys/dev.key";

// The ".minisig" text of `bytes`, signed with `key` for "tundrel " + version.
std::string sign(const std::string& bytes, const std::string& version, const std::string& key = devKey) {
    char pattern[] = "/tmp/tundrel-sign-XXXXXX";
    std::string dir = ::mkdtemp(pattern);
    std::string file = dir + "/package";
    writeWholeFile(textOf(file), bytes);
    std::string command =
        "minisign -S -s " + key + " -m " + file + " -t 'tundrel " + version + "' >/dev/null 2>&1";
    std::string signature =
        std::system(command.c_str()) == 0 ? readWholeFile(textOf(file + ".minisig")).value_or("") : "";
    fs::remove_all(dir);
    return signature;
}

class Updater : public ::testing::Test {
  protected:
    // One X server and window manager for the whole suite.
    static void SetUpTestSuite() {
        display = std::make_unique<VirtualDisplay>(Desktop::openbox);
        ASSERT_TRUE(display->ready()) << "Xvfb or openbox did not start";
    }
    static void TearDownTestSuite() { display.reset(); }

    void SetUp() override {
        char pattern[] = "/tmp/tundrel-updater-XXXXXX";
        folder = std::string(::mkdtemp(pattern)) + "/";
        // A free port, named to the updater as its server.
        ASSERT_TRUE(server.start(0));
    }
    void TearDown() override {
        stopProcess(updater);
        server.stop();
        fs::remove_all(folder);
    }

    void serveDownload(HttpAnswer answer) { server.answer(prefix + "lastlite.bak", std::move(answer)); }
    // A release as the server holds it: the package, its signature and the version file.
    void serveRelease(const std::string& package, const std::string& version = tests::versionSteppedBy(1)) {
        serveDownload({200, package});
        server.answer(prefix + "lastlite.bak.minisig", {200, sign(package, version)});
        server.answer(prefix + "lastlite.pzt", {200, version + "\r\n"});
    }
    void put(const char* name, const std::string& bytes) {
        ASSERT_TRUE(writeWholeFile(textOf(folder + name), bytes));
    }
    std::optional<std::string> read(const char* name) { return readWholeFile(textOf(folder + name)); }
    bool exists(const char* name) { return fs::exists(folder + name); }

    std::vector<std::string> environment() const {
        std::vector<std::string> env = display->environment();
        env.push_back("TUNDREL_SERVER_URL=" + server.url(prefix));
        env.push_back(caller.empty() ? "PKEXEC_UID" : "PKEXEC_UID=" + caller);
        return env;
    }
    // As root, the updater runs as pkexec starts it: for a user (nobody) who owns the folder, and who
    // is the one the new player runs as. Nothing changes for a test run by a user.
    void runForACaller() {
        passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || !nobody) return;
        caller = std::to_string(nobody->pw_uid);
        ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    void startUpdater(std::vector<std::string> argv = {TUNDREL_BIN_DIR "/updaterlite"}) {
        updater = startProcess(argv, environment(), folder);
    }
    // The exit status once the updater has ended, -1 when it still runs after the limit.
    int waitUpdaterEnd() { return waitForExit(updater, 15s).value_or(-1); }
    bool updaterRunning() { return !hasEnded(updater); }
    bool shown(const std::string& title) const { return !display->findWindows(title).empty(); }
    // The window once it is there, or 0.
    unsigned long waitWindow(const std::string& title) const {
        return display->waitForWindow(title).value_or(0);
    }

    inline static std::unique_ptr<VirtualDisplay> display;
    std::string folder;
    const std::string prefix = "/";
    CannedHttpServer server;
    Process updater;
    std::string caller; // PKEXEC_UID, when set
};

TEST_F(Updater, SwapsInTheNewPlayerAndStartsItOnYes) {
    std::string player = fakePlayer();
    ASSERT_GT(player.size(), 1000u);
    serveRelease(player);
    put("TUNDRELlite", "the old player");
    runForACaller();
    startUpdater();
    unsigned long box = waitWindow("OK !");
    ASSERT_NE(box, 0u);
    // The player is already swapped while the question waits.
    EXPECT_TRUE(read("TUNDRELlite") == player);
    EXPECT_FALSE(exists("TUNDRELlite.old"));
    EXPECT_FALSE(exists("lastlite.bak"));
    display->pressKeyIn(box, "Return"); // Yes is the default button
    EXPECT_EQ(waitUpdaterEnd(), 0);
    EXPECT_TRUE(read("TUNDRELlite") == player);
    EXPECT_EQ(::access((folder + "TUNDRELlite").c_str(), X_OK), 0);
    EXPECT_FALSE(exists("TUNDRELlite.old"));
    EXPECT_FALSE(exists("lastlite.bak"));
    // The new player ran, in the updater's folder.
    EXPECT_TRUE(waitUntil([&] { return exists("player-started"); }, 15s));
}

TEST_F(Updater, NoKeepsTheNewPlayerWithoutStartingIt) {
    std::string player = fakePlayer();
    serveRelease(player);
    put("TUNDRELlite", "the old player");
    startUpdater();
    unsigned long box = waitWindow("OK !");
    ASSERT_NE(box, 0u);
    display->pressKeyIn(box, "Escape"); // the No button
    EXPECT_EQ(waitUpdaterEnd(), 0);
    EXPECT_TRUE(read("TUNDRELlite") == player);
    EXPECT_FALSE(exists("TUNDRELlite.old"));
    pauseFor(500ms); // proves that the new player is not started
    EXPECT_FALSE(exists("player-started"));
}

// With root's rights and no user to start the player for (no PKEXEC_UID, or root's own): the update
// stands, the new player is not started (never as root), and the strip stays until it is closed.
TEST_F(Updater, WithRightsButNoCallerTheNewPlayerIsNotStarted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, as the updater run through pkexec";
    std::string player = fakePlayer();
    serveRelease(player);
    for (const char* named : {"", "0"}) {
        SCOPED_TRACE(*named ? named : "no PKEXEC_UID");
        caller = named;
        put("TUNDRELlite", "the old player");
        startUpdater();
        unsigned long box = waitWindow("OK !");
        ASSERT_NE(box, 0u);
        display->pressKeyIn(box, "Return"); // Yes
        ASSERT_TRUE(waitUntil([&] { return !shown("OK !"); }, 10s));
        pauseFor(1s); // proves that the updater stays and that no player starts
        EXPECT_TRUE(updaterRunning());
        EXPECT_TRUE(shown(stripTitle));
        EXPECT_FALSE(exists("player-started"));
        EXPECT_TRUE(read("TUNDRELlite") == player);
        EXPECT_FALSE(exists("TUNDRELlite.old"));
        display->pressKeyIn(waitWindow(stripTitle), "alt+F4");
        EXPECT_EQ(waitUpdaterEnd(), 0);
    }
}

// A folder that others may write to (where a link could be planted under the names the swap
// touches) is refused: "Download failed", the player untouched, the download gone.
TEST_F(Updater, AFolderOthersMayWriteToIsRefused) {
    serveRelease(newPlayer());
    put("TUNDRELlite", "the old player");
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    int requestsBefore = server.requests();
    startUpdater();
    unsigned long strip = waitWindow(stripTitle);
    ASSERT_NE(strip, 0u);
    ASSERT_TRUE(waitUntil([&] { return server.requests() >= requestsBefore + 3; }, 15s));
    pauseFor(500ms); // proves that the updater neither swaps nor ends by itself
    EXPECT_TRUE(updaterRunning());
    EXPECT_FALSE(shown("OK !"));
    EXPECT_EQ(read("TUNDRELlite"), "the old player");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    display->pressKeyIn(strip, "alt+F4");
    EXPECT_EQ(waitUpdaterEnd(), 0);
}

TEST_F(Updater, RefusedDownloadsShowTheFailureAndLeaveThePlayer) {
    char pattern[] = "/tmp/tundrel-otherkey-XXXXXX";
    std::string otherKey = std::string(::mkdtemp(pattern)) + "/other.key";
    ASSERT_EQ(std::system(("minisign -G -W -p " + otherKey + ".pub -s " + otherKey + " >/dev/null").c_str()),
              0);
    std::string player = newPlayer();
    std::string changed = player;
    changed[changed.size() / 2] ^= 1;
    struct {
        const char* name;
        HttpAnswer answer;
        std::string signature;
        std::string versionFile = tests::versionSteppedBy(1);
    } cases[] = {
        {"404 page", {404, "<html><body>Not Found</body></html>"}, sign(player, tests::versionSteppedBy(1))},
        {"HTML page with 200",
         {200, "<!DOCTYPE html><html><body>Maintenance</body></html>"},
         sign(player, tests::versionSteppedBy(1))},
        {"404 with an executable body", {404, player}, sign(player, tests::versionSteppedBy(1))},
        {"one byte changed", {200, changed}, sign(player, tests::versionSteppedBy(1))},
        {"unsigned", {200, player}, ""},
        {"signed with another key", {200, player}, sign(player, tests::versionSteppedBy(1), otherKey)},
        {"an older signed package replayed under a newer version file",
         {200, player},
         sign(player, tests::versionSteppedBy(-1))},
        {"signed version differs from the version file",
         {200, player},
         sign(player, tests::versionSteppedBy(2))},
    };
    fs::remove_all(fs::path(otherKey).parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveDownload(c.answer);
        if (c.signature.empty())
            server.answer(prefix + "lastlite.bak.minisig", {404, "<html>Not Found</html>"});
        else
            server.answer(prefix + "lastlite.bak.minisig", {200, c.signature});
        server.answer(prefix + "lastlite.pzt", {200, c.versionFile});
        put("TUNDRELlite", "the old player");
        int requestsBefore = server.requests();
        startUpdater();
        unsigned long strip = waitWindow(stripTitle);
        ASSERT_NE(strip, 0u);
        ASSERT_TRUE(waitUntil([&] { return server.requests() >= requestsBefore + 3; }, 15s));
        pauseFor(500ms);               // proves that the updater does not end by itself
        EXPECT_TRUE(updaterRunning()); // the failure stays on show until the user closes it
        // Nothing left behind: the player alone.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        EXPECT_EQ(read("TUNDRELlite"), "the old player");
        EXPECT_FALSE(shown("OK !"));
        EXPECT_FALSE(shown("NOK !"));

        // A green text on black, in a 220 x 25 strip centred on the screen.
        WindowInfo g = display->window(strip).value_or(WindowInfo{});
        EXPECT_EQ(g.width, 220);
        EXPECT_EQ(g.height, 25);
        EXPECT_NEAR(g.x, (1024 - 220) / 2, 1);
        EXPECT_NEAR(g.y, (768 - 25) / 2, 1);
        AreaColours colours;
        waitUntil([&] { return (colours = screenArea(*display, strip)).green > 30; }, 5s);
        EXPECT_GT(colours.green, 30);
        EXPECT_GT(colours.black, colours.total / 2);

        display->pressKeyIn(strip, "alt+F4");
        EXPECT_EQ(waitUpdaterEnd(), 0);
        EXPECT_EQ(read("TUNDRELlite"), "the old player");
    }
}

TEST_F(Updater, WithoutThePlayerReportsItAndKeepsTheDownload) {
    std::string player = fakePlayer();
    serveRelease(player);
    startUpdater();
    unsigned long box = waitWindow("NOK !");
    ASSERT_NE(box, 0u);
    display->pressKeyIn(box, "Return");
    EXPECT_EQ(waitUpdaterEnd(), 0);
    EXPECT_TRUE(read("lastlite.bak") == player);
    EXPECT_FALSE(exists("TUNDRELlite"));
    EXPECT_FALSE(exists("TUNDRELlite.old"));
}

TEST_F(Updater, ClosingDuringASlowDownloadLeavesThePlayerAlone) {
    std::string player = fakePlayer();
    player.resize(3'000'000, '\0'); // with 2 KB every 100 ms, far longer than the test
    serveRelease(player);
    serveDownload({200, player, 2048});
    put("TUNDRELlite", "the old player");
    startUpdater();
    unsigned long strip = waitWindow(stripTitle);
    ASSERT_NE(strip, 0u);
    // Some kilobytes arrived: the count is on show.
    ASSERT_TRUE(
        waitUntil([&] { return fileSize(textOf(folder + "lastlite.bak")).value_or(0) >= 4096; }, 15s));
    EXPECT_TRUE(waitUntil([&] { return screenArea(*display, strip).green > 30; }, 5s));
    display->pressKeyIn(strip, "alt+F4");
    EXPECT_EQ(waitUpdaterEnd(), 0);
    EXPECT_EQ(read("TUNDRELlite"), "the old player");
    EXPECT_FALSE(exists("lastlite.bak"));
    EXPECT_FALSE(exists("TUNDRELlite.old"));
}

// The updater killed (SIGKILL) at each step of the swap in turn, through strace's fault injection
// (strace counts each system call per thread; the download thread makes none of these): before the
// download gets its mode, before the old player's link, before the rename over the player, and after
// it, at the clean-up. The swap works inside the folder's descriptor: fchmod, linkat, renameat and
// unlinkat, whose first call removes a ".old" left behind and whose second the old player's link.
// Whatever the point, the folder keeps a runnable player, and the next update succeeds.
TEST_F(Updater, AKillAtAnyStepOfTheSwapLeavesARunnablePlayer) {
    std::string oldPlayer = fakePlayer(), player = newPlayer();
    serveRelease(player);
    for (const char* point : {"fchmod:when=1", "linkat:when=1", "renameat:when=1", "unlinkat:when=2"}) {
        SCOPED_TRACE(std::string("killed at ") + point);
        fs::remove_all(folder);
        fs::create_directory(folder);
        put("TUNDRELlite", oldPlayer);
        ::chmod((folder + "TUNDRELlite").c_str(), 0755);
        std::string call = std::string(point).substr(0, std::string(point).find(':'));
        startUpdater({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                      std::string("inject=") + point + ",signal=KILL", TUNDREL_BIN_DIR "/updaterlite"});
        ASSERT_TRUE(waitUntil([&] { return hasEnded(updater) || shown("OK !"); }, 30s));
        ASSERT_FALSE(shown("OK !")) << "the swap ran past the point";
        // A player is there, whole (the old or the new one), and it starts.
        std::optional<std::string> there = read("TUNDRELlite");
        ASSERT_TRUE(there == oldPlayer || there == player);
        Process run = startProcess({folder + "TUNDRELlite"}, {}, folder);
        ASSERT_EQ(waitForExit(run, 10s), 0);
        ASSERT_TRUE(exists("player-started"));
        fs::remove(folder + "player-started");
        // The next update goes through and leaves nothing else behind.
        startUpdater();
        unsigned long box = waitWindow("OK !");
        ASSERT_NE(box, 0u);
        display->pressKeyIn(box, "Escape");
        EXPECT_EQ(waitUpdaterEnd(), 0);
        EXPECT_TRUE(read("TUNDRELlite") == player);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

} // namespace
