#include "platform/update_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/caller.h"
#include "platform/posix/fd_io.h"
#include "platform/signature.h"

struct UpdateFolder::Handles {
    int folder = -1;
    int package = -1;
    std::string packageName;
};

namespace {

// A name inside the folder as the calls take it; nothing for one that would lead elsewhere.
std::optional<std::string> entryName(const Text& name) {
    std::string n = encodeUtf8(name);
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) return std::nullopt;
    return n;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

UpdateFolder::UpdateFolder(const Text& path) : handles(std::make_unique<Handles>()) {
    std::string p = encodeUtf8(path);
    // A trailing "/" would have the last name followed even when it is a link.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    std::optional<uid_t> caller = pkexecCallerUid();
    bool refused = ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
                   (folderOpenToOthers(st, ::geteuid()) && (!caller || folderOpenToOthers(st, *caller)));
    if (refused)
        ::close(fd);
    else
        handles->folder = fd;
}

UpdateFolder::~UpdateFolder() {
    if (handles->package >= 0) ::close(handles->package);
    if (handles->folder >= 0) ::close(handles->folder);
}

bool UpdateFolder::isOpen() const {
    return handles->folder >= 0;
}

bool UpdateFolder::hasFile(const Text& name) const {
    auto n = entryName(name);
    struct stat st {};
    return isOpen() && n && ::fstatat(handles->folder, n->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

bool UpdateFolder::removeFile(const Text& name) {
    auto n = entryName(name);
    if (!isOpen() || !n) return false;
    return ::unlinkat(handles->folder, n->c_str(), 0) == 0 || errno == ENOENT;
}

bool UpdateFolder::linkFile(const Text& from, const Text& to) {
    auto a = entryName(from), b = entryName(to);
    // Without AT_SYMLINK_FOLLOW a link planted under `from` would be linked itself, never its target.
    return hasFile(from) && a && b &&
           ::linkat(handles->folder, a->c_str(), handles->folder, b->c_str(), 0) == 0;
}

bool UpdateFolder::sync() {
    return isOpen() && ::fsync(handles->folder) == 0;
}

bool UpdateFolder::openPackage(const Text& name) {
    auto n = entryName(name);
    if (!isOpen() || !n || handles->package >= 0) return false;
    // O_NONBLOCK: a pipe planted under the name must not hold the updater up.
    int fd = ::openat(handles->folder, n->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The download is this program's own new file: a file of someone else's (who could change it after
    // the check) or a second name of another file is not the package.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return false;
    }
    handles->package = fd;
    handles->packageName = *n;
    return true;
}

std::optional<std::string> UpdateFolder::verifyPackage(std::string_view signatureFile,
                                                       std::string_view publicKey) {
    if (handles->package < 0) return std::nullopt;
    int fd = handles->package;
    off_t offset = 0;
    SignedFileReader read = [fd, &offset](unsigned char* buffer, std::size_t size) -> std::ptrdiff_t {
        ssize_t n;
        while ((n = ::pread(fd, buffer, size, offset)) < 0 && errno == EINTR) {
        }
        if (n > 0) offset += n;
        return n;
    };
    return verifySignature(read, signatureFile, publicKey);
}

bool UpdateFolder::givePackageModeOf(const Text& model) {
    auto m = entryName(model);
    struct stat old {
    }, st{};
    if (handles->package < 0 || !m ||
        ::fstatat(handles->folder, m->c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode) ||
        ::fstat(handles->package, &st) != 0)
        return false;
    // Only root may give a file away; the bits are set after, as chown clears set-id bits.
    if (::geteuid() == 0 && (st.st_uid != old.st_uid || st.st_gid != old.st_gid))
        if (::fchown(handles->package, old.st_uid, old.st_gid) != 0) return false;
    mode_t mode = old.st_mode & 0777;
    // Each read bit shifted right by two is the matching execute bit.
    mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    return ::fchmod(handles->package, mode | S_IRUSR | S_IXUSR) == 0 && ::fsync(handles->package) == 0;
}

bool UpdateFolder::renamePackageOver(const Text& to) {
    auto t = entryName(to);
    struct stat opened {
    }, named{};
    if (handles->package < 0 || !t || ::fstat(handles->package, &opened) != 0 ||
        ::fstatat(handles->folder, handles->packageName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(opened, named))
        return false;
    return ::renameat(handles->folder, handles->packageName.c_str(), handles->folder, t->c_str()) == 0;
}
