// The player's side of self-update at start-up: removing what an earlier update left behind, and
// asking the station-list server whether a newer version exists. Called once by start-up, before
// any window; blocking. The question to the user lives in update_handoff.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/program.h"
#include "common/text.h"

// The updater's file in baseFolder: "updaterlite" and the platform's executable suffix.
Text updaterPath();

// Deletes "TUNDREL.old" (with the executable suffix before ".old") and "last.bak" in baseFolder when
// they are files, read-only ones included. Folders of those names stay; failures are ignored.
void removeUpdateLeftovers();

// 1 when the server's "lastlite.pzt" names a newer version than programVersion and the updater has
// been written to updaterPath (runnable, replacing any file there whole or not at all) and read back
// unchanged. A newer version gives 0 without writing when baseFolder is writable by other users
// (they could put their own program in the updater's place), and 0 when the updater could not be
// written. Not newer: 0, and an existing updater file is deleted. Nothing fetched: 0, no file touched.
int checkForUpdate();

// True while the file at updaterPath holds exactly the updater this program carries.
bool updaterIntact();

// The updater executable the player carries, byte for byte.
std::string_view updaterImage();
