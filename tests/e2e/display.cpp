#include "display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

// ---- screenshots ----------------------------------------------------------------------------------

int alpha(std::uint32_t argb) {
    // The top byte: for 0x80FF0000 this gives 0x80.
    return (argb >> 24) & 0xFF;
}
int red(std::uint32_t rgb) {
    // For desktopColour 0x8FB0D8, red gives 0x8F, green 0xB0 and blue 0xD8.
    return (rgb >> 16) & 0xFF;
}
int green(std::uint32_t rgb) {
    return (rgb >> 8) & 0xFF;
}
int blue(std::uint32_t rgb) {
    return rgb & 0xFF;
}

std::uint32_t Screenshot::at(int x, int y) const {
    // Probes past an edge read 0 instead of indexing outside pixels.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    // Pixels are row-major: in a 1024-wide shot, (3, 2) is index 2 * 1024 + 3 = 2051.
    return pixels[static_cast<size_t>(y) * width + x];
}

void keepScreenshot(const Screenshot& shot, const std::string& name) {
    // Nothing is written when the variable is unset or empty, and a failed save is not reported.
    if (const char* folder = std::getenv("TUNDREL_E2E_SHOTS"); folder && *folder)
        shot.savePng(std::string(folder) + "/" + name + ".png");
}

bool Screenshot::savePng(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by longjmp to this setjmp, which then returns nonzero, so ok becomes
    // false and the writing block is skipped. Cleanup below runs on both paths.
    bool ok = png && info && !setjmp(png_jmpbuf(png));
    if (ok) {
        png_init_io(png, file);
        // Eight bits for each of three channels, so any bits above 0xRRGGBB are dropped.
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // One reused row buffer of width * 3 bytes: 3072 bytes for a 1024-wide shot.
        std::vector<png_byte> row(static_cast<size_t>(width) * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint32_t p = at(x, y);
                row[x * 3] = static_cast<png_byte>(red(p));
                row[x * 3 + 1] = static_cast<png_byte>(green(p));
                row[x * 3 + 2] = static_cast<png_byte>(blue(p));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    // Runs whether writing succeeded or not, so the structs and the file are released either way.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

Picture readPng(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // On either read failure the Picture comes back 0 by 0 with no pixels, so callers can detect
    // failure that way.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB words
    std::vector<std::uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    // A stride of 0 lets libpng use packed rows matching the width * height buffer.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels = std::move(pixels);
    return picture;
}

// ---- the virtual display --------------------------------------------------------------------------

namespace {

::Display* xOf(void* connection) {
    // The class keeps its connection as void*, and this cast is where it becomes a Display* again.
    return static_cast<::Display*>(connection);
}

// Windows vanish between a query and the next; such errors are expected, not fatal.
int ignoreXErrors(::Display*, XErrorEvent*) {
    return 0;
}

Atom atom(::Display* x, const char* name) {
    // With only_if_exists False the atom is created when absent, so a valid name always yields an
    // atom.
    return XInternAtom(x, name, False);
}

std::string textProperty(::Display* x, Window w, const char* name, Atom type) {
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    // Reads at most 4096 32-bit units of the property. Only 8-bit data of the requested type is
    // kept, so a property of another type yields "".
    if (XGetWindowProperty(x, w, atom(x, name), 0, 4096, False, type, &actualType, &format, &count, &after,
                           &data) == Success &&
        data && format == 8)
        out.assign(reinterpret_cast<char*>(data), count);
    // Xlib may allocate data even for an empty result, so it is freed whenever it is non-null.
    if (data) XFree(data);
    return out;
}

bool hasProperty(::Display* x, Window w, const char* name) {
    int count = 0;
    // Listing property names tests for presence whatever the property's type or content.
    Atom* atoms = XListProperties(x, w, &count);
    bool found = false;
    Atom wanted = atom(x, name);
    for (int i = 0; i < count; ++i)
        found = found || atoms[i] == wanted;
    if (atoms) XFree(atoms);
    return found;
}

void forEachWindow(::Display* x, Window from, const std::function<void(Window)>& visit) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // A window destroyed since its parent was listed makes XQueryTree fail, and its subtree is
    // simply skipped.
    if (!XQueryTree(x, from, &root, &parent, &children, &count)) return;
    // The children are copied so the Xlib buffer is freed before the recursion calls XQueryTree
    // again.
    std::vector<Window> list(children, children + count);
    if (children) XFree(children);
    // Depth-first: each window is visited before its descendants, in the order XQueryTree lists
    // them.
    for (Window w : list) {
        visit(w);
        forEachWindow(x, w, visit);
    }
}

// The name of the Xvfb log, placed inside logFolder.
const char* xvfbLog = "xvfb.log";

// A light desktop, as a root pixmap that compositors also use: a dark fringe around the radio shows on it.
void paintDesktop(::Display* x, std::uint32_t rgb) {
    Window root = DefaultRootWindow(x);
    int screen = DefaultScreen(x);
    int width = DisplayWidth(x, screen), height = DisplayHeight(x, screen);
    // The pixmap uses the screen's default depth so it can serve as the root background.
    Pixmap pixmap = XCreatePixmap(x, root, width, height, DefaultDepth(x, screen));
    GC gc = XCreateGC(x, pixmap, 0, nullptr);
    // rgb is used directly as a pixel value, which matches 0xRRGGBB on the 24-bit screen the
    // constructor requests.
    XSetForeground(x, gc, rgb);
    XFillRectangle(x, pixmap, gc, 0, 0, width, height);
    XFreeGC(x, gc);
    // The same pixmap ID is stored under all three names, as one 32-bit item each.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_XSETROOT_ID"})
        XChangeProperty(x, root, atom(x, name), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pixmap), 1);
    XSetWindowBackgroundPixmap(x, root, pixmap);
    XClearWindow(x, root);
    // The pixmap must outlive our connection.
    XSetCloseDownMode(x, RetainPermanent);
    // XSync waits until the server has processed every request, so the background is in place
    // before the window manager starts.
    XSync(x, False);
}

} // namespace

const char* desktopName(Desktop desktop) {
    switch (desktop) {
    case Desktop::plain:
        return "plain";
    case Desktop::openbox:
        return "openbox";
    case Desktop::openboxPicom:
        return "openbox_picom";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

VirtualDisplay::VirtualDisplay(Desktop desktop, ScreenSize size) : setup(desktop) {
    // mkdtemp fills in XXXXXX in place. If it fails, logFolder stays empty and the destructor
    // removes nothing.
    std::string pattern = (fs::temp_directory_path() / "tundrel-e2e-x.XXXXXX").string();
    if (::mkdtemp(pattern.data())) logFolder = pattern;
    // Installed for the whole process before any connection opens.
    XSetErrorHandler(ignoreXErrors);
    // A number no other server holds; another test starting at the same moment makes ours fail, and we
    // take the next.
    int first = 100 + ::getpid() % 400;
    // For pid 12345, first is 100 + 345 = 445, and numbers 445 through 484 are tried.
    for (int n = first; n < first + 40 && !connection; ++n) {
        std::string name = ":" + std::to_string(n);
        // A lock file or socket, from a live or stale server, marks the number as taken.
        if (fileExists("/tmp/.X" + std::to_string(n) + "-lock") ||
            fileExists("/tmp/.X11-unix/X" + std::to_string(n)))
            continue;
        const std::string screen = std::to_string(size.width) + "x" + std::to_string(size.height) + "x24";
        server = startProcess({"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp"}, {}, "",
                              logFolder + "/" + xvfbLog);
        waitUntil(
            [&] {
                // Ends the wait early when our Xvfb has exited, so a failed start does not use up
                // the whole timeout.
                if (hasEnded(server)) return true;
                connection = XOpenDisplay(name.c_str());
                return connection != nullptr;
            },
            10s);
        if (connection && hasEnded(server)) { // someone else's server answered
            XCloseDisplay(xOf(connection));
            connection = nullptr;
        }
        // A failed server is stopped before the next number is tried, so only one of ours stays
        // alive.
        if (connection)
            displayName = name;
        else
            stopProcess(server);
    }
    // With no connection, ready() is false. The constructor never throws.
    if (!connection) return;
    paintDesktop(xOf(connection), desktopColour);
    // plain needs no window manager. openboxPicom needs both openbox and picom to come up.
    bool ok = desktop == Desktop::plain || startWindowManager();
    if (ok && desktop == Desktop::openboxPicom) ok = startCompositor();
    // Dropping the connection makes ready() false. Any processes already started run until the
    // destructor stops them.
    if (!ok) {
        XCloseDisplay(xOf(connection));
        connection = nullptr;
    }
}

bool VirtualDisplay::startWindowManager() {
    windowManager = startProcess({"openbox", "--sm-disable"}, environment(), "", logFolder + "/openbox.log");
    ::Display* x = xOf(connection);
    // openbox sets this EWMH root property once it manages the screen.
    return waitUntil([&] { return hasProperty(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK"); }, 10s);
}

bool VirtualDisplay::startCompositor() {
    compositor = startProcess({"picom", "--backend", "xrender", "--config", "/dev/null"}, environment(), "",
                              logFolder + "/picom.log");
    ::Display* x = xOf(connection);
    // A compositor for screen 0 owns this selection while it runs.
    return waitUntil([&] { return XGetSelectionOwner(x, atom(x, "_NET_WM_CM_S0")) != None; }, 10s);
}

bool VirtualDisplay::stopCompositor() {
    stopProcess(compositor);
    ::Display* x = xOf(connection);
    // Waits for the selection to be released, which shows the compositor really ended.
    return waitUntil([&] { return XGetSelectionOwner(x, atom(x, "_NET_WM_CM_S0")) == None; }, 10s);
}

std::optional<unsigned long> VirtualDisplay::trayUntilDocked(Milliseconds timeout) const {
    ::Display* x = XOpenDisplay(displayName.c_str());
    if (!x) return std::nullopt;
    Window root = DefaultRootWindow(x);
    // An unmapped 1x1 window that exists only to own the tray selection and receive requests.
    Window tray = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    Atom selection = atom(x, "_NET_SYSTEM_TRAY_S0"), opcode = atom(x, "_NET_SYSTEM_TRAY_OPCODE");
    XSetSelectionOwner(x, selection, tray, CurrentTime);
    // The announcement that tray clients listen for.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = atom(x, "MANAGER");
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(tray);
    // Sent to the root with StructureNotifyMask, which is where clients waiting for a tray listen.
    XSendEvent(x, root, False, StructureNotifyMask, &manager);
    XFlush(x);
    std::optional<unsigned long> docked;
    waitUntil(
        [&] {
            // Each poll drains the whole queue. Other messages are dropped, and with several dock
            // requests the last one wins.
            while (XPending(x) > 0) {
                XEvent event;
                XNextEvent(x, &event);
                if (event.type == ClientMessage && event.xclient.message_type == opcode &&
                    event.xclient.data.l[1] == 0) // SYSTEM_TRAY_REQUEST_DOCK
                    docked = static_cast<unsigned long>(event.xclient.data.l[2]);
            }
            return docked.has_value();
        },
        timeout);
    // The tray window is destroyed even after a timeout, so the selection is free again for the
    // next caller.
    XDestroyWindow(x, tray);
    XCloseDisplay(x);
    return docked;
}

VirtualDisplay::~VirtualDisplay() {
    // The connection is closed first, then the processes are stopped in reverse start order, with
    // Xvfb last.
    if (connection) XCloseDisplay(xOf(connection));
    stopProcess(compositor);
    stopProcess(windowManager);
    stopProcess(server);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing inside the destructor.
    if (!logFolder.empty()) fs::remove_all(logFolder, ignored);
}

std::string VirtualDisplay::windowTitle(unsigned long id) const {
    ::Display* x = xOf(connection);
    std::string title = textProperty(x, id, "_NET_WM_NAME", atom(x, "UTF8_STRING"));
    // The UTF-8 _NET_WM_NAME is preferred, with WM_NAME as the fallback. A window with neither
    // gives "".
    return title.empty() ? textProperty(x, id, "WM_NAME", XA_STRING) : title;
}

std::vector<unsigned long> VirtualDisplay::findWindows(const std::string& title) const {
    std::vector<unsigned long> found;
    if (!connection) return found;
    ::Display* x = xOf(connection);
    forEachWindow(x, DefaultRootWindow(x), [&](Window w) {
        // The walk covers the whole tree, so reparented clients are found. Only windows carrying
        // WM_CLASS are compared.
        if (hasProperty(x, w, "WM_CLASS") && windowTitle(w) == title) found.push_back(w);
    });
    return found;
}

std::vector<unsigned long> VirtualDisplay::transientsOf(unsigned long owner) const {
    std::vector<unsigned long> found;
    if (!connection) return found;
    ::Display* x = xOf(connection);
    forEachWindow(x, DefaultRootWindow(x), [&](Window w) {
        Window target = None;
        // XGetTransientForHint returns zero when the window has no such hint.
        if (XGetTransientForHint(x, w, &target) && target == owner) found.push_back(w);
    });
    return found;
}

std::vector<unsigned long> VirtualDisplay::popups() const {
    std::vector<unsigned long> found;
    if (!connection) return found;
    ::Display* x = xOf(connection);
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are scanned, since override-redirect windows are not
    // reparented by a window manager.
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(x, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

bool VirtualDisplay::waitForPopup(bool shown, Milliseconds timeout) const {
    // With shown true this succeeds once the list is non-empty. With shown false it succeeds once
    // the list is empty.
    return waitUntil([&] { return popups().empty() != shown; }, timeout);
}

std::optional<WindowInfo> VirtualDisplay::window(unsigned long id) const {
    if (!connection) return std::nullopt;
    ::Display* x = xOf(connection);
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, id, &a)) return std::nullopt;
    Window child;
    WindowInfo info;
    info.id = id;
    // Maps the window's own origin to root coordinates, so a reparented window's position includes
    // its frame offset.
    if (!XTranslateCoordinates(x, id, DefaultRootWindow(x), 0, 0, &info.x, &info.y, &child))
        return std::nullopt;
    info.width = a.width;
    info.height = a.height;
    info.viewable = a.map_state == IsViewable;
    return info;
}

std::vector<std::string> VirtualDisplay::windowStates(unsigned long id) const {
    std::vector<std::string> names;
    if (!connection) return names;
    ::Display* x = xOf(connection);
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Reads at most 64 atoms.
    if (XGetWindowProperty(x, id, atom(x, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &actualType, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(x, atoms[i]);
            if (name) names.emplace_back(name);
            if (name) XFree(name);
        }
    }
    if (data) XFree(data);
    return names;
}

Screenshot VirtualDisplay::screenshot() const {
    Screenshot shot;
    if (!connection) return shot;
    ::Display* x = xOf(connection);
    Window root = DefaultRootWindow(x);
    XWindowAttributes a;
    // The root's size is the screen's size.
    XGetWindowAttributes(x, root, &a);
    XImage* image = XGetImage(x, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = a.width;
    shot.height = a.height;
    shot.pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int yy = 0; yy < a.height; ++yy)
        for (int xx = 0; xx < a.width; ++xx)
            shot.pixels[static_cast<size_t>(yy) * a.width + xx] =
                static_cast<std::uint32_t>(XGetPixel(image, xx, yy)) & 0xFFFFFFu;
    XDestroyImage(image);
    return shot;
}

std::string VirtualDisplay::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The environment points xdotool at this server rather than at the caller's DISPLAY.
    return runCommand(argv, environment());
}

void VirtualDisplay::moveMouse(int x, int y) const {
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}
void VirtualDisplay::pressButton() const {
    xdotool({"mousedown", "1"});
}
void VirtualDisplay::releaseButton() const {
    xdotool({"mouseup", "1"});
}

// The X server hands the program the motion, the press and the release in the order they were made:
// nothing to wait for between them.
void VirtualDisplay::click(int x, int y) const {
    moveMouse(x, y);
    pressButton();
    releaseButton();
}

bool VirtualDisplay::drag(int fromX, int fromY, int toX, int toY, const std::function<bool()>& arrived,
                          Milliseconds timeout) const {
    moveMouse(fromX, fromY);
    pressButton();
    constexpr int steps = 10;
    for (int i = 1; i <= steps; ++i)
        moveMouse(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    // A window follows the pointer only once the program has taken the press: until then, motions pass
    // unused. Held at the end and nudged, the pointer gives it fresh motions until the window is there.
    bool there = !arrived || waitUntil(
                                 [&] {
                                     // The one-pixel jiggle makes fresh motion events even though
                                     // the pointer already sits at the target.
                                     moveMouse(toX + 1, toY);
                                     moveMouse(toX, toY);
                                     return arrived();
                                 },
                                 timeout);
    // The button is released whether or not arrived ever held.
    releaseButton();
    return there;
}

void VirtualDisplay::pressKey(const std::string& key) const {
    xdotool({"key", key});
}

void VirtualDisplay::pressKeyIn(unsigned long id, const std::string& keys) const {
    // --sync waits until the window is active, so the keys reach it. --clearmodifiers lifts any
    // held modifiers while typing.
    xdotool({"windowactivate", "--sync", std::to_string(id)});
    xdotool({"key", "--clearmodifiers", keys});
}

int VirtualDisplay::windowPid(unsigned long id) const {
    // atoi yields 0 for empty or non-numeric output, for example when xdotool finds no pid.
    return std::atoi(xdotool({"getwindowpid", std::to_string(id)}).c_str());
}

std::optional<unsigned long> VirtualDisplay::waitForWindow(const std::string& title,
                                                           Milliseconds timeout) const {
    std::vector<unsigned long> found;
    // found keeps the last search, and the first match is returned in tree-walk order.
    if (!waitUntil([&] { return !(found = findWindows(title)).empty(); }, timeout)) return std::nullopt;
    return found.front();
}

Screenshot VirtualDisplay::steadyScreenshot(Milliseconds timeout) const {
    Screenshot last = screenshot();
    // The timeout result is ignored: after a timeout, the newest shot is returned anyway.
    waitUntil(
        [&] {
            Screenshot next = screenshot();
            // Each poll compares the newest shot with the one before it, so last is always the
            // most recent.
            bool same = next.pixels == last.pixels;
            last = std::move(next);
            return same;
        },
        timeout);
    return last;
}

void VirtualDisplay::requestClose(unsigned long id) const {
    if (!connection) return;
    ::Display* x = xOf(connection);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = atom(x, "WM_PROTOCOLS");
    event.xclient.format = 32;
    // Per ICCCM, a WM_PROTOCOLS message names the protocol in data.l[0] and a timestamp in
    // data.l[1].
    event.xclient.data.l[0] = static_cast<long>(atom(x, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, the X server delivers the event to the client that created the
    // window.
    XSendEvent(x, id, False, NoEventMask, &event);
    XFlush(x);
}

} // namespace e2e
