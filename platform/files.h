// Local files. Paths are UTF-16 text: passed to POSIX as UTF-8, to Win32's wide-character calls as
// they are.
// Used by settings/, stations/, update/ and the updater; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

// Size of a regular file; nothing when the path is missing or is not a regular file (a folder).
std::optional<std::int64_t> fileSize(const Text& path);
bool fileExists(const Text& path); // a regular file; folders do not count
bool folderExists(const Text& path);

// Deletes a regular file; with clearReadOnly the file is made writable first (a read-only file
// can then go on every platform). Folders are never deleted.
bool deleteFile(const Text& path, bool clearReadOnly);

// Fails when the source is missing or the target already exists.
bool renameFile(const Text& from, const Text& to);

std::optional<std::string> readWholeFile(const Text& path);

// Creates the file or empties an existing one, then writes the bytes.
bool writeWholeFile(const Text& path, std::string_view bytes);

// Creates an empty file where nothing has that name yet. Never through a symbolic link: a link, even
// one to a missing file, makes it fail after a line on stderr, so a planted link cannot choose where a
// file appears.
bool createNewFile(const Text& path);

// Rewrites an existing regular file in place, for a folder where no temporary file can be made: the new
// bytes go over the old ones, the file is cut to their length and flushed to disk. When a write or the
// flush fails, the old bytes are put back and flushed, a line on stderr says so, and the answer is false.
// Unlike replaceFileAtomically, a power cut in the middle can leave a mix of the two. Rewrites of one
// file take turns as replaceFileAtomically's saves do, with the same bounded wait.
bool rewriteFileInPlace(const Text& path, std::string_view bytes);

// A second name for a file (a hard link); fails when `to` exists or links are not possible there.
bool linkFile(const Text& from, const Text& to);

// Renames `from` to `to` in one step, replacing a file already named `to`: at every instant `to`
// names either the old file or the new one.
bool renameOver(const Text& from, const Text& to);

// Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, keeping the old
// file's permissions, then flushes the folder: whenever the process or the machine stops, `path` holds
// the old bytes or the new ones, never a mix. A symbolic link stays a link and its target is replaced;
// a link to a missing file is refused (nothing is created through it). The temporary file has one fixed
// name per target, so an interrupted save leaves at most one behind and the next save reuses it.
// Two saves of one file take turns on a lock of the temporary file; one that finds it held for 3 s
// gives up, says so in a line on stderr and leaves the file as it was.
bool replaceFileAtomically(const Text& path, std::string_view bytes);

// Flushes a folder's entries (a rename or a new file in it) to disk.
bool syncFolder(const Text& folder);

// True when the program may change the file: it can be opened for writing and its owner
// write bit is set (a read-only file stays read-only even for an administrator).
bool fileWritable(const Text& path);
bool folderWritable(const Text& path);
// True when a user other than this program's (and root) may create, replace or delete files in the
// folder: it is writable by its group or by everyone, or it belongs to another user. Also true
// when the folder cannot be examined.
bool folderWritableByOthers(const Text& path);

// Lines of a file, ends CR LF, LF or CR removed; a last line without an end is read too.
// Nothing when the file cannot be opened.
std::optional<std::vector<std::string>> readFileLines(const Text& path);

Text currentFolder();
