// The program's shell: start-up with its early ends, the event loop and its dispatch, and shutdown.
// Everything runs on the one thread that main() starts.
#pragma once

#include <cstdint>

extern std::uint8_t quitRequested;

[[noreturn]] void startUp();
void runEventLoop();
// Exit code 0, except when the radio could not run at all (no display).
[[noreturn]] void shutDown(bool loopRan, int exitCode = 0);

// The desktop's media controls (app/desktop_controls.cpp): registration before the loop, the loop's
// branch for their requests, and the state published after every pass.
void startDesktopIntegration();
void handleDesktopRequest();
void publishDesktopState();
