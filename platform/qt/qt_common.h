// Small Qt helpers that the window layer, the updater's window and message boxes share. Only
// platform/ includes this.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <deque>
#include <optional>

#include "common/text.h"

class QWidget;

QString toQString(const Text& text);
Text fromQString(const QString& text);

// Message boxes shown later belong to this window and stay above it; nullptr for no owner.
void setMessageBoxOwner(QWidget* owner);

// Top-left corner that centres a window of this size on the primary screen; a window larger than
// the screen keeps its top-left corner on it.
QPoint centredOnScreen(QSize size);

// A program's own events, queued by Qt's handlers and taken one at a time by the program's wait,
// which sleeps in Qt's event loop until something is queued, wake() is called or the time is up.
template <typename Event> class EventQueue {
  public:
    void post(const Event& event) {
        events.push_back(event);
        wake();
    }
    // For timer ticks: one still waiting is not queued again, so a long handler never piles them up.
    void postOnce(const Event& event) {
        for (const Event& queued : events)
            if (queued == event) return;
        post(event);
    }
    std::optional<Event> take() {
        if (events.empty()) return std::nullopt;
        Event event = events.front();
        events.pop_front();
        return event;
    }
    bool empty() const { return events.empty(); }
    void clear() { events.clear(); }

    // Serves Qt's events until the next tick of a timeoutMs period (at most timeoutMs); a post or wake()
    // ends it early. One timer kept running, and the dispatcher asked directly: a pass costs one poll,
    // without re-arming a timer or the wake-up write and read that quitting a nested event loop takes.
    void sleep(int timeoutMs) {
        if (!timer) {
            timer = new QTimer(qApp); // the application object owns it
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, [this] { awake = true; });
        }
        if (timeoutMs <= 0) { // a look at what is there, with no timer left running at zero
            timer->stop();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return;
        }
        if (!timer->isActive() || timer->interval() != timeoutMs) timer->start(timeoutMs);
        awake = false;
        while (events.empty() && !awake)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Outside any running loop, objects whose deletion was deferred are deleted only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // From the program's own thread only (Qt's handlers run there).
    void wake() { awake = true; }

  private:
    std::deque<Event> events;
    QPointer<QTimer> timer;
    bool awake = false;
};
