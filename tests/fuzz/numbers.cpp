// Number conversions of the settings and version files against references: std::from_chars for
// integers, strtod and "%.10f" in the C locale for decimals. The process runs under a comma locale
// when one is installed, so a conversion that looked at the locale would differ from the reference.
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#ifndef _WIN32
#include <locale.h>
#include <strings.h>
#endif

#include "common/number_text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

#ifdef _WIN32
// Windows programs stay in the "C" locale unless they choose another, and the comma locales' names
// differ there: the references run in the process's own locale.
int cLocale() {
    return 0;
}
int uselocale(int) {
    return 0;
}
double strtod_l(const char* text, char** end, int) {
    return std::strtod(text, end);
}
int strncasecmp(const char* a, const char* b, std::size_t n) {
    return ::_strnicmp(a, b, n);
}
using locale_t = int;
#else
locale_t cLocale() {
    static locale_t c = [] {
        if (!std::setlocale(LC_ALL, "fr_FR.UTF-8")) std::setlocale(LC_ALL, "de_DE.UTF-8");
        return ::newlocale(LC_ALL_MASK, "C", nullptr);
    }();
    return c;
}
#endif

// What "%.10f" prints in the C locale, trailing zeros and then a trailing "." dropped.
std::string referenceFormat(float value) {
    locale_t old = uselocale(cLocale());
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.10f", static_cast<double>(value));
    uselocale(old);
    std::string s = buffer;
    if (!s.empty() && s.back() == '0') {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s.empty() || s == "-") s = "0";
    return s;
}

// strtod over the ASCII text after the blanks, in the C locale, where the settings format differs from
// strtod: no other white space, no hexadecimal, and an infinity only spelt out in full.
double referenceDecimal(const std::string& ascii) {
    std::size_t i = ascii.find_first_not_of(" \t");
    if (i == std::string::npos) return 0.0;
    std::string s = ascii.substr(i);
    std::size_t digitsAt = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (s.size() > digitsAt && std::isspace(static_cast<unsigned char>(s[digitsAt]))) return 0.0;
    if (s.compare(digitsAt, 2, "0x") == 0 || s.compare(digitsAt, 2, "0X") == 0) s.resize(digitsAt + 1);
    if (strncasecmp(s.c_str() + digitsAt, "inf", 3) == 0 &&
        strncasecmp(s.c_str() + digitsAt, "infinity", 8) != 0)
        return 0.0;
    return strtod_l(s.c_str(), nullptr, cLocale());
}

bool sameDouble(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cLocale();
    // Every byte one character; the reference sees the ASCII text up to the first NUL or other byte.
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Text text(data, data + size);
    std::string ascii;
    for (char c : bytes) {
        if (c == 0 || static_cast<unsigned char>(c) >= 0x80) break;
        ascii.push_back(c);
    }

    // Plain decimal integers that fit agree with from_chars.
    std::int64_t integer = readInteger(text, false);
    std::size_t at = ascii.find_first_not_of(" \t");
    if (at != std::string::npos) {
        std::size_t digits = at + ((ascii[at] == '+' || ascii[at] == '-') ? 1 : 0);
        std::size_t end = digits;
        while (end < ascii.size() && ascii[end] >= '0' && ascii[end] <= '9')
            ++end;
        std::uint64_t magnitude = 0;
        auto [ptr, error] = std::from_chars(ascii.data() + digits, ascii.data() + end, magnitude);
        (void)ptr;
        if (end > digits && error == std::errc() && magnitude <= INT64_MAX) {
            std::int64_t expected = static_cast<std::int64_t>(magnitude);
            FUZZ_CHECK(integer == (ascii[at] == '-' ? -expected : expected));
        }
    }
    readInteger(text, true);

    // Decimals agree with strtod in the C locale, NaN and infinities included.
    double decimal = readDecimal(text);
    double reference = referenceDecimal(ascii);
    FUZZ_CHECK(sameDouble(decimal, reference));

    // Any float prints as "%.10f" would, and reads back as itself when 10 decimals can hold it.
    if (size >= 4) {
        float value;
        std::memcpy(&value, data, 4);
        std::string printed;
        for (char16_t c : formatDecimal10(value))
            printed.push_back(static_cast<char>(c));
        FUZZ_CHECK(printed == referenceFormat(value));
        if (std::isfinite(value) && (std::fabs(value) >= 0.01f || value == 0.0f)) {
            float back = static_cast<float>(readDecimal(formatDecimal10(value)));
            FUZZ_CHECK(back == value);
        }
        FUZZ_CHECK(formatInteger(integer) == textOf(std::to_string(integer)));
    }
    return 0;
}
