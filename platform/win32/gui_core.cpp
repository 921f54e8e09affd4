// The window layer's start and end on Win32, waitWindowEvent and blocking calls: the top of the layer,
// which starts and stops the windows, the controls and the event sources (gui_events.cpp).
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "platform/gui_application.h"
#include "platform/win32/gui_internal.h"
#include "platform/win32/wide.h"
#include "platform/win32/window_owner.h"

namespace {

void dispatch(MSG& message) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

// Serves the window system until something is queued or the time is up; 0 ms looks at what is there.
void sleepInMessages(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            dispatch(message);
            if (!gui.queue.empty()) return; // the rest stays with the system, in its order
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return;
        // MWMO_INPUTAVAILABLE: input that an earlier look left in the queue also ends the wait.
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

} // namespace

bool startGui() {
    if (gui.started) return true;
    if (!startGuiApplication("TUNDRELlite")) return false;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    if (!registerWindowClasses()) {
        ::fputs("TUNDRELlite: the window classes could not be registered\n", stderr);
        return false;
    }
    gui.scratch = ::CreateCompatibleDC(nullptr);
    startEventSources();
    gui.started = true;
    return true;
}

void stopGui() {
    if (!gui.started) return;
    setMessageBoxOwner(nullptr);
    stopEventSources();
    for (auto& [number, window] : gui.windows)
        if (window->hwnd) ::ShowWindow(window->hwnd, SW_HIDE);
    // Owned windows first: destroying an owner destroys what it owns.
    for (auto it = gui.windows.rbegin(); it != gui.windows.rend(); ++it)
        if (::IsWindow(it->second->hwnd)) ::DestroyWindow(it->second->hwnd);
    destroyControls();
    destroyImagesAndFonts();
    if (gui.scratch) ::DeleteDC(gui.scratch);
    unregisterWindowClasses();
    gui = GuiState();
    stopGuiApplication();
}

WindowEvent waitWindowEvent(int timeoutMs) {
    if (!gui.started) return WindowEvent{};
    if (gui.queue.empty()) sleepInMessages(timeoutMs);
    if (gui.queue.empty()) return WindowEvent{};
    WindowEvent event = gui.queue.front();
    gui.queue.pop_front();
    return event;
}

void runBlockingCall(const std::function<void()>& call) {
    if (!gui.started || gui.blocking) {
        call();
        return;
    }
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) {
        call();
        return;
    }
    gui.blocking = true;
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        ::SetEvent(done);
    });
    // Paint, timer, posted and sent messages are served; input stays in the system's queue, in order,
    // for the next wait (the wake mask leaves it out, and so does each look). Timers only queue ticks.
    constexpr DWORD served = QS_PAINT | QS_TIMER | QS_POSTMESSAGE | QS_SENDMESSAGE;
    constexpr UINT look = PM_REMOVE | PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, look))
            dispatch(message);
        DWORD woke = ::MsgWaitForMultipleObjectsEx(1, &done, INFINITE, served, 0);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
    }
    helper.join();
    ::CloseHandle(done);
    gui.blocking = false;
    if (failure) std::rethrow_exception(failure);
}
