#include "processes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

// ---- processes ------------------------------------------------------------------------------------

namespace {

// Our environment with `extra` laid over it, in order: NAME=VALUE sets, a bare NAME removes. Built
// before fork, since the child may only exec.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    auto nameOf = [](const std::string& pair) { return pair.substr(0, pair.find('=')); };
    for (char** e = environ; *e; ++e)
        merged.push_back(*e);
    for (const auto& x : extra) {
        std::erase_if(merged, [&](const std::string& pair) { return nameOf(pair) == nameOf(x); });
        if (x.find('=') != std::string::npos) merged.push_back(x);
    }
    return merged;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// fork + exec; stdout goes to `outFd` (or the log file), stderr to the log file.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv,
            const std::string& folder, const std::string& logPath, int outFd) {
    std::vector<std::string> env = mergedEnvironment(extraEnv);
    std::vector<char*> args = pointersTo(argv);
    std::vector<char*> envp = pointersTo(env);
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Its own process group: stopping it reaches whatever it started itself.
    ::setpgid(0, 0);
    int in = ::open("/dev/null", O_RDONLY);
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) ::dup2(in, 0);
    if (log >= 0) ::dup2(log, 2);
    ::dup2(outFd >= 0 ? outFd : log, 1);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
}

void reap(Process& process, int status) {
    process.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

void pauseFor(Milliseconds time) {
    std::this_thread::sleep_for(time);
}

Process startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& folder, const std::string& logPath) {
    Process process;
    process.pid = spawn(argv, env, folder, logPath, -1);
    return process;
}

bool hasEnded(Process& process) {
    if (process.exitCode) return true;
    if (process.pid <= 0) return true;
    int status = 0;
    if (::waitpid(process.pid, &status, WNOHANG) == process.pid) reap(process, status);
    return process.exitCode.has_value();
}

std::optional<int> waitForExit(Process& process, Milliseconds timeout) {
    if (process.pid <= 0) return std::nullopt;
    waitUntil([&] { return hasEnded(process); }, timeout);
    return process.exitCode;
}

void stopProcess(Process& process) {
    if (process.pid <= 0 || hasEnded(process)) return;
    ::kill(-process.pid, SIGTERM);
    ::kill(process.pid, SIGTERM);
    if (!waitForExit(process, 1000ms)) {
        ::kill(-process.pid, SIGKILL);
        ::kill(process.pid, SIGKILL);
        waitForExit(process, 5000ms);
    }
}

std::string runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    pid_t pid = spawn(argv, env, "", "/dev/null", fds[1]);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// ---- folders and files ----------------------------------------------------------------------------

TempFolder::TempFolder(const std::string& label) {
    std::string pattern = (fs::temp_directory_path() / ("tundrel-" + label + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool fileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace e2e
