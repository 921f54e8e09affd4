/*
 * Drives the updater's progress window against a canned local HTTP server and checks the status
 * text it shows. The network and GUI application are started once for the whole suite. Each test
 * gets a fresh temporary folder, a server on a free port and an open window, and TearDown undoes
 * them in reverse. The progress step is only ever run from timer-1 ticks returned by
 * waitUpdaterEvent, as in the updater. So a test must set `download` before polling, because the
 * loops read its progress.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/gui_application.h"
#include "platform/http.h"
#include "platform/updater_window.h"
#include "tests/canned_http_server.h"
#include "updater/updater.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

class UpdaterWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        startNetwork();
        ASSERT_TRUE(startGuiApplication("updater_window_test"));
    }
    static void TearDownTestSuite() {
        stopGuiApplication();
        stopNetwork();
    }
    void SetUp() override {
        char pattern[] = "/tmp/tundrel-strip-XXXXXX";
        // mkdtemp fills in the XXXXXX of `pattern` in place; the trailing slash lets file names be
        // appended directly.
        folder = std::string(::mkdtemp(pattern)) + "/";
        // Port 0 lets the server take any free port; server.url builds addresses on whichever one
        // it got.
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(openUpdaterWindow(u"Tundrel Lite Updater", 220, 25));
        // The tests read `finished` and `quit` after the step has run, so each test must start
        // them from zero.
        finished = 0;
        quit = 0;
    }
    void TearDown() override {
        for (DownloadHandle d : {download, signature, versionFile})
            closeDownload(d);
        // TearDown closes all three handles, so these are zeroed to keep a later test that opens
        // no side files from closing them again.
        signature = versionFile = 0;
        closeUpdaterWindow();
        server.stop();
        fs::remove_all(folder);
    }
    // Ticks of timer 1 drive the progress step until the download is over, as in the updater.
    void runUntilFinal() {
        addUpdaterTimer(1, 20);
        auto end = steady_clock::now() + seconds(20);
        // The loop ends when the download leaves the running state, or after 20 seconds so that a
        // stalled download cannot hang the suite.
        while (downloadProgress(download).state == DownloadState::running && steady_clock::now() < end) {
            UpdaterEvent e = waitUpdaterEvent(30);
            if (e.kind == UpdaterEventKind::timer && e.timer == 1) progressStep();
        }
        // One more step after the loop lets the step see the final state, even when the state
        // changed after the last tick.
        progressStep();
    }

    std::string folder;
    CannedHttpServer server;
};

// A 404 whose body begins like an ELF header, and a 200 that is an HTML page, must both end in the
// same failure text.
TEST_F(UpdaterWindow, ShowsTheFailureOfARefusedDownload) {
    struct {
        const char* name;
        HttpAnswer answer;
    } cases[] = {
        {"404",
         {404, "\x7f"
               "ELF and more"}},
        {"HTML", {200, "<html></html>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/lastlite.bak", c.answer);
        download = httpDownloadToFile(textOf(server.url("/lastlite.bak")), textOf(folder + "lastlite.bak"));
        runUntilFinal();
        EXPECT_EQ(updaterStatus(), u"Download failed");
        EXPECT_EQ(finished, 0); // the step keeps running; the user closes the window
        EXPECT_EQ(quit, 0);
        // Each case opens its own download, so the previous one is closed before the next case
        // reuses `download`.
        closeDownload(download);
    }
}

TEST_F(UpdaterWindow, ShowsTheKilobytesReceivedWhileRunning) {
    // An executable for this machine as far as its header goes: the header of this test program.
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::string body(64, '\0');
    self.read(body.data(), 64);
    body += std::string(2'000'000, 'x');
    // The first 64 bytes come from the test program itself, so the package header matches this
    // machine; 2,000,000 filler bytes keep it running long enough to be watched.
    server.answer("/lastlite.bak", {200, body, 2048});
    // The small files the updater fetches beside the package; the strip counts the package alone.
    server.answer("/lastlite.pzt", {200, "1.08.4"});
    server.answer("/lastlite.bak.minisig", {200, "signature"});
    versionFile = httpDownloadToMemory(textOf(server.url("/lastlite.pzt")), HttpBody::versionFile);
    signature = httpDownloadToMemory(textOf(server.url("/lastlite.bak.minisig")), HttpBody::signature);
    download = httpDownloadToFile(textOf(server.url("/lastlite.bak")), textOf(folder + "lastlite.bak"));
    addUpdaterTimer(1, 20);
    auto end = steady_clock::now() + seconds(10);
    // The loop stops once 6144 bytes (6 KiB) have arrived, or after 10 seconds.
    while (downloadProgress(download).bytes < 6144 && steady_clock::now() < end) {
        UpdaterEvent e = waitUpdaterEvent(30);
        if (e.kind == UpdaterEventKind::timer) progressStep();
    }
    Text shown = updaterStatus();
    ASSERT_EQ(shown.rfind(u"Downloading : ", 0), 0u) << encodeUtf8(shown);
    ASSERT_EQ(shown.substr(shown.size() - 3), u" ko");
    // The prefix "Downloading : " is 14 characters and " ko" is 3, so for "Downloading : 5 ko" (18
    // characters) substr(14, 1) gives "5".
    long kilobytes = std::stol(encodeUtf8(shown.substr(14, shown.size() - 17)));
    EXPECT_GE(kilobytes, 4);
    // The status was written on an earlier tick, so it may trail the current byte count but never
    // pass it.
    EXPECT_LE(kilobytes, downloadProgress(download).bytes / 1024);
}

TEST_F(UpdaterWindow, WaitReturnsNothingAfterTheTimeoutThenTheTicks) {
    // With no timer added, the wait gives `none` once its timeout ends.
    EXPECT_EQ(waitUpdaterEvent(10).kind, UpdaterEventKind::none);
    addUpdaterTimer(1, 20);
    UpdaterEvent e;
    // Up to 20 waits of 30 give the first tick of the 20 interval room to arrive.
    for (int i = 0; i < 20 && e.kind == UpdaterEventKind::none; ++i)
        e = waitUpdaterEvent(30);
    EXPECT_EQ(e.kind, UpdaterEventKind::timer);
    EXPECT_EQ(e.timer, 1);
    setUpdaterStatus(u"Download finished");
    EXPECT_EQ(updaterStatus(), u"Download finished");
}

} // namespace
