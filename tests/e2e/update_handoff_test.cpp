// The update question at start-up, answered on a real display: Yes starts the updater from the
// player's folder and ends start-up, No goes on without starting anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/program.h"
#include "platform/files.h"
#include "platform/gui_application.h"
#include "settings/messages.h"
#include "tests/e2e/desktop_session.h"
#include "update/update_check.h"
#include "update/update_handoff.h"

namespace fs = std::filesystem;

namespace {

using namespace desktop;

class HandOff : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(session.start()) << "Xvfb or openbox did not start";
        loadMessages(u"US");
    }
    static void TearDownTestSuite() {
        stopGuiApplication();
        session.stopAll();
    }
    void SetUp() override {
        char pattern[] = "/tmp/tundrel-handoff-XXXXXX";
        folder = std::string(::mkdtemp(pattern)) + "/";
        setBaseFolder(textOf(folder));
        // The updater as checkForUpdate writes it.
        std::string image(updaterImage());
        ASSERT_TRUE(writeWholeFile(updaterPath(), image));
        fs::permissions(folder + "updaterlite", fs::perms::owner_all);
    }
    void TearDown() override {
        // The real updater runs on: its strip (a failed download, no server here) is closed.
        std::string strip = findWindow("^Tundrel Lite Updater$");
        if (!strip.empty()) pressKeys(strip, "alt+F4");
        fs::remove_all(folder);
    }

    // Answers the question from another thread while this one waits in the box.
    bool answer(const std::string& keys) {
        std::thread user([keys] {
            std::string box = waitWindow("^Update$");
            if (!box.empty()) pressKeys(box, keys);
        });
        bool ends = handOffToUpdater();
        user.join();
        return ends;
    }

    inline static Session session;
    std::string folder;
};

// The updater's process, found by its strip's window, runs in the player's folder.
std::string updaterFolder() {
    std::string strip = waitWindow("^Tundrel Lite Updater$");
    if (strip.empty()) return "";
    std::string pid = output("xdotool getwindowpid " + strip);
    pid = pid.substr(0, pid.find('\n'));
    std::error_code error;
    return fs::read_symlink("/proc/" + pid + "/cwd", error).string() + "/";
}

TEST_F(HandOff, YesStartsTheUpdaterInThePlayersFolderAndEndsStartUp) {
    EXPECT_TRUE(answer("Return")); // Yes is the default button
    EXPECT_EQ(updaterFolder(), folder);
}

TEST_F(HandOff, NoGoesOnAndLeavesTheUpdaterFile) {
    EXPECT_FALSE(answer("Escape"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(findWindow("^Tundrel Lite Updater$").empty());
    EXPECT_TRUE(fs::exists(folder + "updaterlite"));
}

TEST_F(HandOff, AnUpdaterReplacedWhileTheQuestionWaitsIsNeverStarted) {
    // Stands in for a planted program: it would note that it ran.
    fs::remove(folder + "updaterlite");
    fs::copy_file(TUNDREL_BIN_DIR "/updater_fake_player", folder + "updaterlite");
    EXPECT_FALSE(answer("Return")); // start-up goes on
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(folder + "player-started"));
}

} // namespace
