// Fuzzes the number texts against a small model of their rules written here on
// its own, so that a slip in either shows up as a disagreement.
//
// The model keeps the limits the library documents for texts longer than the
// fields ever give: an integer beyond 32 bits saturates in LeadingInteger and is
// a conversion error in WholeInteger; a real beyond the extended range becomes
// the largest finite value; a value that rounds to 0.00 is shown without a sign.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

#include "engine/errors.h"
#include "engine/number_texts.h"

using namespace tonolad;

namespace {

[[noreturn]] void Disagree(const char* what, const std::string& text, const std::string& detail)
{
    std::fprintf(stderr, "%s disagrees with the model for text of %zu bytes:\n", what, text.size());
    for (unsigned char c : text)
        std::fprintf(stderr, "\\x%02x", c);
    std::fprintf(stderr, "\n%s\n", detail.c_str());
    std::abort();
}

std::string Show(long double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return buf;
}

// ---- integers --------------------------------------------------------------

struct IntModel {
    bool digits = false;   // at least one digit
    bool toEnd = false;    // the whole text was read
    bool negative = false; // a "-" sign
    uint64_t magnitude = 0; // saturated at 2^40, far beyond 32 bits
};

int DigitIn(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return 10 + c - 'a';
    if (hex && c >= 'A' && c <= 'F')
        return 10 + c - 'A';
    return -1;
}

IntModel ModelInteger(const std::string& s)
{
    IntModel m;
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos)
        i = s.size();
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        m.negative = s[i++] == '-';
    bool hex = false;
    std::string rest = s.substr(i);
    if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
        hex = true;
        i += 2;
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        hex = true;
        i += 1;
    }
    const uint64_t cap = uint64_t{1} << 40;
    while (i < s.size()) {
        const int d = DigitIn(s[i], hex);
        if (d < 0)
            break;
        m.digits = true;
        m.magnitude = m.magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(d);
        if (m.magnitude > cap)
            m.magnitude = cap;
        ++i;
    }
    m.toEnd = i == s.size();
    return m;
}

int64_t ModelLeadingInteger(const IntModel& m)
{
    if (m.negative && m.toEnd)
        return std::max<int64_t>(-static_cast<int64_t>(m.magnitude), INT32_MIN);
    return std::min<int64_t>(static_cast<int64_t>(m.magnitude), INT32_MAX);
}

void CheckIntegers(const std::string& s)
{
    const IntModel m = ModelInteger(s);
    const int64_t expected = ModelLeadingInteger(m);
    const int32_t got = LeadingInteger(s);
    if (got != expected)
        Disagree("LeadingInteger", s, "got " + std::to_string(got) + ", model " + std::to_string(expected));

    const bool fits = m.negative && m.toEnd ? m.magnitude <= (uint64_t{1} << 31) : m.magnitude <= INT32_MAX;
    const bool valid = m.digits && m.toEnd && fits;
    try {
        const int32_t whole = WholeInteger(s);
        if (!valid)
            Disagree("WholeInteger", s, "accepted as " + std::to_string(whole) + ", model rejects it");
        if (whole != expected)
            Disagree("WholeInteger", s, "got " + std::to_string(whole) + ", model " + std::to_string(expected));
    } catch (const Error& e) {
        if (valid)
            Disagree("WholeInteger", s, std::string("rejected: ") + e.what());
        // Printable ASCII is quoted as it is; whatever else the text holds, the
        // message shows no control byte (a NUL would end what() early).
        const std::string message = e.what();
        static const std::string suffix = "' is not a valid integer value";
        const bool printable = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
        const bool visible = std::none_of(message.begin(), message.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        });
        const bool framed = message.size() >= 1 + suffix.size() && message[0] == '\''
                            && message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (printable ? message != "'" + s + suffix : !(visible && framed))
            Disagree("WholeInteger", s, "message: " + message);
    }
}

// ---- reals -----------------------------------------------------------------

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The grammar: blanks, sign, digits [. digits] (one digit at least), [e sign digits].
// Returns whether the text is a number as a whole; gathers the mantissa digits.
bool WholeNumber(const std::string& s, size_t& start, std::string& mantissaDigits)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    bool seenPoint = false;
    for (; i < s.size(); ++i) {
        if (IsDigit(s[i]))
            mantissaDigits += s[i];
        else if (s[i] == '.' && !seenPoint)
            seenPoint = true;
        else
            break;
    }
    if (mantissaDigits.empty())
        return false;
    if (i == s.size())
        return true;
    if (s[i] != 'e' && s[i] != 'E')
        return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    const size_t expStart = i;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    return i > expStart && i == s.size();
}

long double ModelLeadingNumber(const std::string& s, bool& exact)
{
    size_t start = 0;
    std::string digits;
    exact = true;
    if (WholeNumber(s, start, digits)) {
        long double v = strtold_l(s.c_str() + start, nullptr, CLocale());
        if (std::isinf(v))
            v = std::copysign(LDBL_MAX, v);
        return v;
    }
    // Not a number: the mantissa digits read so far as one whole number, unsigned.
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0.0L;
    const std::string significant = digits.substr(first);
    // Up to 19 digits the value is exact in the 64-bit significand whichever way it
    // is gathered; beyond that, step-by-step gathering may differ in the last bits.
    exact = significant.size() <= 19;
    long double v = strtold_l(significant.c_str(), nullptr, CLocale());
    if (std::isinf(v))
        v = LDBL_MAX;
    return v;
}

