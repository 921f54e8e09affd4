#include "updater/player_swap.h"

#include "common/number_text.h"
#include "common/program.h"
#include "platform/file_modes.h"
#include "platform/files.h"
#include "platform/signature.h"

Text playerFileName() {
    return Text(u"TUNDRELlite") + executableSuffix;
}

Text oldPlayerFileName() {
    return playerFileName() + u".old";
}

Text downloadingText(std::int64_t bytes) {
    return u"Downloading : " + formatInteger(bytes / 1024) + u" ko";
}

bool packageTrusted(const Text& workFolder, std::string_view versionFile, std::string_view signatureFile) {
    std::string_view version = versionFile.substr(0, versionFile.find_first_of("\r\n"));
    constexpr std::string_view blanks = " \t";
    version.remove_prefix(std::min(version.size(), version.find_first_not_of(blanks)));
    version = version.substr(0, version.find_last_not_of(blanks) + 1);
    if (version.empty() || versionNumber(textOf(version)) <= versionNumber(programVersion)) return false;
    auto comment = verifySignedFile(workFolder + downloadFileName, signatureFile, releasePublicKey());
    return comment && *comment == "tundrel " + std::string(version);
}

SwapResult swapPlayer(const Text& workFolder) {
    Text player = workFolder + playerFileName();
    Text oldPlayer = workFolder + oldPlayerFileName();
    Text download = workFolder + downloadFileName;
    if (!fileExists(player)) return SwapResult::playerMissing;
    // Complete and runnable before it takes the name: the download was flushed when it ended.
    if (!takeModeOf(download, player)) {
        deleteFile(download, true);
        return SwapResult::notReplaced;
    }
    deleteFile(oldPlayer, true); // an interrupted swap's; the player itself is in place
    linkFile(player, oldPlayer);
    if (!renameOver(download, player)) {
        deleteFile(download, true);
        deleteFile(oldPlayer, true);
        return SwapResult::notReplaced;
    }
    syncFolder(workFolder);
    deleteFile(oldPlayer, true);
    syncFolder(workFolder);
    return SwapResult::swapped;
}
