// The window layer on Win32, under Wine on a virtual display: the skin's two windows with the radio's
// picture, canvases and the picker where the radio puts them; the order in which the wait hands out
// presses, control events and timer ticks; blocking calls; the pictures decoded by WIC; pixels drawn
// on a canvas and read back from it and from the screen; the picker; the drag; the multimedia keys.
// Messages a window gets from its own queue are sent to it the way the system delivers them; what must
// go through the system's input (clicks, drags, input held during a blocking call) goes by SendInput.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media_controls.h"
#include "platform/gui.h"
#include "tests/windows/test_skin.h"

namespace {

using namespace std::chrono_literals;

using namespace testskin;

// Set only by followControls on WM_ENTERSIZEMOVE and read by the drag test's helper thread, which
// polls it while the main thread sits inside the system's move; it is atomic because two threads
// touch it.
std::atomic<bool> moveLoopStarted{false};

// The radio's own callback: the body follows the control window; and the start of a system move.
void followControls(int window, int message) {
    // The system sends WM_ENTERSIZEMOVE when its modal move loop begins, so this flag tells the
    // drag test that pointer moves will now be tracked by that loop.
    if (message == WM_ENTERSIZEMOVE) moveLoopStarted = true;
    // Only move, size and paint notifications re-place the body; every other message falls through
    // untouched.
    if (message != messageMove && message != messageSize && message != messagePaint) return;
    int x = 0, y = 0;
    // The body is put at the control window's top-left, so the two windows always share one
    // position; if the position cannot be read, nothing moves.
    if (windowPosition(window, x, y)) moveWindow(body, x, y);
}

// Found by class and title each time it is called, so it returns null once the layer has destroyed
// the windows, which the final test relies on.
HWND bodyHandle() {
    return ::FindWindowW(L"TundrelSkinWindow", L"Alpha Window Test");
}
// EnumWindows keeps going while this returns TRUE; the first top-level window whose owner is the
// body is stored through `found` and ends the walk. Without a body every window is skipped and
// `found` stays null.
BOOL CALLBACK findOwned(HWND hwnd, LPARAM found) {
    if (!bodyHandle() || ::GetWindow(hwnd, GW_OWNER) != bodyHandle()) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}
// The control window is recognised only as the top-level window owned by the body; null when none
// exists.
HWND controlsHandle() {
    HWND owned = nullptr;
    ::EnumWindows(findOwned, reinterpret_cast<LPARAM>(&owned));
    return owned;
}
// Controls are the control window's children under their ids, so GetDlgItem turns an id such as
// screen or play into its HWND.
HWND controlHandle(int control) {
    return ::GetDlgItem(controlsHandle(), control);
}

// Input through the system, as a user's.
void mouseButton(bool down) {
    // Zero-initialised, so dx, dy, mouseData and time are 0: the press or release happens wherever
    // the pointer already is.
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    ::SendInput(1, &input, sizeof input);
}
// SendInput's absolute moves use a 0..65535 scale across the primary screen, not pixels.
void mouseTo(int x, int y) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    // The pixel is scaled to that range and rounded up, never down; with a 1000-pixel-wide screen,
    // x = 100 gives 6553.6, which becomes 6554. The 64-bit constant keeps x * 65536 from
    // overflowing an int.
    input.mi.dx = static_cast<LONG>((x * 65536LL + width - 1) / width);
    input.mi.dy = static_cast<LONG>((y * 65536LL + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(1, &input, sizeof input);
}
// Turns a point in a control's client area into screen coordinates, as SendInput and GetPixel
// need.
POINT screenPointOf(HWND hwnd, int x, int y) {
    POINT at{x, y};
    ::ClientToScreen(hwnd, &at);
    return at;
}

// Throws away every event queued now without waiting; each test starts from an empty queue this
// way.
void drain() {
    while (waitWindowEvent(0).kind != EventKind::none) {
    }
}

// Everything queued now, in the order the wait hands it out.
std::vector<WindowEvent> takeAll() {
    // A timeout of 0 makes the wait return at once, with kind none when the queue is empty, which
    // ends the loop.
    std::vector<WindowEvent> events;
    for (WindowEvent e; (e = waitWindowEvent(0)).kind != EventKind::none;)
        events.push_back(e);
    return events;
}

// Events as the loop takes them, until one satisfies `last` (included) or 10 s have passed.
std::vector<WindowEvent> takeUntil(const std::function<bool(const WindowEvent&)>& last) {
    // Unlike takeAll, this waits for events that arrive later, such as input injected through
    // SendInput, which the system delivers asynchronously.
    std::vector<WindowEvent> events;
    auto until = std::chrono::steady_clock::now() + 10s;
    // On reaching the deadline the events gathered so far are returned anyway, so a missing event
    // makes the following size assertion fail instead of hanging.
    while (std::chrono::steady_clock::now() < until) {
        WindowEvent e = waitWindowEvent(30);
        // A 30 ms wait that yields nothing just tries again until the deadline.
        if (e.kind == EventKind::none) continue;
        events.push_back(e);
        if (last(e)) break;
    }
    return events;
}

// The system's own delivery of queued messages, without the wait taking any event.
void serveMessagesFor(std::chrono::milliseconds time) {
    // Window procedures run here, so timers fire and windows paint, while no event is taken from
    // the layer's own queue.
    auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        MSG message;
        // Every queued message is dispatched before sleeping again.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, 0);
    }
}

// The press the layer reports on a window or control, before its button events.
bool isPress(const WindowEvent& e, int control) {
    return e.kind == EventKind::leftPress && e.control == control;
}
// A control event of one given type on one given control.
bool isControl(const WindowEvent& e, int control, ControlEventType type) {
    return e.kind == EventKind::control && e.control == control && e.type == type;
}
// A tick of one given timer id.
bool isTick(const WindowEvent& e, int timer) {
    return e.kind == EventKind::timer && e.timer == timer;
}
// Enter, move and leave events depend on where the pointer happens to be; they are dropped here so
// tests using real input compare only presses, button events, ticks and desktop requests.
std::vector<WindowEvent> withoutPointerMoves(const std::vector<WindowEvent>& events) {
    // Only control events of the three pointer types are removed; any other kind is kept, presses
    // included.
    std::vector<WindowEvent> kept;
    for (const WindowEvent& e : events)
        if (e.kind != EventKind::control ||
            (e.type != ControlEventType::pointerMove && e.type != ControlEventType::pointerEnter &&
             e.type != ControlEventType::pointerLeave))
            kept.push_back(e);
    return kept;
}

// Builds a failure message listing each event's kind, control, type and timer, with enums printed
// as their integer values.
std::string describe(const std::vector<WindowEvent>& events) {
    std::string text;
    for (const WindowEvent& e : events)
        text += "(kind " + std::to_string(static_cast<int>(e.kind)) + ", control " +
                std::to_string(e.control) + ", type " + std::to_string(static_cast<int>(e.type)) +
                ", timer " + std::to_string(e.timer) + ") ";
    // Each entry ends with a space; an empty list gives an empty string.
    return text;
}

// The windows' state right after build and before they are shown, kept for the first test to
// check.
struct Created {
    bool bodyHiddenAtFirst = false, controlsHiddenAtFirst = false;
    int bodyX = 0, bodyY = 0;
};
// Filled once in SetUpTestSuite and only read afterwards.
Created created;

// Every test of this suite shares the windows built once; SetUp only empties the event queue.
class Gui : public ::testing::Test {
  protected:
    // The skin as the radio builds it, on the pictures it carries.
    static void SetUpTestSuite() {
        // Guards against building the skin twice in one process.
        static bool built = false;
        if (built) return;
        // Set before the asserts, so a failed start or build is not tried again by a later call.
        built = true;
        // The layer must be started before any window is built.
        ASSERT_TRUE(startGui());
        mouseTo(5, 5); // the pointer away from where the windows come
        // build answers null on success and otherwise a text naming what failed, printed with the
        // assertion.
        const char* failed = build(followControls);
        ASSERT_EQ(failed, nullptr) << failed;
        // Read before showWindow, so the first test can tell that windows are created hidden.
        created.bodyHiddenAtFirst = !::IsWindowVisible(bodyHandle());
        created.controlsHiddenAtFirst = !::IsWindowVisible(controlsHandle());
        // The body's position is also read before showing, to check the centring.
        windowPosition(body, created.bodyX, created.bodyY);
        showWindow(body);
        showWindow(controls);
        // The icon is added here so the final test's stop has one to remove.
        addTrayIcon(11, traySlot, u"Tundrel");
    }

