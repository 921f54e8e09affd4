/*
 * Holds the values start-up fixes for the whole program: the version text, the base folder, and
 * the server address. The server address is built on its first request and kept for every later
 * one.
 */
#include "common/program.h"

#include <cstdlib>

#include "common/number_text.h"

const Text programVersion = textOf(TUNDREL_VERSION);
Text baseFolder;

void setBaseFolder(const Text& currentFolder) {
    baseFolder = currentFolder;
    // An empty folder becomes just the separator, and a separator is never doubled.
    if (baseFolder.empty() || baseFolder.back() != pathSeparator) baseFolder.push_back(pathSeparator);
}

Text folderOfPath(const Text& path) {
    std::size_t end = path.find_last_of(pathSeparator == u'/' ? u"/" : u"/\\");
    return end == Text::npos ? Text(u".") + pathSeparator : path.substr(0, end + 1);
}

Text serverBaseUrl() {
    // The environment is read only on the first call; later changes to it are ignored.
    static const Text url = [] {
        const char* chosen = std::getenv("TUNDREL_SERVER_URL");
        Text base = textOf(chosen && *chosen ? chosen : TUNDREL_SERVER_URL);
        if (base.back() != u'/') base.push_back(u'/');
        return base;
    }();
    return url;
}

Text serverFileUrl(std::u16string_view fileName) {
    return serverBaseUrl() + Text(fileName);
}

std::int64_t versionNumber(std::u16string_view version) {
    Text digits;
    for (char16_t c : version)
        if (c != u'.') digits.push_back(c);
    // Reading stops at the first non-digit, so "1.2rc" gives 12.
    return readInteger(digits, false);
}

std::string_view releasePublicKey() {
    return TUNDREL_RELEASE_PUBLIC_KEY;
}
