// File-handle helpers shared by the Win32 files and the downloads. Inside platform/ only.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string_view>

// Writes every byte to an open handle, in pieces a DWORD can count; false on the first error.
inline bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Closes a handle when it goes out of scope; INVALID_HANDLE_VALUE and null are both "none".
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE h = INVALID_HANDLE_VALUE) : handle(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { close(); }
    bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    HANDLE get() const { return handle; }
    // Closes the handle held and holds `h` instead.
    void reset(HANDLE h) {
        close();
        handle = h;
    }
    // Hands the handle over to the caller, who closes it.
    HANDLE release() {
        HANDLE h = handle;
        handle = INVALID_HANDLE_VALUE;
        return h;
    }
    // True when there was nothing to close or it closed cleanly.
    bool close() {
        bool ok = !valid() || ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE handle;
};
