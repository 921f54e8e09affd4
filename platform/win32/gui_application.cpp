#include "platform/gui_application.h"

#include <windows.h>

namespace {

bool started = false;

} // namespace

bool startGuiApplication(const char*) {
    if (started) return true;
    // The program's pixels are pixels: a desktop scaled to 125 % must not blur or stretch them.
    // Windows always has a desktop, so there is no display to fail to open; numbers in files are
    // written by our own code, never through the C locale, so the desktop's language cannot reach them.
    ::SetProcessDPIAware();
    started = true;
    return true;
}

void stopGuiApplication() {
    started = false;
}
