// The update question at start-up, answered on a real display: Yes starts the updater from the
// player's folder and ends start-up, No goes on without starting anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/program.h"
#include "harness.h"
#include "platform/files.h"
#include "platform/gui_application.h"
#include "settings/messages.h"
#include "update/update_check.h"
#include "update/update_handoff.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

const std::string updaterTitle = "Tundrel Lite Updater";

class HandOff : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The real updater it starts asks a port where nothing listens, never a developer's server.
        ::setenv("TUNDREL_SERVER_URL", "http://127.0.0.1:9/", 1);
        display = std::make_unique<VirtualDisplay>(Desktop::openbox);
        ASSERT_TRUE(display->ready()) << "Xvfb or openbox did not start";
        // The question is asked by this process.
        ::setenv("DISPLAY", display->name().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        loadMessages(u"US");
    }
    static void TearDownTestSuite() {
        stopGuiApplication();
        display.reset();
    }
    void SetUp() override {
        setBaseFolder(textOf(folder()));
        // The updater as checkForUpdate writes it.
        std::string image(updaterImage());
        ASSERT_TRUE(writeWholeFile(updaterPath(), image));
        fs::permissions(home / "updaterlite", fs::perms::owner_all);
    }
    void TearDown() override {
        // The real updater runs on: its strip (a failed download, no server here) is closed.
        for (unsigned long strip : display->findWindows(updaterTitle))
            display->pressKeyIn(strip, "alt+F4");
    }
    std::string folder() const { return home.path + "/"; }

    // Answers the question from another thread while this one waits in the box.
    bool answer(const std::string& keys) {
        std::thread user([keys] {
            if (auto box = display->waitForWindow("Update")) display->pressKeyIn(*box, keys);
        });
        bool ends = handOffToUpdater();
        user.join();
        return ends;
    }

    // The folder the updater runs in, found through its strip's window.
    std::string updaterFolder() const {
        auto strip = display->waitForWindow(updaterTitle);
        if (!strip) return "";
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(display->windowPid(*strip)) + "/cwd", error)
                   .string() +
               "/";
    }

    inline static std::unique_ptr<VirtualDisplay> display;
    TempFolder home{"e2e-handoff"};
};

TEST_F(HandOff, YesStartsTheUpdaterInThePlayersFolderAndEndsStartUp) {
    EXPECT_TRUE(answer("Return")); // Yes is the default button
    EXPECT_EQ(updaterFolder(), folder());
}

TEST_F(HandOff, NoGoesOnAndLeavesTheUpdaterFile) {
    EXPECT_FALSE(answer("Escape"));
    pauseFor(500ms); // proves that no updater comes
    EXPECT_TRUE(display->findWindows(updaterTitle).empty());
    EXPECT_TRUE(fs::exists(home / "updaterlite"));
}

TEST_F(HandOff, AnUpdaterReplacedWhileTheQuestionWaitsIsNeverStarted) {
    // Stands in for a planted program: it would note that it ran.
    fs::remove(home / "updaterlite");
    fs::copy_file(TUNDREL_BIN_DIR "/updater_fake_player", home / "updaterlite");
    EXPECT_FALSE(answer("Return")); // start-up goes on
    pauseFor(500ms);                // proves that nothing is started
    EXPECT_FALSE(fs::exists(home / "player-started"));
}

} // namespace
