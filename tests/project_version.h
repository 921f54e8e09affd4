// The project's version as tests expect to see it, and versions around it, so that a new version in
// CMake's project() changes no test. TUNDREL_VERSION comes from the build of every test.
#pragma once

#include <algorithm>
#include <string>

namespace tests {

inline const std::string projectVersion = TUNDREL_VERSION;

// The project's version with `steps` added to its last number, which keeps its width ("1.08.3" and 1
// give "1.08.4", and -1 "1.08.2"); never below 0.
inline std::string versionSteppedBy(int steps) {
    std::string v = projectVersion;
    auto dot = v.rfind('.');
    std::string head = dot == std::string::npos ? "" : v.substr(0, dot + 1);
    std::string last = v.substr(head.size());
    std::string next = std::to_string(std::max(0, std::stoi(last) + steps));
    if (next.size() < last.size()) next.insert(0, last.size() - next.size(), '0');
    return head + next;
}

} // namespace tests
