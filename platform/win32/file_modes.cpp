// Windows runs any file named .exe that its access list lets the user read; there are no execute
// bits to give, and a new file takes its folder's inherited permissions, as the old player had.
#include "platform/file_modes.h"

#include "platform/files.h"

bool makeExecutable(const Text& path) {
    return fileExists(path);
}

bool takeModeOf(const Text& path, const Text& model) {
    return fileExists(path) && fileExists(model);
}
