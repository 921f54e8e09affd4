/*
 * Holds the updater's names and its check-then-swap through one opened UpdateFolder.
 * packageTrusted opens the package, and swapPlayer needs that opened package.
 */
#include "updater/player_swap.h"

#include "common/number_text.h"
#include "common/program.h"

Text playerFileName() {
    return Text(u"TUNDRELlite") + executableSuffix;
}

Text oldPlayerFileName() {
    return playerFileName() + u".old";
}

Text downloadingText(std::int64_t bytes) {
    // The division truncates: 12800 bytes show "12 ko", and 1023 bytes show "0 ko".
    return u"Downloading : " + formatInteger(bytes / 1024) + u" ko";
}

bool packageTrusted(UpdateFolder& folder, std::string_view versionFile, std::string_view signatureFile) {
    // "  2.5\t\r\nmore" is cut to its first line, then trimmed to "2.5".
    std::string_view version = versionFile.substr(0, versionFile.find_first_of("\r\n"));
    constexpr std::string_view blanks = " \t";
    // For an all-blank line the result is npos, and min turns it into the size, so the line
    // becomes empty.
    version.remove_prefix(std::min(version.size(), version.find_first_not_of(blanks)));
    // On an empty view, find_last_not_of gives npos, and npos + 1 wraps to 0, so the view stays
    // empty.
    version = version.substr(0, version.find_last_not_of(blanks) + 1);
    if (version.empty() || versionNumber(textOf(version)) <= versionNumber(programVersion)) return false;
    if (!folder.openPackage(downloadFileName)) return false;
    auto comment = folder.verifyPackage(signatureFile, releasePublicKey());
    return comment && *comment == "tundrel " + std::string(version);
}

SwapResult swapPlayer(UpdateFolder& folder) {
    Text player = playerFileName();
    Text oldPlayer = oldPlayerFileName();
    if (!folder.hasFile(player)) return SwapResult::playerMissing;
    // Complete and runnable before it takes the name: the download was flushed when it ended.
    if (!folder.givePackageModeOf(player)) {
        folder.removeFile(downloadFileName);
        return SwapResult::notReplaced;
    }
    folder.removeFile(oldPlayer); // an interrupted swap's; the player itself is in place
    // The old player stays reachable under ".old" while the rename takes its name.
    folder.linkFile(player, oldPlayer);
    if (!folder.renamePackageOver(player)) {
        folder.removeFile(downloadFileName);
        folder.removeFile(oldPlayer);
        return SwapResult::notReplaced;
    }
    // The rename is synced before ".old" is deleted.
    folder.sync();
    folder.removeFile(oldPlayer);
    folder.sync();
    return SwapResult::swapped;
}
