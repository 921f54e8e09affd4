// Shows the radio's skin on the Win32 window layer, for a look and a screenshot: the body, the
// controls, a text on the screen, the picker, the tray icon and the drag. Prints each event it takes,
// one line each, so that a script driving it from outside can follow. Ends after the seconds given
// (default 60) or on a press of the power button.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/gui.h"
#include "tests/windows/test_skin.h"

using namespace testskin;

namespace {

void follow(int window, int message) {
    if (message != messageMove && message != messageSize && message != messagePaint) return;
    int x = 0, y = 0;
    if (windowPosition(window, x, y)) moveWindow(body, x, y);
}

void drawScreen(const Text& text) {
    if (!beginDrawing(screen)) return;
    drawImage(screenSlot, 0, 0);
    useFont(0);
    int x = 125 - textWidth(text) / 2;
    drawText(text, x, 35, 0xC1B759);
    drawText(text, x, 34, 0x213E02);
    endDrawing();
}

} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (!startGui()) return 1;
    if (const char* failed = testskin::build(follow)) {
        std::fprintf(stderr, "skin_preview: %s failed\n", failed);
        return 1;
    }
    pickerAppend(picker, u" >> All radios");
    pickerAppend(picker, u"(Jazz) Local Demo");
    pickerSelect(picker, 0);
    showWindow(body);
    showWindow(controls);
    addTrayIcon(11, traySlot, u"Tundrel");
    addWindowTimer(controls, 0, 1000);
    int x = 0, y = 0;
    windowPosition(controls, x, y);
    std::printf("ready %d %d\n", x, y);
    std::fflush(stdout);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        WindowEvent e = waitWindowEvent(30);
        drawScreen(u"~ Tundrel ~ v1.08.3");
        if (e.kind == EventKind::none || e.kind == EventKind::timer) continue;
        std::printf("event %d control %d type %d at %d %d\n", static_cast<int>(e.kind), e.control,
                    static_cast<int>(e.type), e.x, e.y);
        if (e.kind == EventKind::leftPress && e.control != volume) {
            moveWindowWithMouse(controls);
            windowPosition(controls, x, y);
            int bx = 0, by = 0;
            windowPosition(body, bx, by);
            std::printf("moved %d %d body %d %d\n", x, y, bx, by);
        }
        std::fflush(stdout);
        if (e.kind == EventKind::control && e.control == power && e.type == ControlEventType::leftDown) break;
    }
    stopGui();
    return 0;
}
