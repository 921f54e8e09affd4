#include "platform/files.h"
#include "platform/posix/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

namespace {

std::string osPath(const Text& path) {
    return encodeUtf8(path);
}

// The folder part of a path with its trailing "/", or "./" for a bare name.
std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The path a chain of symbolic links ends at (the path itself when it is no link); relative links are
// read from the folder of the link. Nothing for a loop (more hops than the system would follow) or a
// link that cannot be read.
std::optional<std::string> followLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return std::nullopt;
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : folderOf(path) + link;
    }
    return std::nullopt;
}

// Earlier versions named each temporary file "<name>.tmp-XXXXXX" (mkstemp), so every interrupted save
// left one more; they go once a save has succeeded.
void removeOldTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::string prefix = name + ".tmp-";
    while (dirent* entry = ::readdir(dir)) {
        std::string_view entryName = entry->d_name;
        if (entryName.size() == prefix.size() + 6 && entryName.substr(0, prefix.size()) == prefix)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// One line on stderr for a refusal that the callers' false cannot tell apart from other failures.
void report(const std::string& line) {
    std::fprintf(stderr, "Tundrel: %s\n", line.c_str());
    std::fflush(stderr);
}

void reportDanglingLink(const std::string& path) {
    report(path + " is a symbolic link to a missing file; nothing is created through it");
}

// Whether a name that could not be opened is a symbolic link to a missing file.
bool isDanglingLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0;
}

// Saves of one file take turns on an exclusive lock. A holder that never lets go (a hung program, a
// descriptor inherited by a child) must not hang ours, so the wait is bounded: a try every 50 ms, 3 s
// in all, shared by every try of one save. False with errno EWOULDBLOCK when the time ran out.
constexpr int lockTries = 60;
constexpr const char* lockBound = "3 s";