    // Events left by the previous test or by SetUpTestSuite would otherwise be counted by takeAll.
    void SetUp() override { drain(); }
};

TEST_F(Gui, TheTwoWindowsAreHiddenCentredLayeredPopupsTheControlsOwnedAndColourKeyed) {
    HWND b = bodyHandle(), c = controlsHandle();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(created.bodyHiddenAtFirst);
    EXPECT_TRUE(created.controlsHiddenAtFirst);
    int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    // 512 by 316 is the size of bg.png in the picture test; on a 1024 by 768 screen the body would
    // sit at (256, 226).
    EXPECT_EQ(created.bodyX, (width - 512) / 2);
    EXPECT_EQ(created.bodyY, (height - 316) / 2);
    for (HWND w : {b, c}) {
        LONG style = ::GetWindowLongW(w, GWL_STYLE);
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
        EXPECT_TRUE(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_LAYERED);
        // CS_DBLCLKS is what makes the system send WM_LBUTTONDBLCLK, which the double-click test
        // feeds in.
        EXPECT_TRUE(::GetClassLongPtrW(w, GCL_STYLE) & CS_DBLCLKS);
        EXPECT_EQ(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(w, GCLP_HCURSOR)),
                  ::LoadCursorW(nullptr, IDC_ARROW));
        RECT r;
        ::GetWindowRect(w, &r);
        EXPECT_EQ(r.right - r.left, 512);
        EXPECT_EQ(r.bottom - r.top, 316);
    }
    // The control window is owned by the body and the body by nobody; controlsHandle depends on
    // this ownership.
    EXPECT_EQ(::GetWindow(c, GW_OWNER), b);
    EXPECT_EQ(::GetWindow(b, GW_OWNER), nullptr);
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(c, &key, &alpha, &flags));
    // Pixels of this colour in the control window are not drawn, so the body behind shows through
    // them.
    EXPECT_EQ(key, RGB(255, 0, 255));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
    EXPECT_TRUE(::IsWindowVisible(b));
    EXPECT_TRUE(::IsWindowVisible(c));
}

