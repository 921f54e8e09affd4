/*
 * Builds and drives the updater's status window: one frameless top-level window holding a
 * read-only line edit, a set of numbered repeating timers, and a queue that Qt's handlers fill and
 * waitUpdaterEvent drains. Window, field and timers are file-level state created by
 * openUpdaterWindow and released by closeUpdaterWindow; setting the status or adding a timer does
 * nothing without a window. Close requests and timer ticks both go through postOnce, so one still
 * pending is not queued twice.
 */
#include "platform/updater_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <map>

#include "platform/message_box.h"
#include "platform/qt/qt_common.h"

namespace {

EventQueue<UpdaterEvent> queue;

// The program decides when the window goes: a close request is only passed on.
class StripWindow : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void closeEvent(QCloseEvent* event) override {
        // Ignoring the event keeps the window open; the program sees the request as an event and
        // closes the window itself.
        event->ignore();
        queue.postOnce({UpdaterEventKind::closeRequest, 0});
    }
};

StripWindow* window = nullptr;
QLineEdit* field = nullptr;
std::map<int, QTimer*> timers;

} // namespace

bool openUpdaterWindow(const Text& title, int width, int height) {
    // One window at a time, and only once the application object exists.
    if (window || !QGuiApplication::instance()) return false;
    window = new StripWindow(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(toQString(title));
    window->setFixedSize(width, height);
    QPalette colours = window->palette();
    for (auto role : {QPalette::Window, QPalette::Base})
        colours.setColor(role, Qt::black);
    for (auto role : {QPalette::Text, QPalette::WindowText})
        colours.setColor(role, QColor(0, 255, 0));
    window->setPalette(colours);
    window->setAutoFillBackground(true);

    field = new QLineEdit(window);
    field->setGeometry(0, 0, width, height);
    field->setReadOnly(true);
    field->setFrame(true);
    field->setAlignment(Qt::AlignCenter);
    field->setFocusPolicy(Qt::NoFocus);
    field->setPalette(colours);

    window->move(centredOnScreen(window->size()));
    window->show();
    setMessageBoxOwner(window);
    return true;
}

void closeUpdaterWindow() {
    setMessageBoxOwner(nullptr);
    // The timers have no parent and are deleted here; the field is the window's child and goes
    // with it.
    for (auto& [number, timer] : timers)
        delete timer;
    timers.clear();
    delete window;
    window = nullptr;
    field = nullptr;
    // Ticks and close requests left from this window are dropped.
    queue.clear();
}

void setUpdaterStatus(const Text& text) {
    if (!field) return;
    QString value = toQString(text);
    // Setting the text only when it differs leaves the field untouched on repeated identical
    // calls.
    if (field->text() != value) field->setText(value);
}

Text updaterStatus() {
    if (!field) return {};
    return fromQString(field->text());
}

void addUpdaterTimer(int timer, int periodMs) {
    if (!window) return;
    // Reusing a timer number restarts its existing timer with the new period rather than adding a
    // second one.
    QTimer*& t = timers[timer];
    if (!t) {
        t = new QTimer();
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, [timer] { queue.postOnce({UpdaterEventKind::timer, timer}); });
    }
    t->start(periodMs);
}

UpdaterEvent waitUpdaterEvent(int timeoutMs) {
    // With events already queued, Qt's pending events are served once without waiting before the
    // oldest is returned; with nothing queued, the result is kind none.
    if (queue.empty())
        queue.sleep(timeoutMs);
    else
        QCoreApplication::processEvents();
    return queue.take().value_or(UpdaterEvent{});
}
