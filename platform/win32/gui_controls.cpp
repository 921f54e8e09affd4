// Canvas controls on Win32 (child windows with their mouse events and a DIB they are drawn from) and
// the station picker (a drop-down list combo box).
#include <windows.h>

#include <windowsx.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/gui_internal.h"
#include "platform/win32/wide.h"

namespace {

// The window class name that registerCanvasClass registers, createCanvas instantiates and
// unregisterCanvasClass removes; all three must use this same name.
constexpr wchar_t canvasClass[] = L"TundrelCanvas";

// One counter for the whole process, shared by every canvas: the first call returns 1, so no
// canvas version is ever 0, the value canvasVersion gives for an unknown control.
std::uint64_t nextVersion() {
    static std::uint64_t last = 0;
    return ++last;
}

// Null when no canvas has this number, including when the number belongs to a picker.
Canvas* canvasOf(int control) {
    auto found = gui.canvases.find(control);
    return found == gui.canvases.end() ? nullptr : found->second.get();
}

Picker* pickerOf(int control) {
    auto found = gui.pickers.find(control);
    return found == gui.pickers.end() ? nullptr : &found->second;
}

// Matches the combo box itself or any window nested inside it, so a handle of one of its inner
// windows still finds its picker; a linear scan over all pickers.
Picker* pickerOfHandle(HWND hwnd) {
    for (auto& [number, picker] : gui.pickers)
        if (picker.hwnd == hwnd || ::IsChild(picker.hwnd, hwnd)) return &picker;
    return nullptr;
}

void queueControl(const Canvas& canvas, ControlEventType type, int x, int y) {
    queueEvent(WindowEvent{EventKind::control, canvas.number, type, 0, x, y});
}

// Puts the drawn pixels on the screen at once when they differ from what it shows: a blocking call
// may follow the drawing, and the loop would not paint before it returns.
void present(Canvas& canvas) {
    ::GdiFlush(); // GDI may still hold drawing for the DIB
    // Widened to size_t before multiplying, so the pixel count and its byte count are computed in
    // size_t.
    std::size_t count = static_cast<std::size_t>(canvas.width) * canvas.height;
    // shown holds the pixels last put on the screen; controlPixel reads from it, so it must be
    // updated whenever the DIB is presented.
    if (std::memcmp(canvas.bits, canvas.shown.data(), count * sizeof(std::uint32_t)) == 0) return;
    std::memcpy(canvas.shown.data(), canvas.bits, count * sizeof(std::uint32_t));
    ::RedrawWindow(canvas.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Replays the recorded steps into the canvas DIB in order, later steps over earlier ones; a step
// whose image slot, bitmap or font cannot be found is skipped without a trace.
void paintSteps(Canvas& canvas) {
    for (const DrawStep& step : canvas.recording) {
        if (!step.isText) {
            auto found = gui.images.find(step.slot);
            if (found == gui.images.end()) continue;
            SlotImage& image = *found->second;
            HBITMAP source = blendBitmapOf(image);
            if (!source) continue;
            // The source bitmap is selected into the shared scratch DC only for the blend and the
            // previous object is put back, so the scratch DC never keeps an image selected.
            HGDIOBJ previous = ::SelectObject(gui.scratch, source);
            // Constant alpha 255 with AC_SRC_ALPHA: each source pixel's own alpha decides how much
            // of it covers the canvas.
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            ::AlphaBlend(canvas.dc, step.x, step.y, image.width, image.height, gui.scratch, 0, 0, image.width,
                         image.height, blend);
            ::SelectObject(gui.scratch, previous);
            continue;
        }
        HFONT font = fontOf(step.font);
        if (!font) continue;
        HGDIOBJ previous = ::SelectObject(canvas.dc, font);
        ::SetBkMode(canvas.dc, TRANSPARENT);
        ::SetTextAlign(canvas.dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
        ::SetTextColor(canvas.dc, RGB((step.rgb >> 16) & 0xFF, (step.rgb >> 8) & 0xFF, step.rgb & 0xFF));
        std::wstring text = wideOf(step.text);
        ::TextOutW(canvas.dc, step.x, step.y, text.c_str(), static_cast<int>(text.size()));
        ::SelectObject(canvas.dc, previous);
    }
}

// A block is painted only when its steps differ from the last block painted: the same images, font,
// texts, places and colours give the same pixels.
void finishBlock(Canvas& canvas) {
    // paintedValid is false on a new canvas, so its first block is always painted, even an empty
    // one. An unchanged block paints nothing and keeps the version.
    if (canvas.paintedValid && canvas.recording == canvas.painted) {
        canvas.recording.clear();
        return;
    }
    paintSteps(canvas);
    // painted takes the new steps by swap; recording is then emptied for the next block.
    canvas.painted.swap(canvas.recording);
    canvas.recording.clear();
    canvas.paintedValid = true;
    // The version changes only when the pixels were repainted, so a caller comparing versions can
    // tell whether the canvas changed.
    canvas.version = nextVersion();
    present(canvas);
}

// Each canvas window carries its Canvas pointer in GWLP_USERDATA; messages before WM_NCCREATE find
// none there and get default handling.
LRESULT CALLBACK canvasProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // lpCreateParams is the Canvas pointer createCanvas passes as the last argument of
        // CreateWindowExW.
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* canvas = reinterpret_cast<Canvas*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!canvas) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the paint covers every pixel
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(hwnd, &paint);
        ::BitBlt(dc, 0, 0, canvas->width, canvas->height, canvas->dc, 0, 0, SRCCOPY);
        ::EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_MOUSEMOVE: {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        bool over = x >= 0 && y >= 0 && x < canvas->width && y < canvas->height;
        // A captured pointer keeps reporting outside the control: it left all the same.
        if (over && !canvas->inside) {
            canvas->inside = true;
            // TME_LEAVE asks for a single WM_MOUSELEAVE; it has to be asked for again after each
            // leave, which is why it is set up on every entry.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
            ::TrackMouseEvent(&track);
            queueControl(*canvas, ControlEventType::pointerEnter, x, y);
        } else if (!over && canvas->inside) {
            canvas->inside = false;
            queueControl(*canvas, ControlEventType::pointerLeave, x, y);
        } else if (over) {
            queueControl(*canvas, ControlEventType::pointerMove, x, y);
        }
        return 0;
    }
    case WM_MOUSELEAVE: {
        // A leave already reported by WM_MOUSEMOVE is not reported twice.
        if (!canvas->inside) return 0;
        POINT at;
        ::GetCursorPos(&at);
        ::ScreenToClient(hwnd, &at);
        bool over = at.x >= 0 && at.y >= 0 && at.x < canvas->width && at.y < canvas->height;
        // With the capture held, WM_MOUSELEAVE can arrive while the pointer is still over the
        // control; tracking is set up again and the pointer stays inside.
        if (over && ::GetCapture() == hwnd) { // taking the mouse is no leaving
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
            ::TrackMouseEvent(&track);
            return 0;
        }
        canvas->inside = false;
        queueControl(*canvas, ControlEventType::pointerLeave, at.x, at.y);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        gui.leftButtonHeld = true;
        ::SetCapture(hwnd); // the button's release comes here, wherever the pointer is then
        // The press first, then the button-down it causes.
        notePress(canvas->number);
        queueControl(*canvas, ControlEventType::leftDown, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    }
    // CS_DBLCLKS in registerCanvasClass is what makes a second quick press arrive as
    // WM_LBUTTONDBLCLK instead of WM_LBUTTONDOWN.
    case WM_LBUTTONDBLCLK: { // the second press of a double click: a button-down and a double click
        gui.leftButtonHeld = true;
        ::SetCapture(hwnd);
        queueControl(*canvas, ControlEventType::leftDown, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        queueControl(*canvas, ControlEventType::doubleClick, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    }
    case WM_LBUTTONUP:
        gui.leftButtonHeld = false;
        // The capture is released only when this window holds it, so a release seen without a
        // capture leaves another window's capture alone.
        if (::GetCapture() == hwnd) ::ReleaseCapture();
        queueControl(*canvas, ControlEventType::leftUp, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_SETCURSOR:
        // Only the client area takes the canvas's cursor, with the arrow when none is set;
        // returning TRUE stops default cursor handling, and other hit areas keep the default
        // shapes.
        if (LOWORD(lParam) == HTCLIENT) {
            ::SetCursor(canvas->cursor ? canvas->cursor : ::LoadCursorW(nullptr, IDC_ARROW));
            return TRUE;
        }
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

// The bitmap is selected out of the DC before the DC and then the bitmap are deleted; a bitmap
// still selected into a DC cannot be deleted.
Canvas::~Canvas() {
    if (dc) {
        ::SelectObject(dc, previousBitmap);
        ::DeleteDC(dc);
    }
    if (bitmap) ::DeleteObject(bitmap);
}

bool registerCanvasClass() {
    WNDCLASSEXW canvas{};
    canvas.cbSize = sizeof canvas;
    canvas.style = CS_DBLCLKS;
    canvas.lpfnWndProc = canvasProcedure;
    canvas.hInstance = moduleInstance();
    canvas.hCursor = nullptr; // each canvas sets its own (WM_SETCURSOR)
    canvas.lpszClassName = canvasClass;
    // A class already registered counts as success, so repeated calls succeed.
    return ::RegisterClassExW(&canvas) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void unregisterCanvasClass() {
    ::UnregisterClassW(canvasClass, moduleInstance());
}

void destroyControls() {
    // Each Canvas's destructor frees its DC and DIB as the map releases it.
    gui.canvases.clear();
    gui.pickers.clear();
}

bool createCanvas(int control, int x, int y, int width, int height) {
    HWND parent = windowHandle(gui.currentWindow);
    // Canvases and pickers share one set of control numbers: a number already used by either kind
    // is refused.
    if (!parent || canvasOf(control) || pickerOf(control) || width <= 0 || height <= 0) return false;
    // The cap bounds the DIB at 16384 × 16384 pixels × 4 bytes, i.e. 1 GiB.
    if (width > 16384 || height > 16384) return false;
    auto canvas = std::make_unique<Canvas>();
    canvas->number = control;
    canvas->width = width;
    canvas->height = height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // With top-down rows, pixel (x, y) sits at bits[y * width + x], the layout controlPixel and
    // present rely on.
    info.bmiHeader.biHeight = -height; // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    canvas->bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    canvas->dc = ::CreateCompatibleDC(nullptr);
    // On any early return the unique_ptr destroys the Canvas, and its destructor frees whatever
    // was already created.
    if (!canvas->bitmap || !canvas->dc) return false;
    canvas->previousBitmap = ::SelectObject(canvas->dc, canvas->bitmap);
    canvas->bits = static_cast<std::uint32_t*>(bits);
    std::size_t count = static_cast<std::size_t>(width) * height;
    // 0xFF000000 is black with full alpha; shown starts equal to it, so a first present redraws
    // only pixels that changed.
    std::fill_n(canvas->bits, count, 0xFF000000u); // black until drawn
    canvas->shown.assign(canvas->bits, canvas->bits + count);
    canvas->version = nextVersion();
    // The child window's ID is the control number, and canvas.get() reaches WM_NCCREATE; moving
    // the unique_ptr into the map afterwards keeps the object, and so that pointer, in place.
    canvas->hwnd = ::CreateWindowExW(
        0, canvasClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, width, height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control)), moduleInstance(), canvas.get());
    if (!canvas->hwnd) return false;
    gui.canvases[control] = std::move(canvas);
    return true;
}

int controlWidth(int control) {
    if (Canvas* c = canvasOf(control)) return c->width;
    if (Picker* p = pickerOf(control)) return p->width;
    return 0;
}

int controlHeight(int control) {
    if (Canvas* c = canvasOf(control)) return c->height;
    if (Picker* p = pickerOf(control)) return p->height;
    return 0;
}

void setControlCursor(int control, Cursor cursor) {
    // System cursors loaded with a null instance are shared and need not be freed.
    HCURSOR shape = ::LoadCursorW(nullptr, cursor == Cursor::hand ? IDC_HAND : IDC_ARROW);
    if (Canvas* c = canvasOf(control)) {
        c->cursor = shape;
        if (c->inside) ::SetCursor(shape); // the pointer is over it now: no need to wait for a move
    } else if (Picker* p = pickerOf(control)) {
        // A picker keeps null for the arrow, so pickerCursor returns null unless the hand was
        // asked for.
        p->cursor = cursor == Cursor::hand ? shape : nullptr;
    }
}

HCURSOR pickerCursor(HWND hwnd) {
    Picker* p = pickerOfHandle(hwnd);
    return p ? p->cursor : nullptr;
}

// Only one canvas records at a time: beginDrawing fails while another block is open, until
// endDrawing closes it.
bool beginDrawing(int control) {
    Canvas* canvas = canvasOf(control);
    if (!canvas || gui.drawingOn) return false;
    gui.drawingOn = canvas;
    canvas->recording.clear();
    return true;
}

// Only records the step; nothing is drawn until endDrawing. Calls outside a block or for an
// unknown slot are ignored. The slot's current generation is recorded with it.
void drawImage(int slot, int x, int y) {
    auto found = gui.images.find(slot);
    if (!gui.drawingOn || found == gui.images.end()) return;
    DrawStep step;
    step.slot = slot;
    step.imageGeneration = found->second->generation;
    step.x = x;
    step.y = y;
    gui.drawingOn->recording.push_back(std::move(step));
}

// An unknown font number is ignored and the previous font stays in use.
void useFont(int font) {
    if (!fontOf(font)) return;
    gui.drawingFontNumber = font;
    gui.drawingFontGeneration = gui.fontGeneration;
}

// Measures with the current drawing font on the scratch DC, falling back to the default GUI font;
// works outside a drawing block too.
int textWidth(const Text& text) {
    HFONT font = fontOf(gui.drawingFontNumber);
    HGDIOBJ previous = ::SelectObject(gui.scratch, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    std::wstring wide = wideOf(text);
    SIZE size{};
    ::GetTextExtentPoint32W(gui.scratch, wide.c_str(), static_cast<int>(wide.size()), &size);
    ::SelectObject(gui.scratch, previous);
    return size.cx;
}

// The step keeps the font number and generation current when it is recorded; a font missing at
// paint time makes paintSteps skip the step.
void drawText(const Text& text, int x, int y, std::uint32_t rgb) {
    if (!gui.drawingOn) return;
    DrawStep step;
    step.isText = true;
    step.x = x;
    step.y = y;
    step.font = gui.drawingFontNumber;
    step.fontGeneration = gui.drawingFontGeneration;
    step.text = text;
    step.rgb = rgb;
    gui.drawingOn->recording.push_back(std::move(step));
}

// Paints and presents the block, then frees the drawing slot so beginDrawing can succeed again.
void endDrawing() {
    if (!gui.drawingOn) return;
    finishBlock(*gui.drawingOn);
    gui.drawingOn = nullptr;
}

std::uint64_t canvasVersion(int control) {
    Canvas* canvas = canvasOf(control);
    return canvas ? canvas->version : 0;
}

// Reads the presented pixels, not pending drawing. The forced alpha byte makes every canvas pixel
// nonzero, unlike the 0 for an unknown control or an out-of-range point: 0x00336699 left by text
// comes back as 0xFF336699.
std::uint32_t controlPixel(int control, int x, int y) {
    Canvas* canvas = canvasOf(control);
    if (!canvas || x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) return 0;
    // A canvas is opaque; GDI's text leaves the alpha bytes it touches at 0.
    return canvas->shown[static_cast<std::size_t>(y) * canvas->width + x] | 0xFF000000u;
}

bool createPicker(int control, int x, int y, int width, int height) {
    HWND parent = windowHandle(gui.currentWindow);
    if (!parent || canvasOf(control) || pickerOf(control) || width <= 0 || height <= 0) return false;
    // The height a combo box is created with includes its dropped list: room for 20 items.
    HWND hwnd = ::CreateWindowExW(
        0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, x, y, width, height,
        parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control)), moduleInstance(), nullptr);
    if (!hwnd) return false;
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // The closed box is as high as asked: its selection field grows or shrinks by the difference,
    // measured again after each change (how the field's height counts in differs between systems).
    LRESULT field = ::SendMessageW(hwnd, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    // At most three rounds: asked for 24 with the closed box at 21 and the field at 15, the field
    // becomes 18 and the box is measured again; the loop stops when the heights match or the field
    // would reach zero.
    for (int attempt = 0; attempt < 3 && field != CB_ERR; ++attempt) {
        RECT closed;
        ::GetWindowRect(hwnd, &closed);
        int difference = height - (closed.bottom - closed.top);
        if (difference == 0 || field + difference <= 0) break;
        field += difference;
        ::SendMessageW(hwnd, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
    // Index 0 gives the list items' height; with 16 the list gets 20 × 16 + 2 = 322 pixels, with
    // 14 assumed when the height cannot be read.
    LRESULT item = ::SendMessageW(hwnd, CB_GETITEMHEIGHT, 0, 0);
    int listHeight = 20 * (item == CB_ERR ? 14 : static_cast<int>(item)) + 2;
    ::SetWindowPos(hwnd, nullptr, 0, 0, width, height + listHeight,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Picker picker;
    picker.number = control;
    picker.hwnd = hwnd;
    picker.width = width;
    picker.height = height;
    gui.pickers[control] = picker;
    return true;
}

void pickerCommand(HWND hwnd, int notification) {
    if (notification != CBN_SELCHANGE) return;
    Picker* p = pickerOfHandle(hwnd);
    if (!p) return;
    // Only the user's changes come here (CB_SETCURSEL raises none), and only a change is an event.
    int index = static_cast<int>(::SendMessageW(p->hwnd, CB_GETCURSEL, 0, 0));
    // Selecting again the item already selected raises CBN_SELCHANGE but no event.
    if (index == p->lastIndex) return;
    p->lastIndex = index;
    queueEvent(WindowEvent{EventKind::control, p->number, ControlEventType::change});
}

void pickerClear(int control) {
    if (Picker* p = pickerOf(control)) {
        ::SendMessageW(p->hwnd, CB_RESETCONTENT, 0, 0);
        // -1 matches what CB_GETCURSEL returns with nothing selected, so the next user choice of
        // any item counts as a change.
        p->lastIndex = -1;
    }
}

void pickerAppend(int control, const Text& item) {
    if (Picker* p = pickerOf(control)) {
        std::wstring wide = wideOf(item);
        ::SendMessageW(p->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    }
}

void pickerSelect(int control, int index) {
    Picker* p = pickerOf(control);
    if (!p) return;
    ::SendMessageW(p->hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // lastIndex is read back from the box, so an index the box cannot select stores what it
    // actually shows; no change event follows, since CB_SETCURSEL raises no notification.
    p->lastIndex = static_cast<int>(::SendMessageW(p->hwnd, CB_GETCURSEL, 0, 0));
}

int pickerSelectedIndex(int control) {
    Picker* p = pickerOf(control);
    if (!p) return -1;
    LRESULT index = ::SendMessageW(p->hwnd, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

Text pickerText(int control) {
    Picker* p = pickerOf(control);
    if (!p) return Text();
    LRESULT index = ::SendMessageW(p->hwnd, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return Text();
    LRESULT length = ::SendMessageW(p->hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR || length < 0) return Text();
    // One more character for the terminating null that CB_GETLBTEXT writes; the returned length
    // leaves it out.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    length = ::SendMessageW(p->hwnd, CB_GETLBTEXT, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(text.data()));
    if (length == CB_ERR || length < 0) return Text();
    return textOfWide(text.data(), static_cast<std::size_t>(length));
}

void pickerSetRedraw(int control, bool enabled) {
    Picker* p = pickerOf(control);
    if (!p) return;
    ::SendMessageW(p->hwnd, WM_SETREDRAW, enabled ? TRUE : FALSE, 0);
    if (enabled)
        ::RedrawWindow(p->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}
