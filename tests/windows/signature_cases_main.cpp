// Answers a folder of signature cases through the updater's own check (UpdateFolder + packageTrusted),
// for signature_cases_check.py, which makes the cases with minisign on the Linux side and holds what
// each should get. Each subfolder of CASES is one case: the download under the updater's name (or
// none), "version" (the server's version file) and "signature" (the served signature; absent means
// an empty one). Prints one line per case, "<case> trusted" or "<case> refused".
// Usage: signature_cases CASES
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/text.h"
#include "platform/update_folder.h"
#include "updater/player_swap.h"

namespace fs = std::filesystem;

static std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: signature_cases CASES\n");
        return 2;
    }
    std::error_code error;
    int answered = 0;
    for (const auto& entry : fs::directory_iterator(fs::u8path(argv[1]), error)) {
        if (!entry.is_directory()) continue;
        const fs::path& folderPath = entry.path();
        UpdateFolder folder(folderPath.u16string());
        if (!folder.isOpen()) {
            std::printf("%s unopened\n", folderPath.filename().string().c_str());
            continue;
        }
        bool trusted =
            packageTrusted(folder, contentOf(folderPath / "version"), contentOf(folderPath / "signature"));
        std::printf("%s %s\n", folderPath.filename().string().c_str(), trusted ? "trusted" : "refused");
        ++answered;
    }
    if (error) {
        std::fprintf(stderr, "signature_cases: cannot list %s\n", argv[1]);
        return 2;
    }
    return answered ? 0 : 1;
}
