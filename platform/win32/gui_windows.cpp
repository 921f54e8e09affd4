// The two skin windows on Win32: borderless popups, a body with per-pixel alpha (UpdateLayeredWindow)
// and a colour-keyed window for the controls above it; their position, stacking and the move by mouse.
#include <windows.h>

#include <algorithm>

#include "platform/win32/gui_internal.h"
#include "platform/win32/wide.h"
#include "platform/win32/window_owner.h"

namespace {

constexpr wchar_t skinClass[] = L"TundrelSkinWindow";
UINT shellHookMessage = 0;
HWND shellHookWindow = nullptr;

SkinWindow* fromHandle(HWND hwnd) {
    return reinterpret_cast<SkinWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void addExtendedStyle(HWND hwnd, LONG style) {
    LONG current = ::GetWindowLongW(hwnd, GWL_EXSTYLE);
    if ((current & style) != style) ::SetWindowLongW(hwnd, GWL_EXSTYLE, current | style);
}

LRESULT CALLBACK skinProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    SkinWindow* window = fromHandle(hwnd);
    if (!window) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    // The program's callback sees each message before the system's handling, which always goes on.
    if (window->callback) window->callback(window->number, static_cast<int>(message));

    switch (message) {
    case WM_ERASEBKGND: {
        RECT area;
        ::GetClientRect(hwnd, &area);
        HBRUSH brush = ::CreateSolidBrush(window->background);
        ::FillRect(reinterpret_cast<HDC>(wParam), &area, brush);
        ::DeleteObject(brush);
        return 1;
    }
    case WM_LBUTTONDOWN:
        gui.leftButtonHeld = true;
        notePress(0);
        return 0;
    case WM_LBUTTONDBLCLK: // the second press of a double click is no press, and starts no move
        gui.leftButtonHeld = true;
        return 0;
    case WM_LBUTTONUP:
        gui.leftButtonHeld = false;
        return 0;
    case WM_CLOSE: // only the power button ends the radio
        return 0;
    case WM_TIMER:
        timerFired(wParam);
        return 0;
    case WM_COMMAND:
        if (lParam) pickerCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
    case WM_SETCURSOR:
        if (HCURSOR cursor = pickerCursor(reinterpret_cast<HWND>(wParam))) {
            ::SetCursor(cursor);
            return TRUE;
        }
        break;
    case WM_APPCOMMAND:
        if (handleAppCommand(GET_APPCOMMAND_LPARAM(lParam))) return TRUE;
        break;
    default:
        if (isTrayMessage(message)) {
            trayMessage(message, wParam, lParam);
            return 0;
        }
        // A multimedia key that no window took, as the shell reports it.
        if (shellHookMessage && message == shellHookMessage && (wParam & 0x7FFF) == HSHELL_APPCOMMAND) {
            handleAppCommand(GET_APPCOMMAND_LPARAM(lParam));
            return 0;
        }
        break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The shell reports unhandled multimedia keys to one window of ours: the one created last.
void hookShellTo(HWND hwnd) {
    if (shellHookWindow) ::DeregisterShellHookWindow(shellHookWindow);
    shellHookWindow = hwnd && ::RegisterShellHookWindow(hwnd) ? hwnd : nullptr;
}

} // namespace

bool registerWindowClasses() {
    WNDCLASSEXW skin{};
    skin.cbSize = sizeof skin;
    skin.style = CS_DBLCLKS;
    skin.lpfnWndProc = skinProcedure;
    skin.hInstance = moduleInstance();
    skin.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    skin.lpszClassName = skinClass;
    if (!::RegisterClassExW(&skin) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    shellHookMessage = ::RegisterWindowMessageW(L"SHELLHOOK");
    return registerCanvasClass();
}

void unregisterWindowClasses() {
    hookShellTo(nullptr);
    ::UnregisterClassW(skinClass, moduleInstance());
    unregisterCanvasClass();
}

bool createWindow(int window, int width, int height, const Text& title, int ownerWindow) {
    if (!gui.started || skinWindowOf(window) || width <= 0 || height <= 0) return false;
    HWND owner = ownerWindow >= 0 ? windowHandle(ownerWindow) : nullptr;
    if (ownerWindow >= 0 && !owner) return false;
    // Centred on the primary screen; a window larger than the screen keeps its corner on it.
    int screenWidth = ::GetSystemMetrics(SM_CXSCREEN), screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    int x = (screenWidth - std::min(screenWidth, width)) / 2;
    int y = (screenHeight - std::min(screenHeight, height)) / 2;
    auto state = std::make_unique<SkinWindow>();
    state->number = window;
    HWND hwnd = ::CreateWindowExW(0, skinClass, wideOf(title).c_str(), WS_POPUP | WS_CLIPCHILDREN, x, y,
                                  width, height, owner, nullptr, moduleInstance(), state.get());
    if (!hwnd) return false;
    state->hwnd = hwnd;
    gui.windows[window] = std::move(state);
    gui.currentWindow = window;
    // The window created last is the one above: message boxes belong to it.
    setMessageBoxOwner(hwnd);
    hookShellTo(hwnd);
    return true;
}

void showWindow(int window) {
    if (HWND hwnd = windowHandle(window)) {
        ::ShowWindow(hwnd, SW_SHOW);
        ::UpdateWindow(hwnd);
    }
}

void moveWindow(int window, int x, int y) {
    HWND hwnd = windowHandle(window);
    if (!hwnd) return;
    RECT now;
    if (::GetWindowRect(hwnd, &now) && now.left == x && now.top == y) return;
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

bool windowPosition(int window, int& x, int& y) {
    HWND hwnd = windowHandle(window);
    RECT rect;
    if (!hwnd || !::GetWindowRect(hwnd, &rect)) return false;
    x = rect.left;
    y = rect.top;
    return true;
}

void setWindowTopmost(int window, bool topmost) {
    if (HWND hwnd = windowHandle(window))
        ::SetWindowPos(hwnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                       SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void setWindowBackground(int window, std::uint32_t rgb) {
    SkinWindow* w = skinWindowOf(window);
    if (!w) return;
    w->background = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    ::InvalidateRect(w->hwnd, nullptr, TRUE);
}

bool presentWindowImage(int window, int slot, std::uint8_t constantAlpha) {
    HWND hwnd = windowHandle(window);
    auto found = gui.images.find(slot);
    if (!hwnd || found == gui.images.end() || found->second->depth != 32) return false;
    SlotImage& image = *found->second;
    addExtendedStyle(hwnd, WS_EX_LAYERED);
    // The slot already holds premultiplied colour, as UpdateLayeredWindow takes it.
    HGDIOBJ previous = ::SelectObject(gui.scratch, image.bitmap);
    SIZE size{image.width, image.height};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
    BOOL shown =
        ::UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, gui.scratch, &origin, 0, &blend, ULW_ALPHA);
    ::SelectObject(gui.scratch, previous);
    return shown != FALSE;
}

void setWindowColourKey(int window) {
    SkinWindow* w = skinWindowOf(window);
    if (!w) return;
    addExtendedStyle(w->hwnd, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(w->hwnd, w->background, 0, LWA_COLORKEY);
}

void setWindowCallback(int window, WindowCallback callback) {
    if (SkinWindow* w = skinWindowOf(window)) w->callback = callback;
}

void moveWindowWithMouse(int window) {
    HWND hwnd = windowHandle(window);
    if (!hwnd || !gui.leftButtonHeld || !::IsWindowVisible(hwnd)) return;
    // A button released already (its release maybe still queued) leaves nothing to move with.
    if (!(::GetAsyncKeyState(::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) & 0x8000)) {
        gui.leftButtonHeld = false;
        return;
    }
    // The system's move of a window by its caption: it runs until the button is released, sending
    // the window its moves (the body follows through the window's callback) and serving the other
    // messages meanwhile. A canvas that took the mouse on the press lets it go first.
    ::ReleaseCapture();
    ::SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    gui.leftButtonHeld = false;
}
