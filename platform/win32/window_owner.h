// The window that message boxes belong to (the updater's strip while it is open), so that a box
// stays above it and the strip waits for the answer. Inside platform/ only.
#pragma once

#include <windows.h>

// Message boxes shown later belong to this window; nullptr for none.
void setMessageBoxOwner(HWND owner);
