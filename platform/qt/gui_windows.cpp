// The two skin windows: a body with per-pixel alpha and a colour-keyed window for the controls
// above it; their creation, position, stacking and the move by mouse.
#include <QAbstractNativeEventFilter>
#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "platform/qt/gui_internal.h"

namespace {

xcb_connection_t* xcbConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (reply) atom = reply->atom;
    free(reply);
    return atom;
}

// Qt never sets skip-taskbar; the owned window must not get an entry of its own.
void skipTaskbar(QWidget* widget) {
    xcb_connection_t* c = xcbConnection();
    if (!c) return;
    xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    xcb_atom_t atoms[] = {internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                          internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(widget->winId()), state,
                        XCB_ATOM_ATOM, 32, 2, atoms);
    xcb_flush(c);
}

// XWayland: a Wayland compositor's window manager places X windows itself, ignores their later
// moves, and frames them with shadows. Windows that bypass it keep the positions we give them.
bool onXWayland() {
    // XWayland names its RandR outputs XWAYLAND0, XWAYLAND1, ...; Qt's screens carry those names.
    static const bool xwayland = [] {
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->name().startsWith(QLatin1String("XWAYLAND"))) return true;
        return false;
    }();
    return xwayland;
}

Qt::WindowFlags skinWindowFlags(bool owned) {
    Qt::WindowFlags flags = (owned ? Qt::Tool : Qt::Window) | Qt::FramelessWindowHint;
    if (onXWayland()) flags |= Qt::BypassWindowManagerHint;
    return flags;
}

class SkinWindow : public QWidget {
  public:
    SkinWindow(int number, QWidget* owner)
        : QWidget(owner, skinWindowFlags(owner != nullptr)), number(number) {
        setAttribute(Qt::WA_TranslucentBackground);
        setMouseTracking(true);
    }

    int number;
    QImage soft;        // premultiplied, as presented
    bool keyed = false; // colour-keyed: only the controls show
    bool hardEdges = false;
    QColor background{255, 0, 255};

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        if (!soft.isNull())
            painter.drawImage(0, 0, hardEdges ? hardVariant() : soft);
        else if (!keyed)
            painter.fillRect(rect(), background);
        notify(messagePaint);
    }
    void moveEvent(QMoveEvent*) override { notify(messageMove); }
    void resizeEvent(QResizeEvent*) override { notify(messageSize); }
    void closeEvent(QCloseEvent* event) override { event->ignore(); } // only the power button ends the radio
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) notePress(0, event->globalPosition().toPoint());
    }
    // Qt gives the second press of a double click only as this event, and its default takes it for one
    // more press: it is none, and starts no move.
    void mouseDoubleClickEvent(QMouseEvent*) override {}

  private:
    void notify(int message) {
        auto found = gui.callbacks.find(number);
        if (found != gui.callbacks.end() && found->second) found->second(number, message);
    }
    // Without a compositor partial alpha would show as a dark fringe: opaque where alpha >= 128.
    QImage hardVariant() const {
        QImage hard = soft.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < hard.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(hard.scanLine(y));
            for (int x = 0; x < hard.width(); ++x)
                row[x] = qAlpha(row[x]) >= 128 ? (row[x] | 0xFF000000u) : 0u;
        }
        return hard;
    }
};

SkinWindow* skinWindow(int window) {
    return dynamic_cast<SkinWindow*>(windowOf(window));
}

QBitmap alphaMask(const QImage& image, int threshold) {
    QImage mono(image.size(), QImage::Format_MonoLSB);
    mono.setColorCount(2);
    mono.setColor(0, qRgb(255, 255, 255));
    mono.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            mono.setPixel(x, y, qAlpha(row[x]) >= threshold ? 1 : 0);
    }
    return QBitmap::fromImage(mono);
}

bool lastCompositing = false;
bool compositingKnown = false;

} // namespace

QWidget* windowOf(int window) {
    auto found = gui.windows.find(window);
    return found == gui.windows.end() ? nullptr : found->second.data();
}

bool compositorRunning() {
    xcb_connection_t* c = xcbConnection();
    if (!c) return false;
    static xcb_atom_t selection = XCB_ATOM_NONE;
    if (selection == XCB_ATOM_NONE) selection = internAtom(c, "_NET_WM_CM_S0");
    auto cookie = xcb_get_selection_owner(c, selection);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
    bool running = reply && reply->owner != XCB_NONE;
    free(reply);
    return running;
}

namespace {

// A compositor or a tray that starts or ends changes its selection's owner. XFixes reports that as an
// event, so nothing asks the server again and again (a round trip to it every second cost more than the
// rest of the idle loop's work).
class DesktopWatch : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != firstEvent + XCB_XFIXES_SELECTION_NOTIFY) return false;
        auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        // Qt watches the compositor's selection too, on a window of its own.
        if (notify->window != root) return false;
        if (notify->selection == compositor)
            // Not from inside Qt's event delivery: the masks change on the next pass of Qt's loop.
            QMetaObject::invokeMethod(
                qApp, [] { applyBodyVariant(); }, Qt::QueuedConnection);
        else if (notify->selection == tray)
            QMetaObject::invokeMethod(
                qApp, [] { showTrayIcons(); }, Qt::QueuedConnection);
        return false;
    }

    std::uint8_t firstEvent = 0;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t compositor = XCB_ATOM_NONE, tray = XCB_ATOM_NONE;
};
DesktopWatch* desktopWatch = nullptr;

} // namespace

