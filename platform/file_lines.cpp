#include "platform/files.h"

// The line split is the same on every system; only reading the bytes is the system's.
std::optional<std::vector<std::string>> readFileLines(const Text& path) {
    auto bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    std::vector<std::string> lines;
    const std::string& b = *bytes;
    std::size_t start = 0, i = 0;
    while (i < b.size()) {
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
