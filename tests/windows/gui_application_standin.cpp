// The application's start and the message boxes' owner, for the window layer's tests while the Win32
// platform core is not in this tree: what the core's gui_application.cpp and message_box.cpp do for
// the window layer, and nothing more.
#include <windows.h>

#include "platform/gui_application.h"
#include "platform/win32/window_owner.h"

bool startGuiApplication(const char*) {
    ::SetProcessDPIAware();
    return true;
}

void stopGuiApplication() {}

void setMessageBoxOwner(HWND) {}
