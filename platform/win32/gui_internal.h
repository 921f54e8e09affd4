// Shared state of the window layer's Win32 side. Only platform/win32/gui_*.cpp and
// media_controls.cpp include this.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "platform/gui.h"

// An image slot: a top-down 32-bit DIB section whose bytes are the slot's pixels (blue, green, red,
// alpha), and a premultiplied copy for AlphaBlend, made again whenever the pixels may have changed.
struct SlotImage {
    HBITMAP bitmap = nullptr;
    std::uint32_t* bits = nullptr;
    int width = 0, height = 0, depth = 0;
    std::uint64_t generation = 0; // new whenever the pixels were handed out or replaced
    HBITMAP blend = nullptr;
    std::uint32_t* blendBits = nullptr;
    std::uint64_t blendGeneration = 0;
    ~SlotImage();
};

// One step of a drawing block, with what its pixels depend on, in the program's own values: the loop
// records the same block dozens of times a second, and only a block that differs is painted.
struct DrawStep {
    bool isText = false;
    int slot = 0;
    std::uint64_t imageGeneration = 0;
    int x = 0, y = 0;
    int font = 0;
    std::uint64_t fontGeneration = 0;
    Text text;
    std::uint32_t rgb = 0;
    bool operator==(const DrawStep&) const = default;
};

struct Canvas {
    int number = 0;
    HWND hwnd = nullptr;
    int width = 0, height = 0;
    HDC dc = nullptr; // a memory DC with `bitmap` selected for the canvas' whole life
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    std::uint32_t* bits = nullptr;    // what the program draws
    std::vector<std::uint32_t> shown; // what the screen was last given
    std::vector<DrawStep> recording, painted;
    bool paintedValid = false;
    std::uint64_t version = 0;
    bool inside = false; // the pointer is over it, as its events told
    HCURSOR cursor = nullptr;
    ~Canvas();
};

struct Picker {
    int number = 0;
    HWND hwnd = nullptr;
    int width = 0, height = 0;
    int lastIndex = -1; // the selection last reported or set by the program
    HCURSOR cursor = nullptr;
};

struct SkinWindow {
    int number = 0;
    HWND hwnd = nullptr;
    COLORREF background = RGB(255, 255, 255);
    WindowCallback callback = nullptr;
};

struct GuiState {
    bool started = false;
    std::map<int, std::unique_ptr<SkinWindow>> windows;
    int currentWindow = -1;
    std::map<int, std::unique_ptr<Canvas>> canvases;
    std::map<int, Picker> pickers;
    std::map<int, std::unique_ptr<SlotImage>> images;
    std::map<int, HFONT> fonts;
    std::uint64_t fontGeneration = 0; // counts font loads: a font number may be loaded again

    std::deque<WindowEvent> queue;
    bool blocking = false;       // inside runBlockingCall
    bool leftButtonHeld = false; // as our windows saw the left button

    Canvas* drawingOn = nullptr;
    int drawingFontNumber = 0;
    std::uint64_t drawingFontGeneration = 0;
    HDC scratch = nullptr; // a memory DC for measuring text and for the sources of AlphaBlend
};

extern GuiState gui;

// Timers and the notification area: ready at the layer's start, removed at its end (gui_events.cpp).
void startEventSources();
void stopEventSources();

void queueEvent(const WindowEvent& event);
// A left-button press on one of our windows, queued before the control events it causes.
void notePress(int control);

HINSTANCE moduleInstance();
SkinWindow* skinWindowOf(int window);
HWND windowHandle(int window);
// The window classes of the skin windows and of the canvases, registered once per start.
bool registerWindowClasses();
void unregisterWindowClasses();
bool registerCanvasClass();
void unregisterCanvasClass();
// Window timers and tray icons: what a skin window's procedure hands on.
void timerFired(UINT_PTR id);
void trayMessage(UINT message, WPARAM wParam, LPARAM lParam);
bool isTrayMessage(UINT message);
// The picker's notification, from its parent's procedure.
void pickerCommand(HWND picker, int notification);
// The cursor a picker asks for, when the pointer is over it; nullptr for the system's own.
HCURSOR pickerCursor(HWND picker);
void destroyControls();
void destroyImagesAndFonts();
// A premultiplied copy of a slot's pixels for AlphaBlend; nullptr for none.
HBITMAP blendBitmapOf(SlotImage& image);
HFONT fontOf(int font);

// The multimedia keys: WM_APPCOMMAND on one of our windows, or the shell hook's report of one that no
// window took. The handler returns whether it took the command.
using AppCommandHandler = bool (*)(int command);
void setAppCommandHandler(AppCommandHandler handler);
bool handleAppCommand(int command);
