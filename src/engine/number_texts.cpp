#include "engine/number_texts.h"

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "engine/errors.h"

namespace tonolad {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the space counts as a blank, as in the fields' own texts.
size_t SkipBlanks(const std::string& text, size_t i)
{
    while (i < text.size() && text[i] == ' ')
        ++i;
    return i;
}

struct IntegerReading {
    uint64_t magnitude = 0; // saturated just above the 32-bit range
    bool negative = false;  // a "-" was given
    bool digits = false;    // at least one digit was read
    bool toEnd = false;     // the reading reached the end of the text
    bool overflow = false;  // the digits went beyond what 32 bits can hold
};

// The integer grammar shared by the leading and the whole reading.
IntegerReading ReadInteger(const std::string& text)
{
    // Anything beyond this cannot be a 32-bit value; stop growing there so that a
    // text of any length is read without overflow.
    constexpr uint64_t kCeiling = uint64_t{1} << 32;
    IntegerReading r;
    size_t i = SkipBlanks(text, 0);
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        r.negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    const uint64_t base = hex ? 16 : 10;
    for (; i < text.size(); ++i) {
        const int d = hex ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (d < 0)
            break;
        r.digits = true;
        r.magnitude = r.magnitude * base + static_cast<uint64_t>(d);
        if (r.magnitude >= kCeiling) {
            r.magnitude = kCeiling;
            r.overflow = true;
        }
    }
    r.toEnd = i == text.size();
    const uint64_t limit = r.negative && r.toEnd ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (r.magnitude > limit)
        r.overflow = true;
    return r;
}

// A C locale of our own: the decimal point is "." whatever the process locale says
// (the window toolkit may have switched LC_NUMERIC to the user's language).
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

long double Saturate(long double v)
{
    if (std::isnan(v))
        return 0.0L;
    if (v > LDBL_MAX)
        return LDBL_MAX;
    if (v < -LDBL_MAX)
        return -LDBL_MAX;
    return v;
}

// The length of the well-formed UTF-8 character at text[i], or 0 when the byte
// there starts none (a stray continuation byte, an overlong form, a surrogate,
// a value beyond U+10FFFF or a sequence cut short).
size_t Utf8Length(const std::string& text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

// Adds one unit in the last place of a run of decimal digits (rounding half up
// on kept digits); true when the carry ran out of the leftmost digit, which then
// needs a new leading "1".
bool IncrementDecimalDigits(std::string& digits)
{
    for (size_t k = digits.size(); k > 0; --k) {
        if (digits[k - 1] != '9') {
            ++digits[k - 1];
            return false;
        }
        digits[k - 1] = '0';
    }
    return true;
}

} // namespace

std::string VisibleText(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&](unsigned char c) {
        shown += "\\x";
        shown += kHex[c >> 4];
        shown += kHex[c & 0x0F];
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8Length(text, i);
        // C0 and C1 controls and DEL show nothing (a NUL even ends the message),
        // nor does U+FEFF, a byte-order mark out of place; bytes outside UTF-8
        // would show as a replacement sign hiding their value.
        const bool c1 = c == 0xC2 && length == 2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        const bool mark = length == 3 && text.compare(i, 3, "\xEF\xBB\xBF") == 0;
        if (length == 0 || c < 0x20 || c == 0x7F || c1 || mark) {
            const size_t bytes = length == 0 ? 1 : length;
            for (size_t k = 0; k < bytes; ++k)
                escape(static_cast<unsigned char>(text[i + k]));
            i += bytes;
            continue;
        }
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}

std::string CutChars(const std::string& text, size_t n)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // A code point starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n)
                return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

int32_t LeadingInteger(const std::string& text)
{
    const IntegerReading r = ReadInteger(text);
    if (r.negative && r.toEnd) {
        if (r.magnitude >= (uint64_t{1} << 31))
            return std::numeric_limits<int32_t>::min();
        return -static_cast<int32_t>(r.magnitude);
    }
    if (r.magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r.magnitude);
}

int32_t WholeInteger(const std::string& text)
{
    const IntegerReading r = ReadInteger(text);
    if (!r.digits || !r.toEnd || r.overflow)
        ThrowConvertError(text);
    return LeadingInteger(text);
}

long double LeadingNumber(const std::string& text)
{
    size_t i = SkipBlanks(text, 0);
    const size_t numberStart = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;

    // The digits of the mantissa as one whole number: the value a text gives
    // when it turns out not to be a number.
    long double gathered = 0.0L;
    bool mantissaDigits = false;
    auto gather = [&](char c) {
        gathered = Saturate(gathered * 10.0L + static_cast<long double>(c - '0'));
        mantissaDigits = true;
    };

    for (; i < text.size() && IsDigit(text[i]); ++i)
        gather(text[i]);
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            gather(text[i]);
    }
    bool fits = mantissaDigits;
    if (fits && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            ++j;
        const size_t exponentDigits = j;
        while (j < text.size() && IsDigit(text[j]))
            ++j;
        fits = j > exponentDigits;
        i = j;
    }
    if (!fits || i != text.size())
        return gathered;

