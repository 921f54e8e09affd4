#include "platform/files.h"

#include <windows.h>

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
// takes; the path itself when it is no link or its target is missing.
std::wstring finalPath(const Text& path) {
    std::wstring wide = wideOf(path);
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return wide;
    OwnedHandle h(::CreateFileW(wide.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h.valid()) return wide;
    std::wstring resolved(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = ::GetFinalPathNameByHandleW(h.get(), resolved.data(), static_cast<DWORD>(resolved.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return wide;
        if (n < resolved.size()) {
            resolved.resize(n);
            return resolved;
        }
        resolved.resize(n + 1);
    }
    return wide;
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
    std::wstring target = finalPath(path);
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
