// The version file's text as the update check reads it: the dots are dropped and the rest is read as
// an integer, leading blanks and a sign allowed, stopping at the first other character. Checked
// against std::from_chars on the same digits where they fit in 64 bits.
#include <charconv>
#include <cstdint>
#include <string>

#include "common/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "update/update_check.h"

// update_check.cpp writes the updater's image when a newer version is named; not reached here.
extern "C" const unsigned char updaterImageBytes[] = {0};
extern "C" const unsigned char updaterImageBytes_end[] = {0};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Text version = decodeUtf8(reinterpret_cast<const char*>(data), size);
    std::int64_t number = versionNumber(version);

    std::string digits; // the text without its dots, as far as it is ASCII
    for (char16_t c : version) {
        if (c == u'.') continue;
        if (c >= 0x80) break;
        digits.push_back(static_cast<char>(c));
    }
    std::size_t at = digits.find_first_not_of(" \t");
    if (at == std::string::npos) {
        FUZZ_CHECK(number == 0);
        return 0;
    }
    bool negative = digits[at] == '-';
    std::size_t begin = at + ((digits[at] == '+' || negative) ? 1 : 0), end = begin;
    while (end < digits.size() && digits[end] >= '0' && digits[end] <= '9')
        ++end;
    std::uint64_t magnitude = 0;
    auto [ptr, error] = std::from_chars(digits.data() + begin, digits.data() + end, magnitude);
    (void)ptr;
    if (end == begin)
        FUZZ_CHECK(number == 0);
    else if (error == std::errc() && magnitude <= INT64_MAX)
        FUZZ_CHECK(number == (negative ? -1 : 1) * static_cast<std::int64_t>(magnitude));
    return 0;
}
