// Windows runs any file named .exe that its access list lets the user read; there are no execute
// bits to give.
#include "platform/file_modes.h"

#include "platform/files.h"

bool makeExecutable(const Text& path) {
    return fileExists(path);
}
