// Stands in for TUNDRELlite.exe in the installer's test: started through the Start-menu shortcut, it
// writes its own path and its working folder to started.txt in that working folder, as UTF-8 lines.
#include <windows.h>

#include <string>

namespace {

std::string utf8Of(const wchar_t* text) {
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

} // namespace

int main() {
    wchar_t self[MAX_PATH];
    wchar_t folder[MAX_PATH];
    if (!::GetModuleFileNameW(nullptr, self, MAX_PATH) || !::GetCurrentDirectoryW(MAX_PATH, folder)) return 1;
    std::string report = utf8Of(self) + "\n" + utf8Of(folder) + "\n";
    HANDLE file = ::CreateFileW(L"started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    bool ok = ::WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == report.size() ? 0 : 1;
}
