/*
 * Gives the POSIX side of the local file calls: each converts its UTF-16 path to UTF-8 through
 * osPath and calls the system directly, retrying reads and writes that a signal interrupts.
 * Writers either create or truncate in place (writeWholeFile) or write a temporary file and rename
 * it over the target (replaceFileAtomically). renameFile refuses an existing target, where
 * renameOver replaces it. The checks treat regular files and folders apart, so a folder never
 * counts as a file.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace {

std::string osPath(const Text& path) {
    return encodeUtf8(path);
}

// write may take only part of the bytes; the loop drops what went out and sends the rest, so 10
// bytes taken as 6 then 4 end in true.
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

} // namespace

std::optional<std::int64_t> fileSize(const Text& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file reports that file's size; a folder or a
    // missing path gives nothing.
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
    // lstat examines the name itself: a symbolic link is unlinked rather than its target, and a
    // folder is refused.
    if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // Only a regular file gets its owner write bit added; the chmod result is ignored and unlink
    // decides the answer.
    if (clearReadOnly && S_ISREG(st.st_mode)) ::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR);
    return ::unlink(p.c_str()) == 0;
}

bool renameFile(const Text& from, const Text& to) {
    std::string a = osPath(from), b = osPath(to);
    struct stat st {};
    if (::lstat(a.c_str(), &st) != 0) return false;
    // link + unlink refuses an existing target, where rename would replace it.
    if (::link(a.c_str(), b.c_str()) == 0) {
        // If the old name cannot be removed, the new one is taken back so the file keeps a single
        // name, and the call fails.
        if (::unlink(a.c_str()) == 0) return true;
        ::unlink(b.c_str());
        return false;
    }
    // When link fails for another reason, for instance on a file system without hard links, rename
    // is used only after finding nothing named `to`.
    if (errno == EEXIST) return false;
    if (::lstat(b.c_str(), &st) == 0) return false;
    return ::rename(a.c_str(), b.c_str()) == 0;
}

std::optional<std::string> readWholeFile(const Text& path) {
    int fd = ::open(osPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // open accepts a folder read-only, so fstat on the descriptor is what refuses it.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

bool writeWholeFile(const Text& path, std::string_view bytes) {
    // 0644 applies only to a new file; an existing one keeps its mode, and O_TRUNC empties it
    // before the write, so a failure midway leaves it short.
    int fd = ::open(osPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    return ::close(fd) == 0 && ok;
}

bool linkFile(const Text& from, const Text& to) {
    return ::link(osPath(from).c_str(), osPath(to).c_str()) == 0;
}

bool renameOver(const Text& from, const Text& to) {
    return ::rename(osPath(from).c_str(), osPath(to).c_str()) == 0;
}

bool syncFolder(const Text& folder) {
    int fd = ::open(osPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool replaceFileAtomically(const Text& path, std::string_view bytes) {
    std::string target = osPath(path);
    mode_t mode = 0644;
    struct stat st {};
    // The new file takes the existing target's permission bits, or 0644 when there is none; stat
    // follows a link, so a link's target lends its mode.
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    std::string temp = target + ".tmp-XXXXXX";
    // mkstemp replaces the six X's with a unique suffix and creates the file with mode 0600, hence
    // the fchmod below.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // Any failed step removes the temporary file; rename swaps it in one step, so the target holds
    // the old bytes or the new ones.
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool fileWritable(const Text& path) {
    std::string p = osPath(path);
    struct stat st {};
    // The owner write bit is required even where access() would allow writing, so a read-only file
    // is reported as not writable for root too.
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return false;
    return ::access(p.c_str(), W_OK) == 0;
}

bool folderWritable(const Text& path) {
    std::string p = osPath(path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Creating or removing entries needs both write and search rights on the folder.
    return ::access(p.c_str(), W_OK | X_OK) == 0;
}

bool folderWritableByOthers(const Text& path) {
    struct stat st {};
    // A folder that cannot be examined counts as writable by others; one owned by this user or by
    // root, writable by neither group nor others, does not.
    if (::stat(osPath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return true;
    return st.st_uid != ::geteuid() && st.st_uid != 0;
}

std::optional<std::vector<std::string>> readFileLines(const Text& path) {
    auto bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    std::vector<std::string> lines;
    const std::string& b = *bytes;
    std::size_t start = 0, i = 0;
    while (i < b.size()) {
        // CR LF is one line end, a lone CR or LF one each: "a\r\nb\n\nc" gives a, b, an empty line
        // and c.
        if (b[i] == '\r' || b[i] == '\n') {
            lines.emplace_back(b, start, i - start);
            if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < b.size()) lines.emplace_back(b, start, b.size() - start);
    return lines;
}

Text currentFolder() {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) return Text();
    return decodeUtf8(buffer, sizeof buffer);
}

Text executableFolder() {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the path is taken as the n bytes it returned; erase
    // then keeps everything up to and including the last slash.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return Text();
    std::string p(buffer, static_cast<std::size_t>(n));
    p.erase(p.rfind('/') + 1);
    return decodeUtf8(p);
}
