// The toolkit's start and end, the event queue and waitWindowEvent, timers and the tray icon.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

#include "platform/gui_application.h"
#include "platform/qt/gui_internal.h"

GuiState gui;

namespace {

std::map<int, QPointer<QTimer>> timers;
struct Tray {
    int slot = 0;
    Text tooltip;
    QSystemTrayIcon* icon = nullptr;
};
std::map<int, Tray> trays;

// Tracks the left button for the window move, whichever of our widgets the event is for.
class MouseWatch : public QObject {
  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseMove)
            return QObject::eventFilter(target, event);
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!target->isWidgetType()) return false; // the widget gets the same event next
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            gui.leftButtonHeld = true;
            gui.pressGlobal = mouse->globalPosition().toPoint();
        }
        if (!gui.moving) {
            if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
                gui.leftButtonHeld = false;
            return false;
        }
        if (type == QEvent::MouseMove) {
            gui.moving->move(mouse->globalPosition().toPoint() - gui.moveOffset);
        } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            gui.leftButtonHeld = false;
            if (gui.moveLoop) gui.moveLoop->quit();
        }
        return true; // a move owns the mouse until the release
    }
};
MouseWatch* mouseWatch = nullptr;

void showTrayWhenPossible(Tray& tray, int number) {
    if (tray.icon || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    auto found = gui.images.find(tray.slot);
    QImage image = found != gui.images.end() ? found->second.image : QImage();
    tray.icon = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image)), qApp);
    tray.icon->setToolTip(toQString(tray.tooltip));
    tray.icon->setObjectName(QString::number(number));
    tray.icon->show();
}

} // namespace

bool startGui() {
    if (mouseWatch) return true;
    if (!startGuiApplication("TUNDRELlite")) return false;
    QApplication::setQuitOnLastWindowClosed(false);
    mouseWatch = new MouseWatch;
    qApp->installEventFilter(mouseWatch);
    watchDesktop();
    return true;
}

void stopGui() {
    if (!mouseWatch) return;
    unwatchDesktop();
    for (auto& [number, tray] : trays)
        if (tray.icon) tray.icon->hide();
    trays.clear();
    timers.clear();
    for (auto& [number, window] : gui.windows)
        if (window) window->hide();
    for (auto& [number, window] : gui.windows)
        delete window.data();
    gui = GuiState();
    qApp->removeEventFilter(mouseWatch);
    delete mouseWatch;
    mouseWatch = nullptr;
    stopGuiApplication();
}

void showTrayIcons() {
    for (auto& [number, tray] : trays)
        showTrayWhenPossible(tray, number);
}

void queueEvent(const WindowEvent& event) {
    gui.queue.post(event);
}

void notePress(int control, QPoint global) {
    gui.pressGlobal = global;
    queueEvent(WindowEvent{EventKind::leftPress, control});
}

WindowEvent waitWindowEvent(int timeoutMs) {
    if (!mouseWatch) return WindowEvent{};
    if (gui.queue.empty()) gui.queue.sleep(timeoutMs);
    return gui.queue.take().value_or(WindowEvent{});
}

void runBlockingCall(const std::function<void()>& call) {
    if (!mouseWatch || gui.blocking) {
        call();
        return;
    }
    gui.blocking = true;
    QEventLoop loop;
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    std::thread helper([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        // Queued: the loop, running or about to run on this thread's owner, takes it from its queue.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Window-system events other than input (expose, paint, configure) are served; input stays with
    // the toolkit, in order, for the next wait. Timers only queue their ticks.
    while (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    helper.join();
    gui.blocking = false;
    // The held-back input is only looked at when the dispatcher is woken: the next wait takes it.
    if (auto* dispatcher = QCoreApplication::eventDispatcher()) dispatcher->wakeUp();
    if (failure) std::rethrow_exception(failure);
}

void addWindowTimer(int window, int timer, int periodMs) {
    QWidget* owner = windowOf(window);
    if (!owner) return;
    // A timer number already in use is replaced, as the system's window timers are.
    if (auto found = timers.find(timer); found != timers.end()) delete found->second.data();
    auto* t = new QTimer(owner);
    t->setTimerType(Qt::PreciseTimer);
    QObject::connect(t, &QTimer::timeout, [timer] {
        gui.queue.postOnce(WindowEvent{EventKind::timer, 0, ControlEventType::none, timer});
    });
    t->start(periodMs);
    timers[timer] = t;
}

void addTrayIcon(int icon, int slot, const Text& tooltip) {
    Tray& tray = trays[icon];
    tray.slot = slot;
    tray.tooltip = tooltip.substr(0, 63);
    showTrayWhenPossible(tray, icon);
}
