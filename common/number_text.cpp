/*
 * Reads integers and decimals from UTF-16 text and writes them back, whatever the process locale.
 * The readers skip spaces and tabs and take an optional sign, then read digits up to the first
 * character that does not fit. Text without digits gives 0, not an error. readDecimal copies the
 * numeric part as ASCII for from_chars and settles out-of-range results by their decimal
 * magnitude. formatDecimal10 prints ten decimals and trims trailing zeros.
 */
#include "common/number_text.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

// "$1F" gives 31 when radixPrefixes is true. "%102" gives 2, because '2' is not a binary digit.
// "12abc" gives 12.
std::int64_t readInteger(std::u16string_view text, bool radixPrefixes) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    unsigned base = 10;
    if (radixPrefixes && i < text.size() && (text[i] == u'$' || text[i] == u'%')) {
        base = text[i] == u'$' ? 16 : 2;
        ++i;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        char16_t c = text[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            break;
        if (digit >= base) break;
        // Unsigned arithmetic, so a value past 2^64 wraps and no error is reported.
        value = value * base + digit;
    }
    // Two's complement negation in unsigned form: "-5" becomes 2^64-5, and the cast turns it into
    // -5.
    if (negative) value = ~value + 1;
    return static_cast<std::int64_t>(value);
}

namespace {

// from_chars leaves the value alone when it is out of range; strtod's answer is an infinity for a
// magnitude too large and zero for one too small. `digitsBeforePoint` and `zerosAfterPoint` are counted
// without leading zeros; the decimal magnitude decides which way the number fell out.
double outOfRange(bool negative, long long digitsBeforePoint, long long zerosAfterPoint, long long exponent) {
    // "123e400" gives before 3 and magnitude 403, so infinity. "0.0001e-400" gives zerosAfter 3
    // and magnitude -403, so zero.
    long long magnitude = digitsBeforePoint > 0 ? digitsBeforePoint + exponent : exponent - zerosAfterPoint;
    double value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

} // namespace

double readDecimal(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    text.remove_prefix(i);
    bool negative = false;
    if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text.remove_prefix(1);
    }
    auto startsWithWord = [&](std::u16string_view word) {
        if (text.size() < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (foldAscii(text[k]) != word[k]) return false;
        return true;
    };
    // A whole word is needed: "inf" is too short, matches nothing, and reads as 0 because it has
    // no digits.
    if (startsWithWord(u"infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (startsWithWord(u"nan")) return std::numeric_limits<double>::quiet_NaN();

    // The number is copied as ASCII and read by from_chars, which knows no locale: "," is never a point.
    std::string number;
    auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= u'0' && text[k] <= u'9'; };
    std::size_t p = 0, digits = 0;
    long long before = 0, zerosAfter = 0;
    bool leading = true;
    // Leading zeros are not counted: "007.5" gives before 1.
    for (; isDigit(p); ++p, ++digits) {
        number.push_back(static_cast<char>(text[p]));
        if (text[p] != u'0') leading = false;
        if (!leading) ++before;
    }
    if (p < text.size() && text[p] == u'.') {
        number.push_back('.');
        for (++p; isDigit(p); ++p, ++digits) {
            number.push_back(static_cast<char>(text[p]));
            if (text[p] != u'0') leading = false;
            if (leading) ++zerosAfter;
        }
    }
    // "." alone or "e5" reaches here and gives 0.
    if (digits == 0) return 0.0;
    if (leading) return negative ? -0.0 : 0.0; // only zeros: zero whatever the exponent says
    long long exponent = 0;
    if (p < text.size() && (text[p] == u'e' || text[p] == u'E')) {
        std::size_t q = p + 1;
        bool negativeExponent = false;
        // A sign with no digits after it drops the exponent: "1e+" reads as 1.0, and from_chars
        // never sees the 'e'.
        if (q < text.size() && (text[q] == u'+' || text[q] == u'-')) negativeExponent = text[q++] == u'-';
        if (isDigit(q)) {
            number.push_back('e');
            if (negativeExponent) number.push_back('-');
            for (; isDigit(q); ++q) {
                number.push_back(static_cast<char>(text[q]));
                // Capped so the multiplication cannot overflow; the capped value serves only the
                // magnitude test.
                exponent = std::min(exponent * 10 + (text[q] - u'0'), 1'000'000'000LL);
            }
            if (negativeExponent) exponent = -exponent;
        }
    }
    double value = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    if (error == std::errc::result_out_of_range) return outOfRange(negative, before, zerosAfter, exponent);
    // Any other from_chars error gives 0.
    if (error != std::errc()) return 0.0;
    // The sign was stripped before copying, so it is applied here.
    return negative ? -value : value;
}

Text formatDecimal10(float value) {
    // Fixed point as "%.10f" would print it in the C locale, whatever locale the process runs in.
    char buffer[400];
    // 400 characters hold the largest float's 39 integer digits plus the point and ten decimals.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::fixed, 10);
    std::string_view s = error == std::errc()
                             ? std::string_view(buffer, static_cast<std::size_t>(end - buffer))
                             : std::string_view("0");
    // 0.5 prints "0.5000000000", trimmed to "0.5"; 2.0 ends as "2".
    if (!s.empty() && s.back() == '0') {
        while (!s.empty() && s.back() == '0')
            s.remove_suffix(1);
        if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    }
    if (s.empty() || s == "-") s = "0";
    return textOf(s);
}

// Plain decimal digits with a leading '-' and no grouping, since to_chars ignores the locale.
Text formatInteger(std::int64_t value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error; // 24 characters hold every 64-bit integer
    return textOf(std::string(buffer, end));
}
