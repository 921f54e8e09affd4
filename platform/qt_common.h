// Small Qt helpers that the window layer, the updater's window and message boxes share. Only
// platform/ includes this.
#pragma once

#include <QEventLoop>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>
#include <deque>
#include <optional>

#include "common/text.h"

QString toQString(const Text& text);
Text fromQString(const QString& text);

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

    // Runs Qt's event loop for at most timeoutMs; a post or wake() ends it early.
    void sleep(int timeoutMs) {
        QEventLoop loop;
        sleeping = &loop;
        QTimer::singleShot(timeoutMs, Qt::PreciseTimer, &loop, [&loop] { loop.exit(); });
        loop.exec();
        sleeping = nullptr;
    }
    void wake() {
        if (sleeping) sleeping->exit();
    }

  private:
    std::deque<Event> events;
    QEventLoop* sleeping = nullptr;
};
