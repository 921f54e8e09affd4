// The toolkit's application object, shared by every window of the player and the updater and by
// message boxes. Whoever needs a window first starts it; everything runs on the program's one thread.
#pragma once

// Starts the window system's side of the program once (later calls only report whether it runs), with
// the program's pixel sizes unscaled and numbers in files unaffected by the desktop's language. False,
// without ending the process, when no display can be opened, after one line on stderr that names the
// program and says why.
bool startGuiApplication(const char* programName);
void stopGuiApplication();
