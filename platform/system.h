// Operating-system services the program uses outside the window: the online check, dynamic
// libraries, and starting other programs. Called from the program's one thread.
#pragma once

#include <string>

#include "common/text.h"

// Online when some non-loopback network interface is up and has an address.
bool isOnline();

// One malloc arena for the whole process. Call first thing in main, before any thread starts: glibc
// fixes the arena limit when the first thread needs an arena of its own.
void limitAllocatorArenas();

// A URL as the engine takes it: 8-bit text in the system's own encoding (UTF-8 on Linux, the ANSI
// code page on Windows). Characters that encoding lacks become what the system substitutes.
std::string engineUrlBytes(const Text& url);

// Dynamic libraries: the system loader's search, which includes the executable's folder. A library
// stays loaded until the process ends.
void* openLibrary(const char* fileName);
void* findLibrarySymbol(void* library, const char* name);

// Starts a program as a new process in `workingFolder` without waiting for it.
bool startProgram(const Text& path, const Text& workingFolder);

// Like startProgram, but when this program runs as root it starts the program only on behalf of a
// user: the one pkexec names in PKEXEC_UID, with that user's groups, HOME, USER and LOGNAME and the
// session's DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS where
// this program has them, and no other variable. Never as root: without such a user (PKEXEC_UID
// missing, 0, or no known user) nothing is started. False whenever nothing was started.
bool startProgramAsUser(const Text& path, const Text& workingFolder);

// Starts a program with the rights needed to replace files in `workingFolder`: directly when the
// folder is writable, otherwise through pkexec (found among the system's own programs, never through
// PATH), handing it the session's variables above.
bool startProgramElevated(const Text& path, const Text& workingFolder);
