// What the Windows tests of the platform core share: a fresh folder of their own, this test
// program's path and its first bytes (a real program of the build's target).
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/text.h"

inline std::filesystem::path ownProgram() {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, n));
}

// The first `size` bytes of this program (its PE head and more), then filler up to `size`.
inline std::string ownProgramBytes(std::size_t size) {
    std::ifstream self(ownProgram(), std::ios::binary);
    std::string bytes(4096, '\0');
    self.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(self.gcount()));
    while (bytes.size() < size)
        bytes.push_back(static_cast<char>(bytes.size() * 7));
    bytes.resize(size);
    return bytes;
}

inline Text textOfPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    return Text(wide.begin(), wide.end());
}

// A new empty folder under the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        static int counter = 0;
        path = std::filesystem::path(base) / (L"tundrel-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                              std::to_wstring(++counter) + L"-" + std::to_wstring(::GetTickCount()));
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
            ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(path, ignored);
    }
    Text file(const char* name) const { return textOfPath(path / name); }
    std::filesystem::path path;
};
