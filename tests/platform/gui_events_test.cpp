// The window layer's event queue and its blocking calls under offscreen Qt: the order in which the
// wait hands out presses, control events and timer ticks, what a double click gives, and what happens
// while a blocking call runs. Mouse events are delivered to the widgets the way Qt's own delivery does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui.h"

namespace {

using namespace std::chrono_literals;

constexpr int body = 0, controls = 1, canvas = 2;

class GuiEvents : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(startGui());
        ASSERT_TRUE(createWindow(body, 200, 100, u"events body", -1));
        ASSERT_TRUE(createWindow(controls, 200, 100, u"", body));
        ASSERT_TRUE(createCanvas(canvas, 10, 10, 40, 20));
        showWindow(body);
        showWindow(controls);
    }

    void SetUp() override { drain(); }

    static QWidget* bodyWidget() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == QStringLiteral("events body")) return w;
        return nullptr;
    }
    static QWidget* canvasWidget() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowTitle().isEmpty() && w->parentWidget())
                if (QWidget* child = w->childAt(20, 20)) return child;
        return nullptr;
    }

    // One mouse event as Qt hands it to a widget, through the application's filters.
    static void send(QWidget* widget, QEvent::Type type) {
        QPointF at(5, 5);
        Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    // The clicks of a double click as Qt delivers them to widgets: the second press comes only as the
    // double click.
    static void firstClick(QWidget* widget) {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            send(widget, type);
    }
    static void secondClick(QWidget* widget) {
        for (auto type : {QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
            send(widget, type);
    }

    static void drain() {
        while (waitWindowEvent(0).kind != EventKind::none) {
        }
    }

    // Everything queued now, in the order the wait hands it out.
    static std::vector<WindowEvent> takeAll() {
        std::vector<WindowEvent> events;
        for (WindowEvent e; (e = waitWindowEvent(0)).kind != EventKind::none;)
            events.push_back(e);
        return events;
    }
};

bool isPress(const WindowEvent& e, int control) {
    return e.kind == EventKind::leftPress && e.control == control;
}
bool isControl(const WindowEvent& e, ControlEventType type) {
    return e.kind == EventKind::control && e.control == canvas && e.type == type;
}
bool isTick(const WindowEvent& e, int timer) {
    return e.kind == EventKind::timer && e.timer == timer;
}

TEST_F(GuiEvents, APressComesAfterTheEventsQueuedBeforeItAndBeforeTheButtonDownItCauses) {
    ASSERT_NE(bodyWidget(), nullptr);
    ASSERT_NE(canvasWidget(), nullptr);
    addWindowTimer(controls, 5, 20);
    // Let the timer queue a tick; nothing takes it yet.
    auto until = std::chrono::steady_clock::now() + 200ms;
    while (std::chrono::steady_clock::now() < until)
        QApplication::processEvents();
    send(canvasWidget(), QEvent::MouseButtonPress);
    send(canvasWidget(), QEvent::MouseButtonRelease);

    auto events = takeAll();
    ASSERT_GE(events.size(), 4u);
    EXPECT_TRUE(isTick(events[0], 5)) << "the tick was queued first";
    EXPECT_TRUE(isPress(events[1], canvas));
    EXPECT_TRUE(isControl(events[2], ControlEventType::leftDown));
    EXPECT_TRUE(isControl(events[3], ControlEventType::leftUp));
    addWindowTimer(controls, 5, 1000000); // quiet from here on
    drain();
}

using Expected = std::vector<bool (*)(const WindowEvent&)>;

void expectEvents(const std::vector<WindowEvent>& events, const Expected& expected, const std::string& what) {
    ASSERT_EQ(events.size(), expected.size()) << what;
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_TRUE(expected[i](events[i])) << what << ", event " << i;
}

// Each click is taken by the program before the next comes, as in a real double click.
TEST_F(GuiEvents, TheSecondPressOfADoubleClickIsNoPress) {
    struct Case {
        const char* where;
        QWidget* widget;
        Expected first, second;
    };
    std::vector<Case> cases = {
        {"body", bodyWidget(), {[](const WindowEvent& e) { return isPress(e, body); }}, {}},
        {"canvas",
         canvasWidget(),
         {[](const WindowEvent& e) { return isPress(e, canvas); },
          [](const WindowEvent& e) { return isControl(e, ControlEventType::leftDown); },
          [](const WindowEvent& e) { return isControl(e, ControlEventType::leftUp); }},
         {[](const WindowEvent& e) { return isControl(e, ControlEventType::leftDown); },
          [](const WindowEvent& e) { return isControl(e, ControlEventType::doubleClick); },
          [](const WindowEvent& e) { return isControl(e, ControlEventType::leftUp); }}},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.widget, nullptr) << c.where;
        firstClick(c.widget);
        expectEvents(takeAll(), c.first, std::string(c.where) + ", first click");
        secondClick(c.widget);
        expectEvents(takeAll(), c.second, std::string(c.where) + ", second click");
    }
}

// A widget that counts its paints.
class Counted : public QWidget {
  public:
    std::atomic<int> paints{0};

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::red);
        ++paints;
    }
};

TEST_F(GuiEvents, ABlockingCallRunsElsewhereWhilePaintsAreServedAndTicksWaitInTheQueue) {
    Counted widget;
    widget.resize(50, 50);
    widget.show();
    QApplication::processEvents();
    addWindowTimer(controls, 6, 20);
    int before = widget.paints;
    widget.update();

    std::thread::id caller = std::this_thread::get_id(), ranOn;
    bool paintedDuringCall = false;
    runBlockingCall([&] {
        ranOn = std::this_thread::get_id();
        auto until = std::chrono::steady_clock::now() + 2s;
        while (widget.paints == before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        paintedDuringCall = widget.paints > before;
        std::this_thread::sleep_for(100ms); // five ticks' time: proves that a waiting tick is not repeated
    });
    addWindowTimer(controls, 6, 1000000);

    EXPECT_NE(ranOn, caller);
    EXPECT_TRUE(paintedDuringCall);
    auto events = takeAll();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(isTick(events[0], 6));
    EXPECT_EQ(events.size(), 1u) << "a tick that waits in the queue is not repeated";
}

TEST_F(GuiEvents, ABlockingCallInsideAnotherRunsOnItsThreadAndFailuresReachTheCaller) {
    std::thread::id outer, inner;
    runBlockingCall([&] {
        outer = std::this_thread::get_id();
        runBlockingCall([&] { inner = std::this_thread::get_id(); });
    });
    EXPECT_EQ(outer, inner);
    EXPECT_THROW(runBlockingCall([] { throw std::runtime_error("failed"); }), std::runtime_error);
}

} // namespace