// The extended style is read straight back after each call, on and then off.
TEST_F(Gui, TopmostFollowsTheSetting) {
    HWND c = controlsHandle();
    setWindowTopmost(controls, true);
    EXPECT_TRUE(::GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_TOPMOST);
    setWindowTopmost(controls, false);
    EXPECT_FALSE(::GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// Four events exactly: one tick however many periods passed, then the press, then leftDown
// carrying the client point (5, 6), then leftUp.
TEST_F(Gui, APressComesAfterTheTicksQueuedBeforeItAndBeforeTheButtonDownItCauses) {
    HWND canvas = controlHandle(screen);
    ASSERT_NE(canvas, nullptr);
    // Timer 5 on the control window, every 20 ms.
    addWindowTimer(controls, 5, 20);
    serveMessagesFor(200ms); // several periods: the ticks fold into one
    ::SendMessageW(canvas, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    ::SendMessageW(canvas, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    // Reset to a very long period, so no later tick can join the events taken below.
    addWindowTimer(controls, 5, 1000000); // quiet from here on

    auto events = takeAll();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(isTick(events[0], 5)) << "the tick was queued first, and once";
    EXPECT_TRUE(isPress(events[1], screen));
    EXPECT_TRUE(isControl(events[2], screen, ControlEventType::leftDown));
    EXPECT_EQ(events[2].x, 5);
    EXPECT_EQ(events[2].y, 6);
    EXPECT_TRUE(isControl(events[3], screen, ControlEventType::leftUp));
}

// Each click is taken by the program before the next comes, as in a real double click.
TEST_F(Gui, TheSecondPressOfADoubleClickIsNoPress) {
    using Expected = std::vector<std::function<bool(const WindowEvent&)>>;
    // For each window, the predicates the events of the first and of the second click must meet,
    // in order.
    struct Case {
        const char* where;
        HWND hwnd;
        Expected first, second;
    };
    // Builds a predicate for a press on the given control.
    auto press = [](int control) { return [control](const WindowEvent& e) { return isPress(e, control); }; };
    // Builds a predicate for a control event of the given type on the screen canvas.
    auto on = [](ControlEventType type) {
        return [type](const WindowEvent& e) { return isControl(e, screen, type); };
    };
    using T = ControlEventType;
    // The body yields only a press on the first click and nothing on the second; the canvas yields
    // a press with its button events on the first click, and on the second no press but a
    // doubleClick between leftDown and leftUp.
    std::vector<Case> cases = {
        {"body", bodyHandle(), {press(body)}, {}},
        {"canvas",
         controlHandle(screen),
         {press(screen), on(T::leftDown), on(T::leftUp)},
         {on(T::leftDown), on(T::doubleClick), on(T::leftUp)}},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.hwnd, nullptr) << c.where;
        // Click 0 sends WM_LBUTTONDOWN, click 1 WM_LBUTTONDBLCLK, as the system does for a second
        // click on a window class with CS_DBLCLKS.
        for (int click = 0; click < 2; ++click) {
            ::SendMessageW(c.hwnd, click ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
            ::SendMessageW(c.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
            // The first click's events are taken before the second is sent, so the two are checked
            // apart.
            auto events = takeAll();
            const Expected& expected = click ? c.second : c.first;
            ASSERT_EQ(events.size(), expected.size()) << c.where << ", click " << click;
            for (size_t i = 0; i < events.size(); ++i)
                EXPECT_TRUE(expected[i](events[i])) << c.where << ", click " << click << ", event " << i;
        }
    }
}

// The first move yields only the enter, the second a move at x = 7, the third, outside the canvas,
// a leave; the fourth adds nothing.
TEST_F(Gui, ThePointerEntersMovesAndLeavesACanvas) {
    HWND canvas = controlHandle(play);
    ::SendMessageW(canvas, WM_MOUSEMOVE, 0, MAKELPARAM(4, 5));
    ::SendMessageW(canvas, WM_MOUSEMOVE, 0, MAKELPARAM(7, 5));
    ::SendMessageW(canvas, WM_MOUSEMOVE, 0, MAKELPARAM(40, 5)); // outside: a captured pointer
    ::SendMessageW(canvas, WM_MOUSEMOVE, 0, MAKELPARAM(41, 5)); // still outside: nothing
    auto events = takeAll();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(isControl(events[0], play, ControlEventType::pointerEnter));
    EXPECT_TRUE(isControl(events[1], play, ControlEventType::pointerMove));
    EXPECT_EQ(events[1].x, 7);
    EXPECT_TRUE(isControl(events[2], play, ControlEventType::pointerLeave));
    ::SendMessageW(canvas, WM_MOUSEMOVE, 0, MAKELPARAM(4, 5));
    ::SendMessageW(canvas, WM_MOUSELEAVE, 0, 0); // the system's word that the pointer left
    // Re-entering and then WM_MOUSELEAVE gives two events, the second of them the leave.
    events = takeAll();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(isControl(events[1], play, ControlEventType::pointerLeave));
}

// The click goes through the system: the pointer is moved onto play at client (19, 11) and the
// button pressed and released.
TEST_F(Gui, ARealClickOnACanvasGivesThePressThenTheButtonEvents) {
    POINT at = screenPointOf(controlHandle(play), 19, 11);
    mouseTo(at.x, at.y);
    mouseButton(true);
    mouseButton(false);
    // Moving the pointer there also yields enter and move events, which are filtered out before
    // counting.
    auto events = withoutPointerMoves(
        takeUntil([](const WindowEvent& e) { return isControl(e, play, ControlEventType::leftUp); }));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(isPress(events[0], play));
    EXPECT_TRUE(isControl(events[1], play, ControlEventType::leftDown));
    EXPECT_EQ(events[1].x, 19);
    EXPECT_EQ(events[1].y, 11);
    EXPECT_TRUE(isControl(events[2], play, ControlEventType::leftUp));
}

// A window of the test's own that counts its paints.
std::atomic<int> paints{0};
// BeginPaint and EndPaint validate the window, so the system stops sending WM_PAINT until the
// window is invalidated again.
LRESULT CALLBACK countingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        ::BeginPaint(hwnd, &paint);
        ::EndPaint(hwnd, &paint);
        // Atomic because it is read on the blocking call's thread while it is raised on this one.
        ++paints;
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The blocking call's body runs on another thread, while the caller keeps serving paints; input
// and ticks that come during the call are handed out only after it.
TEST_F(Gui, ABlockingCallRunsElsewhereWhilePaintsAreServedInputWaitsAndTicksQueue) {
    WNDCLASSW counting{};
    counting.lpfnWndProc = countingProcedure;
    counting.hInstance = ::GetModuleHandleW(nullptr);
    counting.lpszClassName = L"CountedPaints";
    ::RegisterClassW(&counting);
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"CountedPaints", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40,
                                    40, nullptr, nullptr, counting.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // Lets the new window paint for the first time, so only the paint caused inside the call
    // raises the count.
    serveMessagesFor(100ms);
    // Drops whatever events the pumping produced.
    drain();
    addWindowTimer(controls, 6, 20);
    int before = paints;
    POINT at = screenPointOf(controlHandle(play), 10, 10);

    std::thread::id caller = std::this_thread::get_id(), ranOn;
    bool paintedDuringCall = false;
    // The body invalidates the counting window and waits up to 5 s for a paint, which can only
    // come if the calling thread dispatches paint messages meanwhile; then it clicks play through
    // the system.
    runBlockingCall([&] {
        ranOn = std::this_thread::get_id();
        ::InvalidateRect(window, nullptr, FALSE);
        auto until = std::chrono::steady_clock::now() + 5s;
        while (paints == before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        // False if 5 s passed without the count rising.
        paintedDuringCall = paints > before;
        mouseTo(at.x, at.y);
        mouseButton(true);
        mouseButton(false);
        std::this_thread::sleep_for(200ms); // the timer ticks meanwhile; the click must stay unserved
    });
    // Quiets timer 6 so that no tick arrives after the call's.
    addWindowTimer(controls, 6, 1000000);
    ::DestroyWindow(window);

    // The body ran on a thread other than the test's.
    EXPECT_NE(ranOn, caller);
    EXPECT_TRUE(paintedDuringCall);
    // Taken without waiting: the tick queued during the call is already there and comes before the
    // click.
    WindowEvent first = waitWindowEvent(0);
    EXPECT_TRUE(isTick(first, 6)) << "the tick queued during the call comes first";
    auto events = withoutPointerMoves(
        takeUntil([](const WindowEvent& e) { return isControl(e, play, ControlEventType::leftUp); }));
    // Exactly one tick came before, and then press, leftDown and leftUp: the click held during the
    // call was not lost.
    ASSERT_EQ(events.size(), 3u) << "a tick that waits in the queue is not repeated; the click came after";
    EXPECT_TRUE(isPress(events[0], play));
    EXPECT_TRUE(isControl(events[1], play, ControlEventType::leftDown));
    EXPECT_TRUE(isControl(events[2], play, ControlEventType::leftUp));
}

// A call made from inside a blocking call runs on the outer call's thread, and an exception thrown
// inside reaches runBlockingCall's caller.
TEST_F(Gui, ABlockingCallInsideAnotherRunsOnItsThreadAndFailuresReachTheCaller) {
    std::thread::id outer, inner;
    runBlockingCall([&] {
        outer = std::this_thread::get_id();
        runBlockingCall([&] { inner = std::this_thread::get_id(); });
    });
    EXPECT_EQ(outer, inner);
    EXPECT_THROW(runBlockingCall([] { throw std::runtime_error("failed"); }), std::runtime_error);
}

// With nothing queued the wait lasts about its timeout; the check allows 5 ms less than the 30
// requested.
TEST_F(Gui, TheWaitReturnsNothingAfterItsTimeout) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitWindowEvent(30).kind, EventKind::none);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}

// Each case gives a file, its expected size and depth, and one pixel.
TEST_F(Gui, PicturesDecodeWithTheirSizeDepthAndStraightPixels) {
    struct {
        const char* file;
        int width, height, depth;
        int x, y;
        // Read as 0xAARRGGBB. Straight means not premultiplied: the first case keeps its colour
        // bytes though its alpha is 0.
        std::uint32_t pixel; // blue, green, red, alpha bytes; alpha highest
    } cases[] = {
        {"bg.png", 512, 316, 32, 20, 20, 0x00603418u},   // RGBA, a see-through corner
        {"bg.png", 512, 316, 32, 256, 158, 0xFFD3CD7Du}, // the middle
        {"knob.png", 16, 12, 32, 8, 6, 0xFFBEC1C4u},     // RGBA
        {"knob.png", 16, 12, 32, 0, 0, 0x00000000u},
        {"ecran.png", 250, 78, 24, 125, 39, 0xFFDCD989u}, // palette
        {"onoff.png", 45, 45, 24, 22, 22, 0xFF8A1010u},   // RGB
    };
    // One slot is reused; each decode replaces the image before.
    constexpr int slot = 20;
    for (const auto& c : cases) {
        ASSERT_TRUE(decodePngToSlot(slot, asset(c.file))) << c.file;
        EXPECT_EQ(imageWidth(slot), c.width) << c.file;
        EXPECT_EQ(imageHeight(slot), c.height) << c.file;
        EXPECT_EQ(imageDepth(slot), c.depth) << c.file;
        // Pixels are stored row after row; bg.png's middle (256, 158) is entry 158 * 512 + 256 =
        // 81152.
        EXPECT_EQ(imagePixels(slot)[c.y * c.width + c.x], c.pixel) << c.file << " " << c.x << "," << c.y;
    }
}

// Each refused decode leaves slot 21 holding knob.png, 16 pixels wide; slot 22, never filled,
// reports no image, depth 0 and no pixels.
TEST_F(Gui, BrokenPicturesAreRefusedAndTheSlotKeepsItsImage) {
    constexpr int slot = 21;
    ASSERT_TRUE(decodePngToSlot(slot, asset("knob.png")));
    std::string png = asset("bg.png");
    std::string huge = png;
    // Byte 16 of a PNG is the first byte of the IHDR width, after the 8-byte signature and the
    // chunk's length and type.
    huge[16] = 0x7F; // a width of two thousand million pixels
    // Empty input, text, half a file, the first 40 bytes, the oversized width, and the PNG with
    // its first four bytes replaced.
    std::string bad[] = {"",
                         "not a picture",
                         png.substr(0, png.size() / 2),
                         png.substr(0, 40),
                         huge,
                         std::string("\xFF\xD8\xFF\xE0", 4) + png.substr(4)};
    for (const std::string& bytes : bad) {
        EXPECT_FALSE(decodePngToSlot(slot, bytes)) << bytes.size() << " bytes";
        EXPECT_EQ(imageWidth(slot), 16);
    }
    EXPECT_FALSE(slotHasImage(22));
    EXPECT_EQ(imageDepth(22), 0);
    EXPECT_EQ(imagePixels(22), nullptr);
}

// Counts pixels of rows fromY up to toY (excluded) and columns 0 up to width (excluded) whose red
// is below 90, green below 110 and blue below 60.
int darkPixels(int control, int fromY, int toY, int width) {
    int dark = 0;
    for (int y = fromY; y < toY; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = controlPixel(control, x, y);
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // The text colour 0x213E02 (red 33, green 62, blue 2) passes this test; the screen
            // picture alone has no such pixel.
            dark += r < 90 && g < 110 && b < 60;
        }
    return dark;
}

TEST_F(Gui, ACanvasShowsImagesByTheirAlphaAndTextInItsColour) {
    // The screen's picture, then the knob over it: opaque pixels replace, see-through ones keep.
    ASSERT_TRUE(beginDrawing(screen));
    drawImage(screenSlot, 0, 0);
    drawImage(knobSlot, 100, 30);
    endDrawing();
    // Where the knob does not reach, the canvas shows the picture, the same value as the palette
    // picture's (125, 39) in the decode test.
    EXPECT_EQ(controlPixel(screen, 125, 39), 0xFFDCD989u);
    // The knob drawn at (100, 30), so its pixel (8, 6) lands on (108, 36).
    EXPECT_EQ(controlPixel(screen, 108, 36), 0xFFBEC1C4u);                  // knob (8, 6)
    // The knob's corner has alpha 0, so the pixel matches its neighbour outside the knob.
    EXPECT_EQ(controlPixel(screen, 100, 30), controlPixel(screen, 99, 30)); // knob (0, 0): alpha 0
    // Column 250 lies past the 250 drawn columns and reads as 0.
    EXPECT_EQ(controlPixel(screen, 250, 0), 0u);
    EXPECT_EQ(darkPixels(screen, 0, 78, 250), 0);
    // The same knob over the volume track, a palette picture without alpha, as the skin drew it at 150.
    EXPECT_EQ(controlPixel(volume, 158, 7), 0xFFBEC1C4u); // knob (8, 6)
    EXPECT_EQ(controlPixel(volume, 150, 1), 0xFFB1773Bu); // knob (0, 0), alpha 0: the track's (150, 1)

    // canvasVersion changes when the canvas content changes, as shown by the before and after
    // comparisons below.
    std::uint64_t before = canvasVersion(screen);
    ASSERT_TRUE(beginDrawing(screen));
    drawImage(screenSlot, 0, 0);
    useFont(0);
    // The measured width centres the text on column 125; a width of 80 would start it at 85.
    int width = textWidth(u"~ Tundrel ~");
    EXPECT_GT(width, 50);
    EXPECT_LT(width, 110);
    EXPECT_GT(textWidth(u"WWW"), textWidth(u"iii"));
    drawText(u"~ Tundrel ~", 125 - width / 2, 34, 0x213E02);
    endDrawing();
    EXPECT_NE(canvasVersion(screen), before);
    // The text falls in rows 30 to 54; no dark pixel appears in rows 0 to 29 or 56 to 77.
    EXPECT_GT(darkPixels(screen, 30, 55, 250), 30);
    EXPECT_EQ(darkPixels(screen, 0, 30, 250), 0);
    EXPECT_EQ(darkPixels(screen, 56, 78, 250), 0);

    // The same block again: nothing is painted, and the version stays.
    std::uint64_t drawn = canvasVersion(screen);
    ASSERT_TRUE(beginDrawing(screen));
    drawImage(screenSlot, 0, 0);
    drawText(u"~ Tundrel ~", 125 - width / 2, 34, 0x213E02);
    endDrawing();
    EXPECT_EQ(canvasVersion(screen), drawn);
    // Each canvas has a version of its own; play's differs from the screen's.
    EXPECT_NE(canvasVersion(play), drawn);
}

// Compares the desktop's pixels over play with what was drawn on the canvas, after 100 ms of
// message serving has let the canvas paint.
TEST_F(Gui, TheScreenShowsWhatTheCanvasWasLastGiven) {
    ASSERT_TRUE(beginDrawing(play));
    drawImage(playSlot, 0, 0);
    endDrawing();
    serveMessagesFor(100ms);
    HDC desktop = ::GetDC(nullptr);
    int matching = 0, looked = 0;
    // Five rows (2, 7, ..., 22) by eight columns (2, 7, ..., 37) give 40 samples, and all must
    // match.
    for (int y = 2; y < 23; y += 5)
        for (int x = 2; x < 38; x += 5) {
            POINT at = screenPointOf(controlHandle(play), x, y);
            COLORREF shown = ::GetPixel(desktop, at.x, at.y);
            std::uint32_t drawn = controlPixel(play, x, y);
            ++looked;
            // GetPixel answers a COLORREF, so the canvas's 0xAARRGGBB value is rebuilt with RGB,
            // and its alpha is ignored.
            matching += shown == RGB((drawn >> 16) & 0xFF, (drawn >> 8) & 0xFF, drawn & 0xFF);
        }
    ::ReleaseDC(nullptr, desktop);
    EXPECT_EQ(matching, looked);
}

TEST_F(Gui, ThePickerIsADropDownListThatReportsOnlyTheUsersChanges) {
    HWND combo = controlHandle(picker);
    ASSERT_NE(combo, nullptr);
    // The low two bits of the style hold the combo box kind: simple, drop-down or drop-down list.
    EXPECT_EQ(::GetWindowLongW(combo, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(::SendMessageW(combo, WM_GETFONT, 0, 0)),
              ::GetStockObject(DEFAULT_GUI_FONT));
    RECT closed;
    ::GetWindowRect(combo, &closed);
    EXPECT_EQ(closed.bottom - closed.top, 22);
    EXPECT_EQ(closed.right - closed.left, 175);
    EXPECT_EQ(controlWidth(picker), 175);
    EXPECT_EQ(controlHeight(picker), 22);

    // Leaves the items at indices 0 " >> All radios", 1 "(Pop) Two", 2 "(Jazz) One", 3 "Ünïcødé
    // ☂".
    pickerClear(picker);
    pickerAppend(picker, u" >> All radios");
    pickerSelect(picker, 0);
    pickerSetRedraw(picker, false);
    for (const char16_t* item : {u"(Pop) Two", u"(Jazz) One", u"Ünïcødé ☂"}) // in the program's order
        pickerAppend(picker, item);
    pickerSetRedraw(picker, true);
    EXPECT_EQ(pickerText(picker), u" >> All radios");
    pickerSelect(picker, 3);
    EXPECT_EQ(pickerSelectedIndex(picker), 3);
    EXPECT_EQ(pickerText(picker), u"Ünïcødé ☂");
    pickerSelect(picker, 1);
    EXPECT_EQ(pickerText(picker), u"(Pop) Two");
    // pickerSelect and the appends must not produce change events.
    EXPECT_TRUE(takeAll().empty()) << "the program's own selections raise no event";

    // The user's: the arrow key on the closed list picks the next item.
    ::SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    ::SendMessageW(combo, WM_KEYUP, VK_DOWN, 0xC0000001);
    // Down from index 1 selects index 2 and gives exactly one change event.
    auto events = takeAll();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(isControl(events[0], picker, ControlEventType::change));
    EXPECT_EQ(pickerSelectedIndex(picker), 2);
    EXPECT_EQ(pickerText(picker), u"(Jazz) One");
}

// A press on the body through the system, then moveWindowWithMouse runs the system's move on this
// thread while a helper thread moves the pointer; the control window ends up moved by (50, 30) and
// the body with it.
TEST_F(Gui, DraggingTheRadioMovesBothWindowsTogether) {
    int startX = 0, startY = 0, bodyX = 0, bodyY = 0;
    ASSERT_TRUE(windowPosition(controls, startX, startY));
    // A press on the wood, where no control is.
    mouseTo(startX + 60, startY + 150);
    mouseButton(true);
    // The press is reported for the body, not for a control.
    auto events = takeUntil([](const WindowEvent& e) { return e.kind == EventKind::leftPress; });
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(isPress(events.back(), body));
    moveLoopStarted = false;
    // The helper must drive the pointer because moveWindowWithMouse does not return until the
    // button goes up.
    std::thread hand([&] {
        // The move runs as soon as the system's move has started.
        auto until = std::chrono::steady_clock::now() + 10s;
        while (!moveLoopStarted && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        // Each step once the window has followed the one before, as a hand that watches it.
        HWND moving = controlsHandle();
        for (int step = 1; step <= 5; ++step) {
            // Step n puts the pointer at (60 + 10n, 150 + 6n) from the control window's start;
            // after 5 steps that is an offset of (50, 30).
            mouseTo(startX + 60 + 10 * step, startY + 150 + 6 * step);
            RECT r{};
            // The next step waits until the window's left edge has reached startX + 10 * step, or
            // until the shared 10 s deadline.
            while (::GetWindowRect(moving, &r) && r.left != startX + 10 * step &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(5ms);
        }
        // Releasing the button ends the system's move and so lets moveWindowWithMouse return.
        mouseButton(false);
    });
    moveWindowWithMouse(controls);
    hand.join();
    EXPECT_TRUE(moveLoopStarted);
    int x = 0, y = 0;
    ASSERT_TRUE(windowPosition(controls, x, y));
    EXPECT_EQ(x, startX + 50);
    EXPECT_EQ(y, startY + 30);
    ASSERT_TRUE(windowPosition(body, bodyX, bodyY));
    EXPECT_EQ(bodyX, x);
    EXPECT_EQ(bodyY, y);
    // A move made by the program also brings the body along through followControls.
    moveWindow(controls, startX, startY);
    ASSERT_TRUE(windowPosition(body, bodyX, bodyY));
    EXPECT_EQ(bodyX, startX) << "moved by any means, the body follows";
    EXPECT_EQ(bodyY, startY);
}

// With the button already up, moveWindowWithMouse must not start a move; the window stays where it
// was.
TEST_F(Gui, AMoveWithTheButtonUpReturnsAtOnce) {
    mouseButton(false);
    // Lets the released button reach the system before the move is asked for.
    serveMessagesFor(50ms);
    int x0 = 0, y0 = 0, x = 0, y = 0;
    windowPosition(controls, x0, y0);
    moveWindowWithMouse(controls);
    windowPosition(controls, x, y);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
}

TEST_F(Gui, TheMultimediaKeysBecomeDesktopRequests) {
    ASSERT_TRUE(startDesktopControls(u"Tundrel", u"org.tundrel.Tundrel"));
    // Volume keys step from the published 0.5 in 0.05 steps: up gives 0.55, up again 0.60, down
    // 0.55.
    publishDesktopVolume(0.5);
    struct {
        int command;
        DesktopRequest request;
        double volume;
    } cases[] = {
        {APPCOMMAND_MEDIA_PLAY_PAUSE, DesktopRequest::playPause, 0},
        {APPCOMMAND_MEDIA_PLAY, DesktopRequest::play, 0},
        {APPCOMMAND_MEDIA_PAUSE, DesktopRequest::pause, 0},
        {APPCOMMAND_MEDIA_STOP, DesktopRequest::stop, 0},
        {APPCOMMAND_MEDIA_NEXTTRACK, DesktopRequest::next, 0},
        {APPCOMMAND_MEDIA_PREVIOUSTRACK, DesktopRequest::previous, 0},
        {APPCOMMAND_VOLUME_UP, DesktopRequest::setVolume, 0.55},
        {APPCOMMAND_VOLUME_UP, DesktopRequest::setVolume, 0.60},
        {APPCOMMAND_VOLUME_DOWN, DesktopRequest::setVolume, 0.55},
    };
    for (const auto& c : cases) {
        // As a key on the focused canvas gives it: the canvas hands it up to its window.
        ::SendMessageW(controlHandle(screen), WM_APPCOMMAND, reinterpret_cast<WPARAM>(controlHandle(screen)),
                       MAKELPARAM(0, c.command));
        // The pointer, wherever the tests before left it, may add its own events.
        auto events = withoutPointerMoves(takeAll());
        // Each key gives exactly one desktop event, whose details are fetched separately with
        // takeDesktopRequest.
        ASSERT_EQ(events.size(), 1u) << c.command << ": " << describe(events);
        EXPECT_EQ(events[0].kind, EventKind::desktop);
        DesktopRequestDetails details = takeDesktopRequest();
        EXPECT_EQ(details.request, c.request) << c.command;
        EXPECT_NEAR(details.volume, c.volume, 1e-9) << c.command;
    }
    // Once each request has been taken, none is left.
    EXPECT_EQ(takeDesktopRequest().request, DesktopRequest::none);
    ::SendMessageW(controlsHandle(), WM_APPCOMMAND, 0, MAKELPARAM(0, APPCOMMAND_VOLUME_MUTE));
    // Mute gives no event and no request.
    EXPECT_TRUE(withoutPointerMoves(takeAll()).empty()) << "mute stays the system's";
    stopDesktopControls();
    ::SendMessageW(controlsHandle(), WM_APPCOMMAND, 0, MAKELPARAM(0, APPCOMMAND_MEDIA_PLAY_PAUSE));
    // After stopDesktopControls the media keys give no events.
    EXPECT_TRUE(withoutPointerMoves(takeAll()).empty());
}

} // namespace

namespace {

// Last: the layer's end. (On a display without a window manager Wine waits two seconds for each
// window it unmaps and for the tray icon's removal; with one, the end takes milliseconds.)
TEST(GuiEnd, StoppingDestroysTheWindowsAndAStartAfterwardsWorksAgain) {
    // Stopping destroys the windows, frees the images and leaves no event to take; the layer can
    // then start again and create a body window, which is stopped at the end.
    stopGui();
    EXPECT_EQ(bodyHandle(), nullptr);
    EXPECT_FALSE(slotHasImage(bodySlot));
    EXPECT_EQ(waitWindowEvent(0).kind, EventKind::none);
    ASSERT_TRUE(startGui());
    ASSERT_TRUE(createWindow(body, 40, 30, u"Alpha Window Test", -1));
    EXPECT_NE(bodyHandle(), nullptr);
    stopGui();
}

} // namespace
