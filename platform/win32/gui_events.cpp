// The window layer's shared state on Win32 and what feeds its event queue: the queue itself, the
// tables of windows, window timers, the notification-area icon and the multimedia keys' hand-over.
// The windows and the controls call in here; nothing here calls them.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "platform/win32/gui_internal.h"
#include "platform/win32/wide.h"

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


} // namespace

void startEventSources() {
    taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");
}

void stopEventSources() {
    hideTrays();
    for (auto& [number, timer] : timers)
        if (::IsWindow(timer.window)) ::KillTimer(timer.window, timerId(number));
    timers.clear();
}

void queueEvent(const WindowEvent& event) {
    gui.queue.push_back(event);
}

// The layer's tables, looked up by the windows and by the controls inside them.
HINSTANCE moduleInstance() {
    return ::GetModuleHandleW(nullptr);
}

SkinWindow* skinWindowOf(int window) {
    auto found = gui.windows.find(window);
    return found == gui.windows.end() ? nullptr : found->second.get();
}

HWND windowHandle(int window) {
    SkinWindow* w = skinWindowOf(window);
    return w ? w->hwnd : nullptr;
}

void notePress(int control) {
    queueEvent(WindowEvent{EventKind::leftPress, control});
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
