#include "platform/files.h"

#include <windows.h>

#include <cstdio>

#include "platform/win32/handle_io.h"
#include "platform/win32/wide.h"

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FileInfo {
    bool exists = false;
    bool folder = false;
    std::int64_t size = 0;
};

// What the path names after its links are followed, as stat does on POSIX: a handle that asks for no
// access opens anything, folders included (backup semantics), whoever holds it open.
FileInfo infoOf(const Text& path) {
    OwnedHandle h(::CreateFileW(wideOf(path).c_str(), 0, shareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info)) return {};
    return {true, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            static_cast<std::int64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow)};
}

// The file a chain of links ends at, in the system's long form ("\\?\C:\..."), which every wide call
// takes; the path itself when it is no link. Nothing for a link to a missing file: whoever planted it
// would choose where we write.
std::optional<std::wstring> finalPath(const Text& path) {
    std::wstring wide = wideOf(path);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return wide;
    OwnedHandle h(::CreateFileW(wide.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) return std::nullopt;
    std::wstring resolved(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = ::GetFinalPathNameByHandleW(h.get(), resolved.data(), static_cast<DWORD>(resolved.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < resolved.size()) {
            resolved.resize(n);
            return resolved;
        }
        resolved.resize(n + 1);
    }
    return std::nullopt;
}

// Opens an existing file for us alone, waiting up to a second for another program's turn to end.
HANDLE openAlone(const std::wstring& path, DWORD disposition, DWORD flags) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, flags, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION) return h;
        ::Sleep(10);
    }
    return INVALID_HANDLE_VALUE;
}

// Puts `bytes` over the file's content from its start, cuts it there and flushes it.
bool overwriteAndFlush(HANDLE file, std::string_view bytes) {
    return ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && writeAll(file, bytes) && ::SetEndOfFile(file) &&
           ::FlushFileBuffers(file);
}