void watchDesktop() {
    xcb_connection_t* c = xcbConnection();
    if (!c || desktopWatch) return;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return; // every X server of this century has it
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    auto* watch = new DesktopWatch;
    watch->firstEvent = xfixes->first_event;
    watch->root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    watch->compositor = internAtom(c, "_NET_WM_CM_S0");
    watch->tray = internAtom(c, "_NET_SYSTEM_TRAY_S0");
    const std::uint32_t changes = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE;
    for (xcb_atom_t selection : {watch->compositor, watch->tray})
        xcb_xfixes_select_selection_input(c, watch->root, selection, changes);
    xcb_flush(c);
    qApp->installNativeEventFilter(watch);
    desktopWatch = watch;
}

void unwatchDesktop() {
    if (!desktopWatch) return;
    if (qApp) qApp->removeNativeEventFilter(desktopWatch);
    delete desktopWatch;
    desktopWatch = nullptr;
}

void applyBodyVariant() {
    bool compositing = compositorRunning();
    if (compositingKnown && compositing == lastCompositing) return;
    compositingKnown = true;
    lastCompositing = compositing;
    for (auto& [number, widget] : gui.windows) {
        auto* window = dynamic_cast<SkinWindow*>(widget.data());
        if (!window || window->soft.isNull()) continue;
        window->hardEdges = !compositing;
        window->setMask(alphaMask(window->soft, compositing ? 1 : 128));
        window->update();
    }
}

bool createWindow(int window, int width, int height, const Text& title, int ownerWindow) {
    if (windowOf(window)) return false;
    QWidget* owner = ownerWindow >= 0 ? windowOf(ownerWindow) : nullptr;
    if (ownerWindow >= 0 && !owner) return false;
    auto* w = new SkinWindow(window, owner);
    w->setWindowTitle(toQString(title));
    w->setFixedSize(width, height);
    w->move(centredOnScreen(QSize(width, height)));
    if (owner) skipTaskbar(w);
    gui.windows[window] = w;
    gui.currentWindow = window;
    return true;
}

void showWindow(int window) {
    if (QWidget* w = windowOf(window)) w->show();
}

void moveWindow(int window, int x, int y) {
    QWidget* w = windowOf(window);
    if (w && w->pos() != QPoint(x, y)) w->move(x, y);
}

bool windowPosition(int window, int& x, int& y) {
    QWidget* w = windowOf(window);
    if (!w) return false;
    x = w->pos().x();
    y = w->pos().y();
    return true;
}

void setWindowTopmost(int window, bool topmost) {
    QWidget* w = windowOf(window);
    if (!w) return;
    w->winId();
    w->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, topmost);
    w->raise();
    // The owned control window must stay above its body.
    for (auto& [number, other] : gui.windows)
        if (other && other->parentWidget() == w) other->raise();
}

void setWindowBackground(int window, std::uint32_t rgb) {
    if (SkinWindow* w = skinWindow(window)) w->background = QColor::fromRgb(rgb);
}

bool presentWindowImage(int window, int slot, std::uint8_t constantAlpha) {
    SkinWindow* w = skinWindow(window);
    auto found = gui.images.find(slot);
    if (!w || found == gui.images.end() || found->second.depth != 32) return false;
    const QImage& source = found->second.image;
    // The slot already holds premultiplied colour; view it as such.
    QImage premultiplied(source.constBits(), source.width(), source.height(), source.bytesPerLine(),
                         QImage::Format_ARGB32_Premultiplied);
    w->soft = premultiplied.copy();
    w->setWindowOpacity(constantAlpha / 255.0);
    compositingKnown = false;
    applyBodyVariant();
    w->update();
    return true;
}

void setWindowColourKey(int window) {
    SkinWindow* w = skinWindow(window);
    if (!w) return;
    w->keyed = true;
    refreshControlWindowMask(w);
}

void refreshControlWindowMask(QWidget* window) {
    auto* w = dynamic_cast<SkinWindow*>(window);
    if (!w || !w->keyed) return;
    QRegion region;
    for (QObject* child : w->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            region += widget->geometry();
    // An empty mask would mean "no mask": keep one invisible pixel instead.
    w->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void setWindowCallback(int window, WindowCallback callback) {
    gui.callbacks[window] = callback;
}

void moveWindowWithMouse(int window) {
    QWidget* w = windowOf(window);
    if (!w || !gui.leftButtonHeld || !w->isVisible()) return;
    gui.moving = w;
    gui.moveOffset = gui.pressGlobal - w->pos();
    w->grabMouse();
    QEventLoop loop;
    gui.moveLoop = &loop;
    loop.exec();
    gui.moveLoop = nullptr;
    w->releaseMouse();
    gui.moving = nullptr;
}
