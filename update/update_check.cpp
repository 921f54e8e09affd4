/*
 * Handles the player's side of self-update, with the updater executable linked into the program as
 * bytes between two symbols. checkForUpdate compares versions, writes those bytes out, and checks
 * them by reading the file back; the hand-off repeats that same comparison.
 */
#include "update/update_check.h"

#include "common/number_text.h"
#include "common/program.h"
#include "platform/file_modes.h"
#include "platform/files.h"
#include "platform/http.h"

extern "C" const unsigned char updaterImageBytes[];
extern "C" const unsigned char updaterImageBytes_end[];

std::string_view updaterImage() {
    // The length is the end symbol's address minus the start symbol's.
    return {reinterpret_cast<const char*>(updaterImageBytes),
            static_cast<std::size_t>(updaterImageBytes_end - updaterImageBytes)};
}

Text updaterPath() {
    return baseFolder + u"updaterlite" + executableSuffix;
}

void removeUpdateLeftovers() {
    for (const Text& name : {Text(u"TUNDREL") + executableSuffix + u".old", Text(u"last.bak")}) {
        Text path = baseFolder + name;
        if (fileExists(path)) deleteFile(path, true);
    }
}

int checkForUpdate() {
    std::int64_t local = versionNumber(programVersion);
    auto body = httpGetToMemory(serverFileUrl(u"lastlite.pzt"), HttpBody::versionFile);
    if (!body) return 0;
    std::int64_t remote = versionNumber(decodeUtf8(*body));
    // The comparison is strict, so an equal version takes the deletion branch below.
    if (local < remote) {
        if (folderWritableByOthers(baseFolder)) return 0;
        // Written beside and renamed into place: a full disk never leaves a truncated updater.
        if (!replaceFileAtomically(updaterPath(), updaterImage()) || !makeExecutable(updaterPath())) return 0;
        return updaterIntact() ? 1 : 0;
    }
    if (fileExists(updaterPath())) deleteFile(updaterPath(), false);
    return 0;
}

bool updaterIntact() {
    auto bytes = readWholeFile(updaterPath());
    return bytes && *bytes == updaterImage();
}
