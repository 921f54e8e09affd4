// The program's shell: start-up with its early ends, the event loop and its dispatch, and shutdown.
// Everything runs on the thread that main() starts, except the stream opens and the list download
// that runBlockingCall hands to a helper thread while this one waits.
#pragma once

#include <cstdint>

extern std::uint8_t quitRequested; // 8-bit, 1 once the loop is to end; written by the loop only

// The control window's timers: a tick every second that leads only to the pass's redraw, the tags'
// refresh and the screen's rotation.
enum WindowTimer : int { secondTimer = 0, tagsTimer = 1, rotationTimer = 2 };

[[noreturn]] void startUp();
void runEventLoop();
// Exit code 0, except when the radio could not run at all (no display).
[[noreturn]] void shutDown(bool loopRan, int exitCode = 0);

// The desktop's media controls (app/desktop_controls.cpp): registration before the loop, the loop's
// branch for their requests, and the state published after every pass.
void startDesktopIntegration();
bool handleDesktopRequest(); // true when the desktop asked the radio to quit
void publishDesktopState();
