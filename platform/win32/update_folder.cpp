// The updater's folder on Win32. The folder stays open for the whole swap without delete sharing, so
// it cannot be renamed or replaced while names are looked up inside it; names are opened without
// following reparse points (symbolic links, junctions), and a reparse point is never taken for a file.
// The folder's owner and access list are read through the opened handle, not its name.
#include "platform/update_folder.h"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/signature.h"
#include "platform/win32/folder_rights.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/wide.h"

struct UpdateFolder::Handles {
    OwnedHandle folder;
    OwnedHandle package;
    std::wstring prefix; // the folder's path ending in "\", for the calls that only take paths
    std::wstring packageName;
};

namespace {

// A name inside the folder as the calls take it; nothing for one that would lead elsewhere: a path,
// a drive or stream (":"), or one that Win32 would trim to another name (trailing dots and spaces).
std::optional<std::wstring> entryName(const Text& name) {
    std::wstring n = wideOf(name);
    if (n.empty() || n == L"." || n == L"..") return std::nullopt;
    if (n.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return std::nullopt;
    if (n.back() == L'.' || n.back() == L' ') return std::nullopt;
    for (wchar_t c : n)
        if (c < 32) return std::nullopt;
    return n;
}

bool infoOf(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return ::GetFileInformationByHandle(h, &info) != 0;
}

bool isPlainFile(const BY_HANDLE_FILE_INFORMATION& info) {
    return !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Opens the entry itself, a reparse point included (never what it points at); folders are not opened.
OwnedHandle openEntry(const std::wstring& path, DWORD access, DWORD share) {
    return OwnedHandle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A Win32 full path as the native calls take it: "C:\x" as "\??\C:\x", "\\server\share" as
// "\??\UNC\server\share", "\\?\" as "\??\".
std::wstring ntPathOf(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + path.substr(4);
    if (path.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + path.substr(2);
    return L"\\??\\" + path;
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

} // namespace

UpdateFolder::UpdateFolder(const Text& path) : handles(std::make_unique<Handles>()) {
    std::wstring p = wideOf(path);
    while (p.size() > 1 && (p.back() == L'\\' || p.back() == L'/') && p[p.size() - 2] != L':')
        p.pop_back();
    if (p.empty()) return;
    // No delete sharing: while this handle is open the folder keeps its name and place.
    OwnedHandle folder(::CreateFileW(p.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.valid() || !infoOf(folder.get(), info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    bool others = descriptorLetsOthersWrite(descriptor);
    ::LocalFree(descriptor);
    if (others) return;
    if (p.back() != L'\\' && p.back() != L'/') p += L'\\';
    handles->prefix = p;
    handles->folder.reset(folder.release());
}

UpdateFolder::~UpdateFolder() = default;

bool UpdateFolder::isOpen() const {
    return handles->folder.valid();
}

bool UpdateFolder::hasFile(const Text& name) const {
    auto n = entryName(name);
    if (!isOpen() || !n) return false;
    OwnedHandle entry = openEntry(handles->prefix + *n, FILE_READ_ATTRIBUTES, shareAll);
    BY_HANDLE_FILE_INFORMATION info{};
    return entry.valid() && infoOf(entry.get(), info) && isPlainFile(info);
}

bool UpdateFolder::removeFile(const Text& name) {
    auto n = entryName(name);
    if (!isOpen() || !n) return false;
    // Deleting through a handle opened on the entry itself removes a link, never its target.
    OwnedHandle entry = openEntry(handles->prefix + *n, DELETE | FILE_READ_ATTRIBUTES, shareAll);
    if (!entry.valid()) {
        DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!infoOf(entry.get(), info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool UpdateFolder::linkFile(const Text& from, const Text& to) {
    auto a = entryName(from), b = entryName(to);
    // CreateHardLinkW fails when `to` exists.
    return hasFile(from) && a && b &&
           ::CreateHardLinkW((handles->prefix + *b).c_str(), (handles->prefix + *a).c_str(), nullptr) != 0;
}

bool UpdateFolder::sync() {
    // The renames and links are written through already (see renamePackageOver); the package's own
    // bytes are flushed through its handle. A folder handle cannot be flushed without write rights on
    // the folder, which this program does not ask for.
    if (!isOpen()) return false;
    return !handles->package.valid() || ::FlushFileBuffers(handles->package.get()) != 0;
}

bool UpdateFolder::openPackage(const Text& name) {
    auto n = entryName(name);
    if (!isOpen() || !n || handles->package.valid()) return false;
    // No write sharing: from here on nobody else changes the bytes that are checked and put in place.
    // Delete sharing lets a failed run remove the name while the handle is open.
    OwnedHandle package = openEntry(handles->prefix + *n, GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE);
    BY_HANDLE_FILE_INFORMATION info{};
    // The download is a new file of this program's own: a second name of another file is not it.
    if (!package.valid() || ::GetFileType(package.get()) != FILE_TYPE_DISK || !infoOf(package.get(), info) ||
        !isPlainFile(info) || info.nNumberOfLinks != 1)
        return false;
    handles->package.reset(package.release());
    handles->packageName = *n;
    return true;
}

std::optional<std::string> UpdateFolder::verifyPackage(std::string_view signatureFile,
                                                       std::string_view publicKey) {
    if (!handles->package.valid()) return std::nullopt;
    HANDLE file = handles->package.get();
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return std::nullopt;
    SignedFileReader read = [file](unsigned char* buffer, std::size_t size) -> std::ptrdiff_t {
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        DWORD got = 0;
        if (!::ReadFile(file, buffer, piece, &got, nullptr)) return -1;
        return static_cast<std::ptrdiff_t>(got);
    };
    return verifySignature(read, signatureFile, publicKey);
}

bool UpdateFolder::givePackageModeOf(const Text& model) {
    // Windows has no modes to copy: the package inherits the folder's access list like the player did.
    // What is left is that `model` is a file, and the package is on disk before it takes the name.
    return handles->package.valid() && hasFile(model) && ::FlushFileBuffers(handles->package.get()) != 0;
}

bool UpdateFolder::renamePackageOver(const Text& to) {
    auto t = entryName(to);
    if (!handles->package.valid() || !t) return false;
    BY_HANDLE_FILE_INFORMATION opened{}, named{};
    OwnedHandle entry = openEntry(handles->prefix + handles->packageName, FILE_READ_ATTRIBUTES, shareAll);
    if (!entry.valid() || !infoOf(handles->package.get(), opened) || !infoOf(entry.get(), named) ||
        !sameFile(opened, named))
        return false;
    entry.close();
    // Renamed through its handle: the opened and checked file is what takes the name, whatever its
    // name meanwhile. The new name is a full NT path: a name relative to the folder's handle
    // (RootDirectory) is refused as "already exists" by Wine despite ReplaceIfExists.
    std::wstring full = ntPathOf(handles->prefix + *t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, full.data(), full.size() * sizeof(wchar_t));
    if (!::SetFileInformationByHandle(handles->package.get(), FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size())))
        return false;
    // NTFS journals the rename; the flush makes it reach the disk with the file. The handle goes now:
    // Windows starts no program that someone holds open for writing.
    ::FlushFileBuffers(handles->package.get());
    handles->package.close();
    return true;
}