    // A number as a whole: its correctly rounded extended value. Out of the
    // extended range it becomes the largest finite value (or 0 for tiny ones)
    // rather than an infinity.
    const std::string number = text.substr(numberStart);
    return Saturate(strtold_l(number.c_str(), nullptr, CLocale()));
}

std::string TwoDecimals(long double value)
{
    if (std::isnan(value))
        return "  NAN";
    if (std::isinf(value))
        return value < 0 ? " -INF" : "  INF";
    const bool negative = std::signbit(value);
    const long double magnitude = std::fabs(value);

    // The exact decimal digits. Below 0.001 the third decimal is 0 and the result
    // is 0.00; from there on a long double has at most 73 fractional bits, so 80
    // decimals print it exactly and nothing rounds before our own rounding.
    std::string digits;
    if (magnitude >= 0.001L) {
        // The window toolkit sets the process locale from the environment; a
        // comma locale must not change the point printed here.
        const locale_t previous = uselocale(CLocale());
        const int size = std::snprintf(nullptr, 0, "%.80Lf", magnitude);
        digits.resize(static_cast<size_t>(size) + 1);
        std::snprintf(digits.data(), digits.size(), "%.80Lf", magnitude);
        digits.resize(static_cast<size_t>(size));
        uselocale(previous);
    } else {
        digits = "0.000";
    }
    const size_t point = digits.find('.');
    const bool roundUp = digits[point + 3] >= '5';
    // Integer digits and two decimals, without the point, then the carry.
    std::string kept = digits.substr(0, point) + digits.substr(point + 1, 2);
    if (roundUp && IncrementDecimalDigits(kept))
        kept.insert(kept.begin(), '1');
    std::string result = kept.substr(0, kept.size() - 2) + "." + kept.substr(kept.size() - 2);
    // A value that rounds to zero is shown without a sign: "-0.00" would only
    // puzzle the user.
    if (negative && kept.find_first_not_of('0') != std::string::npos)
        result.insert(result.begin(), '-');
    if (result.size() < 5)
        result.insert(0, 5 - result.size(), ' ');
    return result;
}

int32_t PercentToRaw(long double percent)
{
    const int64_t raw = RoundToInt64(percent * 32767.0L / 100.0L);
    if (raw > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (raw < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(raw);
}

int64_t RoundToInt64(long double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact in extended precision; everything at or above it saturates.
    constexpr long double kTwo63 = 9223372036854775808.0L;
    const long double r = rintl(value);
    if (r >= kTwo63)
        return std::numeric_limits<int64_t>::max();
    if (r < -kTwo63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

std::string PlainInteger(int64_t value)
{
    return std::to_string(value);
}

std::string RealForm(double value)
{
    if (!std::isfinite(value))
        throw Error(kInvalidOperation);
    if (value == 0.0)
        return " 0.00000000000000E+0000";

    // The exact decimal expansion: a double has at most 767 significant digits,
    // so 800 decimals leave nothing for to_chars to round. to_chars ignores the
    // locale, so the point is always ".".
    char buffer[1024];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, 800);
    const std::string exact(buffer, result.ptr);
    const size_t e = exact.find('e');
    std::string digits = exact.substr(0, 1) + exact.substr(2, e - 2); // without the point
    int exponent = std::stoi(exact.substr(e + 1));

    std::string kept = digits.substr(0, 15);
    if (digits[15] >= '5' && IncrementDecimalDigits(kept)) {
        // 9.99…95 and up: all nines carried over into a new leading 1.
        kept = "1" + std::string(14, '0');
        ++exponent;
    }

    std::string exponentDigits = std::to_string(std::abs(exponent));
    exponentDigits.insert(0, 4 - exponentDigits.size(), '0');
    std::string form;
    form += value < 0 ? '-' : ' ';
    form += kept[0];
    form += '.';
    form += kept.substr(1);
    form += 'E';
    form += exponent < 0 ? '-' : '+';
    form += exponentDigits;
    return form;
}

} // namespace tonolad
