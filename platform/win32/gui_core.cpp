// The window layer's start and end on Win32, the event queue and waitWindowEvent, blocking calls,
// window timers, the notification-area icon and the multimedia keys' hand-over.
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

GuiState gui;

namespace {

struct Timer {
    HWND window = nullptr;
};
std::map<int, Timer> timers;

// Window timer ids are the timer numbers plus one: an id of 0 would read as a failed SetTimer.
UINT_PTR timerId(int timer) {
    return static_cast<UINT_PTR>(timer) + 1;
}

constexpr UINT trayCallbackMessage = WM_APP + 1;

struct Tray {
    int slot = 0;
    Text tooltip;
    HWND window = nullptr;
    HICON icon = nullptr;
    bool shown = false;
};
std::map<int, Tray> trays;
UINT taskbarCreated = 0; // the shell's word that its notification area is (again) there

AppCommandHandler appCommandHandler = nullptr;

// An icon from a slot's picture: its colour with its alpha, and an empty mask (32-bit icons take their
// transparency from the alpha).
HICON iconOfSlot(int slot) {
    auto found = gui.images.find(slot);
    if (found == gui.images.end() || !found->second->bitmap) return nullptr;
    const SlotImage& image = *found->second;
    HBITMAP mask = ::CreateBitmap(image.width, image.height, 1, 1, nullptr);
    if (!mask) return nullptr;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = image.bitmap;
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(mask);
    return icon;
}

NOTIFYICONDATAW trayData(int number, const Tray& tray) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray.window;
    data.uID = static_cast<UINT>(number);
    data.uFlags = NIF_MESSAGE | NIF_TIP | (tray.icon ? NIF_ICON : 0);
    data.uCallbackMessage = trayCallbackMessage;
    data.hIcon = tray.icon;
    std::wstring tip = wideOf(tray.tooltip);
    std::copy_n(tip.c_str(), std::min<std::size_t>(tip.size(), 63), data.szTip);
    return data;
}

// Adds the icon when the notification area takes it; otherwise it waits for the shell's next start.
void showTray(int number, Tray& tray) {
    if (tray.shown || !tray.window) return;
    NOTIFYICONDATAW data = trayData(number, tray);
    tray.shown = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void hideTrays() {
    for (auto& [number, tray] : trays) {
        if (tray.shown) {
            NOTIFYICONDATAW data = trayData(number, tray);
            ::Shell_NotifyIconW(NIM_DELETE, &data);
        }
        if (tray.icon) ::DestroyIcon(tray.icon);
    }
    trays.clear();
}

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
    taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
    gui.started = true;
    return true;
}

void stopGui() {
    if (!gui.started) return;
    setMessageBoxOwner(nullptr);
    hideTrays();
    for (auto& [number, timer] : timers)
        if (::IsWindow(timer.window)) ::KillTimer(timer.window, timerId(number));
    timers.clear();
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

void queueEvent(const WindowEvent& event) {
    gui.queue.push_back(event);
}

void notePress(int control) {
    queueEvent(WindowEvent{EventKind::leftPress, control});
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

void addWindowTimer(int window, int timer, int periodMs) {
    HWND owner = windowHandle(window);
    if (!owner || timer < 0) return;
    // A timer number already in use is replaced, as the system's window timers are.
    if (auto found = timers.find(timer); found != timers.end() && found->second.window != owner)
        ::KillTimer(found->second.window, timerId(timer));
    if (::SetTimer(owner, timerId(timer), static_cast<UINT>(std::max(periodMs, USER_TIMER_MINIMUM)), nullptr))
        timers[timer] = Timer{owner};
}

void timerFired(UINT_PTR id) {
    if (id == 0) return;
    WindowEvent tick{EventKind::timer, 0, ControlEventType::none, static_cast<int>(id - 1)};
    // A tick still waiting is not queued again, so a long handler never piles them up.
    if (std::find(gui.queue.begin(), gui.queue.end(), tick) == gui.queue.end()) queueEvent(tick);
}

void addTrayIcon(int icon, int slot, const Text& tooltip) {
    HWND window = windowHandle(gui.currentWindow);
    if (!window) return;
    Tray& tray = trays[icon];
    if (tray.shown) {
        NOTIFYICONDATAW data = trayData(icon, tray);
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        tray.shown = false;
    }
    if (tray.icon) ::DestroyIcon(tray.icon);
    tray.slot = slot;
    tray.tooltip = tooltip.substr(0, 63);
    tray.window = window;
    tray.icon = iconOfSlot(slot);
    showTray(icon, tray);
}

bool isTrayMessage(UINT message) {
    return message == trayCallbackMessage || (taskbarCreated != 0 && message == taskbarCreated);
}

void trayMessage(UINT message, WPARAM, LPARAM) {
    if (message != taskbarCreated) return; // the icon has no menu and takes no clicks
    // A new shell has an empty notification area: every icon goes in again.
    for (auto& [number, tray] : trays) {
        tray.shown = false;
        showTray(number, tray);
    }
}

void setAppCommandHandler(AppCommandHandler handler) {
    appCommandHandler = handler;
}

bool handleAppCommand(int command) {
    return appCommandHandler && appCommandHandler(command);
}
