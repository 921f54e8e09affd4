// The updater's strip on Win32: its text, its timer ticks (queued once) and the close request that
// only reports.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/gui_application.h"
#include "platform/updater_window.h"

namespace {

// Looks the strip up by its window class and title, so the tests see the real Win32 window;
// TearDown expects nullptr once it is closed.
HWND stripWindow() {
    return ::FindWindowW(L"TundrelUpdaterStrip", L"Tundrel Lite Updater");
}

class UpdaterWindow : public ::testing::Test {
  protected:
    // The application layer is started before the strip is opened and stopped only after the strip
    // is closed, in the reverse order.
    void SetUp() override {
        ASSERT_TRUE(startGuiApplication("updater_window_test"));
        ASSERT_TRUE(openUpdaterWindow(u"Tundrel Lite Updater", 220, 25));
    }
    void TearDown() override {
        closeUpdaterWindow();
        EXPECT_EQ(stripWindow(), nullptr);
        stopGuiApplication();
    }
};

TEST_F(UpdaterWindow, APopupStripAboveOthersWithATaskbarEntry) {
    HWND strip = stripWindow();
    ASSERT_NE(strip, nullptr);
    // A second open while the strip exists fails and leaves the first one as it is.
    EXPECT_FALSE(openUpdaterWindow(u"Tundrel Lite Updater", 220, 25)); // one at a time
    RECT client{};
    ::GetClientRect(strip, &client);
    EXPECT_EQ(client.right, 220);
    EXPECT_EQ(client.bottom, 25);
    LONG_PTR style = ::GetWindowLongPtrW(strip, GWL_STYLE), extended = ::GetWindowLongPtrW(strip, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));
    EXPECT_TRUE(extended & WS_EX_TOPMOST);
    EXPECT_TRUE(extended & WS_EX_APPWINDOW);
    EXPECT_TRUE(::IsWindowVisible(strip));
    setUpdaterStatus(u"Downloading : 12 ko");
    EXPECT_EQ(updaterStatus(), u"Downloading : 12 ko");
}

TEST_F(UpdaterWindow, WaitReturnsNothingAfterTheTimeoutThenTheTicks) {
    // With no timer added yet, a 10 ms wait comes back empty.
    EXPECT_EQ(waitUpdaterEvent(10).kind, UpdaterEventKind::none);
    addUpdaterTimer(1, 20);
    UpdaterEvent e;
    // Up to 100 waits of 30 ms, about 3 s at most, leave room for the first tick of the 20 ms
    // timer.
    for (int i = 0; i < 100 && e.kind == UpdaterEventKind::none; ++i)
        e = waitUpdaterEvent(30);
    EXPECT_EQ(e.kind, UpdaterEventKind::timer);
    EXPECT_EQ(e.timer, 1);
}

TEST_F(UpdaterWindow, ACloseRequestIsReportedOnceAndTheWindowStays) {
    HWND strip = stripWindow();
    ASSERT_NE(strip, nullptr);
    ::PostMessageW(strip, WM_CLOSE, 0, 0);
    ::PostMessageW(strip, WM_CLOSE, 0, 0);
    UpdaterEvent e = waitUpdaterEvent(2000);
    EXPECT_EQ(e.kind, UpdaterEventKind::closeRequest);
    // The second request, dispatched in the same pass, joined the one still queued.
    EXPECT_EQ(waitUpdaterEvent(0).kind, UpdaterEventKind::none);
    // The close request is only reported, and the window is not destroyed.
    EXPECT_TRUE(::IsWindow(strip));
}

} // namespace
