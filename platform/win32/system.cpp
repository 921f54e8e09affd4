#include "platform/system.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <wininet.h>

#include "platform/files.h"
#include "platform/win32/handle_io.h"
#include "platform/win32/wide.h"

bool isOnline() {
    DWORD flags = 0;
    return ::InternetGetConnectedState(&flags, 0);
}

void limitAllocatorArenas() {
    // The Windows heap keeps no per-thread arenas to bound.
}

std::string engineUrlBytes(const Text& url) {
    if (url.empty()) return {};
    std::wstring wide = wideOf(url);
    int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                     nullptr);
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

void* openLibrary(const char* fileName) {
    // The standard search, whose first place is the executable's own folder.
    return ::LoadLibraryW(wideOfUtf8(fileName).c_str());
}

void* findLibrarySymbol(void* library, const char* name) {
    if (!library) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

bool startProgram(const Text& path, const Text& workingFolder) {
    if (!fileExists(path)) return false;
    std::wstring program = wideOf(path);
    // The program's own name is its first argument, quoted for the spaces of "Program Files".
    std::wstring commandLine = L"\"" + program + L"\"";
    std::wstring folder = wideOf(workingFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // No handle of ours is inherited: our files and sockets are not the new program's business.
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool startProgramAsUser(const Text& path, const Text& workingFolder) {
    // An elevated program on Windows runs as the same user with a raised token, so the new player
    // starts as that user too; unlike pkexec's root, there is no other account to go back to.
    return startProgram(path, workingFolder);
}

bool startProgramElevated(const Text& path, const Text& workingFolder) {
    // A program whose manifest asks for administrator rights (the updater's does) cannot be created
    // directly by one without them: Windows refuses with ERROR_ELEVATION_REQUIRED, and the shell's
    // verb below is the way.
    if (folderWritable(workingFolder)) {
        if (startProgram(path, workingFolder)) return true;
        constexpr DWORD elevationRequired = 740; // ERROR_ELEVATION_REQUIRED, missing from mingw-w64's headers
        if (::GetLastError() != elevationRequired) return false;
    }
    // The shell's verb shows the consent prompt; it wants COM on the calling thread, and with
    // SEE_MASK_NOASYNC it returns only once the request is handed over, since the player ends next.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::wstring program = wideOf(path);
    std::wstring folder = wideOf(workingFolder);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    bool started = ::ShellExecuteExW(&info);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return started;
}
