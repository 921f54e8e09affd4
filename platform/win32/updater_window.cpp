#include "platform/updater_window.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <set>

#include "platform/win32/wide.h"
#include "platform/win32/window_owner.h"

namespace {

constexpr wchar_t className[] = L"TundrelUpdaterStrip";
constexpr COLORREF green = RGB(0, 255, 0), black = RGB(0, 0, 0);

HWND window = nullptr;
Text status;
std::set<int> timers;
std::deque<UpdaterEvent> queue;

// For timer ticks and the close request: one still waiting is not queued again, so a long handler
// never piles them up.
void postOnce(const UpdaterEvent& event) {
    for (const UpdaterEvent& queued : queue)
        if (queued == event) return;
    queue.push_back(event);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    RECT area;
    ::GetClientRect(hwnd, &area);
    HBRUSH background = ::CreateSolidBrush(black);
    ::FillRect(dc, &area, background);
    ::DeleteObject(background);
    // A one-pixel frame in the text's colour marks the field's edge on any desktop.
    HBRUSH frame = ::CreateSolidBrush(green);
    ::FrameRect(dc, &area, frame);
    ::DeleteObject(frame);
    HGDIOBJ font = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetTextColor(dc, green);
    ::SetBkMode(dc, TRANSPARENT);
    std::wstring text = wideOf(status);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, font);
    ::EndPaint(hwnd, &ps);
}

LRESULT CALLBACK stripProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1; // painted whole in WM_PAINT, without a flash of another colour
    case WM_TIMER:
        postOnce({UpdaterEventKind::timer, static_cast<int>(wParam)});
        return 0;
    case WM_CLOSE:
        // The program decides when the window goes: a close request is only passed on.
        postOnce({UpdaterEventKind::closeRequest, 0});
        return 0;
    default:
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

bool registerClass() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = stripProc;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    c.hIcon = ::LoadIconW(c.hInstance, MAKEINTRESOURCEW(1));
    c.lpszClassName = className;
    registered = ::RegisterClassExW(&c) != 0;
    return registered;
}

// Hands every waiting message to its window; WM_QUIT is not ours to act on and is dropped.
void pumpMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

} // namespace

bool openUpdaterWindow(const Text& title, int width, int height) {
    if (window || !registerClass()) return false;
    // A popup has no frame: its client area is the whole window. Centred on the primary screen.
    int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_APPWINDOW, className, wideOf(title).c_str(),
                               WS_POPUP | WS_VISIBLE, std::max(x, 0), std::max(y, 0), width, height, nullptr,
                               nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!window) return false;
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
    setMessageBoxOwner(window);
    return true;
}

void closeUpdaterWindow() {
    if (!window) return;
    setMessageBoxOwner(nullptr);
    for (int timer : timers)
        ::KillTimer(window, static_cast<UINT_PTR>(timer));
    timers.clear();
    ::DestroyWindow(window);
    window = nullptr;
    pumpMessages();
    queue.clear();
    status.clear();
}

void setUpdaterStatus(const Text& text) {
    if (!window || text == status) return;
    status = text;
    ::InvalidateRect(window, nullptr, FALSE);
    ::UpdateWindow(window);
}

Text updaterStatus() {
    return window ? status : Text();
}

void addUpdaterTimer(int timer, int periodMs) {
    if (!window) return;
    // Setting an existing timer again restarts it with the new period.
    if (::SetTimer(window, static_cast<UINT_PTR>(timer), static_cast<UINT>(std::max(periodMs, 1)), nullptr))
        timers.insert(timer);
}

UpdaterEvent waitUpdaterEvent(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    pumpMessages();
    while (queue.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        // Wakes for any message, including those already seen but not yet removed.
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        pumpMessages();
    }
    if (queue.empty()) return {};
    UpdaterEvent event = queue.front();
    queue.pop_front();
    return event;
}
