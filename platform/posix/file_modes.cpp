#include "platform/file_modes.h"

#include <sys/stat.h>
#include <unistd.h>

bool makeExecutable(const Text& path) {
    std::string p = encodeUtf8(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    mode_t mode = st.st_mode & 07777;
    // Each read bit shifted right by two is the matching execute bit.
    mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    return ::chmod(p.c_str(), mode) == 0;
}

bool takeModeOf(const Text& path, const Text& model) {
    std::string p = encodeUtf8(path);
    struct stat old {
    }, st{};
    if (::stat(encodeUtf8(model).c_str(), &old) != 0 || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Only root may give a file away; the bits are set after, as chown clears set-id bits.
    if (::geteuid() == 0 && (st.st_uid != old.st_uid || st.st_gid != old.st_gid))
        if (::chown(p.c_str(), old.st_uid, old.st_gid) != 0) return false;
    mode_t mode = old.st_mode & 0777;
    mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    return ::chmod(p.c_str(), mode | S_IRUSR | S_IXUSR) == 0;
}
