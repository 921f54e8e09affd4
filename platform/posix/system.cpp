#include "platform/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <linux/close_range.h>
#include <malloc.h>
#include <net/if.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/posix/caller.h"

bool isOnline() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool online = false;
    for (ifaddrs* a = list; a && !online; a = a->ifa_next) {
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
        int family = a->ifa_addr->sa_family;
        online = family == AF_INET || family == AF_INET6;
    }
    ::freeifaddrs(list);
    return online;
}

void limitAllocatorArenas() {
    // Every libmpv instance's threads would take fresh arenas (up to eight per core) and keep what they
    // freed there, so each play or station switch added about 10 MiB for good.
    ::mallopt(M_ARENA_MAX, 1);
}

std::string engineUrlBytes(const Text& url) {
    return encodeUtf8(url);
}

void* openLibrary(const char* fileName) {
    return ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* findLibrarySymbol(void* library, const char* name) {
    return library ? ::dlsym(library, name) : nullptr;
}

std::optional<uid_t> pkexecCallerUid() {
    const char* named = std::getenv("PKEXEC_UID");
    if (::geteuid() != 0 || !named || *named < '0' || *named > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    unsigned long long uid = std::strtoull(named, &end, 10);
    if (errno != 0 || *end != '\0' || uid == 0 || uid >= static_cast<uid_t>(-1)) return std::nullopt;
    return static_cast<uid_t>(uid);
}

namespace {

// Who a program started on a user's behalf runs as, with everything prepared before fork.
struct RunAs {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::vector<std::string> environment;
};

// What a player started for the user needs from the session to be seen and heard; pkexec passes
// these on only when they were handed to it (see startProgramElevated).
constexpr const char* sessionVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                            "DBUS_SESSION_BUS_ADDRESS"};

// The account of `uid` from the user database, with its groups; its environment holds the session's
// variables found in ours and the account's HOME, USER and LOGNAME, nothing else. Nothing when the
// user or the groups cannot be found.
std::optional<RunAs> accountOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    RunAs as;
    as.uid = entry.pw_uid;
    as.gid = entry.pw_gid;
    int count = 64;
    as.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, as.groups.data(), &count) < 0) {
        // Too small: count now says how many there are.
        as.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, as.groups.data(), &count) < 0) return std::nullopt;
    }
    as.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (const char* name : sessionVariables)
        if (const char* value = std::getenv(name)) as.environment.push_back(std::string(name) + "=" + value);
    as.environment.push_back(std::string("HOME=") + entry.pw_dir);
    as.environment.push_back(std::string("USER=") + entry.pw_name);
    as.environment.push_back(std::string("LOGNAME=") + entry.pw_name);
    return as;
}

// A program of the system's own, by absolute path: the user's PATH is never searched.
std::optional<std::string> systemProgram(const char* name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        std::string path = std::string(folder) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Starts argv[0] (a path, never searched for) in `workingFolder`, detached from us, as `runAs` (with
// only its environment) when given. True once the program's image runs; false when it could not start.
bool spawnIn(const std::vector<std::string>& argv, const Text& workingFolder,
             const std::optional<RunAs>& runAs = std::nullopt) {
    // Everything the child needs is built before fork: another thread may hold the allocator's
    // lock, and the child of a threaded program must not allocate.
    std::string folder = encodeUtf8(workingFolder);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (runAs) {
        for (const auto& e : runAs->environment)
            env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }
    // The exec failure travels back through a pipe that a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    long openMax = ::sysconf(_SC_OPEN_MAX);
    int lastFd = openMax > 0 && openMax < INT_MAX ? static_cast<int>(openMax) - 1 : 65535;

    // A double fork leaves the new program to init, so it never becomes our zombie.
    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        // Our window-system connection and files are not the new program's business. Before Linux
        // 5.11 there is no close_range: each descriptor is closed in turn (the report's stays for exec).
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd <= lastFd; ++fd)
                if (fd != report[1]) ::close(fd);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int error = 0;
        // Groups, then group, then user: each step needs the rights the next one gives up.
        if (runAs && (::setgroups(runAs->groups.size(), runAs->groups.data()) != 0 ||
                      ::setgid(runAs->gid) != 0 || ::setuid(runAs->uid) != 0))
            error = errno ? errno : EPERM;
        if (error == 0 && !folder.empty() && ::chdir(folder.c_str()) != 0) error = errno;
        if (error == 0) {
            if (runAs)
                ::execve(args[0], args.data(), env.data());
            else
                ::execv(args[0], args.data());
            error = errno;
        }
        while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace

bool startProgram(const Text& path, const Text& workingFolder) {
    if (::access(encodeUtf8(path).c_str(), X_OK) != 0) return false;
    return spawnIn({encodeUtf8(path)}, workingFolder);
}

bool startProgramAsUser(const Text& path, const Text& workingFolder) {
    if (::access(encodeUtf8(path).c_str(), X_OK) != 0) return false;
    if (::geteuid() != 0) return spawnIn({encodeUtf8(path)}, workingFolder);
    // With root's rights the program runs only as the user who asked, never as root.
    std::optional<uid_t> caller = pkexecCallerUid();
    std::optional<RunAs> as = caller ? accountOf(*caller) : std::nullopt;
    return as && spawnIn({encodeUtf8(path)}, workingFolder, as);
}

bool startProgramElevated(const Text& path, const Text& workingFolder) {
    if (folderWritable(workingFolder)) return startProgram(path, workingFolder);
    auto sh = systemProgram("sh"), pkexec = systemProgram("pkexec"), env = systemProgram("env");
    if (!sh || !pkexec || !env) return false;
    // pkexec refuses a caller whose parent has gone and authorises against that parent, so a shell
    // stays as the parent (the command after pkexec keeps it from exec'ing) while we end. pkexec
    // clears the environment and the current folder: the session's variables and the folder are
    // passed on.
    std::vector<std::string> argv{*sh, "-c", "\"$0\" \"$@\"; exit 0", *pkexec, *env};
    for (const char* name : sessionVariables)
        if (const char* value = std::getenv(name)) argv.push_back(std::string(name) + "=" + value);
    argv.insert(argv.end(),
                {*sh, "-c", "cd \"$0\" && exec \"$1\"", encodeUtf8(workingFolder), encodeUtf8(path)});
    return spawnIn(argv, workingFolder);
}