void CheckNumber(const std::string& s, long double& value)
{
    bool exact = true;
    const long double expected = ModelLeadingNumber(s, exact);
    value = LeadingNumber(s);
    if (std::isnan(value) || std::isinf(value))
        Disagree("LeadingNumber", s, "not finite: " + Show(value));
    const bool same = exact ? value == expected && std::signbit(value) == std::signbit(expected)
                            : std::fabs(value - expected) <= std::fabs(expected) * 1e-15L;
    if (!same)
        Disagree("LeadingNumber", s, "got " + Show(value) + ", model " + Show(expected));
}

// ---- two decimals ----------------------------------------------------------

// Rounds |v| to hundredths on its exact value, a third decimal of 5 or more
// rounding up: floor(|v| * 100 + 1/2) done in integers on the binary form.
std::string ModelTwoDecimals(long double v)
{
    const bool negative = std::signbit(v);
    const long double a = std::fabs(v);
    std::string body;
    if (a >= 9223372036854775808.0L) {
        // An integer: its digits are exact in any correct printing.
        char buf[5000];
        std::snprintf(buf, sizeof buf, "%.0Lf", a);
        body = std::string(buf) + ".00";
    } else {
        int e = 0;
        const long double f = std::frexp(a, &e); // a = f * 2^e, f in [0.5, 1)
        const auto m = static_cast<unsigned __int128>(std::ldexp(f, 64)); // a = m * 2^(e-64)
        const int shift = 64 - e; // >= 1 here
        unsigned __int128 hundredths = 0;
        if (a != 0 && shift <= 100)
            hundredths = (m * 100 + (static_cast<unsigned __int128>(1) << (shift - 1))) >> shift;
        const auto whole = static_cast<uint64_t>(hundredths / 100);
        const auto cents = static_cast<unsigned>(hundredths % 100);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%llu.%02u", static_cast<unsigned long long>(whole), cents);
        body = buf;
        if (hundredths == 0)
            return " 0.00";
    }
    if (negative)
        body = "-" + body;
    if (body.size() < 5)
        body = std::string(5 - body.size(), ' ') + body;
    return body;
}

void CheckTwoDecimals(long double v, const std::string& origin)
{
    const std::string expected = ModelTwoDecimals(v);
    const std::string got = TwoDecimals(v);
    if (got != expected)
        Disagree("TwoDecimals", origin, "of " + Show(v) + ": got \"" + got + "\", model \"" + expected + "\"");
}

void CheckPercent(long double p, const std::string& origin)
{
    long double r = rintl(p * 32767.0L / 100.0L);
    int64_t expected = r >= 2147483647.0L ? INT32_MAX : r <= -2147483648.0L ? INT32_MIN : static_cast<int64_t>(r);
    const int32_t got = PercentToRaw(p);
    if (got != expected)
        Disagree("PercentToRaw", origin, "of " + Show(p) + ": got " + std::to_string(got) + ", model " +
                                             std::to_string(expected));
}

// ---- cutting ---------------------------------------------------------------

void CheckCut(const std::string& s, size_t n)
{
    const std::string cut = CutChars(s, n);
    auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    size_t points = 0;
    for (char c : s)
        points += isLead(c);
    size_t cutPoints = 0;
    for (char c : cut)
        cutPoints += isLead(c);
    const bool prefix = s.compare(0, cut.size(), cut) == 0;
    const bool wholeTail = cut.size() == s.size() || isLead(s[cut.size()]);
    // Continuation bytes before the first lead byte belong to no character.
    const bool complete = cut.size() == s.size() || cutPoints == n;
    if (!prefix || cutPoints != std::min(points, n) || !wholeTail || !complete)
        Disagree("CutChars", s, "n " + std::to_string(n) + " gave " + std::to_string(cut.size()) + " bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckCut(text, size ? data[0] % 70 : 0);

    // The whole input, and the cuts the callers make before reading.
    for (size_t n : {size_t{0}, size_t{4}, size_t{8}, size_t{16}, size_t{64}}) {
        const std::string s = n ? CutChars(text, n) : text;
        CheckCut(text, n);
        CheckIntegers(s);
        long double value = 0;
        CheckNumber(s, value);
        CheckTwoDecimals(value, s);
        CheckPercent(value, s);
        const std::string plain = PlainInteger(LeadingInteger(s));
        if (plain != std::to_string(static_cast<long long>(LeadingInteger(s))))
            Disagree("PlainInteger", s, plain);
    }

    // Arbitrary finite doubles, as the sweep values stored in the block are.
    if (size >= 8) {
        double d;
        std::memcpy(&d, data, sizeof d);
        if (std::isfinite(d)) {
            CheckTwoDecimals(d, text);
            CheckPercent(d, text);
        }
    }
    return 0;
}
