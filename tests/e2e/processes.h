// End-to-end helpers for child processes, waits, and temporary folders and files. Every Process is
// stopped only by the test that started it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// ---- processes ------------------------------------------------------------------------------------

// A child process with its output in a log file. env, laid over ours in order: NAME=VALUE sets a
// variable (an empty VALUE sets it empty), a bare NAME removes it.
struct Process {
    pid_t pid = -1;
    std::optional<int> exitCode; // once it has ended: its exit code, or 128 + signal
};
Process startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     const std::string& folder = "", const std::string& logPath = "/dev/null");
bool hasEnded(Process& process);
// The exit code, or nothing when it still runs after `timeout`.
std::optional<int> waitForExit(Process& process, Milliseconds timeout);
// SIGTERM, then SIGKILL when it has not ended within a second.
void stopProcess(Process& process);

// Runs a command to its end and returns what it printed on stdout.
std::string runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

void pauseFor(Milliseconds time);

// Polls `condition` every 50 ms until it holds or `timeout` passes.
template <typename Condition> bool waitUntil(Condition condition, Milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        pauseFor(50ms);
    }
}

// Polls until `value` has held still for `span`, or `timeout` passes: for output still on its way when
// it ends.
template <typename Value> bool waitUntilSteady(Value value, Milliseconds span, Milliseconds timeout) {
    auto last = value();
    auto since = std::chrono::steady_clock::now();
    return waitUntil(
        [&] {
            auto now = value();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since >= span;
        },
        timeout);
}

// ---- folders and files ----------------------------------------------------------------------------

// A new empty folder under the system's temporary folder, removed with everything in it at the end.
struct TempFolder {
    explicit TempFolder(const std::string& label = "e2e");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string readFile(const std::string& path); // empty when missing
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

} // namespace e2e
