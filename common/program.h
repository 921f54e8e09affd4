// Values that only start-up sets and every subsystem reads: the program's version, the folder
// its files live in, and the station-list server's addresses. Set once by app/, read-only after.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/text.h"

extern const Text programVersion; // the project's version in CMake, dotted
extern Text baseFolder;           // the current folder at start, always ending in pathSeparator

// Sets baseFolder from the current folder as the platform reported it.
void setBaseFolder(const Text& currentFolder);

// The station-list server's base URL, ending in "/": fixed at build time, unless the environment
// variable TUNDREL_SERVER_URL names another one when it is first asked for (mirrors and tests).
Text serverBaseUrl();
Text serverFileUrl(std::u16string_view fileName);

// A version text as a number: every "." removed, then read as a signed decimal ("1.08.3" is 1083,
// text without leading digits is 0).
std::int64_t versionNumber(std::u16string_view version);

// The minisign public key (base64) that update packages must be signed with, fixed at build time.
std::string_view releasePublicKey();

// What differs in names between the systems: the executables' suffix, the separator of folders in a
// path, and the audio engine's library, which the system's loader finds by this name.
#ifdef _WIN32
inline constexpr char16_t executableSuffix[] = u".exe";
inline constexpr char16_t pathSeparator = u'\\';
inline constexpr char engineLibraryName[] = "fmodex.dll";
#else
inline constexpr char16_t executableSuffix[] = u"";
inline constexpr char16_t pathSeparator = u'/';
inline constexpr char engineLibraryName[] = "libfmodex.so";
#endif

// The folder part of a path, up to and with its last separator ("/" is one on Windows too), or "."
// with a separator for a bare file name.
Text folderOfPath(const Text& path);
