// The updater's file work, without a window: the names it handles, its progress text, the check
// of the downloaded player and its swap for the installed one. Called by the updater's progress step.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "platform/update_folder.h"

Text playerFileName();    // "TUNDRELlite" and the platform's executable suffix
Text oldPlayerFileName(); // the player's file name + ".old"
inline constexpr char16_t downloadFileName[] = u"lastlite.bak";
inline constexpr char16_t signatureFileName[] = u"lastlite.bak.minisig";
inline constexpr char16_t versionFileName[] = u"lastlite.pzt";

// "Downloading : " + bytes / 1024 + " ko".
Text downloadingText(std::int64_t bytes);

// True when the download in `folder` may become the player: opened there as the package (see
// UpdateFolder::openPackage), its signature holds under the built-in release key, its trusted comment
// is "tundrel " + the version that the server's version file names (its first line, without blanks
// around it), and that version is newer than this program's (updater and player are built together,
// so an older signed package is never taken). The swap then moves that same opened file.
bool packageTrusted(UpdateFolder& folder, std::string_view versionFile, std::string_view signatureFile);

enum class SwapResult {
    swapped,       // the download is the player now, runnable, and the old player is gone
    playerMissing, // there is no player to replace; nothing changed
    notReplaced,   // the download could not take the player's name; the old player is still there
};

// In `folder`, with the package opened (packageTrusted): gives it the player's owner and permissions
// (runnable), keeps the old player under the ".old" name, renames the package over the player's name
// in one step, syncs the folder and deletes the old player. At every instant the player's name holds
// a complete, runnable player; a ".old" left by an interrupted swap is replaced. Unless swapped, the
// download is deleted. Only names inside the folder are touched, and no link is followed.
SwapResult swapPlayer(UpdateFolder& folder);