void report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Opens the fixed temporary file beside a target for us alone: a second program saving the same file
// gets a sharing violation and waits for its turn. A link or a folder planted under the name is
// refused, never written through.
HANDLE openTemporary(const std::wstring& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info{};
            if (::GetFileInformationByHandle(h, &info) &&
                !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
                return h;
            ::CloseHandle(h);
            return INVALID_HANDLE_VALUE;
        }
        if (::GetLastError() != ERROR_SHARING_VIOLATION) return INVALID_HANDLE_VALUE;
        ::Sleep(10);
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

std::optional<std::int64_t> fileSize(const Text& path) {
    FileInfo info = infoOf(path);
    if (!info.exists || info.folder) return std::nullopt;
    return info.size;
}

bool fileExists(const Text& path) {
    return fileSize(path).has_value();
}

bool folderExists(const Text& path) {
    FileInfo info = infoOf(path);
    return info.exists && info.folder;
}

bool deleteFile(const Text& path, bool clearReadOnly) {
    std::wstring wide = wideOf(path);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (clearReadOnly && (attributes & FILE_ATTRIBUTE_READONLY)) {
        attributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
        ::SetFileAttributesW(wide.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
    }
    return ::DeleteFileW(wide.c_str());
}

bool renameFile(const Text& from, const Text& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
    return ::MoveFileExW(wideOf(from).c_str(), wideOf(to).c_str(), 0);
}

std::optional<std::string> readWholeFile(const Text& path) {
    OwnedHandle h(::CreateFileW(wideOf(path).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    return bytes;
}

bool writeWholeFile(const Text& path, std::string_view bytes) {
    OwnedHandle h(::CreateFileW(wideOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return false;
    bool ok = writeAll(h.get(), bytes);
    return h.close() && ok;
}

bool createNewFile(const Text& path) {
    // CREATE_NEW takes any existing name as taken, a link included, dangling or not.
    OwnedHandle h(::CreateFileW(wideOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) {
        DWORD attributes = ::GetFileAttributesW(wideOf(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            !infoOf(path).exists)
            report(encodeUtf8(path) + " is a link to a missing file; no file is created through it");
        return false;
    }
    return h.close();
}

bool rewriteFileInPlace(const Text& path, std::string_view bytes) {
    // OPEN_EXISTING: only a file that exists is rewritten, so a link to a missing one creates nothing.
    // Held without sharing, so rewrites and saves of the file take turns.
    OwnedHandle h(openAlone(wideOf(path), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    if (!h.valid()) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // The old bytes are kept to be put back: a write that fails part-way (a full disk, a quota) must
    // not leave half a file where a whole one was.
    std::string old;
    char buffer[65536];
    for (DWORD n = 0;; old.append(buffer, n))
        if (!::ReadFile(h.get(), buffer, sizeof buffer, &n, nullptr)) return false;
        else if (n == 0) break;
    bool ok = overwriteAndFlush(h.get(), bytes);
    if (!ok) {
        bool restored = overwriteAndFlush(h.get(), old);
        report(encodeUtf8(path) + (restored ? " could not be rewritten; its old bytes are back in place"
                                            : " could not be rewritten, and putting its old bytes back failed too"));
    }
    return ok;
}

bool linkFile(const Text& from, const Text& to) {
    return ::CreateHardLinkW(wideOf(to).c_str(), wideOf(from).c_str(), nullptr);
}

bool renameOver(const Text& from, const Text& to) {
    // Write-through: the call returns once the rename is on the disk.
    return ::MoveFileExW(wideOf(from).c_str(), wideOf(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool syncFolder(const Text& folder) {
    // Windows has no flush of a folder's entries for an ordinary user; every rename here is made with
    // MOVEFILE_WRITE_THROUGH instead, which returns only once the entry is on the disk.
    return folderExists(folder);
}

bool replaceFileAtomically(const Text& path, std::string_view bytes) {
    // A link is followed to the file it names, which is replaced in its own folder; the link stays.
    auto followed = finalPath(path);
    if (!followed) return false;
    const std::wstring& target = *followed;
    std::size_t separator = target.find_last_of(L"\\/");
    std::wstring folder = separator == std::wstring::npos ? std::wstring() : target.substr(0, separator + 1);
    std::wstring name = separator == std::wstring::npos ? target : target.substr(separator + 1);
    // One temporary name per file: a save killed half-way leaves it behind and the next save reuses it.
    std::wstring temp = folder + L"." + name + L".tmp";
    OwnedHandle h(openTemporary(temp));
    if (!h.valid()) return false;
    // Written and flushed before the rename, so the name never points at data still in flight. The
    // handle is closed first: a file held open without delete sharing cannot be renamed.
    bool ok = ::SetFilePointer(h.get(), 0, nullptr, FILE_BEGIN) == 0 && ::SetEndOfFile(h.get()) &&
              writeAll(h.get(), bytes) && ::FlushFileBuffers(h.get());
    ok = h.close() && ok;
    ok = ok && ::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) ::DeleteFileW(temp.c_str());
    return ok;
}

bool fileWritable(const Text& path) {
    std::wstring wide = wideOf(path);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    // The file's permissions decide; opening it for writing without changing it asks them.
    OwnedHandle h(::CreateFileW(wide.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.valid();
}

bool folderWritable(const Text& path) {
    if (!folderExists(path)) return false;
    // The folder's permissions, group memberships and the process' elevation all decide: a file that
    // deletes itself when closed asks all of them at once and leaves nothing behind.
    Text probe = path;
    if (!probe.empty() && probe.back() != u'\\' && probe.back() != u'/') probe += u'\\';
    probe += textOf(".tundrel-write-check-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(::GetCurrentThreadId()));
    OwnedHandle h(::CreateFileW(wideOf(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    return h.valid();
}

Text currentFolder() {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return Text();
    std::wstring buffer(n, L'\0');
    n = ::GetCurrentDirectoryW(n, buffer.data());
    if (n == 0 || n >= buffer.size()) return Text();
    return textOfWide(buffer.data(), n);
}