bool lockWithin(int fd, int& triesLeft) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || triesLeft <= 0) return false;
        --triesLeft;
        timespec pause{0, 50'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

// Everything from the descriptor's offset to its end.
std::optional<std::string> readRest(int fd) {
    std::string bytes;
    if (!readToEnd(fd, [&](std::string_view piece) { bytes.append(piece); })) return std::nullopt;
    return bytes;
}

// The bytes from offset 0 on, then the file cut to their length and flushed.
bool overwriteAndFlush(int fd, std::string_view bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t n = ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(bytes.size() - rest.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

// A link's text need not be UTF-8, so the folder it leads to stays in bytes.
bool syncFolderBytes(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return (::close(fd) == 0) && ok;
}

} // namespace

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool readToEnd(int fd, const std::function<void(std::string_view)>& take) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        take(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

std::optional<std::int64_t> fileSize(const Text& path) {
    struct stat st {};
    if (::stat(osPath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool fileExists(const Text& path) {
    return fileSize(path).has_value();
}

bool folderExists(const Text& path) {
    struct stat st {};
    return ::stat(osPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool deleteFile(const Text& path, bool clearReadOnly) {
    std::string p = osPath(path);
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (clearReadOnly && S_ISREG(st.st_mode)) ::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR);
    return ::unlink(p.c_str()) == 0;
}

bool renameFile(const Text& from, const Text& to) {
    std::string a = osPath(from), b = osPath(to);
    struct stat st {};
    if (::lstat(a.c_str(), &st) != 0) return false;
    // link + unlink refuses an existing target, where rename would replace it.
    if (::link(a.c_str(), b.c_str()) == 0) {
        if (::unlink(a.c_str()) == 0) return true;
        ::unlink(b.c_str());
        return false;
    }
    if (errno == EEXIST) return false;
    if (::lstat(b.c_str(), &st) == 0) return false;
    return ::rename(a.c_str(), b.c_str()) == 0;
}

std::optional<std::string> readWholeFile(const Text& path) {
    int fd = ::open(osPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto bytes = readRest(fd);
    ::close(fd);
    return bytes;
}

bool writeWholeFile(const Text& path, std::string_view bytes) {
    int fd = ::open(osPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    return ::close(fd) == 0 && ok;
}

bool createNewFile(const Text& path) {
    std::string p = osPath(path);
    // With O_EXCL a symbolic link of that name, dangling or not, is an existing name, never followed.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST && isDanglingLink(p)) reportDanglingLink(p);
        return false;
    }
    return ::close(fd) == 0;
}

bool rewriteFileInPlace(const Text& path, std::string_view bytes) {
    std::string p = osPath(path);
    // No O_CREAT: only a file that exists is rewritten, so a link to a missing one creates nothing.
    int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT && isDanglingLink(p)) reportDanglingLink(p);
        return false;
    }
    struct stat st {};
    int triesLeft = lockTries;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (!lockWithin(fd, triesLeft)) {
        if (errno == EWOULDBLOCK)
            report(p + " is left as it was: another save has held it locked for " + lockBound);
        ::close(fd);
        return false;
    }
    // The old bytes are kept to be put back: a write that fails part-way (a full disk, a quota) must
    // not leave half a file where a whole one was.
    auto old = readRest(fd);
    bool ok = old && overwriteAndFlush(fd, bytes);
    if (old && !ok) {
        bool restored = overwriteAndFlush(fd, *old);
        report(p + (restored ? " could not be rewritten; its old bytes are back in place"
                             : " could not be rewritten, and putting its old bytes back failed too"));
    }
    ::close(fd);
    return ok;
}

bool linkFile(const Text& from, const Text& to) {
    return ::link(osPath(from).c_str(), osPath(to).c_str()) == 0;
}

bool renameOver(const Text& from, const Text& to) {
    return ::rename(osPath(from).c_str(), osPath(to).c_str()) == 0;
}

bool syncFolder(const Text& folder) {
    return syncFolderBytes(osPath(folder));
}

bool replaceFileAtomically(const Text& path, std::string_view bytes) {
    // A link is followed to the file it names: that file is replaced in its own folder and the link
    // stays a link. A link to a missing file is refused: whoever planted it would choose where we write.
    std::string named = osPath(path);
    auto followed = followLinks(named);
    if (!followed) return false;
    const std::string& target = *followed;
    std::string folder = folderOf(target);
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else if (target != named) {
        reportDanglingLink(named);
        return false;
    }
    // One temporary name per file: a save killed half-way leaves it behind and the next save reuses it.
    // The lock serialises two programs saving the same file; whoever gets it second checks that the
    // name still holds the file it opened (the first may have renamed it into place meanwhile).
    std::size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = folder + "." + name + ".tmp";
    int fd = -1;
    int triesLeft = lockTries;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        if (!lockWithin(fd, triesLeft)) {
            // The temporary file is the other save's: it stays.
            if (errno == EWOULDBLOCK)
                report(target + " is left as it was: another save has held " + temp + " locked for " +
                       lockBound);
            ::close(fd);
            return false;
        }
        struct stat opened {
        }, atName{};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::lstat(temp.c_str(), &atName) != 0 ||
            atName.st_ino != opened.st_ino || atName.st_dev != opened.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    // Written and flushed before the rename, so the name never points at data still in flight; the
    // folder is flushed after it, so the rename itself survives a power cut.
    bool ok = ::ftruncate(fd, 0) == 0 && writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0 &&
              ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    ::close(fd);
    if (ok) removeOldTemporaries(folder, name);
    return ok && syncFolderBytes(folder);
}

bool fileWritable(const Text& path) {
    std::string p = osPath(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    return ::access(p.c_str(), W_OK) == 0;
}

bool folderWritable(const Text& path) {
    std::string p = osPath(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ::access(p.c_str(), W_OK | X_OK) == 0;
}

bool folderOpenToOthers(const struct stat& folder, unsigned owner) {
    if (folder.st_mode & (S_IWGRP | S_IWOTH)) return true;
    return folder.st_uid != owner && folder.st_uid != 0;
}

bool folderWritableByOthers(const Text& path) {
    struct stat st {};
    if (::stat(osPath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    return folderOpenToOthers(st, ::geteuid());
}

Text currentFolder() {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return Text();
    return decodeUtf8(buffer, sizeof buffer);
}
