// Operating-system services the program uses outside the window: the online check, dynamic
// libraries, and starting other programs. Called from the program's one thread.
#pragma once

#include "common/text.h"

// Online when some non-loopback network interface is up and has an address.
bool isOnline();

// One malloc arena for the whole process. Call first thing in main, before any thread starts: glibc
// fixes the arena limit when the first thread needs an arena of its own.
void limitAllocatorArenas();

// Dynamic libraries: the system loader's search, which includes the executable's folder. A library
// stays loaded until the process ends.
void* openLibrary(const char* fileName);
void* findLibrarySymbol(void* library, const char* name);

// Starts a program as a new process in `workingFolder` without waiting for it.
bool startProgram(const Text& path, const Text& workingFolder);

// Like startProgram, but when this program runs as root on behalf of a user (started through pkexec,
// which names the user in PKEXEC_UID), the new program runs as that user, with the user's groups,
// HOME, USER and LOGNAME: never as root.
bool startProgramAsUser(const Text& path, const Text& workingFolder);

// Starts a program with the rights needed to replace files in `workingFolder`: directly when the
// folder is writable, otherwise through pkexec.
bool startProgramElevated(const Text& path, const Text& workingFolder);
